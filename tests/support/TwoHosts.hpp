#pragma once
// Two hosts on one machine for a test: two network namespaces joined by a veth pair, each with one
// address of its own (documentation addresses, RFC 5737, that exist only inside them) and loopback
// down, so that nothing can silently go over loopback. Removed with everything in them when the
// test ends. Needs root and iproute2; the test is skipped with the reason where they are missing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

class TwoHosts : public ::testing::Test {
 public:
  static constexpr const char* kFirstAddress = "192.0.2.1";
  static constexpr const char* kSecondAddress = "192.0.2.2";

 protected:
  // `tag` (at most four characters) names the namespaces and links, with this process's id.
  explicit TwoHosts(std::string tag) : tag_(std::move(tag)) {}

  void SetUp() override;
  void TearDown() override;

  // A command line that runs `command` inside the first or the second host.
  std::vector<std::string> inFirst(const std::vector<std::string>& command) const { return inHost(first_, command); }
  std::vector<std::string> inSecond(const std::vector<std::string>& command) const { return inHost(second_, command); }

  // Takes the first host's end of the link down, which cuts the link both ways while every
  // connection across it stays open, or brings it back up. False when `ip` refused.
  bool setLinkUp(bool up) const;

 private:
  std::vector<std::string> inHost(const std::string& host, const std::vector<std::string>& command) const;

  std::string tag_;
  std::string ip_;
  std::string first_, second_;
  std::string firstLink_;
  std::vector<std::string> created_;
};

}  // namespace testsupport
