/*
 * Supplies objects that implement the kupolix structure interfaces without a rux entity behind
 * them, so code given one through its base type can read it only by the virtual getters. Two of
 * the classes store what their setters receive and can carry arbitrary test values. The third
 * ignores its setters and gives fixed answers, one of them a null nested structure. All of them
 * report that they have no key, and none ever equals another by key.
 */
#pragma once
// Entities of another binding, holding their members as plain values: what a rux entity must copy
// from member by member.

#include <memory>
#include <string>

#include "kupolix/Kupolix.hpp"

namespace testing_binding {

// Public fields let a test set or inspect a value directly, while the overrides expose the same
// storage through the interface. The numbers start at zero and the strings empty, so a fresh
// object can be read before any setter has run.
class GuideStar : public kupolix::GuideStarStruct {
 public:
  double ra = 0, dec = 0, pmRa = 0, pmDec = 0, parallax = 0, radvel = 0, rshift = 0;
  float magnitude = 0;
  std::string system, epoch, band;

  // The copy constructor carries every field over, and the strings are owned, so later changes to
  // either object stay invisible to the other. cloneKey below instead returns a default object, as
  // there is no key to keep.
  std::unique_ptr<kupolix::GuideStarStruct> clone() const override { return std::make_unique<GuideStar>(*this); }
  bool keyEquals(const kupolix::GuideStarStruct&) const override { return false; }
  std::unique_ptr<kupolix::GuideStarStruct> cloneKey() const override { return std::make_unique<GuideStar>(); }
  bool hasKey() const override { return false; }

  double getRa() const override { return ra; }
  void setRa(double v) override { ra = v; }
  double getDec() const override { return dec; }
  void setDec(double v) override { dec = v; }
  std::string getSystem() const override { return system; }
  void setSystem(const std::string& v) override { system = v; }
  double getProper_motion_ra() const override { return pmRa; }
  void setProper_motion_ra(double v) override { pmRa = v; }
  double getProper_motion_dec() const override { return pmDec; }
  void setProper_motion_dec(double v) override { pmDec = v; }
  std::string getEpoch() const override { return epoch; }
  void setEpoch(const std::string& v) override { epoch = v; }
  double getParallax() const override { return parallax; }
  void setParallax(double v) override { parallax = v; }
  double getRadvel() const override { return radvel; }
  void setRadvel(double v) override { radvel = v; }
  double getRshift() const override { return rshift; }
  void setRshift(double v) override { rshift = v; }
  float getMagnitude() const override { return magnitude; }
  void setMagnitude(float v) override { magnitude = v; }
  std::string getBand() const override { return band; }
  void setBand(const std::string& v) override { band = v; }
};

// Holds any tag value, also one that is none of the enumerators.
class MaskParam : public kupolix::AzrotForwardMaskParam {
 public:
  // Initialized so that getTag never reads an indeterminate value; setTag then stores its argument
  // unchecked.
  kupolix::AzrotForwardMaskParamId tag = kupolix::ARM_LG_WC_DRV_SEL_MASK_1_12;
  uint16_t mask = 0;

  std::unique_ptr<kupolix::AzrotForwardMaskParam> clone() const override { return std::make_unique<MaskParam>(*this); }
  bool keyEquals(const kupolix::AzrotForwardMaskParam&) const override { return false; }
  std::unique_ptr<kupolix::AzrotForwardMaskParam> cloneKey() const override { return std::make_unique<MaskParam>(); }
  bool hasKey() const override { return false; }

  kupolix::AzrotForwardMaskParamId getTag() const override { return tag; }
  void setTag(kupolix::AzrotForwardMaskParamId v) override { tag = v; }
  uint16_t getMask() const override { return mask; }
  void setMask(uint16_t v) override { mask = v; }
};

// A trajectory whose timestamp reads fine and whose positions are missing.
class TrajectoryWithoutPositions : public kupolix::TrajPointsParam {
 public:
  // Both clone functions return null here, unlike those of the other classes, so a caller has to
  // test the result before using it.
  std::unique_ptr<kupolix::TrajPointsParam> clone() const override { return nullptr; }
  bool keyEquals(const kupolix::TrajPointsParam&) const override { return false; }
  std::unique_ptr<kupolix::TrajPointsParam> cloneKey() const override { return nullptr; }
  bool hasKey() const override { return false; }

  std::shared_ptr<vantor::corla::types::Timestamp> getTstamp() const override { return stamp_; }
  void setTstamp(const std::shared_ptr<vantor::corla::types::Timestamp>&) override {}
  // Null on each call, even after setPositions, which drops its argument. A reader that goes
  // member by member gets the timestamp first and meets the gap only here.
  std::shared_ptr<kupolix::TrajectoryPoints> getPositions() const override { return nullptr; }
  void setPositions(const std::shared_ptr<kupolix::TrajectoryPoints>&) override {}
  double getMax_rel_pos() const override { return 0; }
  void setMax_rel_pos(double) override {}
  int32_t getMax_ref_time() const override { return 0; }
  void setMax_ref_time(int32_t) override {}

 private:
  struct Stamp : vantor::corla::types::Timestamp {
    // A new Stamp is as good as a copy, because the type has no state and its timestamp is the
    // constant 99.0.
    std::unique_ptr<Timestamp> clone() const override { return std::make_unique<Stamp>(); }
    bool keyEquals(const Timestamp&) const override { return false; }
    std::unique_ptr<Timestamp> cloneKey() const override { return std::make_unique<Stamp>(); }
    bool hasKey() const override { return false; }
    double getTimestamp() const override { return 99.0; }
    void setTimestamp(double) override {}
  };
  std::shared_ptr<Stamp> stamp_ = std::make_shared<Stamp>();
};

}  // namespace testing_binding
