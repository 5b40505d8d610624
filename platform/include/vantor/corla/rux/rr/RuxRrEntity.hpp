#pragma once
// A service held by a RuxServer: the server calls it for every request of its name.

#include <string>

#include <log4cplus/logger.h>
#include <zmq.hpp>

#include "rux.pb.h"
#include "vantor/corla/rr/RrEntity.hpp"

namespace vantor::corla::rux::detail::rr {

class RuxRrEntity : private vantor::corla::rr::RrEntity {
 public:
  RuxRrEntity();
  ~RuxRrEntity() override;

  // Serves one request, on the server's thread. The server has read the frames up to the header;
  // the request frame (if any) is next on `socket`. Every reply goes out through
  // RuxServer::sendReply with the three routes unchanged, from the server's thread (directly or
  // from work on its reply executor). Frames left unread are dropped by the server afterwards; an
  // exception is logged and answered with completion code 7.
  virtual void processRequest(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                              const std::string& route3, const vantor::corla::rux::rr::RuxHeader& header) = 0;
  virtual std::string serviceName() const;         // empty unless overridden
  virtual std::string serviceDescription() const;  // empty unless overridden

 protected:
  log4cplus::Logger logger;  // "tevra.corla.rux.server"
};

}  // namespace vantor::corla::rux::detail::rr
