/*
 * Turns the recording segments and detail slices handed over by provider_ into heap arrays and
 * posts them to the main queue, where the registered callback receives them. Session events
 * attach, start and stop provider_; its batches enter through onSegments, which names
 * onDetailSlices as the continuation. An array belongs to its posted task and is freed by
 * runSliceTask, by dropSliceTask when the destructor cancels the task, or by postSlices when
 * posting fails. The first batch may also carry a position at which playback starts.
 */
#include "video/recording/xcm_recording_information_provider.h"

#include <cstring>

#include "foundation/io/archive_types.h"
#include "foundation/io/archiver.h"
#include "foundation/io/unarchiver.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "video/device/device.h"
#include "video/device_details.h"
#include "video/session/playback_controller.h"
#include "video/session/stream_setting.h"

namespace video {

namespace {

constexpr uint32_t RECORDING_STATE_KEY = io::fourCC("rips");
constexpr uint32_t LISTED_SEGMENT_FLAG = 0x200;
// Any one of these bits keeps a segment that onSegments would otherwise drop for having 0x80
// without 0x40.
constexpr uint32_t TRACK_FLAGS = 0x8 | 0x4 | 0x20 | 0x10000;
constexpr uint32_t LIVE_EVENT_KIND = 256;
constexpr uint64_t TICKS_PER_SECOND = 90000;

uint32_t modeOf(Device* device) {
  DeviceDetails details;
  if (!device || !device->getGatheredDetails(details)) {
    return 0;
  }
  return details.firmwareFeatures & (RIM_LongDetails | RIM_DetailLowBound);
}

// What a main-thread task hands to the timeline. The slices come from the owner's heap.
struct TaskReportSlicesInMainThreadData {
  DeliveredSlice* slices;
  uint32_t count;
  uint32_t countSoFar;
  XcmRecordingInformationProvider* owner;
  // Copied at posting time, so that runSliceTask can tell whether setCallback has since installed
  // another pair.
  VideoSliceCallback callback;
  void* user;
  utils::IHeap* heap;
  uint64_t replayStart;   // 90 kHz position + 1 when replay should start there; 0: none
};

}  // namespace

XcmRecordingInformationProvider* XcmRecordingInformationProvider::create(utils::IHeap* heap,
                                                                         sys::TaskQueueManaged* mainQueue,
                                                                         IXcmClient* adapter,
                                                                         IPlaybackController* playback) {
  return utils::heapNew<XcmRecordingInformationProvider>(heap, heap, mainQueue, adapter, playback);
}

void XcmRecordingInformationProvider::destroy(XcmRecordingInformationProvider* provider) {
  if (provider) {
    utils::heapDelete(provider->heap_, provider);
  }
}

XcmRecordingInformationProvider::XcmRecordingInformationProvider(utils::IHeap* heap,
                                                                 sys::TaskQueueManaged* mainQueue,
                                                                 IXcmClient* adapter,
                                                                 IPlaybackController* playback)
    : heap_(heap), mainQueue_(mainQueue), adapter_(adapter), playback_(playback), provider_(heap) {
  provider_.setCallback(onSegments, this);
}

XcmRecordingInformationProvider::~XcmRecordingInformationProvider() {
  if (destroyedFlag_) *destroyedFlag_ = true;
  sys::cancelTasks(mainQueue_, this, dropSliceTask);
}

void XcmRecordingInformationProvider::onSessionStarted(const StreamSetting& setting, IVideoSession*) {
  provider_.attach(0, adapter_, modeOf(setting.camera));
}

void XcmRecordingInformationProvider::onSessionStopped() { provider_.detach(); }

void XcmRecordingInformationProvider::onSessionStateChanged(const VideoSessionInfo& info,
                                                            uint32_t connectionFlag) {
  streamState_ = info.state;
  // Updates run only in state 1 with the link connected; any other combination stops them. The
  // mode comes from the serving device here, not from the setting's camera.
  if (info.state == 1 && connectionFlag == SC_Connected) {
    provider_.startUpdates(modeOf(info.serving));
  } else {
    provider_.stopUpdates();
  }
}

void XcmRecordingInformationProvider::setCallback(VideoSliceCallback sliceCallback,
                                                  VideoEventCallback eventCallback, void* user) {
  sliceCallback_ = sliceCallback;
  eventCallback_ = eventCallback;
  user_ = user;
}

void XcmRecordingInformationProvider::setTimeRange(uint32_t low, uint32_t high) {
  provider_.setTimeRange(low, high);
}
void XcmRecordingInformationProvider::setSeekTime(uint32_t seconds) { provider_.setSeekTime(seconds); }
void XcmRecordingInformationProvider::requestRecordings(uint64_t now) { provider_.requestRecordings(now); }
void XcmRecordingInformationProvider::stopUpdates() { provider_.stopUpdates(); }
void XcmRecordingInformationProvider::restartUpdates() { provider_.restartUpdates(); }
void XcmRecordingInformationProvider::setOption(uint8_t option) { provider_.setOption(option); }

void XcmRecordingInformationProvider::saveState(io::Archiver* archive) {
  RecordingInfoRecord record;
  provider_.saveRecord(&record);
  // The struct goes out as raw bytes, so changing its size makes restoreState ignore states saved
  // before.
  archive->writeData(RECORDING_STATE_KEY, &record, sizeof record, io::ADT_Raw);
}

void XcmRecordingInformationProvider::restoreState(io::Unarchiver* archive) {
  RecordingInfoRecord record;
  uint64_t size = 0;
  // A value of another size is damaged: it is left alone.
  if (!archive->readData(RECORDING_STATE_KEY, &record, sizeof record, &size) || size != sizeof record) {
    return;
  }
  provider_.restoreRecord(record);
}

void XcmRecordingInformationProvider::onSegments(void* context, const RecordingSegment* segments,
                                                 uint32_t count, RecordingBatchInfo* info) {
  auto* self = static_cast<XcmRecordingInformationProvider*>(context);
  // Set ahead of the early returns, so every batch names its continuation even when nothing is
  // delivered.
  info->continuation = onDetailSlices;
  info->handled = 1;
  if (info->kind == RBK_LiveUpdate) {
    if (self->eventCallback_ && count > 0) {
      // The timeline hears it on the main thread, like the slices.
      const VideoEventReport report{LIVE_EVENT_KIND, segments[0].start, segments[0].end};
      sys::postTask(self->mainQueue_, runEventTask, self, &report, sizeof report);
    }
    return;
  }
  if (!self->sliceCallback_) {
    return;
  }
  // Room for at least one element, so that an empty batch does not ask for zero bytes: a null
  // result would end the report here.
  DeliveredSlice* slices =
      static_cast<DeliveredSlice*>(self->heap_->allocate(sizeof(DeliveredSlice) * (count ? count : 1), 8));
  if (!slices) {
    return;
  }
  uint32_t kept = 0;
  const RecordingSegment* firstKept = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const RecordingSegment& s = segments[i];
    if (s.start == 0) {
      continue;
    }
    // Outside live ranges, 0x80 without 0x40 drops the segment unless a track bit is present: 0x80
    // is dropped, while 0x84 and 0xC0 are kept.
    if (info->kind != RBK_LiveRange && (s.flags & 0xC0) == 0x80 && !(s.flags & TRACK_FLAGS)) {
      continue;
    }
    if (!firstKept) {
      firstKept = &s;
    }
    // Bits 8-15 are cleared to make room for the mark set below: 0x1284 becomes 0x0084, then
    // 0x0284 in a first or live-range batch.
    uint32_t flags = s.flags & ~0xFF00u;
    if (info->kind == RBK_First || info->kind == RBK_LiveRange) {
      flags |= LISTED_SEGMENT_FLAG;
    }
    slices[kept++] = DeliveredSlice{flags, s.start, s.end, s.value, s.value};
  }
  uint64_t replayStart = 0;
  if (info->kind == RBK_First && info->listedSoFar == 0 && firstKept && self->playback_) {
    const uint32_t end = firstKept->end;
    const uint32_t at = end > REPLAY_START_LEAD_SECONDS ? end - REPLAY_START_LEAD_SECONDS : 0;
    // The product is 64-bit because TICKS_PER_SECOND is. Adding 1 keeps position 0 apart from
    // none: second 10 gives 900001, second 0 gives 1, and runSliceTask takes the 1 off again.
    replayStart = at * TICKS_PER_SECOND + 1;
  }
  // An empty batch goes out only while nothing has been listed, so the callback still hears of an
  // empty result; later empty ones are dropped.
  if (kept == 0 && info->listedSoFar > 0) {
    self->heap_->deallocate(slices);
    return;
  }
  self->postSlices(slices, kept, info->listedSoFar, replayStart);
}

