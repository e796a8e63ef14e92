#pragma once

#include <cstdint>

#include "foundation/platform/mutex.h"
#include "foundation/utils/inline_vector.h"
#include "video/vca/vca_search_controller.h"
#include "xcmplus/xcm_header.h"

namespace sys {
struct TaskQueueManaged;
}

namespace video {

class IVcaSearchClient;

// The forensic search of a device session: requests go out while the session is connected and
// wait for the connection otherwise; the device's replies and notifications arrive on the
// protocol library's threads and are posted as reports to the main task queue, where the
// progress of each running search is tracked. Made with create from the session's heap (which
// must be usable from any thread) and destroyed with destroy on the main thread.
class XcmVcaSearchController final : public IVcaSearchController {
 public:
  static constexpr uint32_t CMD_SEARCH = 0x0B0A0C31;
  static constexpr uint32_t CMD_STOP = 0x0B500831;
  static constexpr uint32_t MSG_RESULTS = 0x0B0B0C30;
  static constexpr uint32_t MAX_CRITERIA = 1023;   // characters before the NUL

  static XcmVcaSearchController* create(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                        IVcaSearchClient* client);
  static void destroy(XcmVcaSearchController* controller);

  static constexpr uint32_t SESSION_TYPE_DEVICE = 1;

  // The sessions that reach this controller are device sessions.
  void onSessionStateChanged(const VideoSessionInfo& info, uint32_t connection) override;
  // sessionType 1 is a device session; only its states start, resend or drop searches.
  void onSessionStateChanged(uint32_t sessionType, uint32_t state);
  void setResultCallback(ForensicSearchCallback callback, void* context) override;
  void startSearch(uint32_t time1, uint32_t time2, const char* criteria) override;
  uint32_t getResultCount() override;
  void stopSearch() override;

  XcmVcaSearchController(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue, IVcaSearchClient* client);
  ~XcmVcaSearchController() override;
  XcmVcaSearchController(const XcmVcaSearchController&) = delete;
  XcmVcaSearchController& operator=(const XcmVcaSearchController&) = delete;

 private:
  struct RunningSearch {
    uint32_t searchId;   // 0 until the device's reply gives it
    uint32_t start;
    uint32_t end;
  };
  struct PendingRequest {
    char criteria[MAX_CRITERIA + 1];
    uint32_t start;
    uint32_t end;
  };

  void sendSearch(uint32_t start, uint32_t end, const char* criteria, size_t length);
  void post(ForensicSearchEventReport& report);
  static void onReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
  static void onNotification(void* context, const xcmplus::XcmHeader& header,
                             xcmplus::XcmInputStream& payload);
  static void deliver(void* context, void* data, uint64_t dataSize);
  static void discard(void* context, void* data, uint64_t dataSize);

  utils::IHeap* heap_;
  sys::TaskQueueManaged* mainQueue_;
  IVcaSearchClient* client_;
  sys::Mutex pendingMutex_{"XcmVcaSearchController: pending"};
  uint32_t state_ = 2;                                  // guarded by pendingMutex_
  utils::InlineVector<RunningSearch, 16> running_;      // guarded by pendingMutex_
  utils::InlineVector<PendingRequest, 1> pending_;      // guarded by pendingMutex_
  sys::Mutex resultMutex_{"XcmVcaSearchController: result"};
  ForensicSearchCallback callback_ = nullptr;           // guarded by resultMutex_
  void* callbackContext_ = nullptr;                     // guarded by resultMutex_
};

}  // namespace video
