/*
 * Forwards calls on a video to the session behind it, or, while there is no session yet, remembers
 * the request or answers with a default. attachSession later replays what was remembered: flags,
 * callbacks, stream mode, saved state and track layout. The session's controllers are looked up
 * anew for a call, so a missing session or controller makes that call do nothing. Status travels
 * the other way: session events arrive in onSessionStatus, the video's own events go through the
 * task queue, and both end in deliver, which calls the state callback.
 */
#include "video_impl.h"

#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/platform/task_queue.h"
#include "video/export/i_export_controller.h"
#include "video/session/mirt_video_session.h"
#include "video/session/video_connection_state.h"
#include "video/talkback/mirt_video_talkback_channel.h"
#include "video/vca/vca_frame_handler.h"
#include "video/vca/vca_search_controller.h"
#include "video/video_manager/track_layout.h"
#include "video_manager_impl.h"

namespace video {

namespace {

// Bit in DecodedVideoFrame::flags that getFrameInfoBlock requires before it copies anything.
constexpr uint32_t FRAME_INFO_BLOCK_FLAG = 2;
constexpr uint32_t FRAME_INFO_BLOCK_BYTES = 32;

}  // namespace

// Only stores its arguments and the manager's queue and heap. The manager supplies the session
// later through attachSession, either straight from connect or when a device event allows it.
Video::Video(VideoManager* manager, const StreamSetting& setting, const StreamMode& mode)
    : manager_(manager), heap_(manager->desc().heap), mode_(mode), setting_(setting), queue_(manager->queue()) {}

// The order matters. The session is stopped first, the controllers are unhooked while session_
// still leads to them, and the session is destroyed near the end.
Video::~Video() {
  if (session_) session_->stop();
  // Also frees a saved state that still waits for a session. It asserts that the video is in the
  // manager's list.
  manager_->removeVideo(this);
  // Runs while session_ is still set, because closing an open channel posts an event through the
  // session.
  setTalkback(false);
  sliceCallback_ = nullptr;
  eventCallback_ = nullptr;
  eventUser_ = nullptr;
  if (IVideoEventInfoProvider* info = eventInfo()) info->setCallback(nullptr, nullptr, nullptr);
  stateCallback_ = nullptr;
  vcaCallback_ = nullptr;
  if (IVcaSearchController* search = vcaSearch()) search->setResultCallback(nullptr, nullptr);
  ptzCallback_ = nullptr;
  if (IPtzController* p = ptz()) p->setCallback(nullptr, nullptr);
  if (session_) {
    // Has to come before removeSession, which destroys the session object.
    session_->removeListener(nullptr, this);
    manager_->removeSession(session_);
    session_ = nullptr;
  }
  // Tasks from postStatus carry this object as their context. One left in the queue would call
  // onPostedStatus on a destroyed video.
  sys::cancelTasks(queue_, this, nullptr);
}

// Called by the manager's attach right after it made the session. Whatever the caller set earlier
// is pushed now; saved may be null. The saved state is restored after the requested mode was set,
// and the track layout comes last.
void Video::attachSession(MirtVideoSession* session, IVideoConnectionState* saved) {
  session_ = session;
  // Registered first, so that a status event raised by one of the calls below already reaches
  // onSessionStatus.
  session_->addListener(&Video::onSessionStatus, this);
  session_->setStreamSetting(&setting_);
  session_->setDecoderFlag(decoderFlag_);
  session_->setStreamFlag(streamFlag_);
  if (IVcaSearchController* search = vcaSearch()) search->setResultCallback(vcaCallback_, vcaContext_);
  if (IPtzController* p = ptz()) p->setCallback(ptzCallback_, ptzContext_);
  if (IVideoEventInfoProvider* info = eventInfo()) info->setCallback(sliceCallback_, eventCallback_, eventUser_);
  // 2 is the initial value of requestedState_. For it no change is sent, and the session stays
  // with the mode that the manager passed when creating it.
  if (requestedState_ != 2) setStreamMode(requestedState_, mode_);
  if (saved) session_->restoreState(*saved, true);
  // The result is not needed: if the recorder lacks the feature, appliedTrackCount_ simply keeps
  // its old value.
  applyTrackLayout(requestedTrackCount_);
}

IVideoSession* Video::session() const { return session_; }

// Null without a session or without a PTZ controller. The ptz functions further down all test for
// that.
IPtzController* Video::ptz() const { return session_ ? session_->getPtzController() : nullptr; }

// Any missing link, be it session, playback controller or provider, gives null. The two lookups
// after this one follow the same pattern.
IVideoEventInfoProvider* Video::eventInfo() const {
  IPlaybackController* playback = session_ ? session_->getPlaybackController() : nullptr;
  return playback ? playback->getRecordingInformationProvider() : nullptr;
}

IVcaSearchController* Video::vcaSearch() const {
  IPlaybackController* playback = session_ ? session_->getPlaybackController() : nullptr;
  return playback ? playback->getVcaSearchController() : nullptr;
}

IExportController* Video::exporter() const {
  IPlaybackController* playback = session_ ? session_->getPlaybackController() : nullptr;
  return playback ? playback->getExportController() : nullptr;
}

// --- status --------------------------------------------------------------------------------------

void Video::postStatus(uint32_t kind, uint8_t value) {
  const VideoStatusEvent event = VideoStatusEvent::make(kind).put<uint8_t>(0, value);
  // Queued and not delivered directly: connect posts its waiting event before the caller has
  // received the video, when no state callback can be set yet.
  sys::postTask(queue_, &Video::onPostedStatus, this, &event, sizeof event);
}

void Video::onPostedStatus(void* context, void* payload, uint64_t size) {
  // The payload arrives as raw bytes, so its size is the one thing that can be checked before it
  // is read as an event.
  FATAL_ASSERT(size == sizeof(VideoStatusEvent));
  VideoStatusEvent event;
  std::memcpy(&event, payload, sizeof event);
  static_cast<Video*>(context)->deliver(event);
}

// An event that finds no callback is dropped; it is not kept for a callback set later.
void Video::deliver(const VideoStatusEvent& event) {
  if (stateCallback_) stateCallback_(stateContext_, this, event);
}

// Listener set up by attachSession, with the video as context. It brings mode_ up to date before
// the event is passed on, so a state callback already sees the new mode.
void Video::onSessionStatus(void* context, IVideoSession* session, const VideoStatusEvent& event,
                            StatusListenerEntry*) {
  auto* self = static_cast<Video*>(context);
  if (event.kind == VideoStatusEvent::Kind_StreamMode) {
    self->mode_ = StreamMode::fromStatusRecord(event);
  } else if (event.kind == VideoStatusEvent::Kind_ReplayCondition) {
    const uint32_t first = event.get<uint32_t>(0);
    // A first value of 0 would be a division by zero below, and a mode that is already JPEG must
    // not be requested again.
    if (first != 0 && self->mode_.mode != StreamMode::Mode_Jpeg) {
      // The value at byte 4 is divided by the one at byte 0: 30 and 2 give 15.
      const StreamMode jpeg{StreamMode::Mode_Jpeg,
                            static_cast<float>(event.get<uint32_t>(4)) / static_cast<float>(first), 0};
      // Passes the session's present state along, so that only the mode changes.
      self->setStreamMode(session->getState(nullptr), jpeg);
    }
  }
  self->deliver(event);
}

// --- state, mode, tracks -------------------------------------------------------------------------

bool Video::saveState(IVideoConnectionState& state) {
  if (!session_) return true;   // nothing to carry over yet
  session_->saveState(state);
  // An empty stream after the call is what counts as failure.
  return state.stream().size() > 0;
}

// With a session the state is applied at once. Without one a clone is parked in the waiting entry,
// and attachSession restores it later. False means that there is neither session nor waiting
// entry, or that the clone failed.
bool Video::restoreState(IVideoConnectionState& state) {
  if (session_) return session_->restoreState(state, true);
  VideoManager::WaitingEntry* entry = manager_->waitingEntryOf(this);
  if (!entry) return false;
  // A later call replaces the state parked by an earlier one, so the old clone is freed first.
  destroyVideoConnectionState(entry->saved);
  entry->saved = cloneVideoConnectionState(heap_, state);
  return entry->saved != nullptr;
}

// With a session, mode_ ends up holding the mode as resolved for the device. Without one the mode
// is kept as given, and the manager's attach resolves it. The state is stored in both cases.
void Video::setStreamMode(uint32_t state, const StreamMode& mode) {
  if (session_) {
    const StreamMode resolved = StreamMode::resolveForDevice(mode, setting_, state);
    session_->changeStreamSetting(state, resolved);
    mode_ = resolved;
  } else {
    mode_ = mode;
  }
  requestedState_ = state;
}

// Runs with the session as its context, not the video, since applyStreamMode hands session_ to the
// feed together with this function.
void Video::onModeApplied(void* context, const StreamMode& mode, int32_t) {
  static_cast<IVideoSession*>(context)->postTask(mode.toStatusRecord());
}

// A mode of the same kind is fed to the running stream; another kind goes through setStreamMode,
// which changes the session's stream setting. False is returned without a session, although the
// mode is kept for later, and also when the feed does not take the mode.
bool Video::applyStreamMode(const StreamMode& mode) {
  if (!session_) {
    mode_ = mode;
    return false;
  }
  // Mode_8000 counts as the same kind only if the new mode has Flag_2. Without the flag, even a
  // change from 8000 to 8000 takes the full path below.
  const bool sameKind = mode.mode == mode_.mode && (mode.mode != StreamMode::Mode_8000 || mode.hasFlag(StreamMode::Flag_2));
  if (sameKind) {
    const bool taken = session_->feedRequestStreamMode(mode, &Video::onModeApplied, session_);
    mode_ = mode;
    return taken;
  }
  setStreamMode(session_->getState(nullptr), mode);
  return true;
}

void Video::getStreamMode(StreamMode* out) { *out = session_ ? session_->getStreamMode() : mode_; }

// The count is stored before the session is looked at, so attachSession can lay it out later. True
// without a session therefore only means that the count was accepted; with one it means that the
// layout was sent.
bool Video::setTrackCount(uint32_t count) {
  if (count > MAX_TRACK_COUNT) return false;
  requestedTrackCount_ = count;
  if (!session_) return true;
  return applyTrackLayout(count);
}

// The count must have passed the check in setTrackCount, since tiles has room for MAX_TRACK_COUNT
// entries. appliedTrackCount_ changes only after the tiles were sent, so region calls check their
// index against the layout the session was given.
bool Video::applyTrackLayout(uint32_t count) {
  if (!session_ || !session_->recorderSupportsFeature()) return false;
  TrackTile tiles[MAX_TRACK_COUNT];
  const uint32_t n = makeTrackLayout(count, tiles);
  session_->setTracks(tiles, n);
  appliedTrackCount_ = count;
  return true;
}

RegionOfInterest Video::getRegionOfInterest(uint32_t index) const {
  IRegionOfInterestController* roi = session_ ? session_->getRegionOfInterestController() : nullptr;
  if (!roi) return DEFAULT_REGION_OF_INTEREST;
  // An index outside the applied layout falls back to track 0: with two tracks, 1 stays 1 and 2
  // becomes 0.
  return roi->getRegion(index < appliedTrackCount_ ? index : 0);
}

bool Video::setRegionOfInterest(const RegionOfInterest& region, bool reset, uint32_t index) {
  IRegionOfInterestController* roi = session_ ? session_->getRegionOfInterestController() : nullptr;
  // The same fallback applies to writing, so an index that is out of range changes track 0. False
  // without a controller.
  return roi ? roi->setRegion(index < appliedTrackCount_ ? index : 0, region, reset) : false;
}

// --- playback ------------------------------------------------------------------------------------

void Video::seek(uint64_t time90k, const SeekOptions* options) {
  IPlaybackController* playback = session_ ? session_->getPlaybackController() : nullptr;
  if (!playback) return;
  if (options && requestedTrackCount_ >= 2) {
    // With several tracks the region's corner does not apply: it is cleared.
    SeekOptions copy = *options;
    // Changed in a copy, because the caller's options are const.
    copy.region[0] = copy.region[1] = 0;
    playback->seek(time90k, &copy);
    return;
  }
  playback->seek(time90k, options);
}

void Video::setSeekOptions(uint32_t mask) {
  if (IPlaybackController* p = session_ ? session_->getPlaybackController() : nullptr) {
    // Only the low 16 bits reach the controller: 0x10001 arrives as 1.
    p->setSeekOptions(static_cast<uint16_t>(mask));
  }
}

void Video::setPlaybackSpeed(int32_t speed) {
  if (IPlaybackController* p = session_ ? session_->getPlaybackController() : nullptr) p->setSpeed(speed);
}

void Video::step(int32_t direction) {
  if (IPlaybackController* p = session_ ? session_->getPlaybackController() : nullptr) p->step(direction);
}

int32_t Video::getPlaybackSpeed() const {
  IPlaybackController* p = session_ ? session_->getPlaybackController() : nullptr;
  // 0 is also the answer when there is no playback controller.
  return p ? p->getSpeed() : 0;
}

void Video::setEventInfoOption(bool on) {
  // The provider's option is inverted: on is sent as 0 and off as 1. It is not remembered, so a
  // call without a provider has no later effect.
  if (IVideoEventInfoProvider* info = eventInfo()) info->setOption(on ? 0 : 1);
}

// Stored first, so that attachSession can hand the callbacks to a provider that does not exist
// yet.
void Video::setEventInfoCallback(VideoSliceCallback sliceCallback, VideoEventCallback eventCallback, void* user) {
  sliceCallback_ = sliceCallback;
  eventCallback_ = eventCallback;
  eventUser_ = user;
  if (IVideoEventInfoProvider* info = eventInfo()) info->setCallback(sliceCallback, eventCallback, user);
}

void Video::setEventTimeRange(uint32_t low, uint32_t high) {
  if (IVideoEventInfoProvider* info = eventInfo()) info->setTimeRange(low, high);
}

// --- session getters -----------------------------------------------------------------------------

uint32_t Video::getConnectionState(StreamMode* mode) const {
  // Without a session the state is reported as 2 together with the stored mode. The mode pointer
  // may be null.
  if (!session_) {
    if (mode) *mode = mode_;
    return 2;
  }
  return session_->getState(mode);
}

bool Video::isSessionFlagSet() const { return session_ && session_->isFlagSet(); }

// Stays in the video and is not handed to the session, which only knows onSessionStatus. Null
// switches delivery off.
void Video::setStateCallback(VideoStateCallback callback, void* context) {
  stateCallback_ = callback;
  stateContext_ = context;
}

void Video::setPtzCallback(PtzPresetCallback callback, void* context) {
  ptzCallback_ = callback;
  ptzContext_ = context;
  if (IPtzController* p = ptz()) p->setCallback(callback, context);
}

bool Video::getFrameInfo(DecodedVideoFrame* out) { return session_ && session_->getFrameInfo(out); }

const VcaShapeList* Video::takeVcaFrame() {
  IVcaFrameHandler* handler = session_ ? session_->getVcaFrameHandler() : nullptr;
  return handler ? handler->takeFrame() : nullptr;
}

// The search is not remembered: after false it has to be started again once a search controller
// exists. True says only that the request was handed on.
bool Video::startVcaSearch(uint32_t time1, uint32_t time2, const char* criteria) {
  IVcaSearchController* search = vcaSearch();
  if (!search) return false;
  search->startSearch(time1, time2, criteria);
  return true;
}

uint32_t Video::getVcaResultCount() const {
  IVcaSearchController* search = vcaSearch();
  return search ? search->getResultCount() : 0;
}

void Video::stopVcaSearch() {
  if (IVcaSearchController* search = vcaSearch()) search->stopSearch();
}

void Video::setVcaResultCallback(ForensicSearchCallback callback, void* context) {
  vcaCallback_ = callback;
  vcaContext_ = context;
  if (IVcaSearchController* search = vcaSearch()) search->setResultCallback(callback, context);
}

// Kept in the member even when a session takes it at once, because attachSession reads it from
// there. setDecoderFlag works the same way.
void Video::setStreamFlag(uint8_t flag) {
  streamFlag_ = flag;
  if (session_) session_->setStreamFlag(flag);
}

void Video::setDecoderFlag(uint8_t flag) {
  decoderFlag_ = flag;
  if (session_) session_->setDecoderFlag(flag);
}

// Returns a pointer to the video's own copy. It stays valid until the video is destroyed, but the
// next successful call overwrites what it points to.
const DecodedVideoFrame* Video::getCurrentFrame() {
  const DecodedVideoFrame* frame = session_ ? session_->getCurrentFrame() : nullptr;
  if (!frame) return nullptr;
  currentFrame_ = *frame;
  return &currentFrame_;
}

// Writes the orientation to the first 16 bytes of out and the region after it. On false, out is
// left untouched.
bool Video::getFrameInfoBlock(uint8_t out[32]) {
  DecodedVideoFrame info;
  if (!getFrameInfo(&info) || !(info.flags & FRAME_INFO_BLOCK_FLAG)) return false;
  // The region is copied to where the orientation ends, so the orientation has to fill exactly
  // half of the block.
  static_assert(sizeof info.orientation == FRAME_INFO_BLOCK_BYTES / 2);
  std::memcpy(out, info.orientation, sizeof info.orientation);
  std::memcpy(out + sizeof info.orientation, info.region, sizeof info.region);
  return true;
}

uint32_t Video::getSessionId() const { return session_ ? session_->getSessionId() : 0; }

bool Video::getStreamStatistics(FeedStatistics* out) { return session_ && session_->getFeedStatistics(out); }

// --- PTZ -----------------------------------------------------------------------------------------

void Video::ptzMoveToPosition(float pan, float tilt, float zoom, uint8_t flags, bool b1, bool b2) {
  // PTZ commands are not stored for later: without a PTZ controller they are lost, and the queries
  // below answer false, null or 0.
  if (IPtzController* p = ptz()) p->moveToPosition(pan, tilt, zoom, flags, b1, b2);
}
void Video::ptzSetZoomValue(float value) {
  if (IPtzController* p = ptz()) p->setZoomValue(value);
}
void Video::ptzSetLensMode(uint8_t mode) {
  if (IPtzController* p = ptz()) p->setLensMode(mode);
}
void Video::ptzMoveContinuous(float pan, float tilt, float zoom, bool onlyIfChanged) {
  if (IPtzController* p = ptz()) p->moveContinuous(pan, tilt, zoom, onlyIfChanged);
}
void Video::ptzMoveContinuousFine(float pan, float tilt, float zoom, bool onlyIfChanged) {
  if (IPtzController* p = ptz()) p->moveContinuousFine(pan, tilt, zoom, onlyIfChanged);
}
void Video::ptzMoveContinuousScaled(float pan, float tilt, float zoom) {
  if (IPtzController* p = ptz()) p->moveContinuousScaled(pan, tilt, zoom);
}
void Video::ptzSendAuxCommand(uint32_t value) {
  if (IPtzController* p = ptz()) p->sendAuxCommand(value);
}
void Video::ptzStorePreset(uint32_t index) {
  if (IPtzController* p = ptz()) p->storePreset(index);
}
void Video::ptzSetPresetName(uint32_t index, const char16_t* name) {
  if (IPtzController* p = ptz()) p->setPresetName(index, name);
}
void Video::ptzClearPreset(uint32_t index) {
  if (IPtzController* p = ptz()) p->clearPreset(index);
}
void Video::ptzRecallPreset(uint32_t index) {
  if (IPtzController* p = ptz()) p->recallPreset(index);
}
bool Video::ptzIsPresetDefined(uint32_t index) const {
  IPtzController* p = ptz();
  return p && p->isPresetDefined(index);
}
const PtzPreset* Video::ptzGetPreset(uint32_t index) const {
  IPtzController* p = ptz();
  return p ? p->getPreset(index) : nullptr;
}
uint32_t Video::ptzGetPresetCount() const {
  IPtzController* p = ptz();
  return p ? p->getPresetCount() : 0;
}
bool Video::ptzRequestPresetNames() {
  IPtzController* p = ptz();
  return p && p->requestPresetNames();
}

// --- device-side export --------------------------------------------------------------------------

void Video::requestExportAccounts() {
  if (IExportController* e = exporter()) e->requestAccounts();
}
void Video::refreshExportAccountStates() {
  if (IExportController* e = exporter()) e->refreshAccountStates();
}
uint32_t Video::startDeviceExport(DeviceExportManager* manager, uint32_t timeA, uint32_t timeB,
                                  const DeviceExportTarget& target) {
  IExportController* e = exporter();
  // 0 is returned when there is no export controller.
  return e ? e->startExport(manager, timeA, timeB, target) : 0;
}
bool Video::supportsDeviceExport() const {
  IExportController* e = exporter();
  return e && e->supportsExport();
}

// --- talkback ------------------------------------------------------------------------------------

void Video::setTalkback(bool on) {
  if (on && !talkback_) {
    // Uses the camera from the setting and no session, so a channel can be opened while the video
    // still waits.
    talkback_ = MIRTVideoTalkbackChannel::open(heap_, manager_->desc().audioManager, setting_.camera);
    // After a failed open talkback_ is still null, isTalkbackOpen stays false and no event is
    // posted.
    if (!talkback_) return;
  } else if (!on && talkback_) {
    MIRTVideoTalkbackChannel::close(talkback_);
    talkback_ = nullptr;
  } else {
    return;
  }
  // Reached only after a real change, since a repeated on or off has returned above.
  if (session_) session_->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_Talkback).put<uint8_t>(0, on ? 1 : 0));
}

}  // namespace video
