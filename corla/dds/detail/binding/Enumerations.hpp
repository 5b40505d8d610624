#pragma once
// Enumeration members of DDS data entities. The decoder refuses a value outside an enumeration's
// literals, so a setter that let one in would have every reader drop the sample while the publish
// reports success: the setter refuses it instead.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vantor::corla::dds::detail::binding {

// `value` as the DDS enumeration; std::invalid_argument naming `member` when it is none of its
// literals. xcdrEnumLiteralCount is found next to the DDS enumeration.
template <class DdsEnum, class Enum>
DdsEnum checkedEnum(Enum value, const char* member) {
  const auto number = static_cast<std::int64_t>(value);
  if (number < 0 || number >= static_cast<std::int64_t>(xcdrEnumLiteralCount(DdsEnum{}))) {
    throw std::invalid_argument(std::string(member) + ": " + std::to_string(number) + " is not one of its enumerators");
  }
  return static_cast<DdsEnum>(number);
}

}  // namespace vantor::corla::dds::detail::binding
