#include <cmath>

#include "platform/opcua/ClientCoreInternals.hpp"

namespace vantor::corla::opcua::detail {

namespace {

// `ms` within [low, high]; NaN counts as `low`. Compared as doubles first, so that no value of the
// wire reaches a conversion it would overflow.
std::chrono::milliseconds clampMs(double ms, std::chrono::milliseconds low, std::chrono::milliseconds high) {
  if (!(ms > static_cast<double>(low.count()))) return low;
  if (ms >= static_cast<double>(high.count())) return high;
  return std::chrono::milliseconds(static_cast<long long>(ms));
}

}  // namespace

std::chrono::milliseconds keepAliveIntervalFor(double revisedTimeoutMs, std::chrono::milliseconds wanted) {
  if (!std::isfinite(revisedTimeoutMs) || revisedTimeoutMs <= 0) return wanted;
  return clampMs(revisedTimeoutMs / 3, std::min(wanted, kMinKeepAliveInterval), wanted);
}

std::chrono::milliseconds publishTimeoutFor(double revisedPublishingIntervalMs,
                                            std::uint32_t revisedMaxKeepAliveCount) {
  return clampMs(3 * revisedPublishingIntervalMs * revisedMaxKeepAliveCount, kMinPublishTimeout, kMaxPublishTimeout);
}

std::chrono::milliseconds renewalDelayFor(std::uint32_t lifetimeMs, std::chrono::milliseconds requested) {
  const auto lifetime = lifetimeMs > 0 ? std::chrono::milliseconds(lifetimeMs) : requested;
  return std::max(lifetime * 3 / 4, kMinRenewalDelay);
}

}  // namespace vantor::corla::opcua::detail
