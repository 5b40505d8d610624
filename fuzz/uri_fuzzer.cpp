// The URI parsers: network::uri and the URI helper of each transport (rux, DDS, OPC UA with its
// node ids), on any text a caller or a configuration may hand them (after the first byte, which
// picks the parser). Each refuses with the exception its header names and nothing else; a URI a
// helper calls well formed is one its other readers accept.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "Quiet.hpp"
#include "corla/CorlaException.hpp"
#include "network/uri.hpp"
#include "vantor/corla/dds/UriHelper.hpp"
#include "vantor/corla/opcua/UriHelper.hpp"
#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/rux/UriHelper.hpp"

namespace {

using vantor::corla::CorlaException;

template <class Refusal, class F>
void refusedOnlyWith(F&& parse) {
  try {
    parse();
  } catch (const Refusal&) {
  }
}

// One parser per input, picked by the first byte: refusals throw, and throwing costs most of the
// time of an input.
void parse(std::uint8_t which, const std::string& text) {
  using DdsUri = vantor::corla::dds::UriHelper;
  using OpcUri = vantor::corla::opcua::UriHelper;
  switch (which % 6) {
    case 0:
      refusedOnlyWith<network::uri_syntax_error>([&] {
        const network::uri uri(text);
        (void)uri.path();
      });
      return;
    case 1:
      (void)vantor::corla::rux::UriHelper::isPubSubUri(text);
      refusedOnlyWith<CorlaException>(
          [&] { vantor::corla::rux::detail::checkRuxUri(text, (which & 0x40) != 0, (which & 0x80) != 0); });
      return;
    case 2:
      if (DdsUri::isPubSubUri(text)) {
        // Well formed: every reader takes it.
        DdsUri::checkUri(text, true);
        if (DdsUri::topic(text, true).empty()) std::abort();
        if (DdsUri::domainId(text) > DdsUri::kMaxDomainId) std::abort();
      } else {
        refusedOnlyWith<CorlaException>([&] { DdsUri::checkUri(text, false); });
      }
      return;
    case 3:
      refusedOnlyWith<CorlaException>([&] { (void)DdsUri::topic(text, (which & 0x80) != 0); });
      refusedOnlyWith<CorlaException>([&] { (void)DdsUri::domainId(text); });
      return;
    case 4:
      (void)OpcUri::isPubSubUri(text);
      refusedOnlyWith<std::invalid_argument>([&] { (void)OpcUri::getEndpoint(text); });
      refusedOnlyWith<std::invalid_argument>([&] {
        for (const auto& id : vantor::corla::opcua::detail::getNodeIds(text)) {
          (void)vantor::corla::opcua::detail::nodeIdToString(*id->get());
        }
      });
      return;
    default:
      refusedOnlyWith<std::invalid_argument>([&] {
        const auto id = vantor::corla::opcua::detail::parseNodeId(text);
        (void)vantor::corla::opcua::detail::nodeIdToString(*id.get());
      });
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  parse(data[0], std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
