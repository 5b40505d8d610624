#pragma once
// A node-opcua server (tools/opcua-server/server.js) in a child process, on 127.0.0.1 with an
// ephemeral port and a certificate folder in a temporary directory that goes with the object.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace opcua_test {

// A new directory under $TMPDIR (or /tmp), removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class NodeOpcUaServer {
 public:
  // Starts the server and waits until it accepts connections; throws std::runtime_error (with the
  // server's output) when it does not come up.
  explicit NodeOpcUaServer(int slowReadMs = 1500);
  ~NodeOpcUaServer();
  NodeOpcUaServer(const NodeOpcUaServer&) = delete;
  NodeOpcUaServer& operator=(const NodeOpcUaServer&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // "opc.tcp://127.0.0.1:<port>/test"
  std::string endpoint() const;
  // "127.0.0.1:<port>"
  std::string authority() const;

  // SIGKILL: the server vanishes without closing anything.
  void kill();
  // Starts it again on the same port (after kill).
  void restart();
  // Closes every session on the server's side while the connections stay up; returns how many
  // there were once the server has done so.
  int closeSessions();
  // SIGSTOP and SIGCONT: the server keeps its connections but stops answering, and goes on.
  void pause();
  void resume();

  // The server's output so far (for failure messages).
  std::string log() const;

 private:
  void spawn(int port);
  void waitReady();

  TempDir directory_;
  int slowReadMs_;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int port_ = 0;
};

// A script of tools/opcua-server run by node, with pipes to its standard input and output.
class NodeScript {
 public:
  NodeScript(const std::string& script, const std::vector<std::string>& args);
  // Closes its input (the script's cue to end), waits a little, then kills it.
  ~NodeScript();
  NodeScript(const NodeScript&) = delete;
  NodeScript& operator=(const NodeScript&) = delete;

  pid_t pid() const { return pid_; }
  void writeLine(const std::string& line);
  // The next output line that starts with `prefix` (other lines are skipped); std::runtime_error
  // when none comes within `timeout` or the script ends.
  std::string readLine(const std::string& prefix, std::chrono::seconds timeout);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
};

// Runs `node tools/opcua-server/<script> args...` to completion and returns its standard output.
std::string runNodeScript(const std::string& script, const std::string& args, std::chrono::seconds timeout);

}  // namespace opcua_test
