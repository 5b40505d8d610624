#pragma once
// How a DDS data entity holds its sample.
//
// An entity holds its sample through a shared pointer, and every view it hands out (a nested entity,
// an element of a sequence, a double array) shares that ownership, so a view stays valid after the
// entity that made it is gone. An entity that views a sample living elsewhere (a loaned sample)
// holds it with a deleter that does nothing: its views are then valid only while that sample is.

#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace vantor::corla::dds::detail::binding {

// Deleter of a sample that the entity owns.
template <class S>
void ddsSampleDeleter(S* sample) {
  delete sample;
}

// Deleter of a sample that lives elsewhere.
template <class S>
void noOpDeleter(S*) {}

template <class S>
using SamplePtr = std::unique_ptr<S, void (*)(S*)>;

// A new sample, default or copied from `from`, owned by the result.
template <class S, class... From>
std::shared_ptr<S> newSample(const From&... from) {
  S* sample = new (std::nothrow) S(from...);
  if (sample == nullptr) throw std::runtime_error("failed to create a DDS sample");
  return std::shared_ptr<S>(sample, &ddsSampleDeleter<S>);
}

template <class S>
std::shared_ptr<S> requireSample(std::shared_ptr<S> sample) {
  if (!sample) throw std::invalid_argument("A DDS data entity needs a sample");
  return sample;
}

// The sample with the deleter that comes with it.
template <class S>
std::shared_ptr<S> adoptSample(SamplePtr<S> sample) {
  return requireSample(std::shared_ptr<S>(std::move(sample)));
}

// A sample that lives elsewhere, not owned.
template <class S>
std::shared_ptr<S> viewSample(S* sample) {
  return adoptSample(SamplePtr<S>(sample, &noOpDeleter<S>));
}

}  // namespace vantor::corla::dds::detail::binding
