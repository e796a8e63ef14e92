/*
 * Entry points that pass each call on to the runtime, the timer service, the scan service or the
 * logger, which hold the state.
 */
#include "xcmplus/system.h"

#include "logger.h"
#include "runtime.h"
#include "scan_service.h"
#include "timer_service.h"
#include "xcmplus/xcm_output_stream.h"

namespace xcmplus {

void System::setLoggingDirectory(const char* path) { setLogDirectory(path); }

void System::setLoggingFilter(const char* filter) { setLogFilter(filter); }

void System::setTimer(uint32_t delayMs, uint32_t periodMs, MessageCallback callback, void* context,
                      const XcmOutputStream& payload) {
  TimerService::get().set(delayMs, periodMs, callback, context, payload.data(), payload.size());
}

// Only state 2 holds the timers; any other value releases them.
void System::setSuspendState(uint32_t state) { Runtime::get().setTimersHeld(state == 2); }

void System::unregisterCallback(MessageCallback callback, void* context) {
  // Make the process-wide owners exist so that none is missed.
  TimerService::get();
  ScanService::get();
  // Locked after the get() calls, because the first call of each locks the registry itself to add
  // its owner.
  std::unique_lock lk(Runtime::get().registry());
  Runtime::get().unregister(lk, callbackId(callback), context);
}

void System::setScanTargets(const std::vector<std::string>& addresses, uint16_t port) {
  ScanService::get().setTargets(addresses, port);
}

void System::setScanWindow(uint32_t milliseconds) { ScanService::get().setWindow(milliseconds); }

uint64_t System::droppedCount() { return Runtime::get().dropped(); }

void System::countDroppedReply() { Runtime::get().countDropped(); }

}  // namespace xcmplus
