/*
 * Holds the wanted region for each index and sends it to the device as four 16-bit values.
 * setRegion stores a region and sends it if the entry is idle; while a request is in flight, newer
 * values wait in the entry, and onReply sends them once a successful reply arrives. Session state
 * changes reset the entries, and mutex_ guards them along with the session data.
 */
#include "video/region/xcm_region_of_interest_controller.h"

#include <cstdlib>

#include "foundation/utils/heap.h"
#include "video/device/device.h"
#include "video/session/xcm_client_adapter.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace video {

namespace {

constexpr uint32_t REGION_CAPABILITY = 2;
constexpr int32_t MIN_MOVE = 2;
constexpr uint16_t NOT_SHOWN = 0x8000;

// Errors that end a request without refusing the region.
bool isTransient(uint32_t error) { return error == 176 || error == 257 || error == 263; }

// Fractions of 32768, truncated; out-of-range values wrap as the device expects (-1 gives 0x8000).
uint16_t toWire(float fraction) {
  // The step through int32_t matters: converting a negative float straight to an unsigned type is
  // undefined. 0.5 gives 0x4000.
  return static_cast<uint16_t>(static_cast<int32_t>(fraction * 32768.0f));
}

}  // namespace

XcmRegionOfInterestController* XcmRegionOfInterestController::create(utils::IHeap* heap,
                                                                     IXcmClient* adapter) {
  return utils::heapNew<XcmRegionOfInterestController>(heap, heap, adapter);
}

void XcmRegionOfInterestController::destroy(XcmRegionOfInterestController* controller) {
  if (controller) {
    utils::heapDelete(controller->heap_, controller);
  }
}

XcmRegionOfInterestController::XcmRegionOfInterestController(utils::IHeap* heap, IXcmClient* adapter)
    : heap_(heap), adapter_(adapter) {
  resetEntries(RS_Unusable);
}

XcmRegionOfInterestController::~XcmRegionOfInterestController() {
  adapter_->unregisterCallback(nullptr, this);
}

// Apart from the constructor, callers hold mutex_. The starting sent values stand for 0.5, 0.5, 0
// and 0, so a region within MIN_MOVE of the first three is not sent.
void XcmRegionOfInterestController::resetEntries(int32_t state) {
  for (Entry& e : entries_) {
    e.region = DEFAULT_REGION_OF_INTEREST;
    e.set = 0;
    e.sent[0] = 0x4000;
    e.sent[1] = 0x4000;
    e.sent[2] = 0;
    e.sent[3] = 0;
    e.inFlight[0] = 0x4000;
    e.inFlight[1] = 0x4000;
    e.inFlight[2] = NOT_SHOWN;
    e.inFlight[3] = 0;
    e.state = state;
    e.refused = 0;
  }
}

void XcmRegionOfInterestController::onSessionStarted(const StreamSetting&, IVideoSession* session) {
  sys::ScopedLock lock(mutex_);
  session_ = session;
}

void XcmRegionOfInterestController::onSessionStopped() {
  sys::ScopedLock lock(mutex_);
  // With no entry in flight, onReply ignores replies that arrive after the stop.
  for (Entry& e : entries_) {
    e.state = RS_Idle;
  }
  session_ = nullptr;
}

void XcmRegionOfInterestController::onSessionStateChanged(const VideoSessionInfo& info,
                                                          uint32_t connectionFlag) {
  sys::ScopedLock lock(mutex_);
  info_ = info;
  connectionFlag_ = connectionFlag;
  resetEntries(connectionFlag == SC_Connected ? RS_Idle : RS_Unusable);
}

RegionOfInterest XcmRegionOfInterestController::getRegion(uint32_t index) const {
  if (index >= MAX_REGIONS_OF_INTEREST) {
    return DEFAULT_REGION_OF_INTEREST;
  }
  sys::ScopedLock lock(mutex_);
  return entries_[index].region;
}

