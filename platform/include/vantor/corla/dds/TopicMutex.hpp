#pragma once
// The process-wide mutex held over each find-or-create of a DDS topic and each deletion of one, and
// never longer: not while an endpoint is made, whose matching takes the locks of other endpoints.
// It is defined once, in libcorla-dds, so that every DDS binding library of the process shares it.

#include <mutex>

namespace vantor::corla::dds::detail::ps {

extern std::mutex g_getTopicMutex;

}  // namespace vantor::corla::dds::detail::ps
