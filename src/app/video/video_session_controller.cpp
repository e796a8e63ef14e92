/*
 * Runs one camera session: it opens and closes the video, keeps its stream mode, collects its
 * recordings and events in two trees, and fetches thumbnails for registered listeners. connect
 * first runs disconnect, then opens the video and makes the fetcher; the video reports slices and
 * events through static callbacks that fill the trees. The video can be lent out, in which case
 * its state is saved, the video closed, and both are brought back when the last borrower returns
 * it. Thumbnails arrive on another thread and reach the controller through a ticket looked up on
 * the main thread, so late ones are dropped.
 */
#include "app/video/video_session_controller.h"

#include <cstring>
#include <unordered_map>

#include "app/platform/app_services.h"
#include "app/session/export_delegate.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "video/decode/decoded_video_frame.h"
#include "video/device/device.h"
#include "video/export/device_account.h"
#include "video/recording/i_video_event_info_provider.h"
#include "video/recording/recording_types.h"
#include "video/session/video_connection_state.h"
#include "video/session/video_status_event.h"
#include "video/thumbnail/thumbnail_fetcher.h"
#include "video/video_manager/video.h"
#include "video/video_manager/video_manager.h"

namespace app {

namespace {

// Times in the trees count 90000 ticks to a second, which is 90 to a millisecond.
constexpr uint64_t TICKS_PER_SECOND = 90000;
constexpr uint32_t KIND_SLICE = 0;
constexpr uint64_t SESSION_EVENT_TAG = Timeline::EVENT_KIND_SESSION_EVENT << Timeline::EVENT_KIND_SHIFT;
constexpr uint32_t CAPABILITY_THUMBNAILS = 4;
constexpr uint32_t CAPABILITY_NO_VIDEO = 8;
constexpr uint32_t WHOLE_PICTURE = 65535;

// Bits 12 to 15 of the flags hold the kind: 0x0fff is a slice, while 0x1000 has kind 1 and is
// treated as an event.
bool isSlice(const video::DeliveredSlice& e) { return (e.flags >> 12 & 0xf) == KIND_SLICE; }
// Widening comes before the multiplication, since a 32-bit product would overflow from second
// 47722 on.
uint64_t sliceStart(const video::DeliveredSlice& e) { return uint64_t{e.start} * TICKS_PER_SECOND; }
// An event's start adds milliseconds to its second: start 10 with value2 250 gives (10000 + 250) *
// 90 = 922500 ticks.
uint64_t eventStart(const video::DeliveredSlice& e) { return (uint64_t{e.start} * 1000 + e.value2) * 90; }

// The controllers alive, by id: a queued thumbnail finds its controller here or is dropped.
// Main thread only.
std::unordered_map<uint32_t, VideoSessionController*>& registry() {
  static std::unordered_map<uint32_t, VideoSessionController*> controllers;
  return controllers;
}
// Ids start at 1 so that no early ticket packs to a null pointer: id 0 with slot 0 and generation
// 0 would, and onThumbnailArrival drops a null ticket.
uint32_t nextId = 1;

// A queued thumbnail names {controller id, slot, generation} in its task's context word.
struct Ticket {
  uint32_t id;
  uint32_t slot;
  uint32_t generation;
};
// The id takes bits 0 to 31, the low 24 bits of the generation bits 32 to 55 and the slot the top
// 8. Id 3, slot 2, generation 5 give 0x0200000500000003. This needs 64-bit pointers, as a narrower
// one would lose the generation and the slot.
void* packTicket(const Ticket& t) {
  const uint64_t word = uint64_t{t.id} | uint64_t{t.generation & 0xffffff} << 32 | uint64_t{t.slot} << 56;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(word));
}
// The generation comes back cut to 24 bits, so it must be compared with a slot's counter masked
// the same way.
Ticket unpackTicket(void* context) {
  const uint64_t word = reinterpret_cast<uintptr_t>(context);
  return {static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 56), static_cast<uint32_t>(word >> 32) & 0xffffff};
}

float clampUnit(float v, float max) { return v < 0.0f ? 0.0f : (v > max ? max : v); }

// Region units put 1.0 at 32768, so 0.5 becomes 16384 and the largest size, 1.1, still fits 16
// bits as 36044. The negated test also sends a NaN to 0 before the cast.
uint16_t toRegionUnits(float v) {
  const float scaled = v * 32768.0f;
  if (!(scaled > 0.0f)) return 0;
  return scaled >= 65535.0f ? 65535 : static_cast<uint16_t>(scaled);
}

