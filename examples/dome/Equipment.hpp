#pragma once
// What every simulated part of the dome shares: it answers each command through answer() or
// refuse(), which count the commands the dome served, and fills the common block of its status.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "kravif/CommonSvParameters.hpp"
#include "kravif/KravException.hpp"

namespace dome {

class Equipment {
 public:
  // Commands served by the whole dome, refused ones included.
  static unsigned commandsServed() { return served_; }

 protected:
  // The reply of a command that was carried out.
  static std::string answer(std::string reply) {
    ++served_;
    return reply;
  }
  // Refuses a command: its client receives a KravException with this description.
  [[noreturn]] static void refuse(const std::string& reason) {
    ++served_;
    throw kravif::KravException(reason);
  }

  static void fillCommon(kravif::CommonSvParameters& common, const std::string& displayValue) {
    common.setTimestamp(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    common.setQuality(true);
    common.setDisplay_value(displayValue);
  }

  // Commands arrive on the server's thread while the status is read on the publishing thread.
  mutable std::mutex mutex_;

 private:
  static inline std::atomic<unsigned> served_{0};
};

}  // namespace dome
