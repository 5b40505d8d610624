#pragma once
// The first frame of a sample on a topic, as a publisher sends it.

#include <string>

#include "vantor/corla/rux/RuxHelpers.hpp"
#include "vantor/corla/util/util.hpp"

namespace ruxtest {

inline std::string topicFrame(const std::string& topic) {
  return vantor::corla::rux::detail::createFrame0(vantor::corla::util::topicNameHash(topic));
}

}  // namespace ruxtest