// The region of an event's box bytes (left, top, right, bottom from the highest), ordered and
// clamped; a whole-picture box gets no margin.
void regionOfBox(uint32_t r, EventRegion* out) {
  // For 0x20408060 the bytes are left 32, top 64, right 128 and bottom 96, giving centreX 160 /
  // 510 = 0.314 and width 96 / 255 + 0.1 = 0.476.
  uint32_t a = r >> 24 & 0xff, b = r >> 16 & 0xff, c = r >> 8 & 0xff, d = r & 0xff;
  // The bytes are unsigned, so without this order the differences below would wrap to huge sizes.
  if (c < a) std::swap(a, c);
  if (d < b) std::swap(b, d);
  const float margin = r == WHOLE_PICTURE ? 0.0f : 0.1f;
  // Dividing the sum of two edges by 510 is their mean divided by 255, the centre as a fraction of
  // the picture.
  out->centreX = clampUnit(static_cast<float>(a + c) / 510.0f, 1.0f);
  out->centreY = clampUnit(static_cast<float>(b + d) / 510.0f, 1.0f);
  out->width = clampUnit(static_cast<float>(c - a) / 255.0f + margin, 1.1f);
  out->height = clampUnit(static_cast<float>(d - b) / 255.0f + margin, 1.1f);
}

// This and closeThroughManager are the pair the constructor puts into videoSource_; the context
// passed back is the services' video manager.
video::IVideo* openThroughManager(void* manager, const video::StreamSetting& request, const video::StreamMode& mode) {
  return video::connectVideo(static_cast<video::VideoManager*>(manager), request, mode);
}
void closeThroughManager(void*, video::IVideo* video) { video::disconnectVideo(video); }

// The picture format PF_None and the null pixels tell a listener that nothing came, while the time
// and the tag let it match the answer to its request.
video::ThumbnailData emptyThumbnail(uint64_t time, uint64_t tag) {
  video::ThumbnailData data{};
  data.time = time;
  data.scale = 1.0f;
  data.pixelFormat = video::PF_None;
  data.userWord = tag;
  return data;
}

}  // namespace

VideoSessionController::VideoSessionController(AppServices* services)
    : services_(services),
      sliceTree_(TREE_CAPACITY),
      eventTree_(TREE_CAPACITY),
      borrowers_(utils::defaultHeap(), 8),
      videoSource_{openThroughManager, closeThroughManager, services->videoManager},
      id_(nextId++) {
  eventTree_.setMergeValue(EVENT_MERGE_VALUE);
  // The registry holds plain pointers, so the destructor has to take the entry out again.
  registry()[id_] = this;
}

VideoSessionController::~VideoSessionController() {
  // The entry goes first: tickets still queued, and those the fetcher hands over while
  // disconnect() deletes it, then find no controller.
  registry().erase(id_);
  if (lentState_) {
    video::destroyVideoConnectionState(lentState_);
    lentState_ = nullptr;
  }
  disconnect();
}

// --- Connection ----------------------------------------------------------------------------------

void VideoSessionController::openVideo(const video::StreamMode& record) {
  // The request must be filled in before this. On failure video_ stays null and no callback is
  // installed.
  video_ = videoSource_.open(videoSource_.context, request_, record);
  if (!video_) return;
  video_->setDecoderFlag(1);
  // The callback is kept in members so that each newly opened video gets it, also after a
  // reconnect or the end of a loan.
  video_->setVcaResultCallback(vcaCallback_, vcaContext_);
  video_->setEventInfoCallback(onEventInfo, onProgress, this);
}

void VideoSessionController::releaseVideo() {
  // The mode is reset even without a video; otherwise setStreamMode would take the same mode on
  // the next video for a repeat and not send it.
  streamMode_ = State_None;
  if (!video_) return;
  // The callbacks are removed before the close, so a closing video can no longer report into this
  // controller.
  video_->setEventInfoCallback(nullptr, nullptr, nullptr);
  videoSource_.close(videoSource_.context, video_);
  video_ = nullptr;
}

