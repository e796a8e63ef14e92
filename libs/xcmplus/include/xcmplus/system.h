#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xcmplus/xcm_header.h"

namespace xcmplus {

class XcmOutputStream;

// Process-wide settings and services of the library: logging, timers, suspend state, callback
// removal and the scan's unicast targets. Any thread may call it. The library's threads (one
// epoll I/O thread and one timer thread) start on first use and live as long as the process.
class System {
 public:
  // The log goes to "xcmplus.log" in that folder. The filter is the lowest level written:
  // "error", "warning", "info" or "debug"; empty writes nothing. Credentials never reach it.
  static void setLoggingDirectory(const char* path);
  static void setLoggingFilter(const char* filter);

  // One timer per (callback, context): a new call replaces it. Delay 0 cancels. Period 0 fires
  // once. The callback runs on the timer thread with a copy of payload as its input.
  static void setTimer(uint32_t delayMs, uint32_t periodMs, MessageCallback callback,
                       void* context, const XcmOutputStream& payload);

  // 2 suspends (timers and live checks hold), 0 runs again.
  static void setSuspendState(uint32_t state);

  // Removes every request callback, subscription, timer, scan and receiver of the context (only
  // those of that callback when it is not null). When it returns, nothing of them runs any more:
  // it waits for one that runs on another library thread.
  static void unregisterCallback(MessageCallback callback, void* context);

  // Scan datagrams go to every up interface's broadcast address and to these IPv4 addresses
  // (dotted text); port 0 means the family's scan port. A scan ends after the window.
  static void setScanTargets(const std::vector<std::string>& addresses, uint16_t port);
  static void setScanWindow(uint32_t milliseconds);

  // Callbacks that threw or replies that broke the format, since start: they are dropped.
  static uint64_t droppedCount();
  // Counts a reply that a callback caught breaking the format and dropped itself.
  static void countDroppedReply();
};

}  // namespace xcmplus
