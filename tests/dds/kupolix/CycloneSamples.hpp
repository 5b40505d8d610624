#pragma once
// Samples of the kupolix DDS types in the C form that Cyclone DDS makes of the generated IDL, and
// back, member by member.

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>

#include "corla/dds/cdr/Xcdr.hpp"
#include "idl/KupolixCycloneFields.hpp"

namespace cyclone {

namespace cdr = vantor::corla::dds::cdr;

template <bool Appendable, class M, class C>
void toC(const M& ours, C& theirs);
template <bool Appendable, class M, class C>
void fromC(const C& theirs, M& ours);

// f(our member, their member) for each member of a structure.
template <class S, bool Appendable, class F>
void forEachField(F&& f) {
  std::apply([&](auto... field) { (f(field.first, field.second), ...); },
             cyclone::CType<S, Appendable>::template fields<>());
}

// The C form, in memory that Cyclone's dds_stream_free_sample releases.
template <bool Appendable, class M, class C>
void toC(const M& ours, C& theirs) {
  if constexpr (std::is_arithmetic_v<M> || std::is_enum_v<M>) {
    theirs = static_cast<C>(ours);
  } else if constexpr (std::is_same_v<M, std::string>) {
    theirs = dds_string_dup(ours.c_str());
  } else if constexpr (cdr::detail::IsVector<M>::value) {
    using Element = std::remove_pointer_t<decltype(theirs._buffer)>;
    theirs._length = theirs._maximum = static_cast<std::uint32_t>(ours.size());
    theirs._buffer = static_cast<Element*>(dds_alloc(sizeof(Element) * (ours.empty() ? 1 : ours.size())));
    std::memset(static_cast<void*>(theirs._buffer), 0, sizeof(Element) * ours.size());
    theirs._release = true;
    for (std::size_t i = 0; i < ours.size(); ++i) toC<Appendable>(ours[i], theirs._buffer[i]);
  } else {
    forEachField<M, Appendable>(
        [&](auto ourMember, auto theirMember) { toC<Appendable>(ours.*ourMember, theirs.*theirMember); });
  }
}

template <bool Appendable, class M, class C>
void fromC(const C& theirs, M& ours) {
  if constexpr (std::is_arithmetic_v<M> || std::is_enum_v<M>) {
    ours = static_cast<M>(theirs);
  } else if constexpr (std::is_same_v<M, std::string>) {
    ours = theirs ? theirs : "";
  } else if constexpr (cdr::detail::IsVector<M>::value) {
    ours.resize(theirs._length);
    for (std::size_t i = 0; i < ours.size(); ++i) fromC<Appendable>(theirs._buffer[i], ours[i]);
  } else {
    forEachField<M, Appendable>(
        [&](auto ourMember, auto theirMember) { fromC<Appendable>(theirs.*theirMember, ours.*ourMember); });
  }
}

}  // namespace cyclone