// Runs as the continuation set in onSegments. It returns true even when memory runs out and the
// slices are lost; a stop is decided later, in runSliceTask, by what the callback returns.
bool XcmRecordingInformationProvider::onDetailSlices(void* context, const RecordingSlice* slices,
                                                     uint32_t count, uint32_t, uint32_t deliveredSoFar) {
  auto* self = static_cast<XcmRecordingInformationProvider*>(context);
  if (!self->sliceCallback_ || count == 0) {
    return true;
  }
  auto* out = static_cast<DeliveredSlice*>(self->heap_->allocate(sizeof(DeliveredSlice) * count, 8));
  if (!out) {
    return true;
  }
  // The track (1, 2, 4 or 8) in bits 12-15: never 0, which marks a listed recording segment.
  for (uint32_t i = 0; i < count; ++i) {
    const RecordingSlice& s = slices[i];
    out[i] = DeliveredSlice{s.trackBit << 12, s.start, s.end, s.value, s.value2};
  }
  self->postSlices(out, count, deliveredSoFar, 0);
  return true;
}

// Takes ownership of slices: the caller must not touch the array afterwards, since either the task
// or the failure path frees it.
void XcmRecordingInformationProvider::postSlices(DeliveredSlice* slices, uint32_t count, uint32_t countSoFar,
                                                 uint64_t replayStart) {
  TaskReportSlicesInMainThreadData data{slices, count, countSoFar, this, sliceCallback_, user_, heap_, replayStart};
  if (sys::postTask(mainQueue_, runSliceTask, this, &data, sizeof data) != 0) {
    heap_->deallocate(slices);
  }
}

