/*
 * Derives the client's timer lengths from the times a server granted, falling back to the
 * requested ones where the granted ones are unusable. The results pass through fixed bounds, so
 * zero, NaN or huge values cannot produce an absurd timer.
 */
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

// Aims at three keep-alives per timeout: 30000 ms gives 10000 before clamping. The lower bound is
// cut to wanted, so it never exceeds the upper one.
std::chrono::milliseconds keepAliveIntervalFor(double revisedTimeoutMs, std::chrono::milliseconds wanted) {
  if (!std::isfinite(revisedTimeoutMs) || revisedTimeoutMs <= 0) return wanted;
  return clampMs(revisedTimeoutMs / 3, std::min(wanted, kMinKeepAliveInterval), wanted);
}

std::chrono::milliseconds publishTimeoutFor(double revisedPublishingIntervalMs,
                                            std::uint32_t revisedMaxKeepAliveCount) {
  // Three keep-alive periods: 50 ms and a count of 20 give 3000 ms before clamping.
  return clampMs(3 * revisedPublishingIntervalMs * revisedMaxKeepAliveCount, kMinPublishTimeout, kMaxPublishTimeout);
}

std::chrono::milliseconds publishSilenceLimitFor(double revisedPublishingIntervalMs,
                                                 std::uint32_t revisedMaxKeepAliveCount,
                                                 double requestedPublishingIntervalMs,
                                                 std::uint32_t requestedMaxKeepAliveCount) {
  const bool revised =
      std::isfinite(revisedPublishingIntervalMs) && revisedPublishingIntervalMs > 0 && revisedMaxKeepAliveCount > 0;
  const double intervalMs = revised ? revisedPublishingIntervalMs : requestedPublishingIntervalMs;
  const double count = revised ? revisedMaxKeepAliveCount : requestedMaxKeepAliveCount;
  // One interval of slack: 50 ms and 20 give 1050, then 1000 is added, making 2050 ms before
  // clamping.
  const double keepAliveMs = intervalMs * (count + 1);
  return clampMs(keepAliveMs + std::max(1000.0, keepAliveMs / 2), kMinPublishSilenceLimit, kMaxPublishTimeout);
}

std::chrono::milliseconds renewalDelayFor(std::uint32_t lifetimeMs, std::chrono::milliseconds requested) {
  // A zero lifetime counts as not granted. Renewal at three quarters turns 3600000 ms into
  // 2700000.
  const auto lifetime = lifetimeMs > 0 ? std::chrono::milliseconds(lifetimeMs) : requested;
  return std::max(lifetime * 3 / 4, kMinRenewalDelay);
}

}  // namespace vantor::corla::opcua::detail
