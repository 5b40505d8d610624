#pragma once

namespace vantor::corla::rux::detail::binding {

// The deleter of a shared pointer that views storage owned by someone else.
struct NoopDeleter {
  template <class P>
  void operator()(P*) const noexcept {}
};

}  // namespace vantor::corla::rux::detail::binding
