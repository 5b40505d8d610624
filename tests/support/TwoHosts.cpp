/*
 * Builds two network namespaces and the veth pair between them by running the ip command through a
 * shell. SetUp fills in the names that inHost and setLinkUp use, so both depend on its having
 * passed. Each namespace is recorded once it exists, and TearDown deletes just the recorded ones,
 * which also covers a setup that stopped halfway.
 */
#include "TwoHosts.hpp"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

namespace testsupport {

namespace {

std::string ipCommand() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// Runs a shell command; its exit code, with what it printed in `output`.
int run(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 256> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) output += chunk.data();
  // This is a wait status, not the bare exit code: exit code 1 arrives as 256, so compare it only
  // with 0.
  return pclose(pipe);
}

}  // namespace

void TwoHosts::SetUp() {
  if (geteuid() != 0) GTEST_SKIP() << "two hosts need root to create network namespaces";
  ip_ = ipCommand();
  if (ip_.empty()) GTEST_SKIP() << "two hosts need the ip command (iproute2)";
  const std::string suffix = std::to_string(getpid());
  first_ = "corla-" + tag_ + "-a-" + suffix;
  second_ = "corla-" + tag_ + "-b-" + suffix;
  // Linux allows 15 characters in an interface name, hence the short form: tag "cut" and process
  // 12345 give "cuta12345".
  const std::string firstLink = tag_ + "a" + suffix, secondLink = tag_ + "b" + suffix;
  firstLink_ = firstLink;
  std::string output;
  // The first namespace doubles as the permission probe: failure here skips the test, while a
  // failure in the later steps fails it.
  if (run(ip_ + " netns add " + first_, output) != 0) {
    GTEST_SKIP() << "this machine does not allow network namespaces: " << output;
  }
  created_.push_back(first_);
  for (const std::string& step :
       {"netns add " + second_,
        "link add " + firstLink + " netns " + first_ + " type veth peer name " + secondLink + " netns " + second_,
        "-n " + first_ + " addr add " + kFirstAddress + "/24 dev " + firstLink,
        "-n " + second_ + " addr add " + kSecondAddress + "/24 dev " + secondLink,
        "-n " + first_ + " link set " + firstLink + " up", "-n " + second_ + " link set " + secondLink + " up"}) {
    const int code = run(ip_ + " " + step, output);
    // Recorded before the assertion can return, or TearDown would miss it.
    if (step.rfind("netns add", 0) == 0 && code == 0) created_.push_back(second_);
    ASSERT_EQ(code, 0) << "ip " << step << ": " << output;
  }
  // The carrier comes up a moment after the links do, and some peers leave out an interface
  // without it.
  for (const auto& [host, link] : {std::pair{first_, firstLink}, std::pair{second_, secondLink}}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The comma runs the command first, then searches its fresh output.
    while (run(ip_ + " -n " + host + " link show dev " + link, output), output.find("state UP") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the link did not come up: " << output;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void TwoHosts::TearDown() {
  std::string output;
  // The veth ends go with their namespaces, so no link is deleted separately.
  for (const auto& host : created_) run(ip_ + " netns del " + host, output);
}

bool TwoHosts::setLinkUp(bool up) const {
  std::string output;
  return run(ip_ + " -n " + first_ + " link set " + firstLink_ + (up ? " up" : " down"), output) == 0;
}

std::vector<std::string> TwoHosts::inHost(const std::string& host, const std::vector<std::string>& command) const {
  std::vector<std::string> args{ip_, "netns", "exec", host};
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

}  // namespace testsupport
