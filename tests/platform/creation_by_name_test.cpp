// Creation of entities by library and type name, end to end through a real binding library.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "corla/CorlaException.hpp"
#include "counter.hpp"
#include "vantor/corla/TevraFactory.hpp"

using namespace vantor::corla;

// Creates entities by name through a binding library loaded at run time. The URI scheme picks the
// transport; the transport's word and the type's library name give the file, such as
// libcorla-mock-testlib.so, and the entity kind and type name give the symbol in it. The transport
// then calls that symbol in invokeFactory() with the caller's properties laid over its defaults.
// Of the two transports registered here, one only creates and the other also records what it was
// given.
template <>
const char* CorlaTypeTraits<testlib::Counter, true>::libraryName = "testlib";
template <>
const char* CorlaTypeTraits<testlib::Counter, true>::name = "testlib_Counter";

// Its library does not exist, so creation has to fail at loading.
struct Unknown : ps::DataEntity<Unknown> {};
template <>
const char* CorlaTypeTraits<Unknown, true>::libraryName = "nosuchlib";
template <>
const char* CorlaTypeTraits<Unknown, true>::name = "nosuchlib_Unknown";

namespace {

class MockCorla : public Corla {
 public:
  std::string transportWord() const override { return "mock"; }
  Properties getDefaultProperties() const override { return {{"mock.factor", "1"}, {"mock.other", "x"}}; }

