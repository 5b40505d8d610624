#pragma once
// The command line of an example program: named options ("--name value", "--name=value" or a bare
// "--flag"), the positional arguments, and "--help". Also the DDS options that every program
// shares and the addresses a program reports for a server it bound.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "vantor/corla/Corla.hpp"

namespace example {

class Options {
 public:
  // `usage` is the synopsis after the program's name, `about` what the program does.
  Options(std::string program, std::string usage, std::string about)
      : program_(std::move(program)), usage_(std::move(usage)), about_(std::move(about)) {}

  // An option with a value (`argument` names it in the help), or a flag when `argument` is empty.
  void add(const std::string& name, const std::string& argument, const std::string& help,
           const std::string& fallback = "") {
    order_.push_back(name);
    options_[name] = Option{argument, help, fallback, "", false};
  }

  // The positional arguments, at least `least` and at most `most` of them. Prints the help and
  // exits 0 for "--help"; names the fault and exits 2 for anything it does not know.
  std::vector<std::string> parse(int argc, char** argv, std::size_t least, std::size_t most) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
      std::string word = argv[i];
      if (word == "--help" || word == "-h") {
        std::cout << help();
        std::exit(0);
      }
      if (word.rfind("--", 0) != 0 || word == "--") {
        positional.push_back(word);
        continue;
      }
      std::string name = word.substr(2), value;
      const auto equals = name.find('=');
      const bool inlineValue = equals != std::string::npos;
      if (inlineValue) {
        value = name.substr(equals + 1);
        name.resize(equals);
      }
      auto it = options_.find(name);
      if (it == options_.end()) refuse("unknown option --" + name);
      if (it->second.argument.empty()) {
        if (inlineValue) refuse("--" + name + " takes no value");
        value = "true";
      } else if (!inlineValue) {
        if (i + 1 >= argc) refuse("--" + name + " needs " + it->second.argument);
        value = argv[++i];
      }
      it->second.value = value;
      it->second.given = true;
    }
    if (positional.size() < least || positional.size() > most) refuse("wrong number of arguments");
    return positional;
  }

  const std::string& operator[](const std::string& name) const {
    const Option& option = options_.at(name);
    return option.given ? option.value : option.fallback;
  }
  bool given(const std::string& name) const { return options_.at(name).given; }

  std::string help() const {
    std::string text = "usage: " + program_ + " " + usage_ + "\n\n" + about_ + "\n\noptions:\n";
    for (const auto& name : order_) {
      const Option& option = options_.at(name);
      std::string left = "  --" + name + (option.argument.empty() ? "" : " " + option.argument);
      left.resize(std::max<std::size_t>(left.size() + 2, 30), ' ');
      text += left + option.help + (option.fallback.empty() ? "" : " (" + option.fallback + ")") + "\n";
    }
    return text + "  --help                      this text\n";
  }

  [[noreturn]] void refuse(const std::string& fault) const {
    std::cerr << program_ << ": " << fault << "\nusage: " << program_ << " " << usage_ << "\n(" << program_
              << " --help tells more)\n";
    std::exit(2);
  }

 private:
  struct Option {
    std::string argument, help, fallback, value;
    bool given = false;
  };
  std::string program_, usage_, about_;
  std::vector<std::string> order_;
  std::map<std::string, Option> options_;
};

// The DDS participant settings and QoS profiles, each the transport property named in its help.
inline void addDdsOptions(Options& options) {
  options.add("dds-interfaces", "ADDRESSES",
              "local IPv4 addresses DDS uses, comma-separated (dds.participant.interfaces; the stand-in's "
              "default: 127.0.0.1)");
  options.add("dds-peers", "PEERS",
              "DDS discovery peers, \"address\" or \"address:port\", comma-separated "
              "(dds.participant.initial_peers; the interfaces themselves are always added)");
  options.add("dds-multicast", "",
              "discover DDS peers by the standard multicast group as well "
              "(dds.participant.multicast)");
  options.add("dds-profile-file", "FILE", "an XML file of DDS QoS profiles to load (dds.qos.profile.file)");
  options.add("dds-profile-library", "NAME",
              "the profile library of the DDS entities and participant (dds.qos.profile.library)");
}

inline vantor::corla::Corla::Properties ddsProperties(const Options& options) {
  vantor::corla::Corla::Properties properties;
  const std::pair<const char*, const char*> names[] = {{"dds-interfaces", "dds.participant.interfaces"},
                                                       {"dds-peers", "dds.participant.initial_peers"},
                                                       {"dds-multicast", "dds.participant.multicast"},
                                                       {"dds-profile-file", "dds.qos.profile.file"},
                                                       {"dds-profile-library", "dds.qos.profile.library"}};
  for (const auto& [option, property] : names) {
    if (options.given(option)) properties[property] = options[option];
  }
  return properties;
}

// The properties an entity at `uri` is made with: the DDS ones for DDS URIs, none for the others.
inline vantor::corla::Corla::Properties propertiesFor(const std::string& uri,
                                                      const vantor::corla::Corla::Properties& dds) {
  return uri.rfind("dds.", 0) == 0 ? dds : vantor::corla::Corla::Properties{};
}

// The address that a client elsewhere can reach a server at which is bound to `address`: the
// address itself, or for the wildcard 0.0.0.0 the first IPv4 address of an interface that is up
// and not loopback (127.0.0.1 when there is none).
inline std::string reachableAddress(const std::string& address) {
  if (address != "0.0.0.0" && address != "*") return address;
  std::string found = "127.0.0.1";
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) {
      found = text;
      break;
    }
  }
  freeifaddrs(list);
  return found;
}

// "host:port" with the host made reachable (see reachableAddress).
inline std::string reachableAuthority(const std::string& authority) {
  const auto colon = authority.rfind(':');
  if (colon == std::string::npos) return authority;
  return reachableAddress(authority.substr(0, colon)) + authority.substr(colon);
}

}  // namespace example
