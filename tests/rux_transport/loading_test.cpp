// The rux transport as an application reaches it: by URI scheme, with libcorla-rux loaded by name
// (this test does not link it), and entities made through a binding library's factories.

#include <gtest/gtest.h>

#include "ruxtest.hpp"
#include "vantor/corla/TevraFactory.hpp"

using namespace vantor::corla;

// Both schemes must lead one factory to the same object, not merely to two of the same kind. The
// default properties are compared as a whole map, so an added or missing one fails too.
TEST(RuxLoading, BothSchemesReachOneTransportObject) {
  TevraFactory factory;
  auto corla = factory.getCorla("rux.ps://127.0.0.1:5555/topic");
  ASSERT_TRUE(corla);
  EXPECT_EQ(corla->transportWord(), "rux");
  EXPECT_EQ(factory.getCorla("rux.rr://127.0.0.1:5556/Service"), corla);
  EXPECT_EQ(corla->getDefaultProperties(), (Corla::Properties{{"rux.ps.slowJoinerDelayMs", "0"},
                                                              {"rux.ps.disableTypeHashCheck", "false"},
                                                              {"rux.rr.callTimeoutSec", "0"}}));
}

// The factory is a temporary, gone after this statement; the transport it returned goes on being
// used through the shared pointer.
TEST(RuxLoading, EveryEntityKindGetsTheFactoryArguments) {
  auto corla = TevraFactory().getCorla("rux.ps://127.0.0.1:5555/topic");
  const qos::QoSList qos{std::make_shared<qos::Deadline>(std::chrono::milliseconds(100))};
  for (EntityKind kind :
       {EntityKind::Publisher, EntityKind::Subscriber, EntityKind::MrvSubscriber, EntityKind::Client}) {
    SCOPED_TRACE(entityKindName(kind));
    // The cast is unchecked: it relies on the factories of the "ruxtest" binding making a
    // FactoryProbe for every kind. The unique_ptr takes ownership of the result.
    std::unique_ptr<ruxtest::FactoryProbe> probe(static_cast<ruxtest::FactoryProbe*>(corla->createEntity(
        kind, "ruxtest", "ruxtest_Probe", "rux.ps://127.0.0.1:5555/t", qos, {{"rux.ps.slowJoinerDelayMs", "7"}})));
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->kind, entityKindName(kind));
    EXPECT_EQ(probe->uri, "rux.ps://127.0.0.1:5555/t");
    EXPECT_EQ(probe->qosCount, 1u);
    // The given "7" replaces the default "0", while the property not given still arrives with its
    // default.
    EXPECT_EQ(probe->properties.at("rux.ps.slowJoinerDelayMs"), "7");
    EXPECT_EQ(probe->properties.at("rux.rr.callTimeoutSec"), "0");
    EXPECT_EQ(probe->corla, corla);
  }
}
