#pragma once
// A TCP relay on 127.0.0.1 between a client and a server that counts the connections it carried
// and the messages the client sent, by their three-letter message type ("HEL", "OPN", "MSG", ...).
// It may change each chunk the server sends before the client gets it.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace opcua_test {

class TcpRelay {
 public:
  // Gets each whole chunk from the server, header included, and may change it in place.
  using ChunkRewriter = std::function<void(std::string& chunk)>;
  // Sees each whole chunk from the client, header included, before it is passed on.
  using ChunkObserver = std::function<void(const std::string& chunk)>;

  explicit TcpRelay(int serverPort, ChunkRewriter rewriteFromServer = nullptr,
                    ChunkObserver observeFromClient = nullptr);
  ~TcpRelay();

  int port() const { return port_; }
  int connections() const { return connections_.load(); }
  int clientMessages(const std::string& type) const;

 private:
  void accept();
  void pump(std::shared_ptr<boost::asio::ip::tcp::socket> from, std::shared_ptr<boost::asio::ip::tcp::socket> to,
            bool fromClient);
  // Takes the first whole chunk off `pending` into `chunk`; false while there is none.
  static bool nextChunk(std::string& pending, std::string& chunk);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  int serverPort_;
  ChunkRewriter rewriteFromServer_;
  ChunkObserver observeFromClient_;
  int port_;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::vector<std::thread> threads_;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> sockets_;
};

}  // namespace opcua_test
