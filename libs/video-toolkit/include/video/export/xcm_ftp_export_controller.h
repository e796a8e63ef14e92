#pragma once

#include <cstdint>

#include "foundation/platform/mutex.h"
#include "video/export/i_export_controller.h"
#include "xcmplus/xcm_header.h"

namespace xcmplus {
class XcmClient;
}

namespace utils {
class IHeap;
}

namespace video {

// Reads the export accounts of the serving device and their states over that device's own
// client and posts them to its session: event 14 {u64 pointer to the records, u32 total count},
// event 15 {u32 slot number + 1, i32 state}. Main thread; replies on the protocol library's threads, guarded by the mutex.
// Made by the playback controller's factory and destroyed through its heap.
class XcmFtpExportController final : public IExportController {
 public:
  static constexpr uint32_t ACCOUNT_COUNT_COMMAND = 0x0b620830;
  static constexpr uint32_t ACCOUNT_COMMAND = 0x0b5e0c30;
  static constexpr uint32_t STATE_A_COMMAND = 0x0b360430;   // type 2 accounts
  static constexpr uint32_t STATE_B_COMMAND = 0x0b820130;   // type 3 accounts
  static constexpr uint32_t STATE_TIMEOUT_MS = 20000;
  static constexpr uint32_t ACCOUNT_REPLY_SIZE = 260;
  static constexpr uint32_t EXPORT_CAPABILITY = 64;

  static XcmFtpExportController* create(utils::IHeap* heap);
  static void destroy(XcmFtpExportController* controller);

  explicit XcmFtpExportController(utils::IHeap* heap);
  ~XcmFtpExportController() override;

  void onSessionStarted(const StreamSetting& setting, IVideoSession* session) override;
  void onSessionStopped() override;
  void onSessionStateChanged(const VideoSessionInfo& info, uint32_t connectionFlag) override;
  uint32_t startExport(DeviceExportManager* exporter, uint32_t timeA, uint32_t timeB,
                       const DeviceExportTarget& target) override;
  void requestAccounts() override;
  void refreshAccountStates() override;
  bool supportsExport() const override;
  void getAccounts(DeviceAccount* out, uint32_t* count) const override;
  void setAccounts(const DeviceAccount* accounts, uint32_t count) override;

  bool accountsKnown() const;
  // Device replies that did not fit the five records and were ignored.
  uint64_t ignoredReplies() const;

 private:
  static void onCountReply(void* context, const xcmplus::XcmHeader& header,
                           xcmplus::XcmInputStream& payload);
  static void onAccountReply(void* context, const xcmplus::XcmHeader& header,
                             xcmplus::XcmInputStream& payload);
  static void onStateReplyA(void* context, const xcmplus::XcmHeader& header,
                            xcmplus::XcmInputStream& payload);
  static void onStateReplyB(void* context, const xcmplus::XcmHeader& header,
                            xcmplus::XcmInputStream& payload);
  // The serving device's own client; null without one.
  xcmplus::XcmClient* client() const;
  void requestState(uint32_t index);
  void storeState(uint32_t index, int32_t state);
  void postAccounts();

  utils::IHeap* heap_;
  IVideoSession* owningSession_ = nullptr;
  uint16_t numLocalAccounts_ = 1;
  uint16_t numNetworkAccounts_ = 0;
  uint16_t awaitedReplies_ = 0;
  DeviceAccount accounts_[MAX_NUM_DEVICE_ACCOUNTS];   // guarded by mutex_
  bool accountsKnown_ = false;
  mutable sys::Mutex mutex_{"XcmFtpExportController"};
  VideoSessionInfo info_;
  uint32_t streamState_ = 2;
  uint64_t ignoredReplies_ = 0;
};

}  // namespace video