// Without force, a source with the same device, line and preferred stream changes nothing and
// returns the current video, which is null while it is lent.
video::IVideo* VideoSessionController::connect(const CameraKey& source, uint32_t mode, const video::StreamMode* record,
                                               bool force) {
  if (!force && source.device == source_.device && source.line == source_.line &&
      source.preferredStream == source_.preferredStream) {
    return video_;
  }
  // This reports the old source and then clears source_, the trees and the fetcher, so the new
  // values may be stored only afterwards.
  disconnect();
  streamMode_ = State_None;
  shownFrameTime_ = 0;
  source_ = source;
  recordingInfoReceived_ = 0;
  // The ranges that the timelines observe outlast the connection: the new video hears them.
  timeRangesChanged_ = 0;
  for (const TimeRange& range : timeRanges_) timeRangesChanged_ |= range.used;
  pendingFirst_ = pendingLast_ = 0;
  video::Device* device = source.device;
  const video::DeviceManagementInfo* management = device ? device->getManagementInfo() : nullptr;
  request_ = video::StreamSetting{};
  request_.camera = device;
  // Just the low 16 bits name the stream: 0x10002 asks for stream 2.
  request_.streamNumber = source.preferredStream & 0xffff;
  if (lentState_) {
    // A borrower holds the picture: the new source opens when the video comes back, in this mode.
    if (record) streamModeRecord_ = *record;
    streamModeAtLending_ = mode;
  } else if (device && !device->hasCapabilities(CAPABILITY_NO_VIDEO)) {
    openVideo(record ? *record : video::StreamMode{});
    // streamMode_ is still State_None here, so any other mode is passed on to the new video. A
    // null record leaves the stored one in use.
    if (video_) setStreamMode(mode, record);
  }
  // disconnect() has deleted the fetcher; one still set here would be overwritten below and leak.
  FATAL_ASSERT_MSG(!fetcher_, "!fetcher_");
  video::Device* thumbnailSource = nullptr;
  if (device) {
    // A device that serves no thumbnails itself is replaced by the one managing it. If there is
    // none, no fetcher is made and requests are answered empty.
    thumbnailSource = device->hasCapabilities(CAPABILITY_THUMBNAILS) ? device : (management ? management->manager : nullptr);
  }
  net::NetAddress address;
  address.init();
  if (thumbnailSource && thumbnailSource->getUrlRecord(address)) {
    fetcher_ = new video::ThumbnailFetcher(services_->heap, services_->mainTaskQueue, address, onThumbnailArrival, nullptr);
    thumbnailsEnabled_ = 1;
  }
  // The event is sent on every completed connect, even with a null video because it is lent, has
  // no device or failed to open.
  if (sessionEventCallback_) sessionEventCallback_(this, Event_Connected, video_, source_);
  return video_;
}

void VideoSessionController::resetTrees() {
  // The holder of slice nodes is called while the nodes still exist, so it can let go of them
  // before the tree is cleared.
  if (sliceResetCallback_) sliceResetCallback_(this, &sliceTree_, sliceResetContext_);
  sliceTree_.clear();
  eventTree_.clear();
}

void VideoSessionController::dropPendingThumbnails() {
  // Tickets carry the generation of their slot at request time, so raising it makes all
  // outstanding ones stale while the listeners stay registered.
  for (ThumbnailSlot& slot : thumbnailCb_) ++slot.generation;
}

void VideoSessionController::disconnect() {
  activeOwner_ = nullptr;
  // Listeners are called while the video is still open and source_ still names the old source. A
  // lent state is left alone, so a loan outlasts the disconnect.
  if (sessionEventCallback_) sessionEventCallback_(this, Event_Disconnected, nullptr, source_);
  releaseVideo();
  delete fetcher_;
  fetcher_ = nullptr;
  // The listeners and the observed ranges stay theirs who took them (the timelines showing the
  // session hold their handles); what the old connection still delivers is dropped.
  dropPendingThumbnails();
  resetTrees();
  recordingInfoReceived_ = 0;
  pendingFirst_ = pendingLast_ = 0;
  // Closed: the next connect opens even the same source again.
  source_ = CameraKey{};
}

