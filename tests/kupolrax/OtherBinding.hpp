#pragma once
// A second, plain binding of every record: members held as fields. Assignment between it and the
// DDS entities shows that a record's operator= copies through the accessors of both sides.

#include <memory>

#include "KupolraxRecords.hpp"
#include "kupolrax/Kupolrax.hpp"

namespace other_binding {

#define KUPOLRAX_OTHER_MEMBER(Record, position, member, Suffix, T, kind) \
  T get##Suffix() const override { return member; }                      \
  void set##Suffix(T value) override { member = value; }                 \
  T member{};

#define KUPOLRAX_OTHER_RECORD(Record, MEMBERS, count)                                                      \
  class Record final : public ::kupolrax::Record {                                                         \
   public:                                                                                                 \
    using ::kupolrax::Record::operator=;                                                                   \
    std::unique_ptr<::kupolrax::Record> clone() const override { return std::make_unique<Record>(*this); } \
    bool keyEquals(const ::kupolrax::Record&) const override { return false; }                             \
    std::unique_ptr<::kupolrax::Record> cloneKey() const override { return std::make_unique<Record>(); }   \
    bool hasKey() const override { return false; }                                                         \
    MEMBERS(KUPOLRAX_OTHER_MEMBER)                                                                         \
  };

KUPOLRAX_RECORDS(KUPOLRAX_OTHER_RECORD)

#undef KUPOLRAX_OTHER_RECORD
#undef KUPOLRAX_OTHER_MEMBER

}  // namespace other_binding
