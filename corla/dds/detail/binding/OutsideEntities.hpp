/*
 * Each class here adapts a DDS sample struct to an interface, reading and writing the struct's
 * fields directly and keeping no second copy of the values. Every constructor ends in the one
 * taking a shared pointer, which refuses null, so the other methods use the sample unchecked.
 * Construction decides whether an entity owns its sample, shares a larger one or only views it;
 * copying makes a separate sample, while assigning writes into the existing one.
 */
#pragma once
// The DDS data entities of the two outside types that structures hold: the timestamp and the
// kravif common status block. Same shape as the generated entities.

#include <memory>
#include <string>
#include <utility>

#include "corla/dds/detail/binding/Sample.hpp"
#include "kravif/CommonSvParameters.hpp"
#include "kravif/dds/CommonSvParameters.hpp"
#include "vantor/corla/dds/idl/Timestamp.hpp"
#include "vantor/corla/types/Timestamp.hpp"

namespace generated::ddsimpl::vantor::corla::types {

class Timestamp : public ::vantor::corla::types::Timestamp {
 public:
  using Interface = ::vantor::corla::types::Timestamp;
  using DdsType = ::generated::dds_::vantor::corla::types::Timestamp;

  Timestamp() : Timestamp(::vantor::corla::dds::detail::binding::newSample<DdsType>()) {}
  // Ownership follows the deleter that comes with the pointer: a deleting one makes this entity
  // the owner, a no-op one makes it a mere view.
  explicit Timestamp(::vantor::corla::dds::detail::binding::SamplePtr<DdsType> sample)
      : Timestamp(::vantor::corla::dds::detail::binding::adoptSample(std::move(sample))) {}
  explicit Timestamp(DdsType* sample) : Timestamp(::vantor::corla::dds::detail::binding::viewSample(sample)) {}
  // The pointer may alias a member of a larger sample, as NestedEntity passes it; this entity then
  // keeps that whole sample alive. Null throws std::invalid_argument.
  explicit Timestamp(std::shared_ptr<DdsType> sample)
      : sample_(::vantor::corla::dds::detail::binding::requireSample(std::move(sample))) {}
  // Delegating to newSample makes the copy deep; the implicit copy constructor would share the
  // sample, and writes to a clone would reach the original.
  Timestamp(const Timestamp& other)
      : Timestamp(::vantor::corla::dds::detail::binding::newSample<DdsType>(*other.sample_)) {}

  Timestamp& operator=(const Timestamp& other) { return *this = *other.sample_; }
  // Overwrites the struct in place and leaves the pointer alone, so every entity sharing this
  // sample sees the new values.
  Timestamp& operator=(const DdsType& sample) {
    *sample_ = sample;
    return *this;
  }
  using Interface::operator=;

  // Read only: writes go through the setters or operator=.
  const DdsType& sample() const { return *sample_; }

  std::unique_ptr<Interface> clone() const override { return std::make_unique<Timestamp>(*this); }
  // The type has no key, so no two entities match by key, not even an entity and itself.
  bool keyEquals(const Interface&) const override { return false; }
  // With no key fields to carry over, the result is a default entity holding none of this one's
  // values.
  std::unique_ptr<Interface> cloneKey() const override { return std::make_unique<Timestamp>(); }
  bool hasKey() const override { return false; }

  double getTimestamp() const override { return sample_->timestamp; }
  void setTimestamp(double seconds) override { sample_->timestamp = seconds; }

 private:
  std::shared_ptr<DdsType> sample_;
};

}  // namespace generated::ddsimpl::vantor::corla::types

namespace generated::ddsimpl::kravif {

class CommonSvParameters : public ::kravif::CommonSvParameters {
 public:
  using Interface = ::kravif::CommonSvParameters;
  using DdsType = ::generated::dds_::kravif::CommonSvParameters;

  CommonSvParameters() : CommonSvParameters(::vantor::corla::dds::detail::binding::newSample<DdsType>()) {}
  explicit CommonSvParameters(::vantor::corla::dds::detail::binding::SamplePtr<DdsType> sample)
      : CommonSvParameters(::vantor::corla::dds::detail::binding::adoptSample(std::move(sample))) {}
  // The caller keeps ownership and must keep the sample alive as long as this entity and its
  // copies of the pointer are used.
  explicit CommonSvParameters(DdsType* sample)
      : CommonSvParameters(::vantor::corla::dds::detail::binding::viewSample(sample)) {}
  explicit CommonSvParameters(std::shared_ptr<DdsType> sample)
      : sample_(::vantor::corla::dds::detail::binding::requireSample(std::move(sample))) {}
  CommonSvParameters(const CommonSvParameters& other)
      : CommonSvParameters(::vantor::corla::dds::detail::binding::newSample<DdsType>(*other.sample_)) {}

  // Picks the overload below, so the two entities hold equal values afterwards but still separate
  // samples, unless they shared one before.
  CommonSvParameters& operator=(const CommonSvParameters& other) { return *this = *other.sample_; }
  CommonSvParameters& operator=(const DdsType& sample) {
    *sample_ = sample;
    return *this;
  }
  using Interface::operator=;

  // Read only: writes go through the setters or operator=.
  const DdsType& sample() const { return *sample_; }

  std::unique_ptr<Interface> clone() const override { return std::make_unique<CommonSvParameters>(*this); }
  bool keyEquals(const Interface&) const override { return false; }
  std::unique_ptr<Interface> cloneKey() const override { return std::make_unique<CommonSvParameters>(); }
  bool hasKey() const override { return false; }

  double getTimestamp() const override { return sample_->timestamp; }
  void setTimestamp(double seconds) override { sample_->timestamp = seconds; }
  bool getQuality() const override { return sample_->quality; }
  void setQuality(bool quality) override { sample_->quality = quality; }
  // Returned by value, so the string stays valid after the sample changes or goes away.
  std::string getDisplay_value() const override { return sample_->display_value; }
  void setDisplay_value(const std::string& displayValue) override { sample_->display_value = displayValue; }

 private:
  // Never null after construction, and never reseated by assignment.
  std::shared_ptr<DdsType> sample_;
};

}  // namespace generated::ddsimpl::kravif