// Returns true just for the call that really hands the video over. A borrower that comes while it
// is lent already, or while there is no video, is still recorded: after lending to A and B, the
// video comes back when both have returned it.
bool VideoSessionController::lendVideo(void* borrower) {
  if (borrower) borrowers_.push_back(borrower);
  if (!video_ || lentState_) return false;
  lentState_ = video::createVideoConnectionState(services_->heap);
  if (!lentState_) {
    if (borrower) borrowers_.pop_back();
    return false;
  }
  if (streamModeRecord_.mode == video::StreamMode::Mode_8000) streamModeRecord_.tweakParam = 0.0f;
  // The mode is saved now because releaseVideo() below resets it to State_None.
  streamModeAtLending_ = streamMode_;
  if (!video_->saveState(*lentState_)) {
    // Nothing was lent: the video stays, the borrower goes.
    video::destroyVideoConnectionState(lentState_);
    lentState_ = nullptr;
    if (borrower) borrowers_.pop_back();
    return false;
  }
  if (sessionEventCallback_) sessionEventCallback_(this, Event_Lent, nullptr, source_);
  releaseVideo();
  return true;
}

// A null borrower ends the loan whatever the list holds; otherwise the list must be empty. The
// result is true once the loan has ended, even if no video could be opened again.
bool VideoSessionController::returnVideo(void* borrower) {
  if (borrower) {
    for (size_t i = 0; i < borrowers_.size(); ++i) {
      if (borrowers_[i] == borrower) {
        // Closing the gap keeps the order of the rest. One entry goes per call, so a borrower
        // recorded twice has to return twice.
        for (size_t j = i + 1; j < borrowers_.size(); ++j) borrowers_[j - 1] = borrowers_[j];
        borrowers_.pop_back();
        break;
      }
    }
  }
  const bool empty = !borrower || borrowers_.empty();
  if (!lentState_ || !empty) return false;
  const uint32_t mode = streamModeAtLending_;
  // With no valid record stored, one is worked out from the request and the mode to return to.
  if (!streamModeRecord_.isValid()) {
    streamModeRecord_ = video::StreamMode::resolveForDevice(video::StreamMode{}, request_, mode);
  }
  // The source may have changed while lent, to one without video.
  const video::Device* device = source_.device;
  if (device && !device->hasCapabilities(CAPABILITY_NO_VIDEO)) openVideo(streamModeRecord_);
  if (video_) {
    // The mode is set first and the saved state restored last, onto a video that already runs in
    // that mode.
    setStreamMode(mode, &streamModeRecord_);
    video_->restoreState(*lentState_);
  }
  video::destroyVideoConnectionState(lentState_);
  lentState_ = nullptr;
  if (sessionEventCallback_) sessionEventCallback_(this, Event_Returned, video_, source_);
  return true;
}

uint32_t VideoSessionController::connectionState() const {
  return video_ ? video_->getConnectionState(nullptr) : State_None;
}

// Zero stands for no video or no current frame. This asks the video itself, while shownFrameTime_
// holds the time last reported by the view.
void VideoSessionController::currentTime(uint64_t* out) const {
  const video::DecodedVideoFrame* frame = video_ ? video_->getCurrentFrame() : nullptr;
  *out = frame ? frame->time90k : 0;
}

// --- Playback ------------------------------------------------------------------------------------

void VideoSessionController::setStreamMode(uint32_t mode, const video::StreamMode* record) {
  // The record is stored even when the rest is skipped, so a later open can use it. With an
  // unchanged mode it is not sent; applyStreamMode does that.
  if (record) streamModeRecord_ = *record;
  if (!video_ || mode == streamMode_) return;
  video_->setStreamMode(mode, streamModeRecord_);
  streamMode_ = mode;
}

void VideoSessionController::applyStreamMode(const video::StreamMode& record) {
  if (!video_) return;
  streamModeRecord_ = record;
  video_->applyStreamMode(record);
}

void VideoSessionController::seek(uint64_t time, const PlaybackSeekOptions* options) {
  if (!video_) return;
  // Seeking implies playback: the stored record stays in use, and nothing is sent when playback is
  // already the mode.
  setStreamMode(State_Playback, nullptr);
  if (options) {
    video::SeekOptions passed{};
    passed.bits = options->bits;
    video_->seek(time, &passed);
  } else {
    video_->seek(time, nullptr);
  }
  // The zoom region is passed on just when the playback speed is 0.
  if (options && options->zoomRegion && video_ && video_->getPlaybackSpeed() == 0 && zoomRegionCallback_) {
    zoomRegionCallback_(this, options->zoomRegion);
  }
}

void VideoSessionController::setSpeed(int32_t code) {
  if (!video_) return;
  setStreamMode(State_Playback, nullptr);
  video_->setPlaybackSpeed(code);
}

void VideoSessionController::stepFrame(int32_t direction) {
  // Stepping does not switch to playback as seek and setSpeed do; in another mode it has no
  // effect.
  if (video_ && streamMode_ == State_Playback) video_->step(direction);
}

