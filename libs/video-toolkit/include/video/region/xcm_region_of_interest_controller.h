#pragma once

#include <cstdint>

#include "foundation/platform/mutex.h"
#include "video/region/i_region_of_interest_controller.h"
#include "xcmplus/xcm_header.h"

namespace utils {
class IHeap;
}

namespace video {

class IXcmClient;

// Regions of interest over the session's protocol adapter: one request per region at a time,
// sent only when a value moved by more than 2/32768. setRegion and getRegion on the main thread;
// replies on the protocol library's threads. Owned by the session; destroyed through its heap.
class XcmRegionOfInterestController final : public IRegionOfInterestController {
 public:
  static constexpr uint32_t REGION_COMMAND = 0x0b480c31;

  static XcmRegionOfInterestController* create(utils::IHeap* heap, IXcmClient* adapter);
  static void destroy(XcmRegionOfInterestController* controller);

  XcmRegionOfInterestController(utils::IHeap* heap, IXcmClient* adapter);
  ~XcmRegionOfInterestController() override;

  void onSessionStarted(const StreamSetting& setting, IVideoSession* session) override;
  void onSessionStopped() override;
  void onSessionStateChanged(const VideoSessionInfo& info, uint32_t connectionFlag) override;
  RegionOfInterest getRegion(uint32_t index) const override;
  bool setRegion(uint32_t index, const RegionOfInterest& region, bool reset) override;

  enum RequestState : int32_t { RS_Unusable = -1, RS_Idle = 0, RS_InFlight = 1 };

  struct Entry {
    RegionOfInterest region;
    uint8_t set;
    uint16_t sent[4];
    uint16_t inFlight[4];
    int32_t state;
    uint8_t refused;
  };
  // A copy of the entry, taken under the mutex.
  Entry entry(uint32_t index) const;

 private:
  static void onReply(void* context, const xcmplus::XcmHeader& header,
                      xcmplus::XcmInputStream& payload);
  void resetEntries(int32_t state);
  bool sendEntry(uint32_t index);

  utils::IHeap* heap_;
  mutable sys::Mutex mutex_{"XcmRegionOfInterestController"};
  Entry entries_[MAX_REGIONS_OF_INTEREST];   // guarded by mutex_
  IVideoSession* session_ = nullptr;         // set while started
  IXcmClient* adapter_;
  VideoSessionInfo info_;
  uint32_t connectionFlag_ = SC_Stopped;
};

}  // namespace video
