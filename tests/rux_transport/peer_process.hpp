#pragma once
// The peer of the cross-process rux tests (RUX_PEER_PATH of the test target), with its stdin and
// stdout piped: it stops when its stdin closes.

#include <string>
#include <vector>

#include "PeerProcess.hpp"

namespace ruxtest {

class PeerProcess : public testsupport::PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& arguments)
      : testsupport::PeerProcess(command(arguments), Io::Piped) {}

 private:
  static std::vector<std::string> command(const std::vector<std::string>& arguments) {
    // An absolute path names another program; anything else is an argument of the rux peer.
    std::vector<std::string> result;
    if (arguments.empty() || arguments.front().rfind('/', 0) != 0) result.push_back(RUX_PEER_PATH);
    result.insert(result.end(), arguments.begin(), arguments.end());
    return result;
  }
};

}  // namespace ruxtest
