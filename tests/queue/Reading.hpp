#pragma once
// A small hand-written data type for the queue tests: a value measured on a channel. The keyed
// entity makes the channel its key, to reach the per-instance paths that generated types never do.

#include <memory>

#include "vantor/corla/ps/DataEntity.hpp"

namespace queue_test {

class Reading : public vantor::corla::ps::DataEntity<Reading> {
 public:
  virtual int getChannel() const = 0;
  virtual double getValue() const = 0;
};

template <bool Keyed>
class ReadingEntity : public virtual Reading {
 public:
  ReadingEntity() = default;
  ReadingEntity(int channel, double value) : channel_(channel), value_(value) {}

  std::unique_ptr<Reading> clone() const override { return std::make_unique<ReadingEntity>(*this); }
  bool keyEquals(const Reading& other) const override { return Keyed && channel_ == other.getChannel(); }
  std::unique_ptr<Reading> cloneKey() const override {
    return std::make_unique<ReadingEntity>(Keyed ? channel_ : 0, 0.0);
  }
  bool hasKey() const override { return Keyed; }

  int getChannel() const override { return channel_; }
  double getValue() const override { return value_; }
  void copy(const Reading& other) {
    channel_ = other.getChannel();
    value_ = other.getValue();
  }

 private:
  int channel_ = 0;
  double value_ = 0.0;
};

using ReadingImpl = ReadingEntity<false>;
using KeyedReadingImpl = ReadingEntity<true>;

// The same type as another binding implements it.
class ForeignReading : public virtual Reading {
 public:
  std::unique_ptr<Reading> clone() const override { return std::make_unique<ForeignReading>(); }
  bool keyEquals(const Reading&) const override { return false; }
  std::unique_ptr<Reading> cloneKey() const override { return std::make_unique<ForeignReading>(); }
  bool hasKey() const override { return false; }
  int getChannel() const override { return 0; }
  double getValue() const override { return 0.0; }
};

}  // namespace queue_test
