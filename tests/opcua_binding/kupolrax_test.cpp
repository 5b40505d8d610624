// libcorla-opcua-kupolrax against a real server (node-opcua): every record published, then read
// back by polling and by monitored items, with its values and its source time.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "Events.hpp"
#include "KupolraxRecords.hpp"
#include "NodeOpcUaServer.hpp"
#include "OtherBinding.hpp"
#include "RecordValues.hpp"
#include "kupolrax/opcua/KupolraxOpcUaEntities.hpp"
#include "vantor/corla/opcua/OpcUaCorla.hpp"
#include "vantor/corla/util/util.hpp"

using namespace std::chrono_literals;
using opcua_binding_test::Events;
using vantor::corla::Corla;
using vantor::corla::opcua::detail::OpcUaCorla;

namespace {

// The server's nodes of each member kind, handed out in turn so that no two records share a node.
class NodePool {
 public:
  // Looks the kind up and numbers the nodes from 0: the first Uint16 gives ns=1;s=UInt16.0, the
  // second ns=1;s=UInt16.1. at() throws for a kind missing from the map, which is how a new member
  // kind without server nodes shows up.
  std::string next(const std::string& kind) {
    static const std::map<std::string, std::string> types = {
        {"Bool", "Boolean"}, {"Int16", "Int16"}, {"Uint16", "UInt16"}, {"Int32", "Int32"}, {"Double", "Double"}};
    return "ns=1;s=" + types.at(kind) + "." + std::to_string(used_[kind]++);
  }

