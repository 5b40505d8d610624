/*
 * Gives the mutex that the header declares extern its storage.
 */
#include "vantor/corla/dds/TopicMutex.hpp"

namespace vantor::corla::dds::detail::ps {

std::mutex g_getTopicMutex;

}  // namespace vantor::corla::dds::detail::ps