XcmRegionOfInterestController::Entry XcmRegionOfInterestController::entry(uint32_t index) const {
  sys::ScopedLock lock(mutex_);
  return entries_[index % MAX_REGIONS_OF_INTEREST];
}

// True means the region is not refused, not that it went out: a request may still be in flight or
// the change too small.
bool XcmRegionOfInterestController::setRegion(uint32_t index, const RegionOfInterest& region,
                                              bool reset) {
  sys::ScopedLock lock(mutex_);
  if (!session_ || index >= MAX_REGIONS_OF_INTEREST) {
    return false;
  }
  Entry& e = entries_[index];
  e.set = 1;
  if (!info_.serving) {
    return false;
  }
  e.region = region;
  if (reset) {
    e.refused = 0;
    // For an idle entry, this sends an unchanged region again if its third value exceeds MIN_MOVE
    // on the wire.
    e.sent[2] = 0;
  }
  if (adapter_->getSessionId() == 0 || !info_.serving->hasCapabilities(REGION_CAPABILITY)) {
    return false;
  }
  if (e.state == RS_Idle) {
    sendEntry(index);
  }
  return e.refused == 0;
}

// The caller holds mutex_. An entry still in flight here comes from onReply after a success, so
// its values become the last sent ones before the comparison.
bool XcmRegionOfInterestController::sendEntry(uint32_t index) {
  Entry& e = entries_[index];
  if (e.state == RS_InFlight) {
    for (int i = 0; i < 4; ++i) {
      e.sent[i] = e.inFlight[i];
    }
    e.state = RS_Idle;
  }
  uint32_t sessionId = adapter_->getSessionId();
  if (sessionId == 0 || e.refused) {
    return false;
  }
  uint16_t values[4];
  bool moved = false;
  for (int i = 0; i < 4; ++i) {
    values[i] = toWire(e.region.values[i]);
    // The fourth value travels along but never triggers a request by itself. Against a sent 16384,
    // 16386 is no move and 16387 is.
    if (i < 3 && std::abs(int32_t(values[i]) - int32_t(e.sent[i])) > MIN_MOVE) {
      moved = true;
    }
  }
  if (!moved) {
    return false;
  }
  xcmplus::XcmOutputStream out;
  for (int i = 0; i < 4; ++i) {
    e.inFlight[i] = values[i];
    out.writeU16(values[i]);
  }
  e.state = RS_InFlight;
  if (adapter_->sendRequest(0, REGION_COMMAND, sessionId, static_cast<uint16_t>(index + 1), out,
                            onReply, this, 0) == 0) {
    // Nothing went out (no client or no free reply slot): the next change tries again.
    e.state = RS_Idle;
    return false;
  }
  return true;
}

void XcmRegionOfInterestController::onReply(void* context, const xcmplus::XcmHeader& header,
                                            xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<XcmRegionOfInterestController*>(context);
  uint32_t index = header.line == 0 ? 0 : header.line - 1;
  if (index >= MAX_REGIONS_OF_INTEREST) {
    return;
  }
  sys::ScopedLock lock(self->mutex_);
  Entry& e = self->entries_[index];
  // A state change or a stop since the request reset the entry: the reply answers nothing it holds.
  if (e.state != RS_InFlight) {
    return;
  }
  // An error leaves sent as it was, so after a transient one the next setRegion can try the same
  // values; a refusal blocks sending until a reset or a session state change.
  if (header.errorCode != 0) {
    e.state = RS_Idle;
    if (!isTransient(header.errorCode)) {
      e.refused = 1;
    }
    return;
  }
  e.refused = 0;
  if (payload.unread() >= 4) {
    payload.skip(4);
  }
  if (payload.unread() >= 4) {
    uint16_t shown = payload.readU16();
    payload.readU16();
    // The reply says not shown although the request asked for a value below 0x8000: that counts as
    // a refusal, and the sendEntry below then records the values without sending more.
    if (shown == NOT_SHOWN && e.inFlight[2] < NOT_SHOWN) {
      e.refused = 1;
    }
  }
  self->sendEntry(index);
}

}  // namespace video