 protected:
  // The symbol arrives without a type, so the parameters in the cast must agree with those of the
  // exported function; the compiler cannot check it. shared_from_this() needs an object held by a
  // shared_ptr, which make_shared at registration provides.
  void* invokeFactory(void* symbol, EntityKind, const std::string& uri, const qos::QoSList& qos,
                      const Properties& properties) override {
    using Factory =
        void* (*)(const std::string&, const qos::QoSList&, const Properties&, const std::shared_ptr<Corla>&);
    return reinterpret_cast<Factory>(symbol)(uri, qos, properties, shared_from_this());
  }
};

// Registers during static initialisation, so the scheme is known before the tests run; the
// constant serves no other purpose.
const bool registered = [] {
  TevraFactory::registerTransport("mock.ps", "mock", [] { return std::make_shared<MockCorla>(); });
  return true;
}();

long publishedTotal(ps::Publisher<testlib::Counter>* publisher) {
  using Reader = long (*)(ps::Publisher<testlib::Counter>*);
  // Gives a handle only if the library is already loaded, so the test cannot load it itself and
  // hide a failure of the factory.
  void* lib = dlopen("libcorla-mock-testlib.so", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(lib, nullptr) << "binding library not loaded by the layer";
  return reinterpret_cast<Reader>(dlsym(lib, "mock_published_total"))(publisher);
}

}  // namespace

TEST(CreationByName, LoadsBindingFindsFactoryCreatesAndUses) {
  TevraFactory factory;
  auto publisher = factory.getPublisher<testlib::Counter>("mock.ps://local/count", {}, {{"mock.factor", "10"}});
  ASSERT_TRUE(publisher);
  EXPECT_EQ(publisher->getCorla(), factory.getCorla("mock.ps://other/topic"));  // one transport object

  auto sample = publisher->createDataEntity();
  sample->setValue(4);
  publisher->publish(*sample, std::chrono::milliseconds(0));
  // 4 times the caller's factor 10 is 40; the default factor 1 would give 4.
  EXPECT_EQ(publishedTotal(publisher.get()), 40);  // the caller's property won over the default

  publisher->close();
  EXPECT_THROW(publisher->publish(*sample, std::chrono::milliseconds(0)), IllegalStateException);
}

TEST(CreationByName, DataEntityFromBindingIsOfTheTypesClass) {
  auto corla = TevraFactory().getCorla("mock.ps://local/count");
  std::unique_ptr<ps::DataEntityBase> entity(
      static_cast<testlib::Counter*>(corla->createDataEntity("testlib", "testlib_Counter")));
  auto* counter = dynamic_cast<testlib::Counter*>(entity.get());  // type information across libraries
  ASSERT_NE(counter, nullptr);
  counter->setValue(3);
  EXPECT_EQ(counter->clone()->getValue(), 3);
}

TEST(CreationByName, MergedPropertiesLayCallerValuesOverDefaults) {
  auto corla = TevraFactory().getCorla("mock.ps://local/count");
  auto merged = corla->mergedProperties({{"mock.factor", "5"}, {"extra", "y"}});
  // The caller's factor 5 replaces 1, mock.other stays from the defaults, and extra is added.
  EXPECT_EQ(merged, (Corla::Properties{{"mock.factor", "5"}, {"mock.other", "x"}, {"extra", "y"}}));
}

TEST(CreationByName, FailuresNameWhatIsMissing) {
  TevraFactory factory;
  // Catches CorlaException only, so an exception of another type fails the test as well.
  auto expectFailureNaming = [](auto&& create, const std::string& name) {
    try {
      create();
      ADD_FAILURE() << "no exception for " << name;
    } catch (const CorlaException& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  };
  expectFailureNaming([&] { factory.getPublisher<Unknown>("mock.ps://local/x"); }, "libcorla-mock-nosuchlib.so");
  // This library loads but exports no subscriber factory, so the message must name the symbol and
  // not the file.
  expectFailureNaming([&] { factory.getSubscriber<testlib::Counter>("mock.ps://local/x"); },
                      "generated_mock_Subscriber_testlib_Counter");
  expectFailureNaming([&] { factory.getCorla("nosuch.ps://local/x"); }, "nosuch.ps");
}

namespace {

// Records what the creation operation received, then creates through the binding as MockCorla does.
class RecordingCorla : public Corla {
 public:
  // The same word as MockCorla's, so this transport uses the same binding library although it is
  // registered under another scheme.
  std::string transportWord() const override { return "mock"; }
  Properties getDefaultProperties() const override {
    return {{"mock.factor", "1"}, {"opc.ps.pollingPeriodMs", "1000"}};
  }

  void* symbol = nullptr;
  Properties properties;

 protected:
  void* invokeFactory(void* found, EntityKind, const std::string& uri, const qos::QoSList& qos,
                      const Properties& merged) override {
    // Each creation overwrites the record of the one before.
    symbol = found;
    properties = merged;
    using Factory =
        void* (*)(const std::string&, const qos::QoSList&, const Properties&, const std::shared_ptr<Corla>&);
    return reinterpret_cast<Factory>(found)(uri, qos, merged, shared_from_this());
  }
};

const bool recordingRegistered = [] {
  TevraFactory::registerTransport("mockrec.ps", "mockrec", [] { return std::make_shared<RecordingCorla>(); });
  return true;
}();

}  // namespace

TEST(TypedFactories, CallerPropertiesLaidOverTheTransportDefaults) {
  TevraFactory factory;
  // The transport is shared, so this is the object that getPublisher() calls below, and its
  // records can be read here.
  auto corla = std::dynamic_pointer_cast<RecordingCorla>(factory.getCorla("mockrec.ps://local/count"));
  ASSERT_TRUE(corla);
  factory.getPublisher<testlib::Counter>("mockrec.ps://local/count", {}, {});
  EXPECT_EQ(corla->properties, corla->getDefaultProperties());

  const Corla::Properties caller{{"opc.ps.pollingPeriodMs", "200"}, {"extra", "y"}};
  factory.getPublisher<testlib::Counter>("mockrec.ps://local/count", {}, caller);
  EXPECT_EQ(corla->properties,
            (Corla::Properties{{"extra", "y"}, {"mock.factor", "1"}, {"opc.ps.pollingPeriodMs", "200"}}));
  EXPECT_EQ(caller, (Corla::Properties{{"opc.ps.pollingPeriodMs", "200"}, {"extra", "y"}}));
  EXPECT_EQ(corla->getDefaultProperties().at("opc.ps.pollingPeriodMs"), "1000");

  // The library name picked the file and the type name the factory in it.
  void* lib = dlopen("libcorla-mock-testlib.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  // Equal addresses prove which exported function was picked, not just that one was found.
  EXPECT_EQ(corla->symbol, dlsym(lib, "generated_mock_Publisher_testlib_Counter"));
}
