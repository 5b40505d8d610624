#pragma once
// A TCP relay on 127.0.0.1 between a client and a server that counts the connections it carried
// and the messages the client sent, by their three-letter message type ("HEL", "OPN", "MSG", ...).

#include <atomic>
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
  explicit TcpRelay(int serverPort);
  ~TcpRelay();

  int port() const { return port_; }
  int connections() const { return connections_.load(); }
  int clientMessages(const std::string& type) const;

 private:
  void accept();
  void pump(std::shared_ptr<boost::asio::ip::tcp::socket> from, std::shared_ptr<boost::asio::ip::tcp::socket> to,
            bool fromClient);
  void count(std::string& pending, const char* data, std::size_t size);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  int serverPort_;
  int port_;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::vector<std::thread> threads_;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> sockets_;
};

}  // namespace opcua_test