void VideoSessionController::sendPlaybackNotice(const PlaybackNotice& notice) {
  if (isVideoActive() && playbackNoticeCallback_) playbackNoticeCallback_(this, notice);
}

bool VideoSessionController::setController(IPlaybackController* controller) {
  if (controller_ == controller) return false;
  controller_ = controller;
  if (controllerChangedCallback_) controllerChangedCallback_(this, controller);
  return true;
}

void VideoSessionController::setEventInfoOption(bool option) {
  if (video_) video_->setEventInfoOption(option);
}

void VideoSessionController::setVcaResultCallback(video::ForensicSearchCallback callback, void* context) {
  // Stored before the check for a video, so a callback set without one is installed by the next
  // openVideo. A null callback also stops a running search.
  vcaCallback_ = callback;
  vcaContext_ = context;
  if (!video_) return;
  if (!callback) video_->stopVcaSearch();
  video_->setVcaResultCallback(callback, context);
}

void VideoSessionController::requestExportAccounts() {
  if (video_) video_->requestExportAccounts();
}

bool VideoSessionController::exportSpan(uint32_t startSecond, uint32_t endSecond, uint32_t accountIndex,
                                        uint64_t userValue) {
  if (!video_) return false;
  return video_->startDeviceExport(services_->deviceExportManager, startSecond, endSecond,
                                   video::DeviceExportTarget{accountIndex, userValue}) != 0;
}

// --- Recording information -----------------------------------------------------------------------

bool VideoSessionController::onEventInfo(void* user, video::IVideoEventInfoProvider*, const video::DeliveredSlice* entries,
                                         uint32_t count, uint32_t countSoFar) {
  auto* self = static_cast<VideoSessionController*>(user);
  // The first batch of a delivery that begins with a slice replaces everything known; a batch that
  // begins with an event is added to what is there.
  const bool fullReset = countSoFar == 0 && count != 0 && isSlice(entries[0]);
  uint64_t resetTime = 0;
  if (fullReset) {
    self->resetTrees();
    // The end of the first slice, in ticks, is what the first-information callback receives.
    resetTime = uint64_t{entries[0].end} * TICKS_PER_SECOND;
  }
  bool stored = true;
  // The loop ends at the first entry a tree cannot take, and the false result tells the provider
  // so.
  for (uint32_t i = 0; i < count && stored; ++i) {
    // The tree path of a later entry is prefetched while this one is inserted. The bound keeps the
    // look-ahead inside the batch.
    if (i + Timeline::EventTree::LOOKAHEAD < count) {
      const video::DeliveredSlice& ahead = entries[i + Timeline::EventTree::LOOKAHEAD];
      if (isSlice(ahead)) {
        self->sliceTree_.prefetchPath(sliceStart(ahead));
      } else {
        self->eventTree_.prefetchPath(eventStart(ahead));
      }
    }
    const video::DeliveredSlice& e = entries[i];
    const uint64_t end = uint64_t{e.end} * TICKS_PER_SECOND;
    if (isSlice(e)) {
      const uint64_t start = sliceStart(e);
      // A slice that ends before it starts is counted and passed over without ending the batch.
      if (end < start) {
        ++self->skippedEntries_;
        continue;
      }
      stored = self->sliceTree_.insert(start, end) != nullptr;
    } else {
      const uint64_t start = eventStart(e);
      if (end < start) {
        ++self->skippedEntries_;
        continue;
      }
      Timeline::EventNode* leaf = self->eventTree_.insert(start, end);
      stored = leaf != nullptr;
      // The low 32 bits keep the event's box and the tag above them its kind; getEventRegion and
      // requestThumbnail read both back.
      if (leaf) self->eventTree_.setUserData(leaf, uint64_t{e.value} | SESSION_EVENT_TAG);
    }
  }
  // Called once per connection, since connect and disconnect clear the flag, and after the loop,
  // so the listener finds the trees filled.
  if (fullReset && !self->recordingInfoReceived_) {
    self->recordingInfoReceived_ = 1;
    if (self->firstRecordingInfoCallback_) self->firstRecordingInfoCallback_(self, resetTime);
  }
  self->pendingFirst_ = self->pendingLast_ = 0;
  if (stored && self->changedCallback_) self->changedCallback_(self);
  return stored;
}