void XcmRecordingInformationProvider::runSliceTask(void* context, void* payload, uint64_t dataSizeInBytes) {
  FATAL_ASSERT(dataSizeInBytes == sizeof(TaskReportSlicesInMainThreadData));
  auto* self = static_cast<XcmRecordingInformationProvider*>(context);
  auto* data = static_cast<TaskReportSlicesInMainThreadData*>(payload);
  // Replay starts before the first recording unless something else chose a position.
  if (data->replayStart && self->playback_ && !self->playback_->hasPosition()) {
    self->playback_->startPlayback(data->replayStart - 1, self->playback_->getSpeed());
  }
  // Only the callback the slices were made for, and only while it is still set. It may close the
  // session and destroy this provider.
  if (data->callback && data->callback == self->sliceCallback_ && data->user == self->user_) {
    bool destroyed = false;
    // The destructor writes true through this pointer if the callback destroys the provider; from
    // then on self must not be used.
    self->destroyedFlag_ = &destroyed;
    const bool keep = data->callback(data->user, data->owner, data->slices, data->count, data->countSoFar);
    if (!destroyed) {
      // Clearing it keeps the destructor from writing later to a local that no longer exists.
      self->destroyedFlag_ = nullptr;
      if (!keep) self->provider_.stopUpdates();
    }
  }
  // Reached also when the callback was skipped. The heap comes from the task data because self may
  // be gone.
  data->heap->deallocate(data->slices);
}

// Unlike slices, an event goes to whichever callback and user are set when the task runs. Nothing
// reads self after the call.
void XcmRecordingInformationProvider::runEventTask(void* context, void* payload, uint64_t dataSizeInBytes) {
  auto* self = static_cast<XcmRecordingInformationProvider*>(context);
  if (dataSizeInBytes == sizeof(VideoEventReport) && self->eventCallback_) {
    self->eventCallback_(self->user_, self, *static_cast<const VideoEventReport*>(payload));
  }
}

// Called for tasks cancelled in the destructor. The size tells slice tasks from event tasks, whose
// payload owns no heap memory.
void XcmRecordingInformationProvider::dropSliceTask(void*, void* payload, uint64_t dataSizeInBytes) {
  if (dataSizeInBytes == sizeof(TaskReportSlicesInMainThreadData)) {
    auto* data = static_cast<TaskReportSlicesInMainThreadData*>(payload);
    data->heap->deallocate(data->slices);
  }
}

}  // namespace video
