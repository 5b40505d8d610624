#pragma once
// The members of a rux entity that are more than one protobuf accessor: arrays, nested entities and
// enumerations. A refused value throws std::invalid_argument naming the member, before anything of
// the entity has changed.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <google/protobuf/repeated_field.h>
#include <google/protobuf/repeated_ptr_field.h>

#include "corla/utility/shared_vector.hpp"

namespace vantor::corla::rux::detail::binding {

// A view of a repeated field's own storage (offset 0, the field's size, its capacity), which shares
// ownership of `owner`, the message that holds the field, so the view never dangles. It is valid
// until the field is set again, which may move the storage. A field without storage gives an empty
// vector.
template <class E>
shared_vector<const E> createSharedVector(const std::shared_ptr<const void>& owner,
                                          const google::protobuf::RepeatedField<E>& field) {
  // Without capacity the field has no storage, and data() may be anything.
  if (field.Capacity() == 0) return {};
  // Built directly: the storage is shared with the message, so freeze() would refuse it.
  return shared_vector<const E>(std::shared_ptr<const E>(owner, field.data()), 0,
                                static_cast<std::size_t>(field.size()), static_cast<std::size_t>(field.Capacity()));
}

// New, independent entities, one per element, each owning a copy of the element's message.
template <class S, class SImpl, class Message>
std::vector<std::shared_ptr<S>> createVector(const google::protobuf::RepeatedPtrField<Message>& field) {
  std::vector<std::shared_ptr<S>> result;
  result.reserve(static_cast<std::size_t>(field.size()));
  for (const Message& element : field) {
    auto entity = std::make_shared<SImpl>();
    entity->message()->CopyFrom(element);
    result.push_back(std::move(entity));
  }
  return result;
}

// Clears the field and appends the elements of `values` in order. The values may view this very
// field (an entity set from its own getter).
template <class E>
void assignArray(google::protobuf::RepeatedField<E>& field, const shared_vector<const E>& values) {
  const E* begin = values.data();
  const E* end = begin + values.size();
  const E* storage = field.Capacity() > 0 ? field.data() : nullptr;
  if (begin != nullptr && storage != nullptr && begin < storage + field.Capacity() && storage < end) {
    const std::vector<E> copied(begin, end);
    field.Clear();
    field.Add(copied.begin(), copied.end());
    return;
  }
  field.Clear();
  if (begin != nullptr) field.Add(begin, end);
}

// `value` itself, refused when null.
template <class S>
const S& required(const std::shared_ptr<S>& value, const char* member) {
  if (!value) throw std::invalid_argument(std::string(member) + ": null entity");
  return *value;
}

// Replaces the field by the messages of `values`: an entity of this binding gives a copy of its
// message, any other is first copied into an entity of this binding. Null elements are refused
// before the field changes, and so is any element that the copy refuses.
template <class SImpl, class S, class Message>
void assignEntities(google::protobuf::RepeatedPtrField<Message>& field, const std::vector<std::shared_ptr<S>>& values,
                    const char* member) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i]) throw std::invalid_argument(std::string(member) + ": element " + std::to_string(i) + " is null");
  }
  google::protobuf::RepeatedPtrField<Message> staged;
  staged.Reserve(static_cast<int>(values.size()));
  for (const auto& value : values) {
    if (const auto* own = dynamic_cast<const SImpl*>(value.get())) {
      staged.Add()->CopyFrom(*own->message());
    } else {
      SImpl converted;
      converted.copy(*value);
      staged.Add()->CopyFrom(*converted.message());
    }
  }
  field.Swap(&staged);
}

template <class View, class = void>
struct HasNestedViews : std::false_type {};
template <class View>
struct HasNestedViews<View, std::void_t<decltype(std::declval<const View&>().viewsHeldElsewhere())>> : std::true_type {
};

// True when someone besides its parent entity holds the nested entity `view`, or one of its own.
// The count is read through a copy: taking a reference acquires what the last holders did before
// they let go, so that a false answer lets the entity be written again safely.
template <class View>
bool heldElsewhere(const std::shared_ptr<View>& view) {
  const std::shared_ptr<View> probe = view;
  if (probe.use_count() > 2) return true;
  if constexpr (HasNestedViews<View>::value) {
    return view->viewsHeldElsewhere();
  } else {
    return false;
  }
}

// `value` as the protobuf enumeration, refused when it is none of the enumerators.
template <class ProtoEnum, class Enum>
ProtoEnum checkedEnum(Enum value, bool (*isValid)(int), const char* member) {
  const int number = static_cast<int>(value);
  if (!isValid(number)) {
    throw std::invalid_argument(std::string(member) + ": " + std::to_string(number) + " is not one of its enumerators");
  }
  return static_cast<ProtoEnum>(number);
}

}  // namespace vantor::corla::rux::detail::binding
