// A DDS binding library of one type, loaded by name through the corla layer: its publisher
// factory takes the DDS transport object first and gets a participant from it, as a real one does.

#include "ProbeType.hpp"
#include "corla/CorlaException.hpp"
#include "vantor/corla/dds/DdsCorla.hpp"
#include "vantor/corla/dds/TopicMutex.hpp"
#include "vantor/corla/ps/Publisher.hpp"

namespace {

using vantor::corla::Corla;
using vantor::corla::dds::detail::DdsCorla;

class ProbePublisher : public vantor::corla::ps::Publisher<probelib::Probe>, public probelib::FactoryCall {
 public:
  ProbePublisher(const std::shared_ptr<DdsCorla>& corla, const std::string& uri, const vantor::corla::qos::QoSList& qos,
                 const Corla::Properties& properties)
      : corla_(corla),
        uri_(uri),
        qosCount_(qos.size()),
        properties_(properties),
        participant_(corla->getDomainParticipant(uri, properties)) {}

  std::shared_ptr<probelib::Probe> createDataEntity() override { return nullptr; }
  std::shared_ptr<Corla> getCorla() const override { return corla_; }
  void publish(const probelib::Probe&, const std::chrono::milliseconds&) override {}
  void publish(double, const probelib::Probe&, const std::chrono::milliseconds&) override {}
  void close() override {}
  std::unique_ptr<vantor::corla::ps::InstancePublisher<probelib::Probe>> createInstancePublisher(
      const probelib::Probe&) override {
    throw vantor::corla::IllegalStateException("Not implemented");
  }

  std::shared_ptr<Corla> transport() const override { return corla_; }
  std::string uri() const override { return uri_; }
  std::size_t qosCount() const override { return qosCount_; }
  Corla::Properties properties() const override { return properties_; }
  std::uint32_t participantDomain() const override { return participant_->get_domain_id(); }

 private:
  std::shared_ptr<DdsCorla> corla_;
  std::string uri_;
  std::size_t qosCount_;
  Corla::Properties properties_;
  std::shared_ptr<eprosima::fastdds::dds::DomainParticipant> participant_;
};

}  // namespace

extern "C" vantor::corla::ps::Publisher<probelib::Probe>* generated_dds_Publisher_probelib_Probe(
    const std::shared_ptr<DdsCorla>& corla, const std::string& uri, const vantor::corla::qos::QoSList& qos,
    const Corla::Properties& properties) {
  return new ProbePublisher(corla, uri, qos, properties);
}

// The factory's type is the one the transport calls.
static_assert(
    std::is_same_v<decltype(&generated_dds_Publisher_probelib_Probe),
                   vantor::corla::dds::detail::DdsEntityFactory<vantor::corla::ps::Publisher<probelib::Probe>>>);

// The topic mutex as this library sees it.
extern "C" std::mutex* probe_topic_mutex() { return &vantor::corla::dds::detail::ps::g_getTopicMutex; }
