// A binding library of the "mock" transport for the type testlib_Counter.

#include "corla/CorlaException.hpp"
#include "counter.hpp"
#include "vantor/corla/Corla.hpp"
#include "vantor/corla/ps/Publisher.hpp"

namespace {

// Binding library that is loaded by name for the mock transport. Two exported functions create a
// publisher and a data entity, and a third reads a publisher's total for the test. Each publish
// multiplies the value by a property handed over at creation, so the total shows which properties
// reached the publisher. The entity class has no key.
class CounterImpl : public testlib::Counter {
 public:
  std::unique_ptr<testlib::Counter> clone() const override { return std::make_unique<CounterImpl>(*this); }
  bool keyEquals(const testlib::Counter&) const override { return false; }
  std::unique_ptr<testlib::Counter> cloneKey() const override { return std::make_unique<CounterImpl>(); }
  bool hasKey() const override { return false; }
  long getValue() const override { return value_; }
  void setValue(long value) override { value_ = value; }

 private:
  long value_ = 0;
};

// Publishes into the URI-keyed total that the test reads back through a "total" entity.
class CounterPublisher : public vantor::corla::ps::Publisher<testlib::Counter> {
 public:
  CounterPublisher(std::string uri, vantor::corla::Corla::Properties properties,
                   std::shared_ptr<vantor::corla::Corla> corla)
      : uri_(std::move(uri)), properties_(std::move(properties)), corla_(std::move(corla)) {}

  std::shared_ptr<testlib::Counter> createDataEntity() override { return std::make_shared<CounterImpl>(); }
  std::shared_ptr<vantor::corla::Corla> getCorla() const override { return corla_; }
  void publish(const testlib::Counter& data, const std::chrono::milliseconds&) override {
    // Checked first, so a refused publish leaves the total as it was.
    if (closed_) throw vantor::corla::IllegalStateException("closed");
    // The factor is parsed on each call; at() throws if the key is missing and stol() if the text
    // is not a number.
    published_ += data.getValue() * std::stol(properties_.at("mock.factor"));
  }
  // The timestamp is dropped, and the closed check applies here too.
  void publish(double, const testlib::Counter& data, const std::chrono::milliseconds& t) override { publish(data, t); }
  void close() override { closed_ = true; }
  std::unique_ptr<vantor::corla::ps::InstancePublisher<testlib::Counter>> createInstancePublisher(
      const testlib::Counter&) override {
    // No instance publisher is offered, so callers get null.
    return nullptr;
  }
  long published() const { return published_; }

 private:
  std::string uri_;
  vantor::corla::Corla::Properties properties_;
  std::shared_ptr<vantor::corla::Corla> corla_;
  // One total per publisher object, so two publishers of the same URI count apart.
  long published_ = 0;
  bool closed_ = false;
};

}  // namespace

extern "C" {

// C linkage keeps the name as written, so that it can be looked up by text. The new publisher is
// handed over as a raw pointer for the caller to own.
vantor::corla::ps::Publisher<testlib::Counter>* generated_mock_Publisher_testlib_Counter(
    const std::string& uri, const vantor::corla::qos::QoSList&, const vantor::corla::Corla::Properties& properties,
    const std::shared_ptr<vantor::corla::Corla>& corla) {
  return new CounterPublisher(uri, properties, corla);
}

testlib::Counter* generated_mock_DataEntity_testlib_Counter() { return new CounterImpl(); }

// What a publisher made here has published (the test cannot name the class).
long mock_published_total(vantor::corla::ps::Publisher<testlib::Counter>* publisher) {
  // The cast is unchecked and holds only for a publisher made by the factory function above.
  return static_cast<CounterPublisher*>(publisher)->published();
}
}
