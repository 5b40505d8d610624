/*
 * Runs a child process with its stdin and stdout on pipes and talks to it line by line. The
 * constructor starts the child, after which waitReady() takes the address from its first line.
 * Output read beyond a line's end stays buffered for the next readLine(). Destruction closes the
 * pipes, which asks the peer to stop, and kills it if it does not.
 */
#include "peer_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace ruxtest {

PeerProcess::PeerProcess(const std::vector<std::string>& arguments) {
  int in[2];
  int out[2];
  // Close-on-exec keeps the pipe ends out of other children: a stray copy of the write end would
  // keep the peer's stdin from ever reaching its end. The dup2 actions give the child plain copies
  // as descriptors 0 and 1.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> command;
  // {"serve", "1024"} gets the rux peer's path put in front; a list starting with an absolute path
  // is run as it stands.
  if (arguments.empty() || arguments.front().rfind('/', 0) != 0) command.push_back(RUX_PEER_PATH);
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of command, which must not change until the spawn is done.
  for (auto& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  stdin_ = in[1];
  stdout_ = out[0];
  if (spawned != 0) throw std::runtime_error("cannot start " + command[0]);
}

PeerProcess::~PeerProcess() {
  ::close(stdin_);
  ::close(stdout_);
  int status = 0;
  // Up to 500 waits of 10 ms, about five seconds, for the peer to leave by itself; waitpid() also
  // reaps it.
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
}

// Returns an empty string on time-out, end of output or a read error, which a blank line
// resembles.
std::string PeerProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto newline = buffered_.find('\n'); newline != std::string::npos) {
      std::string line = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd item{stdout_, POLLIN, 0};
    // Time-out and interruption both go back to the deadline check, which alone decides whether to
    // give up.
    if (::poll(&item, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[256];
    const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
    if (n <= 0) return {};
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string PeerProcess::waitReady() {
  const std::string line = readLine();
  EXPECT_EQ(line.rfind("READY ", 0), 0u) << "peer said: '" << line << "'";
  return line.size() > 6 ? line.substr(6) : std::string();
}

void PeerProcess::signal(int signalNumber) { ::kill(pid_, signalNumber); }

}  // namespace ruxtest
