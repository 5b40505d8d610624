/*
 * Runs node child processes for the tests: a long-lived OPC UA server, a script that is talked to
 * line by line, and a script run once for its output. All are started through spawnNode and reaped
 * with waitpid. The server takes commands on its standard input and answers in a log file, which
 * is read again and again for the port and for closed sessions. Closing a child's input asks it to
 * end, and SIGKILL follows if it does not. For the server, a pid_ of -1 means that there is no
 * child.
 */
#include "NodeOpcUaServer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace opcua_test {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(60);

std::string serverDir() { return OPCUA_TEST_SERVER_DIR; }

// Runs before a process is spawned, so that a missing installation gives this hint and not a
// module error from node.
void checkInstalled() {
  if (!std::filesystem::exists(serverDir() + "/node_modules/node-opcua")) {
    throw std::runtime_error("node-opcua is not installed in " + serverDir() + " (run tools/setup.sh)");
  }
}

// Spawns node with `args`: stdin from `stdinFd` (or /dev/null); stdout and stderr to `logFile`, or
// stdout to `stdoutFd` when there is no log file.
pid_t spawnNode(const std::vector<std::string>& args, const std::string& logFile, int stdinFd, int stdoutFd = -1) {
  std::vector<std::string> argv{OPCUA_TEST_NODE};
  argv.insert(argv.end(), args.begin(), args.end());
  // Holds pointers into the strings of argv, so it is filled only once argv is complete; growing
  // argv later would leave them dangling. posix_spawn needs the closing null pointer.
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) {
    // dup2 clears close-on-exec on the new descriptor, so the child keeps its standard input while
    // the O_CLOEXEC pipe ends disappear at exec.
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (logFile.empty()) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  } else {
    // O_TRUNC makes a restarted server begin with an empty log, so waitReady cannot take the READY
    // line of the previous run.
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // Actions run in the order they were added: a relative log path is still resolved in the
  // caller's directory, and the script name in the server's.
  posix_spawn_file_actions_addchdir_np(&actions, serverDir().c_str());
  pid_t pid = -1;
  // posix_spawn returns the error number and does not search PATH, so raw[0] must be a path.
  const int rc = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("cannot start node: ") + std::strerror(rc));
  return pid;
}

// A file that does not exist gives an empty string, which callers that poll the log treat as
// nothing written yet.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits up to `timeout` for the child to end; true when it did.
bool waitFor(pid_t pid, std::chrono::milliseconds timeout, int* status = nullptr) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  int s = 0;
  while (std::chrono::steady_clock::now() < until) {
    // Success also reaps the child, after which its pid may be reused and must not be signalled or
    // waited for.
    if (waitpid(pid, &s, WNOHANG) == pid) {
      if (status) *status = s;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/opcua-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp replaces the X characters in place, so it needs a writable buffer with a terminating
  // zero.
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // The overload with an error code reports failures without throwing, as a destructor must not
  // throw.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

NodeOpcUaServer::NodeOpcUaServer(int slowReadMs) : slowReadMs_(slowReadMs) {
  checkInstalled();
  // The port is not known yet; waitReady takes the real one from the READY line.
  spawn(0);
}

NodeOpcUaServer::~NodeOpcUaServer() {
  if (pid_ > 0) {
    ::close(stdinFd_);  // the server ends when its input closes
    if (!waitFor(pid_, std::chrono::seconds(5))) kill();
  }
}

std::string NodeOpcUaServer::endpoint() const { return "opc.tcp://" + authority() + "/test"; }

std::string NodeOpcUaServer::authority() const { return "127.0.0.1:" + std::to_string(port_); }

std::string NodeOpcUaServer::log() const { return readFile(directory_.path() + "/server.log"); }

void NodeOpcUaServer::spawn(int port) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  try {
    pid_ = spawnNode({"server.js", "--pki", directory_.path() + "/pki", "--port", std::to_string(port), "--slow-ms",
                      std::to_string(slowReadMs_)},
                     directory_.path() + "/server.log", fds[0]);
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[0]);
  // Kept open for as long as the server is to run, since end of input is its signal to stop.
  stdinFd_ = fds[1];
  waitReady();
}

void NodeOpcUaServer::waitReady() {
  static const std::regex ready("READY ([0-9]+)");
  const auto until = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < until) {
    std::smatch match;
    const std::string text = log();
    if (std::regex_search(text, match, ready)) {
      port_ = std::stoi(match[1]);
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has just been reaped, so kill() must find nothing to signal.
      pid_ = -1;
      throw std::runtime_error("the OPC UA test server exited:\n" + text);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Needed before throwing: when this runs inside the constructor, no destructor will follow to
  // end the child.
  kill();
  throw std::runtime_error("the OPC UA test server did not come up:\n" + log());
}

void NodeOpcUaServer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);  // also ends a paused server
  // Waits until the process is really gone, which lets restart() use its port again.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  ::close(stdinFd_);
  stdinFd_ = -1;
}