 private:
  // How many nodes of each kind are handed out; operator[] starts a new kind at 0. The counts
  // belong to one pool, so a second pool on the same server would hand out the same nodes again.
  std::map<std::string, int> used_;
};

// What a test needs of one record: its factories and its nodes.
#define OPCUA_NODE(Record, position, member, Suffix, T, kind) query += (position ? "&" : "") + pool.next(#kind);
// The generated functions carry the record's name in their own, which a typed test cannot build
// from a type, so each struct gives them common names. In nodes(), MEMBERS runs OPCUA_NODE once
// per member, with an ampersand before all but position 0. OPCUA_NODE uses the names query and
// pool, so both must keep them.
#define OPCUA_RECORD(Record, MEMBERS, count)                                      \
  struct Record##Binding {                                                        \
    using T = ::kupolrax::Record;                                                 \
    using Other = other_binding::Record;                                          \
    static constexpr std::size_t kCount = count;                                  \
    static std::string nodes(NodePool& pool) {                                    \
      std::string query;                                                          \
      MEMBERS(OPCUA_NODE)                                                         \
      return query;                                                               \
    }                                                                             \
    static T* entity() { return generated_opcua_DataEntity_kupolrax_##Record(); } \
    template <class... A>                                                         \
    static auto publisher(const A&... a) {                                        \
      return generated_opcua_Publisher_kupolrax_##Record(a...);                   \
    }                                                                             \
    template <class... A>                                                         \
    static auto subscriber(const A&... a) {                                       \
      return generated_opcua_Subscriber_kupolrax_##Record(a...);                  \
    }                                                                             \
    template <class... A>                                                         \
    static auto mrvSubscriber(const A&... a) {                                    \
      return generated_opcua_MrvSubscriber_kupolrax_##Record(a...);               \
    }                                                                             \
  };
// Expands to one Binding struct per record. A record added to this list is tested only once its
// Binding is in Records below as well.
KUPOLRAX_RECORDS(OPCUA_RECORD)
#undef OPCUA_RECORD
#undef OPCUA_NODE

template <class B>
class KupolraxOverOpcUa : public ::testing::Test {
 protected:
  // googletest runs this once for each type in Records, and server_ is a separate variable for
  // each B. Every record therefore gets a server of its own, and a pool starting at 0 meets no
  // values of another record.
  static void SetUpTestSuite() { server_ = new opcua_test::NodeOpcUaServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Static because SetUpTestSuite is static and runs before any fixture object exists.
  static opcua_test::NodeOpcUaServer* server_;
};
template <class B>
opcua_test::NodeOpcUaServer* KupolraxOverOpcUa<B>::server_ = nullptr;

using Records =
    ::testing::Types<AzrotMeasurementsBinding, CpMeasurementsBinding, DmMeasurementsBinding, DsdMeasurementsBinding,
                     PsMeasurementsBinding, LmMeasurementsBinding, RaMeasurementsBinding, ThMeasurementsBinding,
                     WfMeasurementsBinding, WsMeasurementsBinding>;
TYPED_TEST_SUITE(KupolraxOverOpcUa, Records);

}  // namespace

TYPED_TEST(KupolraxOverOpcUa, PublishedRecordComesBackByPollAndByMonitor) {
  using B = TypeParam;
  using T = typename B::T;
  std::unique_ptr<T> fresh(B::entity());
  // A cast sideways from the record's interface to the serializer, which works only if the type
  // information of the library and of the test agree. The null check has to stop the test, as the
  // pointer is used next.
  auto* serializer = dynamic_cast<vantor::corla::opcua::detail::ps::OpcUaSerializer*>(fresh.get());
  ASSERT_NE(serializer, nullptr);
  EXPECT_EQ(serializer->getDataValueCount(), B::kCount);
  // Outside the library, an entity made in it is recognised as one and a record of another binding
  // is not.
  using Traits = vantor::corla::opcua::detail::binding::CorlaOpcUaTraits<T>;
  EXPECT_TRUE(Traits::isImpl(fresh.get()));
  EXPECT_NE(dynamic_cast<const typename Traits::Impl*>(fresh.get()), nullptr);
  // Same interface, different implementation: isImpl must tell them apart by the object's real
  // type.
  const typename B::Other other;
  EXPECT_FALSE(Traits::isImpl(&other));
  EXPECT_FALSE(Traits::isImpl(nullptr));

  NodePool pool;
  const std::string uri = "opc.ps://" + this->server_->authority() + "/test?" + B::nodes(pool);
  auto corla = std::make_shared<OpcUaCorla>();
  // The wrappers deduce their argument types, which a bare pair of braces does not allow, so the
  // empty lists are spelled out as QoSList{} and Properties{}.
  std::unique_ptr<vantor::corla::ps::Publisher<T>> out(
      B::publisher(uri, vantor::corla::qos::QoSList{}, Corla::Properties{}, corla));
  const Corla::Properties poll{{"opc.ps.usePollSubscriber", "1"}, {"opc.ps.pollingPeriodMs", "100"}};
  // Without usePollSubscriber the subscriber uses monitored items.
  const Corla::Properties monitor{{"opc.ps.pollingPeriodMs", "0"}};
  // All subscribers exist before the record is published, on the same nodes as the publisher.
  std::unique_ptr<vantor::corla::ps::Subscriber<T>> polled(
      B::subscriber(uri, vantor::corla::qos::QoSList{}, poll, corla));
  std::unique_ptr<vantor::corla::ps::Subscriber<T>> monitored(
      B::subscriber(uri, vantor::corla::qos::QoSList{}, monitor, corla));
  std::unique_ptr<vantor::corla::ps::MrvSubscriber<T>> latest(
      B::mrvSubscriber(uri, vantor::corla::qos::QoSList{}, poll, corla));
  Events<T> byPoll(*polled);
  Events<T> byMonitor(*monitored);

  // Apart from the values' time on the server, so that the record published is told by its time.
  const double stamp = std::floor(vantor::corla::util::currentTimeMillis() / 1000.0) + 10.5;
  auto sent = out->createDataEntity();
  kupolrax_records::fill(*sent, 3);
  out->publish(stamp, *sent, 5s);
  // Looks through all events, because earlier ones may hold what the nodes contained before.
  // Comparing the times with == is sound: at a clock of 1000300 ms the stamp is 1000 + 10.5 =
  // 1010.5, and halves are exact in a double.
  const auto arrived = [&](const auto& events) {
    for (const auto& e : events) {
      if (e.valid && e.sourceTimestamp == stamp && kupolrax_records::equal(*e.data, *sent)) return true;
    }
    return false;
  };
  EXPECT_TRUE(byPoll.waitFor(arrived)) << "by poll";
  EXPECT_TRUE(byMonitor.waitFor(arrived)) << "by monitor";
  // Three of this subscriber's polling periods of 100 ms.
  const auto held = latest->readMostRecent(300ms);
  // Must stop the test when nothing is held, since front() is dereferenced next.
  ASSERT_EQ(held.size(), 1u);
  EXPECT_TRUE(kupolrax_records::equal(*held.front(), *sent));
}
