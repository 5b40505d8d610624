/*
 * Sets up the logger, under the same name as the server's, and supplies an empty service name and
 * description.
 */
#include "vantor/corla/rux/rr/RuxRrEntity.hpp"

#include "vantor/corla/util/logging.hpp"

namespace vantor::corla::rux::detail::rr {

RuxRrEntity::RuxRrEntity() : logger(util::getLogger("tevra.corla.rux.server")) {}

RuxRrEntity::~RuxRrEntity() = default;

std::string RuxRrEntity::serviceName() const { return {}; }

std::string RuxRrEntity::serviceDescription() const { return {}; }

}  // namespace vantor::corla::rux::detail::rr
