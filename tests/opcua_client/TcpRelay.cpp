/*
 * Listens on a loopback port and joins each accepted client to its own new connection to the
 * server. One thread accepts; two more per connection copy bytes, one each way. Traffic is cut
 * into chunks where they must be counted, observed or rewritten. The mutex guards the counts and
 * the socket list, which the destructor uses to end the copying threads.
 */
#include "TcpRelay.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

namespace opcua_test {

namespace asio = boost::asio;
using asio::ip::tcp;

TcpRelay::TcpRelay(int serverPort, ChunkRewriter rewriteFromServer, ChunkObserver observeFromClient)
    : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
      serverPort_(serverPort),
      rewriteFromServer_(std::move(rewriteFromServer)),
      observeFromClient_(std::move(observeFromClient)),
      port_(acceptor_.local_endpoint().port()) {
  threads_.emplace_back([this] { accept(); });
}

TcpRelay::~TcpRelay() {
  boost::system::error_code ignored;
  // Set before the wake-up connection, so that the accept loop returns instead of relaying it.
  stopping_ = true;
  {
    tcp::socket wake(io_);  // a blocked accept does not see the acceptor close
    wake.connect(acceptor_.local_endpoint(), ignored);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ends the blocked reads of the pumps, without which the joins would wait for the peers to
    // close.
    for (auto& s : sockets_) s->shutdown(tcp::socket::shutdown_both, ignored);
  }
  for (auto& t : threads_) t.join();
}

int TcpRelay::clientMessages(const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = counts_.find(type);
  return it == counts_.end() ? 0 : it->second;
}

void TcpRelay::accept() {
  for (;;) {
    auto client = std::make_shared<tcp::socket>(io_);
    boost::system::error_code ec;
    acceptor_.accept(*client, ec);
    if (ec || stopping_) return;
    auto server = std::make_shared<tcp::socket>(io_);
    server->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(serverPort_)), ec);
    if (ec) continue;
    ++connections_;
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.push_back(client);
    sockets_.push_back(server);
    threads_.emplace_back([this, client, server] { pump(client, server, true); });
    threads_.emplace_back([this, client, server] { pump(server, client, false); });
  }
}

void TcpRelay::pump(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to, bool fromClient) {
  const bool rewrite = !fromClient && rewriteFromServer_;
  std::string pending;
  std::string chunk;
  char buffer[65536];
  boost::system::error_code ec;
  for (;;) {
    const std::size_t n = from->read_some(asio::buffer(buffer), ec);
    if (ec) break;
    // With no rewriter, server bytes go on as they arrive, without waiting for a whole chunk.
    if (!fromClient && !rewrite) {
      asio::write(*to, asio::buffer(buffer, n), ec);
      if (ec) break;
      continue;
    }
    pending.append(buffer, n);
    std::string out;
    while (nextChunk(pending, chunk)) {
      if (fromClient) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++counts_[chunk.substr(0, 3)];
        }
        // Called outside the lock on this connection's thread, so several connections may call the
        // observer at once.
        if (observeFromClient_) observeFromClient_(chunk);
      } else {
        rewriteFromServer_(chunk);
      }
      out += chunk;
    }
    asio::write(*to, asio::buffer(out), ec);
    if (ec) break;
  }
  // Passes on the end of this direction only; the other pump may still be sending.
  to->shutdown(tcp::socket::shutdown_send, ec);
}

bool TcpRelay::nextChunk(std::string& pending, std::string& chunk) {
  if (pending.size() < 8) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(pending.data());
  // The size is little-endian and includes the header: bytes 1C 01 00 00 give 28 + 256 = 284.
  std::size_t size = p[4] | p[5] << 8 | p[6] << 16 | static_cast<std::size_t>(p[7]) << 24;
  // Taking everything also keeps a size of 0 from looping forever in the caller.
  if (size < 8) size = pending.size();  // not a chunk: passed on as it is
  if (pending.size() < size) return false;
  chunk = pending.substr(0, size);
  pending.erase(0, size);
  return true;
}

}  // namespace opcua_test