void VideoSessionController::onProgress(void* user, video::IVideoEventInfoProvider*, const video::VideoEventReport& report) {
  auto* self = static_cast<VideoSessionController*>(user);
  // The span being worked on is kept for getSessionInfo until the next batch resets it to zero.
  self->pendingFirst_ = report.start;
  self->pendingLast_ = report.end;
  if (self->changedCallback_) self->changedCallback_(self);
}

// --- Observed time ranges ------------------------------------------------------------------------

int32_t VideoSessionController::addTimeRange() {
  for (int32_t i = 0; i < MAX_TIME_RANGES; ++i) {
    if (timeRanges_[i].used) continue;
    timeRanges_[i].used = 1;
    int32_t used = 0;
    for (const TimeRange& r : timeRanges_) used += r.used;
    // A single range in use is selected by index; -1 makes onRunLoopUpdate span all ranges in use.
    selectedTimeRange_ = used == 1 ? i : -1;
    return i;
  }
  selectedTimeRange_ = -1;
  return -1;
}

void VideoSessionController::removeTimeRange(int32_t index) {
  if (index < 0 || index >= MAX_TIME_RANGES) return;
  timeRanges_[index].used = 0;
  // When exactly one range is left, it becomes the selected one: with 0 and 1 in use, removing 0
  // selects 1.
  if (selectedTimeRange_ < 0) {
    int32_t used = 0, last = -1;
    for (int32_t i = 0; i < MAX_TIME_RANGES; ++i) {
      if (timeRanges_[i].used) ++used, last = i;
    }
    if (used == 1) {
      selectedTimeRange_ = last;
      return;
    }
  }
  selectedTimeRange_ = -1;
}

// This just stores the range and marks a change; onRunLoopUpdate sends it, so several changes
// between two updates cost one call.
void VideoSessionController::setTimeRange(int32_t index, uint32_t startSecond, uint32_t endSecond) {
  if (index < 0 || index >= MAX_TIME_RANGES) return;
  timeRanges_[index].start = startSecond;
  timeRanges_[index].end = endSecond;
  timeRangesChanged_ = 1;
}

int32_t VideoSessionController::onRunLoopUpdate(uint32_t, uint64_t) {
  // Without a video the mark stays set, so the range is sent once one is open.
  if (!timeRangesChanged_ || !video_) return 0;
  // These extremes let the first range in use replace both ends. Ranges 100 to 200 and 150 to 400
  // give 100 to 400.
  uint32_t start = 0xffffffffu, end = 0;
  if (selectedTimeRange_ >= 0) {
    start = timeRanges_[selectedTimeRange_].start;
    end = timeRanges_[selectedTimeRange_].end;
  } else {
    for (const TimeRange& r : timeRanges_) {
      if (!r.used) continue;
      if (r.start < start) start = r.start;
      if (r.end > end) end = r.end;
    }
  }
  video_->setEventTimeRange(start, end);
  timeRangesChanged_ = 0;
  return 0;
}

// --- Thumbnails ----------------------------------------------------------------------------------

int32_t VideoSessionController::registerThumbnailCallback(PlaybackThumbnailCallback callback, void* sender) {
  // A slot counts as free while its sender is null, so a listener must pass a non-null sender. The
  // index is the handle, and -1 means that all slots are taken.
  for (int32_t i = 0; i < MAX_THUMBNAIL_LISTENERS; ++i) {
    ThumbnailSlot& slot = thumbnailCb_[i];
    if (slot.sender) continue;
    slot.callback = callback;
    slot.sender = sender;
    slot.owner = this;
    return i;
  }
  return -1;
}

void VideoSessionController::unregisterThumbnailCallback(uint32_t handle) {
  if (handle >= MAX_THUMBNAIL_LISTENERS) return;
  thumbnailCb_[handle].sender = nullptr;
  // A picture requested by the old listener must not reach the next one to get this slot, so its
  // tickets are made stale.
  ++thumbnailCb_[handle].generation;
}

// The listener is called directly, so it can hear the answer before its own request call has
// returned.
void VideoSessionController::answerEmpty(int32_t handle, uint64_t time, uint64_t tag) {
  const ThumbnailSlot& slot = thumbnailCb_[handle];
  if (!slot.callback || !slot.sender) return;
  const video::ThumbnailData data = emptyThumbnail(time, tag);
  slot.callback(&data, 1, slot.sender);
}

