#pragma once
// Filling a record of any binding and comparing two, member by member through the accessors.

#include "KupolraxRecords.hpp"
#include "Values.hpp"
#include "kupolrax/Kupolrax.hpp"

namespace kupolrax_records {

#define KUPOLRAX_FILL_MEMBER(Record, position, member, Suffix, T, kind) \
  record.set##Suffix(::kupolrax_values::nonDefault<T>(seed + position));
#define KUPOLRAX_SAME_MEMBER(Record, position, member, Suffix, T, kind) \
  &&::kupolrax_values::same(a.get##Suffix(), b.get##Suffix())
#define KUPOLRAX_RECORD_VALUES(Record, MEMBERS, count)                                     \
  /* Sets every member to a value derived from its position and `seed`. */                 \
  inline void fill(::kupolrax::Record& record, int seed) { MEMBERS(KUPOLRAX_FILL_MEMBER) } \
  /* Whether every member of `a` equals the same member of `b` (doubles bit for bit). */   \
  inline bool equal(const ::kupolrax::Record& a, const ::kupolrax::Record& b) {            \
    return true MEMBERS(KUPOLRAX_SAME_MEMBER);                                             \
  }

KUPOLRAX_RECORDS(KUPOLRAX_RECORD_VALUES)

#undef KUPOLRAX_RECORD_VALUES
#undef KUPOLRAX_SAME_MEMBER
#undef KUPOLRAX_FILL_MEMBER

}  // namespace kupolrax_records
