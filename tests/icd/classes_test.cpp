// Shapes of the abstract classes, checked at compile time, and their assignment operator.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kupolix/Kupolix.hpp"

namespace {

using vantor::corla::shared_vector;
using vantor::corla::ps::DataEntity;
using vantor::corla::ps::DataEntityBase;
using vantor::corla::rr::ClientRrEntity;
using vantor::corla::rr::RrEntity;
using vantor::corla::types::Timestamp;

// A base is virtual exactly when a static_cast down from it is ill-formed.
template <class B, class D, class = void>
struct DownCastable : std::false_type {};
// Chosen when the cast compiles; otherwise the primary template above answers false. declval
// supplies a B* in an unevaluated context, so abstract classes can be tested without an object.
template <class B, class D>
struct DownCastable<B, D, std::void_t<decltype(static_cast<D*>(std::declval<B*>()))>> : std::true_type {};
// The is_base_of part is needed because the cast also fails between unrelated classes, which would
// otherwise pass as virtual bases.
template <class B, class D>
constexpr bool kVirtualBase = std::is_base_of_v<B, D> && !DownCastable<B, D>::value;
template <class B, class D>
constexpr bool kPlainBase = std::is_base_of_v<B, D>&& DownCastable<B, D>::value;

template <class Actual, class Expected>
constexpr bool kSame = std::is_same_v<Actual, Expected>;

// One member of every kind: getter, setter (and swap accessor) shapes.
#define CHECK_ACCESSORS(T, X, Get, Set)                                             \
  static_assert(kSame<decltype(&kupolix::T::get##X), Get (kupolix::T::*)() const>); \
  static_assert(kSame<decltype(&kupolix::T::set##X), void (kupolix::T::*)(Set)>)

// Expands to checks of getArm_remote and setArm_remote. The type of a member pointer names the
// class that declares the member, so the check also fails when an accessor is inherited from a
// base, and it does not compile when the accessor is overloaded.
CHECK_ACCESSORS(AzrotSv, Arm_remote, bool, bool);
CHECK_ACCESSORS(AzrotSv, Actual_position_rad, double, double);
CHECK_ACCESSORS(GuideStarStruct, Magnitude, float, float);
CHECK_ACCESSORS(TrajPointsParam, Max_ref_time, int32_t, int32_t);
CHECK_ACCESSORS(LmSv, Lamp_00_status, uint16_t, uint16_t);
CHECK_ACCESSORS(DsdSv, Left_door_percent_open, uint32_t, uint32_t);
CHECK_ACCESSORS(AzrotForwardMaskParam, Tag, kupolix::AzrotForwardMaskParamId, kupolix::AzrotForwardMaskParamId);
CHECK_ACCESSORS(AzrotSv, State, std::string, const std::string&);
CHECK_ACCESSORS(TrajPointsParam, Tstamp, std::shared_ptr<Timestamp>, const std::shared_ptr<Timestamp>&);
CHECK_ACCESSORS(TrajPointsParam, Positions, std::shared_ptr<kupolix::TrajectoryPoints>,
                const std::shared_ptr<kupolix::TrajectoryPoints>&);
CHECK_ACCESSORS(AzrotSv, Common, std::shared_ptr<kravif::CommonSvParameters>,
                const std::shared_ptr<kravif::CommonSvParameters>&);
CHECK_ACCESSORS(TrajectoryPoints, Points, shared_vector<const double>, const shared_vector<const double>&);
static_assert(kSame<decltype(&kupolix::TrajectoryPoints::swapPoints),
                    void (kupolix::TrajectoryPoints::*)(shared_vector<const double>&)>);
CHECK_ACCESSORS(PresetDataStruct, Guide_stars, std::vector<std::shared_ptr<kupolix::GuideStarStruct>>,
                const std::vector<std::shared_ptr<kupolix::GuideStarStruct>>&);
// Taking the address this way works only while the class has a single operator=, so this also
// rules out a separate move assignment.
static_assert(kSame<decltype(&kupolix::TrajPointsParam::operator=),
                    kupolix::TrajPointsParam& (kupolix::TrajPointsParam::*)(const kupolix::TrajPointsParam&)>);

// Structure bases.
static_assert(kPlainBase<DataEntity<kupolix::AzrotSv>, kupolix::AzrotSv>);
// A static_cast down fails as soon as one step of the way is virtual, so DataEntityBase can be
// virtual here while DataEntity is a plain base.
static_assert(kVirtualBase<DataEntityBase, kupolix::AzrotSv>);
static_assert(std::is_abstract_v<kupolix::DmSv>);

// The four classes of a command interface.
static_assert(kVirtualBase<RrEntity, kupolix::AzrotCmds>);
static_assert(kVirtualBase<RrEntity, kupolix::AsyncAzrotCmds>);
static_assert(kVirtualBase<kupolix::AzrotCmds, kupolix::AzrotCmdsSync>);
static_assert(kVirtualBase<ClientRrEntity, kupolix::AzrotCmdsSync>);
static_assert(kVirtualBase<kupolix::AsyncAzrotCmds, kupolix::AzrotCmdsAsync>);
static_assert(kVirtualBase<ClientRrEntity, kupolix::AzrotCmdsAsync>);
// Tested with is_base_of directly, because a negated kVirtualBase would also hold if the
// asynchronous interface were a plain base.
static_assert(!std::is_base_of_v<kupolix::AsyncAzrotCmds, kupolix::AzrotCmdsSync>);

// Argument passing and results.
static_assert(kSame<decltype(&kupolix::AzrotCmds::EnableDrives), std::string (kupolix::AzrotCmds::*)(uint64_t)>);
static_assert(kSame<decltype(&kupolix::AzrotCmds::Track),
                    std::string (kupolix::AzrotCmds::*)(const std::shared_ptr<kupolix::PresetDataStruct>&)>);
static_assert(
    kSame<decltype(&kupolix::AzrotCmds::RotateToPos), std::string (kupolix::AzrotCmds::*)(const std::string&)>);
static_assert(kSame<decltype(&kupolix::AzrotCmds::ForwardCommand),
                    std::string (kupolix::AzrotCmds::*)(kupolix::AzrotForwardCommandId)>);
static_assert(kSame<decltype(&kupolix::AzrotCmds::ParkAndSeal), std::string (kupolix::AzrotCmds::*)()>);
static_assert(kSame<decltype(&kupolix::AsyncAzrotCmds::EnableDrives),
                    vantor::corla::future<std::string> (kupolix::AsyncAzrotCmds::*)(uint64_t)>);
// A method named like its argument's type.
static_assert(kSame<decltype(&kupolix::DsdCmds::DoorOpMode), std::string (kupolix::DsdCmds::*)(kupolix::DoorOpMode)>);
static_assert(kSame<decltype(&kupolix::AsyncWsCmds::TrajectoryPoints),
                    vantor::corla::future<std::string> (kupolix::AsyncWsCmds::*)(
                        const std::shared_ptr<kupolix::TrajPointsParam>&)>);
// The address of a static member function is an ordinary function pointer, so a type that names no
// class proves that the description can be had without an object.
static_assert(kSame<decltype(&kupolix::WsCmds::serviceDescription), std::string (*)()>);
static_assert(kSame<decltype(&kupolix::AsyncWsCmds::serviceDescription), std::string (*)()>);

// Enumerators count from 0 in definition order.
static_assert(kupolix::start == 0 && kupolix::exit == 4 && kupolix::cold_restart == 5);
static_assert(kupolix::Both == 2);
static_assert(kupolix::ALC_SEAL_BC_SEAL_DEFL == 21);
static_assert(kupolix::ARM_LG_WC_DCLINK_SEL_MASK_10_18 == 4);

// Test entities that log every accessor call with their own label.
using Log = std::vector<std::string>;

// Implements the entity functions of T with fixed answers and leaves the accessors to derived
// classes. Entities of one test share one log, so the order of calls across source and target
// shows in a single list.
template <class T>
class Logging : public T {
 public:
  // The log is kept by reference and must outlive the entity; the tests declare it before their
  // entities, so it is destroyed after them.
  Logging(std::string label, Log& log) : label_(std::move(label)), log_(log) {}
  std::unique_ptr<T> clone() const override { return nullptr; }
  bool keyEquals(const T&) const override { return false; }
  std::unique_ptr<T> cloneKey() const override { return nullptr; }
  bool hasKey() const override { return false; }

 protected:
  // Can be const, as the getters need, because constness of the entity does not extend to the
  // vector that log_ refers to.
  void record(const char* accessor) const { log_.push_back(label_ + "." + accessor); }

 private:
  std::string label_;
  Log& log_;
};

// A timestamp that does not log, so the expected lists hold only the accessors of the structure
// being assigned.
class Stamp : public Timestamp {
 public:
  explicit Stamp(double seconds) : seconds_(seconds) {}
  double getTimestamp() const override { return seconds_; }
  void setTimestamp(double seconds) override { seconds_ = seconds; }
  std::unique_ptr<Timestamp> clone() const override { return std::make_unique<Stamp>(seconds_); }
  bool keyEquals(const Timestamp&) const override { return false; }
  std::unique_ptr<Timestamp> cloneKey() const override { return std::make_unique<Stamp>(0); }
  bool hasKey() const override { return false; }

 private:
  double seconds_;
};

// Its getter hands out a view of its own buffer, and its setter empties that buffer before copying,
// as a binding that views its storage does.
class Points : public Logging<kupolix::TrajectoryPoints> {
 public:
  using Logging::Logging;
  shared_vector<const double> getPoints() const override {
    record("getPoints");
    // The deleter does nothing because points_ keeps ownership. The view is good only while this
    // object lives and points_ keeps its buffer.
    return shared_vector<const double>(std::shared_ptr<const double>(points_.data(), [](const double*) {}), 0,
                                       points_.size(), points_.capacity());
  }
  void setPoints(const shared_vector<const double>& points) override {
    record("setPoints");
    // Clearing a vector of doubles need not touch the old values in memory, so a view of the same
    // buffer could still read them. Zeroing first makes the loss visible: 1, 2, 3 become 0, 0, 0
    // before the insert reads its argument.
    std::fill(points_.begin(), points_.end(), 0.0);
    points_.clear();
    points_.insert(points_.end(), points.begin(), points.end());
  }
  void swapPoints(shared_vector<const double>& points) override { record("swapPoints"); }

  // Public so that tests can fill and inspect it without adding entries to the log.
  std::vector<double> points_;
};

class TrajPoints : public Logging<kupolix::TrajPointsParam> {
 public:
  using Logging::Logging;
  std::shared_ptr<Timestamp> getTstamp() const override {
    record("getTstamp");
    return tstamp;
  }
  void setTstamp(const std::shared_ptr<Timestamp>& value) override {
    record("setTstamp");
    tstamp = value;
  }
  std::shared_ptr<kupolix::TrajectoryPoints> getPositions() const override {
    record("getPositions");
    return positions;
  }
  void setPositions(const std::shared_ptr<kupolix::TrajectoryPoints>& value) override {
    record("setPositions");
    positions = value;
  }
  double getMax_rel_pos() const override {
    record("getMax_rel_pos");
    return maxRelPos;
  }
  void setMax_rel_pos(double value) override {
    record("setMax_rel_pos");
    maxRelPos = value;
  }
  int32_t getMax_ref_time() const override {
    record("getMax_ref_time");
    return maxRefTime;
  }
  void setMax_ref_time(int32_t value) override {
    record("setMax_ref_time");
    maxRefTime = value;
  }

  std::shared_ptr<Timestamp> tstamp;
  std::shared_ptr<kupolix::TrajectoryPoints> positions;
  // The defaults differ from the 2.5 and -1 that the test assigns, so a skipped member is noticed.
  double maxRelPos = 0;
  int32_t maxRefTime = 0;
};

TEST(StructureAssignment, SetsEveryMemberInDefinitionOrderThroughTheAccessors) {
  Log log;
  TrajPoints source("source", log), target("target", log);
  source.tstamp = std::make_shared<Stamp>(1.5);
  // Logs under its own label, so the exact list below would also expose an assignment that read or
  // set the points inside instead of passing on the pointer.
  source.positions = std::make_shared<Points>("positions", log);
  source.maxRelPos = 2.5;
  source.maxRefTime = -1;

  // The assignment has to go through the abstract type: the reference member log_ deletes the
  // implicit assignment operator of TrajPoints itself, and the operator under test belongs to
  // TrajPointsParam.
  kupolix::TrajPointsParam& assigned = target;
  EXPECT_EQ(&(assigned = source), &assigned);

  EXPECT_EQ(
      log, (Log{"source.getTstamp", "target.setTstamp", "source.getPositions", "target.setPositions",
                "source.getMax_rel_pos", "target.setMax_rel_pos", "source.getMax_ref_time", "target.setMax_ref_time"}));
  // Compares the pointers, not what they point to: after the assignment both structures share one
  // Stamp and, below, one Points.
  EXPECT_EQ(target.tstamp, source.tstamp);
  EXPECT_EQ(target.positions, source.positions);
  EXPECT_EQ(target.maxRelPos, 2.5);
  EXPECT_EQ(target.maxRefTime, -1);
}

TEST(StructureAssignment, SetsArraysOfDoublesAndNeverSwapsThem) {
  Log log;
  Points source("source", log), target("target", log);
  source.points_ = {1.0, 2.0, 3.0};
  static_cast<kupolix::TrajectoryPoints&>(target) = source;
  // The whole list is compared, so a call to swapPoints would fail here even though that override
  // moves no data.
  EXPECT_EQ(log, (Log{"source.getPoints", "target.setPoints"}));
  EXPECT_EQ(target.points_, (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(source.points_, (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST(StructureAssignment, SelfAssignmentKeepsTheValues) {
  // Without a guard the setter would empty the very buffer that its argument views.
  Log log;
  Points points("points", log);
  points.points_ = {1.0, 2.0, 3.0};
  kupolix::TrajectoryPoints& self = points;
  self = points;
  EXPECT_EQ(points.points_, (std::vector<double>{1.0, 2.0, 3.0}));
  // Not even a getter ran, so the check for self-assignment comes before the first accessor call.
  EXPECT_TRUE(log.empty());
}

}  // namespace