void VideoSessionController::queueThumbnail(int32_t handle, uint64_t time, const video::ThumbnailRequest& request) {
  if (video_ && fetcher_ && thumbnailsEnabled_) {
    // The ticket names the controller by id instead of by pointer, as the controller may be gone
    // when the picture arrives.
    const Ticket ticket{id_, static_cast<uint32_t>(handle), thumbnailCb_[handle].generation};
    fetcher_->requestThumbnail(video_->getSessionId(), &time, &request, 1, packTicket(ticket));
  } else {
    answerEmpty(handle, time, request.userWord);
  }
}

void VideoSessionController::requestThumbnail(int32_t handle, uint64_t time, int32_t height, bool withMilliseconds,
                                              const uint64_t* eventTag) {
  if (handle < 0 || handle >= MAX_THUMBNAIL_LISTENERS) return;
  video::ThumbnailRequest request{};
  request.height = static_cast<uint32_t>(height);
  request.pixelFormat = video::PF_BGRA8;
  request.userWord = eventTag ? *eventTag : 0;
  // The low half of a session event's tag is its box; zero and the whole picture need no region.
  const uint32_t box = static_cast<uint32_t>(request.userWord);
  if (fetcher_ && thumbnailsEnabled_ && eventTag && Timeline::eventKind(*eventTag) == Timeline::EVENT_KIND_SESSION_EVENT &&
      box != 0 && box != WHOLE_PICTURE) {
    EventRegion region;
    regionOfBox(box, &region);
    // For the box 0x20408060 the centre 160 / 510 becomes 10280 in region units.
    request.regionX = toRegionUnits(region.centreX);
    request.regionY = toRegionUnits(region.centreY);
    request.regionWidth = toRegionUnits(region.width);
    request.regionHeight = toRegionUnits(region.height);
    request.flags = video::TRF_Milliseconds | video::TRF_Region;
  }
  if (withMilliseconds) request.flags |= video::TRF_Milliseconds;
  queueThumbnail(handle, time, request);
}

void VideoSessionController::requestThumbnailAt(int32_t handle, uint64_t time, const video::ThumbnailRequest& request) {
  if (handle < 0 || handle >= MAX_THUMBNAIL_LISTENERS) return;
  queueThumbnail(handle, time, request);
}

// On the fetcher's thread (or the thread destroying it): only the record and the task queue.
void VideoSessionController::onThumbnailArrival(video::ThumbnailData* data, uint32_t count, void* ticket) {
  if (!ticket) return;
  FATAL_ASSERT_MSG(count == 1, "numThumbnailData == 1");
  sys::TaskQueueManaged* queue = sys::getMainTaskQueue();
  if (data->pixelFormat == video::PF_BGRA8) {
    // Null pixels count as zero bytes, so the record then travels alone.
    const uint64_t pixelBytes = data->pixels ? uint64_t{data->stride} * data->height : 0;
    void* block = nullptr;
    // The record and its pixels share one block, the pixels right behind the record, so a single
    // task carries both across threads.
    const uint32_t handle = sys::allocTaskPayload(queue, sizeof(video::ThumbnailData) + pixelBytes, 8, &block);
    if (handle && block) {
      auto* copy = static_cast<video::ThumbnailData*>(block);
      *copy = *data;
      // The assignment above also copied the pointer to the fetcher's pixels, which must not
      // travel on; it is set again below, into the block.
      copy->pixels = nullptr;
      if (pixelBytes) {
        copy->pixels = static_cast<uint8_t*>(block) + sizeof(video::ThumbnailData);
        std::memcpy(copy->pixels, data->pixels, pixelBytes);
      }
      // Zero means the task was posted. Any other result falls through to the empty answer.
      if (sys::postTaskWithPayload(queue, deliverThumbnail, ticket, handle) == 0) return;
    }
  }
  // No picture, or no room for it: the listener hears that nothing came.
  const video::ThumbnailData empty = emptyThumbnail(data->time, data->pixelFormat == video::PF_BGRA8 ? 0 : data->userWord);
  sys::postTask(queue, deliverThumbnail, ticket, &empty, sizeof empty);
}