int NodeOpcUaServer::closeSessions() {
  static const std::regex closed("SESSIONS-CLOSED ([0-9]+)");
  const auto countIn = [](const std::string& text) {
    return std::distance(std::sregex_iterator(text.begin(), text.end(), closed), std::sregex_iterator());
  };
  // Counted before the command is sent, because the log still holds the answers to earlier calls;
  // only one line more than this is the new answer.
  const auto before = countIn(log());
  const std::string command = "close-sessions\n";
  if (::write(stdinFd_, command.data(), command.size()) != static_cast<ssize_t>(command.size())) {
    throw std::runtime_error("cannot command the OPC UA test server");
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    const std::string text = log();
    if (countIn(text) > before) {
      std::smatch last;
      // The newest answer is the last match. If the log holds counts 2 and then 1, the result is
      // 1.
      for (auto it = std::sregex_iterator(text.begin(), text.end(), closed); it != std::sregex_iterator(); ++it)
        last = *it;
      return std::stoi(last[1]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("the OPC UA test server did not close its sessions:\n" + log());
}

// A stopped process keeps its connections open but answers nothing, so clients meet time-outs and
// not a closed connection.
void NodeOpcUaServer::pause() { ::kill(pid_, SIGSTOP); }

void NodeOpcUaServer::resume() { ::kill(pid_, SIGCONT); }

void NodeOpcUaServer::restart() {
  kill();
  spawn(port_);
}

NodeScript::NodeScript(const std::string& script, const std::vector<std::string>& args) {
  checkInstalled();
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv{script};
  argv.insert(argv.end(), args.begin(), args.end());
  try {
    pid_ = spawnNode(argv, "", in[0], out[1]);
  } catch (...) {
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    throw;
  }
  ::close(in[0]);
  ::close(out[1]);
  // The child's ends are closed in this process by now. With its own copy of the output's write
  // end open, readLine would never see the script end.
  input_ = in[1];
  output_ = out[0];
}

NodeScript::~NodeScript() {
  ::close(input_);
  // The output pipe stays open until the script has ended, so that its last writes do not fail.
  if (!waitFor(pid_, std::chrono::seconds(5))) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ::close(output_);
}

void NodeScript::writeLine(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot write to the node script");
  }
}

// Lines without the prefix are dropped for good, so ask for lines in the order the script prints
// them. With "A 1\nB" buffered, the prefix "A" returns "A 1" and leaves the unfinished "B" for
// later.
std::string NodeScript::readLine(const std::string& prefix, std::chrono::seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (std::size_t end; (end = buffered_.find('\n')) != std::string::npos;) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      if (line.rfind(prefix, 0) == 0) return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("no '" + prefix + "' line from the node script in time");
    pollfd fd{output_, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the top, where the deadline decides.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    // A closed pipe also wakes poll, and read then returns 0, which is how the end of the script
    // is noticed.
    const ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n <= 0) throw std::runtime_error("the node script ended before '" + prefix + "'");
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string runNodeScript(const std::string& script, const std::string& args, std::chrono::seconds timeout) {
  checkInstalled();
  const TempDir directory;
  // A file and not a pipe: nothing reads the output until the script has ended, and a full pipe
  // would block it.
  const std::string output = directory.path() + "/output";
  std::vector<std::string> argv{script};
  std::istringstream words(args);
  for (std::string word; words >> word;) argv.push_back(word);
  const pid_t pid = spawnNode(argv, output, -1);
  int status = 0;
  if (!waitFor(pid, timeout, &status)) {
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("node " + script + " did not finish in time");
  }
  std::string text = readFile(output);
  // The exit code means something only after a normal exit, so a script ended by a signal counts
  // as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("node " + script + " failed:\n" + text);
  return text;
}

}  // namespace opcua_test