// Runs as a main queue task and delivers only if the controller is still registered and the slot
// still has the listener and generation of the ticket.
void VideoSessionController::deliverThumbnail(void* ticketWord, void* payload, uint64_t size) {
  if (size < sizeof(video::ThumbnailData)) return;
  const Ticket ticket = unpackTicket(ticketWord);
  auto found = registry().find(ticket.id);
  if (found == registry().end() || ticket.slot >= MAX_THUMBNAIL_LISTENERS) return;
  VideoSessionController* self = found->second;
  // A copy, because the callback may unregister the listener or destroy the controller, and the
  // slot's owner is read after it.
  const ThumbnailSlot slot = self->thumbnailCb_[ticket.slot];
  if (!slot.sender || (slot.generation & 0xffffff) != ticket.generation || !slot.callback) return;
  auto* data = static_cast<video::ThumbnailData*>(payload);
  slot.callback(data, 1, slot.sender);
  // The listener may have destroyed the controller.
  found = registry().find(ticket.id);
  if (found == registry().end()) return;
  self = found->second;
  // An empty answer changes nothing to draw, so the change callback runs just for a record with
  // pixels.
  if (slot.owner && data->pixels && self->changedCallback_) self->changedCallback_(self);
}

// --- Provider ------------------------------------------------------------------------------------

bool VideoSessionController::getEventRegion(const Timeline::EventNode* event, EventRegion* out) {
  const uint64_t v = event->userValue();
  // Events of another kind leave the output untouched, yet the result is true for them as well.
  if (Timeline::eventKind(v) != Timeline::EVENT_KIND_SESSION_EVENT) return true;
  const uint32_t r = static_cast<uint32_t>(v);
  out->start = event->start;
  // An event without a box gets a region of size zero; regionOfBox would give it the 0.1 margin.
  if (r == 0) {
    out->centreX = out->centreY = out->width = out->height = 0.0f;
    return true;
  }
  regionOfBox(r, out);
  return true;
}

bool VideoSessionController::setPlaybackController(SliceResetCallback callback, void* context) {
  // There is one slice reset callback at a time: the holder must clear it with null before another
  // can be set.
  if (sliceResetCallback_ && callback) {
    FATAL_ASSERT_MSG(false, "false");
    return false;
  }
  sliceResetCallback_ = callback;
  sliceResetContext_ = callback ? context : nullptr;
  return true;
}

void VideoSessionController::getSessionInfo(PlaybackSessionInfo* out) {
  *out = {shownFrameTime_, pendingFirst_, pendingLast_};
}

void VideoSessionController::setActiveItem(uint32_t index, void* owner) {
  activeOwner_ = owner;
  // Without an owner there is no active item, which the index ~0u stands for.
  activeIndex_ = owner ? index : ~0u;
}

// --- Video view ----------------------------------------------------------------------------------

void VideoSessionController::onFrameTime(UIVideoView*, const video::DecodedVideoFrame* frame, bool*) {
  if (frame) shownFrameTime_ = frame->time90k;
}

void VideoSessionController::onVideoEvent(UIVideoView*, const video::VideoStatusEvent* event) {
  if (!event) return;
  if (event->kind == video::VideoStatusEvent::Kind_ExportAccounts ||
      event->kind == video::VideoStatusEvent::Kind_ExportAccountState) {
    if (!exportDelegate_) return;
    ExportAccountEvent account;
    account.kind = event->kind;
    if (event->kind == video::VideoStatusEvent::Kind_ExportAccounts) {
      // The event carries the account list as a 64-bit pointer at offset 0 and its length at
      // offset 8; the state event has the index at 0 and the state at 4.
      account.accounts = reinterpret_cast<const DeviceExportAccount*>(event->get<uint64_t>(0));
      account.count = event->get<uint32_t>(8);
    } else {
      account.index = event->get<uint32_t>(0);
      account.state = event->get<int32_t>(4);
    }
    exportDelegate_->onExportEvent(account, source_.device);
    return;
  }
  if (event->kind != video::VideoStatusEvent::Kind_StreamMode) return;
  // Following the mode the video reports lets returnVideo reopen it with the latest record.
  streamModeRecord_ = video::StreamMode::fromStatusRecord(*event);
  // In Mode_2 the fetcher stays but is not asked; queueThumbnail answers empty until another mode
  // is reported.
  thumbnailsEnabled_ = streamModeRecord_.mode != video::StreamMode::Mode_2;
}

bool VideoSessionController::makeCameraReference(video::Device* device, CameraReference* out) {
  if (!device) return false;
  // The size comes from the destination, so getId() must point to at least that many bytes.
  // Without a device the output is left untouched.
  std::memcpy(&out->deviceId, device->getId(), sizeof out->deviceId);
  out->kind = 1;
  out->reserved = 0;
  return true;
}

}  // namespace app
