/*
 * Runs the video stream of one camera, either live or from a recording, straight from the camera
 * or through its recorder. changeStreamSetting chooses the route, the feed and whether the open
 * connection can be reused, then connectLive or connectReplay sends the request. Replies, timers
 * and messages from the client are posted to the main task queue, where they become status events
 * for the listeners, while the parts (feed and controllers) are told directly through notifyParts.
 * state_ is 0 for live, 1 for replay and 2 for stopped. After a lost or failed connection the
 * session saves itself, waits for a timer and restores the saved stream.
 */
#include "mirt_video_session.h"

#include <algorithm>
#include <cstring>

#include "video/feed/video_feed_factory.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "video/device/device.h"
#include "video/device_details.h"
#include "video/export/i_export_controller.h"
#include "video/recording/i_video_event_info_provider.h"
#include "video/ptz/xcm_ptz_controller.h"
#include "video/region/xcm_region_of_interest_controller.h"
#include "video/rtp/rtp_video_client.h"
#include "video/session/video_connection_state.h"
#include "video/video_manager/track_layout.h"
#include "xcm_playback_controller.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"
#include "xcmplus/xcmutils.h"

namespace video {

namespace {

constexpr uint32_t RIGHT_LIVE = 1;
constexpr uint32_t RIGHT_REPLAY = 4;
constexpr uint32_t CAPABILITY_PTZ = 1;
constexpr uint32_t CAPABILITY_DIRECT = 4;
constexpr uint32_t ROUTE_THROUGH_MANAGER = 2;
constexpr uint32_t CAPABILITY_RECORDER_FEATURE = 128;
constexpr uint32_t FIRMWARE_MANAGED = 0x033C0000;
constexpr uint32_t FIRMWARE_OTHER = 0x061E0000;
constexpr uint32_t CONNECT_A = 704;
constexpr uint32_t CONNECT_E = 4097;
constexpr uint32_t STREAM_FLAG_BIT = 0x1000;
constexpr uint32_t REPLAY_DIRECT_BIT = 0x200000;
constexpr uint32_t SESSION_KEY = io::fourCC("sess");
constexpr uint8_t DEFAULT_TRACK[5] = {0x01, 0x00, 0x00, 0x01, 0x01};

// Picks the first word when the flag is set and the second when it is not: words(true, 0x03200102,
// 0x03200402) gives 0x03200102.
uint32_t words(bool alternative, uint32_t plain, uint32_t other) { return alternative ? plain : other; }

}  // namespace

MirtVideoSession* MirtVideoSession::create(const VideoManagerServices& services, const StreamSetting& setting,
                                           const StreamMode& mode) {
  return utils::heapNew<MirtVideoSession>(services.heap, services, setting, mode);
}

// A listener may destroy the session from inside its own callback. The session then has to outlive
// the running loop, so the listeners are marked removed, which keeps the loop from calling any
// more of them, and dispatch frees the memory when its outermost call ends.
void MirtVideoSession::destroy(MirtVideoSession* session) {
  if (!session) return;
  if (session->dispatching_) {
    for (uint32_t i = 0; i < session->listenerCount_; ++i) session->listeners_[i].removed = 1;
    session->removalsPending_ = true;
    session->destroyPending_ = true;
    return;
  }
  utils::heapDelete(session->heap_, session);
}

// Builds the controllers and the feed, then a client for the recorder if the camera has one,
// otherwise for the camera. No stream is requested yet: the session stays in state 2 until
// changeStreamSetting is called. Controllers that cannot be created stay null, and the rest of the
// class checks for that.
MirtVideoSession::MirtVideoSession(const VideoManagerServices& services, const StreamSetting& setting,
                                   const StreamMode& mode)
    : heap_(services.heap),
      services_(services),
      setting_(setting),
      queue_(sys::getMainTaskQueue()),
      lastMode_(mode),
      scheduler_(services.texturePool) {
  info_.state = 2;
  connection_ = SC_Stopped;
  connectionState_ = createVideoConnectionState(heap_);
  info_.camera = setting_.camera;
  info_.serving = servingDevice(setting_.camera);
  if (Device* camera = setting_.camera) {
    Device* recorder = managingRecorder(camera);
    const DeviceManagementInfo* management = camera->getManagementInfo();
    xcmplus::XcmClient* ptzClient = nullptr;
    uint16_t ptzLine = 0;
    if (camera->hasCapabilities(CAPABILITY_PTZ)) {
      ptzClient = camera->getClient();
      ptzLine = camera->getLine();
    } else if (camera->getConnectionRoute(nullptr) == ROUTE_THROUGH_MANAGER && recorder && management &&
               management->type == DeviceManagementInfo::MST_Kyvo) {
      ptzClient = recorder->getClient();
      ptzLine = static_cast<uint16_t>(management->cameraNumber & 0xff);
    }
    if (ptzClient) ptz_ = XcmPtzController::create(heap_, queue_, *ptzClient, ptzLine);
    if (ptz_) addPart(ptz_);
  }
  roi_ = XcmRegionOfInterestController::create(heap_, &protocol_);
  if (roi_) addPart(roi_);
  playback_ = createXcmSessionControllers(heap_, queue_, &protocol_);
  if (playback_) {
    playbackHandle_ = playback_->addListener(&MirtVideoSession::onPlayback, this);
    addPart(playback_);
  }
  selectFeed(mode);
  state_ = 2;
  fillConnectionRecord();
  connect(managingRecorder(setting_.camera) ? Path_Recorder : Path_Camera);
  streamFlagByte_ = 0;
  streamFlags_ |= STREAM_FLAG_BIT;
  if (rtpVideoClient_) rtpVideoClient_->setStreamFlags(streamFlags_);
}

// The order matters. The adapter lets go of the client first, the controllers go while protocol_
// still exists, and each part leaves the list before it is destroyed so that no later notification
// reaches a dead object.
MirtVideoSession::~MirtVideoSession() {
  protocol_.setClient(nullptr);
  if (playback_) {
    removePart(playback_);
    playback_->removeListener(playbackHandle_);
    destroyXcmSessionControllers(playback_);
    playback_ = nullptr;
  }
  if (roi_) {
    removePart(roi_);
    XcmRegionOfInterestController::destroy(roi_);
    roi_ = nullptr;
  }
  if (ptz_) {
    removePart(ptz_);
    XcmPtzController::destroy(ptz_);
    ptz_ = nullptr;
  }
  // dispatch clears the flag before it deletes the session, so this also holds for a destroy that
  // was put off.
  FATAL_ASSERT(!dispatching_);
  listenerCount_ = 0;
  notifyParts(state_.load(), SC_Stopped);
  cancelTimer();
  leaveStream(false);
  for (uint32_t i = 0; i < partCount_; ++i) parts_[i]->onSessionStopped();
  protocol_.setReceiverCallback(nullptr, nullptr);
  sys::cancelTasks(queue_, this, nullptr);
  if (feed_) {
    removePart(feed_);
    destroyVideoFeed(feed_);
    feed_ = nullptr;
  }
  destroyVideoConnectionState(connectionState_);
  releaseClient();
  // Client callbacks can post tasks until releaseClient has deleted the client, so tasks are
  // cancelled once more after it; one left in the queue would run with a dead session.
  sys::cancelTasks(queue_, this, nullptr);
  scheduler_.resetScheduler(false);
}

// --- parts and listeners ---------------------------------------------------------------------

void MirtVideoSession::addPart(IVideoSessionListener* part) {
  FATAL_ASSERT(partCount_ < MAX_PARTS);
  parts_[partCount_++] = part;
  if (started_) part->onSessionStarted(setting_, this);
}

// Stops the part while it is still alive and closes the gap without changing the order of the
// others. The caller destroys the part afterwards.
void MirtVideoSession::removePart(IVideoSessionListener* part) {
  for (uint32_t i = 0; i < partCount_; ++i) {
    if (parts_[i] != part) continue;
    if (started_) part->onSessionStopped();
    std::copy(parts_ + i + 1, parts_ + partCount_, parts_ + i);
    parts_[--partCount_] = nullptr;
    return;
  }
}

// Tells the parts synchronously, unlike the queued status events for listeners. It records the
// values in info_ and connection_ but leaves state_ alone, which the callers set themselves.
void MirtVideoSession::notifyParts(uint32_t state, uint32_t connection) {
  info_.state = state;
  connection_ = connection;
  for (uint32_t i = 0; i < partCount_; ++i) parts_[i]->onSessionStateChanged(info_, connection);
}

// Entries are keyed by context alone: a second call with the same context replaces the callback
// and takes no new slot. It also revives an entry that was marked removed during a dispatch. False
// means that the table is full.
bool MirtVideoSession::addListener(VideoStatusCallback callback, void* context) {
  for (uint32_t i = 0; i < listenerCount_; ++i) {
    if (listeners_[i].context == context) {
      listeners_[i].callback = callback;
      listeners_[i].removed = 0;
      return true;
    }
  }
  if (listenerCount_ >= MAX_STATUS_LISTENERS) return false;
  listeners_[listenerCount_++] = {context, callback, 0};
  return true;
}

void MirtVideoSession::removeListener(VideoStatusCallback callback, void* context) {
  for (uint32_t i = 0; i < listenerCount_; ++i) {
    StatusListenerEntry& e = listeners_[i];
    // A null callback matches whatever callback is registered for the context.
    if (e.context == context && (!callback || e.callback == callback)) {
      e.removed = 1;
      removalsPending_ = true;
    }
  }
  // While dispatch walks the array, entries are only marked. Compacting now would move a later
  // listener into an index already passed, and it would miss the event.
  if (dispatching_ || !removalsPending_) return;
  const auto end = std::remove_if(listeners_, listeners_ + listenerCount_,
                                  [](const StatusListenerEntry& e) { return e.removed != 0; });
  listenerCount_ = static_cast<uint32_t>(end - listeners_);
  removalsPending_ = false;
}

// --- setting, feed, connection record --------------------------------------------------------

void MirtVideoSession::setStreamSetting(const StreamSetting* setting) {
  if (setting) {
    setting_ = *setting;
    started_ = true;
    info_.camera = setting_.camera;
    info_.serving = servingDevice(setting_.camera);
    // A new setting on a started session reaches the parts as another start, with no stop in
    // between.
    for (uint32_t i = 0; i < partCount_; ++i) parts_[i]->onSessionStarted(setting_, this);
    return;
  }
  for (uint32_t i = 0; i < partCount_; ++i) parts_[i]->onSessionStopped();
  state_ = 2;
  info_.state = 2;
  connection_ = SC_Stopped;
  started_ = false;
}

// Keeps the present feed if it accepts the mode and returns false. Otherwise the old feed is
// destroyed before the scheduler is reset and the new one created, because both feeds work on the
// same scheduler. True is returned even when no new feed could be made, and feed_ is then null.
bool MirtVideoSession::selectFeed(const StreamMode& mode) {
  if (feed_ && feed_->acceptsMode(mode.mode)) return false;
  if (feed_) {
    removePart(feed_);
    destroyVideoFeed(feed_);
    feed_ = nullptr;
  }
  scheduler_.resetScheduler(true);
  feed_ = createVideoFeed(services_, mode.mode, &scheduler_, &protocol_);
  if (feed_) {
    // The flag belongs to the session and outlives single feeds, so every new feed is given it
    // again.
    feed_->setDecoderFlag(decoderFlag_);
    addPart(feed_);
  }
  return true;
}

void MirtVideoSession::fillConnectionRecord() {
  record_ = ConnectionRecord{};
  Device* camera = setting_.camera;
  if (!camera) return;
  net::NetAddress address;
  address.init();
  if (camera->getUrlRecordForMode(address, camera->getNetworkMode())) {
    std::snprintf(record_.text1, sizeof record_.text1, "%s", address.hostname);
    // One of the two port fields is filled and the other is zero. A secure address without a port
    // gives A = 0 and B = 443; a plain one with port 8080 gives A = 8080 and B = 0.
    if (address.isSecure()) {
      record_.hostValueA = 0;
      record_.hostValueB = address.port ? address.port : 443;
    } else {
      record_.hostValueA = address.port ? address.port : 80;
      record_.hostValueB = 0;
    }
  }
  record_.line = camera->getLine();
  record_.stream = static_cast<uint16_t>(setting_.streamNumber);
  const DeviceManagementInfo* management = camera->getManagementInfo();
  if (management && management->type == DeviceManagementInfo::MST_Kyvo) {
    // The management record has no stream byte of its own: the setting's stream stays.
    record_.line = static_cast<uint16_t>(management->cameraNumber & 0xff);
    record_.hostValueA = 0;
    record_.hostValueB = 0;
  }
}

// The password goes into the returned copy, which lives as long as the connect call, and not into
// record_.
ConnectionRecord MirtVideoSession::recordWithPassword() const {
  ConnectionRecord r = record_;
  if (const char* password = setting_.camera ? setting_.camera->getPassword() : nullptr) {
    std::snprintf(r.text2, sizeof r.text2, "%s", password);
  }
  return r;
}

// --- RTP client -------------------------------------------------------------------------------

bool MirtVideoSession::connect(uint32_t path) {
  FATAL_ASSERT(rtpVideoClient_ == nullptr);
  if (path == path_) return true;
  char url[256];
  uint16_t line;
  if (path == Path_Camera) {
    if (!setting_.camera || !setting_.camera->getUrl(url, sizeof url, true)) return false;
    line = setting_.camera->getLine();
  } else if (path == Path_Recorder) {
    Device* recorder = managingRecorder(setting_.camera);
    if (!recorder || !recorder->getUrl(url, sizeof url, true)) return false;
    // The client addresses the recorder itself here; the camera's line travels in the connection
    // record instead.
    line = 0;
  } else {
    return false;
  }
  rtpVideoClient_ = utils::heapNew<xcmplus::RtpVideoClient>(heap_, url, line);
  std::memset(url, 0, sizeof url);
  if (!rtpVideoClient_) return false;
  static const uint32_t ids[] = {xcmplus::protocol::MSG_CONNECTED, xcmplus::protocol::MSG_IDLE,
                                 xcmplus::protocol::MSG_CONNECTION_LOST, MSG_DEVICE_0D};
  rtpVideoClient_->subscribeMessageCallback(&MirtVideoSession::onMessage, this, ids, 4, nullptr);
  rtpVideoClient_->setStreamFlags(streamFlags_);
  // The controllers and the feed hold a pointer to protocol_ and not to the client, so a client
  // can be replaced under them by this one call.
  protocol_.setClient(rtpVideoClient_);
  path_ = path;
  return true;
}

// Takes the callbacks off and empties the adapter before the client is deleted, so that nothing
// keeps a pointer to it. It may be called without a client.
void MirtVideoSession::releaseClient() {
  if (!rtpVideoClient_) {
    path_ = Path_None;
    return;
  }
  rtpVideoClient_->registerReceiverCallback(nullptr, nullptr);
  rtpVideoClient_->unregisterCallback(nullptr, this);
  rtpVideoClient_->setEventCallback(nullptr, nullptr);
  protocol_.setClient(nullptr);
  utils::heapDelete(heap_, rtpVideoClient_);
  rtpVideoClient_ = nullptr;
  path_ = Path_None;
}

uint32_t MirtVideoSession::getSessionId() const { return rtpVideoClient_ ? rtpVideoClient_->getSessionId() : 0; }

// Without a serving device the mode counts as 0, which gives 10000. Modes other than 0 and 1 give
// 0.
uint32_t MirtVideoSession::connectTimeout() const {
  Device* serving = servingDevice(setting_.camera);
  const uint32_t mode = serving ? serving->getNetworkMode() : 0;
  return mode == 0 ? 10000 : mode == 1 ? 30000 : 0;
}

// --- changing the stream ----------------------------------------------------------------------

bool MirtVideoSession::changeStreamSetting(uint32_t requested, const StreamMode& wanted) {
  Device* camera = setting_.camera;
  // Stopping needs no right. A refused live or replay request also ends the stream that was
  // running, and the listeners get an access denied event.
  const uint32_t right = requested == 0 ? RIGHT_LIVE : requested == 1 ? RIGHT_REPLAY : 0;
  if (!camera || (right && !camera->hasPermissions(right))) {
    if (state_.load() != 2) leaveStream(false);
    state_ = 2;
    postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_AccessDenied));
    return false;
  }
  StreamMode newSetting = wanted;
  // Mode 0 leaves the choice open, so it is resolved for the device first; the decisions below
  // need a definite mode.
  if (newSetting.mode == 0) newSetting = StreamMode::resolveForDevice(newSetting, setting_, requested);
  Device* recorder = managingRecorder(camera);
  const uint32_t networkMode = camera->getNetworkMode();
  const uint32_t route = camera->getConnectionRoute(nullptr);

  // A JPEG stream is direct for replay but not for live. Mode_4 and Mode_8000 are direct unless a
  // recorder is present and the low byte of its resolution code differs from 1: code 0x0201 keeps
  // direct, 0x0102 clears it. Other modes are not direct.
  bool direct = false;
  if (newSetting.mode == StreamMode::Mode_Jpeg) {
    direct = requested == 1;
  } else if (newSetting.mode == StreamMode::Mode_4 || newSetting.mode == StreamMode::Mode_8000) {
    direct = true;
    if (recorder) {
      DeviceDetails cameraDetails, recorderDetails;
      camera->getGatheredDetails(cameraDetails);
      recorder->getGatheredDetails(recorderDetails);
      direct = (xcmutils::selectResolutionCode(cameraDetails.maxWidth, cameraDetails.maxHeight, recorderDetails) &
                0xff) == 1;
    }
  }
  // A recorder is used whenever the network mode or route demands it. Otherwise live goes to the
  // camera, except for a direct stream that the recorder can handle and the camera cannot, and
  // other requests prefer the recorder if there is one.
  uint32_t path;
  if ((networkMode == 1 || route == 2) && recorder) {
    path = Path_Recorder;
  } else if (requested == 0) {
    path = direct && !camera->hasCapabilities(CAPABILITY_DIRECT) && recorder &&
                   recorder->hasCapabilities(CAPABILITY_DIRECT)
               ? Path_Recorder
               : Path_Camera;
  } else {
    path = recorder ? Path_Recorder : Path_Camera;
  }
  const bool keepCandidate = camera->hasCapabilities(CAPABILITY_DIRECT)
                                 ? direct
                                 : recorder != nullptr && !(newSetting.mode & StreamMode::Mode_Jpeg);
  const uint32_t current = state_.load();
  // An open connection is worth keeping only for a change between live and replay on the same
  // client. A request for live while live is running therefore reconnects in the ordinary case.
  const bool switching = (requested == 0 && current == 1) || (requested == 1 && current == 0);
  const bool sameClient = path_ == path && rtpVideoClient_ != nullptr;
  bool keep = keepCandidate && switching && sameClient;
  // A timer still running from an earlier loss would otherwise bring the saved stream back over
  // the one requested now.
  cancelTimer();

  bool reconnect = false;
  uint32_t holdMs = 0;
  if (requested != 2 && newSetting.mode == StreamMode::Mode_8000 && !newSetting.hasFlag(StreamMode::Flag_2)) {
    FATAL_ASSERT(newSetting.tweakParam < 1);
    holdMs = 3000;
    reconnect = true;
    keep = keepCandidate && current != 2 && lastMode_.mode == StreamMode::Mode_8000;
  } else if (requested != 2 && lastMode_.mode == StreamMode::Mode_8000 && newSetting.mode != StreamMode::Mode_8000) {
    reconnect = true;
  }
  if (selectFeed(newSetting)) reconnect = true;
  (void)reconnect;
  if (feed_) feed_->setDirectFlag(direct ? 1 : 0);
  // connectLive and connectReplay read the mode from lastMode_, so it has to be set before they
  // are called.
  lastMode_ = newSetting;

  // state_ still holds the old state here, and leaveStream needs it to see whether there is a
  // stream to leave.
  leaveStream(keep);
  if (!sameClient) {
    releaseClient();
    // A stop that also changes the path leaves the session without a client; the next live or
    // replay request creates one.
    if (requested != 2) connect(path);
  }
  if (rtpVideoClient_) rtpVideoClient_->setReconnectMode(holdMs);
  if (!keep) scheduler_.resetScheduler(false);
  if (requested == 0) {
    connectLive(keep, direct, path);
  } else if (requested == 1) {
    connectReplay(keep, direct, path);
  }
  // Set after the connect calls because connectReplay looks at the old state to see whether a
  // replay is being restarted. The reply is handled in a later task on the main queue, which then
  // compares it with the new state.
  state_ = requested;
  return true;
}

// Ends the present stream and queues the event for it, or does nothing when already stopped. With
// keep the connection stays open for connectSession. The caller sets state_ afterwards.
void MirtVideoSession::leaveStream(bool keep) {
  const uint32_t current = state_.load();
  if (current == 2) return;
  notifyParts(current, SC_Stopped);
  if (rtpVideoClient_) {
    rtpVideoClient_->setVideoTimeout(0);
    if (!keep) rtpVideoClient_->disconnect();
  }
  // A request still unanswered would otherwise block the next one at the exchange on connecting_.
  connecting_ = 0;
  postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_StreamLeft));
}

// Sends one live request out of three forms: a camera addressed with a start record, a recorder
// addressed with the connection record, or a plain live request to the camera. The reply comes to
// onLiveReply, except for JPEG, which needs no RTP request and counts as connected at once.
void MirtVideoSession::connectLive(bool keepConnection, bool direct, uint32_t path) {
  if (!rtpVideoClient_) return;
  if (lastMode_.mode & StreamMode::Mode_Jpeg) {
    connecting_ = 0;
    notifyParts(0, SC_Connecting);
    // connected compares its argument with state_, which changeStreamSetting sets only after this
    // call returns.
    state_ = 0;
    connected(0);
    return;
  }
  // One request may be open at a time. The exchange tests and claims in one step, since the reply
  // clears the flag on a library thread.
  if (connecting_.exchange(1) != 0) return;
  postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_Connecting));
  const bool alternative = setting_.flags & StreamSetting::Flag_AlternativeWords;
  uint32_t w1 = words(alternative, 0x01000102, 0x01000402);
  const uint32_t w2 = words(alternative, 0x03200102, 0x03200402);
  const bool directWords = direct && !alternative;
  notifyParts(0, SC_Connecting);
  const uint32_t timeout = connectTimeout();
  Device* camera = setting_.camera;
  if (camera->hasCapabilities(CAPABILITY_DIRECT) && directWords && path == Path_Camera) {
    ConnectionRecord start{};
    start.line = camera->getLine();
    // Stream number 0 is sent as 1 in this form.
    start.stream = static_cast<uint16_t>(setting_.streamNumber ? setting_.streamNumber : 1);
    if (keepConnection) {
      rtpVideoClient_->connectSession(timeout, 0, &MirtVideoSession::onLiveReply, this);
    } else {
      rtpVideoClient_->connectReplay(timeout, w2, CONNECT_A, 0, 0, start, 0, CONNECT_E, &MirtVideoSession::onLiveReply, this);
    }
  } else if (path == Path_Recorder) {
    record_.mode = 0;
    if (keepConnection) {
      rtpVideoClient_->connectSession(timeout, 0, &MirtVideoSession::onLiveReply, this);
    } else {
      // The direct word is used without the alternative flag only. Direct gives 0x03200402, not
      // direct gives 0x03000402, and the alternative flag gives 0x03000102 in both cases.
      const uint32_t w = directWords ? w2 : words(alternative, 0x03000102, 0x03000402);
      rtpVideoClient_->connectReplay(timeout, w, CONNECT_A, 0, 0, recordWithPassword(), 0, CONNECT_E,
                          &MirtVideoSession::onLiveReply, this);
      // The tracks may have been set before this connection existed, so they are sent again from
      // the stored copy.
      sendTracks();
    }
  } else {
    FATAL_ASSERT_MSG(!keepConnection, "Invalid connection path");
    uint64_t stream = setting_.streamNumber;
    // With no stream chosen, a camera in network mode 1 gets stream 2, and with it word 0x01800402
    // (0x01800102 with the alternative flag) and flag 1. In network mode 0 the stream stays 0 and
    // the word 0x01000402.
    if (stream == 0) stream = camera->getNetworkMode() > 0 ? 2 : 0;
    uint8_t flag = 0;
    if (stream == 2) {
      w1 = words(alternative, 0x01800102, 0x01800402);
      flag = 1;
    }
    rtpVideoClient_->setLine(camera->getLine());
    rtpVideoClient_->connectLive(timeout, w1, CONNECT_A, 0, 0, flag, static_cast<uint8_t>(stream), 0, CONNECT_E,
                      &MirtVideoSession::onLiveReply, this);
  }
}

// Requests a replay from the camera or the recorder. If a replay was already running and its
// connection is not kept, position and speed are saved before the request and put back after it,
// so a change of mode goes on at the same place.
void MirtVideoSession::connectReplay(bool keepConnection, bool direct, uint32_t path) {
  const uint32_t timeout = connectTimeout();
  if (!rtpVideoClient_ || connecting_.exchange(1) != 0) return;
  IVideoConnectionState* temp = nullptr;
  if (!keepConnection && state_.load() == 1) {
    temp = createVideoConnectionState(heap_);
    if (temp) saveState(*temp);
  }
  postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_Connecting));
  // For example, a mode other than JPEG gives 0x03000402, and 0x03200402 once the direct bit is
  // added; JPEG starts from 0x03000002.
  uint32_t w = 0x03000002 + ((lastMode_.mode & StreamMode::Mode_Jpeg) ? 0 : 0x400);
  notifyParts(1, SC_Connecting);
  Device* camera = setting_.camera;
  if (camera->hasCapabilities(CAPABILITY_DIRECT) && direct && path == Path_Camera) {
    rtpVideoClient_->setLine(camera->getLine());
    if (keepConnection) {
      rtpVideoClient_->connectSession(timeout, 1, &MirtVideoSession::onReplayReply, this);
    } else {
      rtpVideoClient_->connectReplayAt(timeout, w | REPLAY_DIRECT_BIT, CONNECT_A, 0, 0, 1, 0, CONNECT_E,
                            &MirtVideoSession::onReplayReply, this);
    }
  } else if (path == Path_Recorder) {
    // On the recorder path Flag_4 keeps the direct bit out even when the stream is direct.
    if (!lastMode_.hasFlag(StreamMode::Flag_4) && direct) w |= REPLAY_DIRECT_BIT;
    record_.mode = 1;
    if (keepConnection) {
      rtpVideoClient_->connectSession(timeout, 1, &MirtVideoSession::onReplayReply, this);
    } else {
      rtpVideoClient_->connectReplay(timeout, w, CONNECT_A, 0, 0, recordWithPassword(), 0, CONNECT_E,
                          &MirtVideoSession::onReplayReply, this);
      sendTracks();
    }
  } else {
    FATAL_ASSERT_MSG(!keepConnection, "Invalid connection path");
    rtpVideoClient_->setLine(camera->getLine());
    rtpVideoClient_->connectReplayAt(timeout, w, CONNECT_A, 0, 0, 1, 0, CONNECT_E, &MirtVideoSession::onReplayReply, this);
  }
  if (temp) {
    // Without apply, this restores playback but does not call changeStreamSetting, which would
    // lead straight back here.
    restoreState(*temp, false);
    destroyVideoConnectionState(temp);
  }
}

// Library thread: the outcome goes to the main thread, which turns it into events.
void MirtVideoSession::reply(const xcmplus::XcmHeader& header, uint32_t state) {
  // Cleared before the outcome is posted, so the next request is not held up by a full or slow
  // queue. If the post fails, the outcome is lost and only counted.
  connecting_ = 0;
  const uint32_t outcome[2] = {state, header.errorCode};
  if (sys::postTask(queue_, &MirtVideoSession::onConnectedTask, this, outcome, sizeof outcome) != 0) {
    ++droppedEvents_;
  }
}

// The two reply callbacks differ in the state they stamp on the outcome, which tells the main
// thread which kind of request was answered.
void MirtVideoSession::onLiveReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream&) {
  static_cast<MirtVideoSession*>(context)->reply(header, 0);
}

void MirtVideoSession::onReplayReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream&) {
  static_cast<MirtVideoSession*>(context)->reply(header, 1);
}

void MirtVideoSession::onConnectedTask(void* context, void* payload, uint64_t size) {
  auto* self = static_cast<MirtVideoSession*>(context);
  uint32_t outcome[2];
  FATAL_ASSERT(size == sizeof outcome);
  std::memcpy(outcome, payload, sizeof outcome);
  const uint32_t state = outcome[0];
  switch (outcome[1]) {
    case 0:
      // A success that arrives after the session has moved to another state is ignored; it belongs
      // to a stream already left.
      if (self->state_.load() == state) self->connected(state);
      break;
    case xcmplus::protocol::ERROR_MODE_REFUSED: {
      const uint32_t modes = self->supportedModes(state);
      // The mode mask is split into two 16-bit halves: 0x00030005 is sent as 5 at offset 4 and 3
      // at offset 6. This event and Kind_ConnectFailed make onStatusTask arm a reconnect; a
      // refused login does not, so it is not retried.
      self->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_Busy)
                         .put<uint32_t>(0, state)
                         .put<uint16_t>(4, static_cast<uint16_t>(modes))
                         .put<uint16_t>(6, static_cast<uint16_t>(modes >> 16)));
      break;
    }
    case xcmplus::protocol::ERROR_ACCESS_DENIED:
      self->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_LoginRefused));
      break;
    default:
      self->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_ConnectFailed));
      break;
  }
}

uint32_t MirtVideoSession::supportedModes(uint32_t state) const {
  // The last argument is 3 instead of 2 for a live Mode_2 stream whose client has a session id.
  const bool extra = state == 0 && lastMode_.mode == StreamMode::Mode_2 && rtpVideoClient_ && rtpVideoClient_->getSessionId() != 0;
  StreamSetting s = setting_;
  return getSupportedStreamModes(s, state, 2 + (extra ? 1 : 0));
}

// Runs once a stream is accepted: it tells the parts and the listeners, asks for the replay
// information, and then narrows lastMode_ to what the device supports. The negotiated mode goes to
// the feed, whose answer comes back through onModeApplied as a further status event.
void MirtVideoSession::connected(uint32_t state) {
  notifyParts(state, SC_Connected);
  // The timeout applies to live RTP video alone; leaveStream sets it back to 0.
  if (state == 0 && rtpVideoClient_ && !(lastMode_.mode & StreamMode::Mode_Jpeg)) rtpVideoClient_->setVideoTimeout(VIDEO_TIMEOUT_MS);
  const uint32_t modes = supportedModes(state);
  postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_Connected)
               .put<uint32_t>(0, state)
               .put<uint16_t>(4, static_cast<uint16_t>(modes))
               .put<uint16_t>(6, static_cast<uint16_t>(modes >> 16)));
  if (state == 1) {
    xcmplus::XcmOutputStream out;
    out.writeU32(0xFFFFFFFF).writeU32(0).writeU32(1).writeU32(0);
    protocol_.sendSessionRequest(0, CMD_REPLAY_INFO, out, &MirtVideoSession::onReplayInfo, this, 0);
  }
  if (state == state_.load()) {
    Device* serving = servingDevice(setting_.camera);
    lastMode_ = StreamMode::negotiate(lastMode_, modes, serving ? serving->getNetworkMode() : 0);
    if (feed_) feed_->requestStreamMode(lastMode_, &MirtVideoSession::onModeApplied, this);
  }
}

void MirtVideoSession::onReplayInfo(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& in) {
  // The event says 1 only for a reply without error and with at least 16 unread bytes. The bytes
  // themselves are not used.
  const uint32_t ok = header.errorCode == 0 && in.unread() >= 16 ? 1 : 0;
  static_cast<MirtVideoSession*>(context)->postTask(
      VideoStatusEvent::make(VideoStatusEvent::Kind_ReplayInfo).put<uint32_t>(0, ok));
}

void MirtVideoSession::onModeApplied(void* context, const StreamMode& mode, int32_t) {
  static_cast<MirtVideoSession*>(context)->postTask(mode.toStatusRecord());
}

void MirtVideoSession::onMessage(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream&) {
  auto* self = static_cast<MirtVideoSession*>(context);
  if (header.command == xcmplus::protocol::MSG_CONNECTED) {
    self->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_Message4));
  } else if (header.command == xcmplus::protocol::MSG_IDLE ||
             header.command == xcmplus::protocol::MSG_CONNECTION_LOST) {
    self->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_ConnectionLost));
  }
}

// --- playback ---------------------------------------------------------------------------------

void MirtVideoSession::onPlayback(void* context, IPlaybackController*, const PlaybackEvent& event) {
  auto* self = static_cast<MirtVideoSession*>(context);
  if (event.fromDevice) {
    switch (event.kind) {
      case PlaybackEvent::Kind_Speed:
        self->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_Speed)
                           .put<uint32_t>(0, static_cast<uint32_t>(event.value)));
        break;
      case PlaybackEvent::Kind_DeviceStatus1:
        self->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_ReplayCondition));
        break;
      case PlaybackEvent::Kind_Condition:
        self->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_ReplayCondition)
                           .put<uint32_t>(0, event.value < 11 ? 10u : 0u)
                           .put<uint32_t>(4, static_cast<uint32_t>(event.value)));
        break;
      default:
        break;
    }
  }
  // The device tells nothing when a replay at its end is sought back into the recording: the seek
  // ends the condition, and the device tells it again when the seek lands at the end.
  if (event.kind == PlaybackEvent::Kind_Seek && self->replayEnded_.exchange(false)) {
    self->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_Flowing));
  }
  // Device reports come on a library thread, where the feed may be going: the feed hears them on the main thread.
  const bool forFeed = event.kind == PlaybackEvent::Kind_Seek || event.kind == PlaybackEvent::Kind_Speed ||
                       (event.kind == PlaybackEvent::Kind_Ready && event.fromDevice);
  if (!forFeed) return;
  // Playback and status events share one count, so a burst of either uses up room for both. The
  // slot is given back on both ways of failing.
  if (self->queuedEvents_.fetch_add(1) >= MAX_QUEUED_EVENTS ||
      sys::postTask(self->queue_, &MirtVideoSession::onPlaybackTask, self, &event, sizeof event) != 0) {
    self->queuedEvents_.fetch_sub(1);
    ++self->droppedEvents_;
  }
}

void MirtVideoSession::onPlaybackTask(void* context, void* payload, uint64_t dataSize) {
  FATAL_ASSERT(dataSize == sizeof(PlaybackEvent));
  auto* self = static_cast<MirtVideoSession*>(context);
  self->queuedEvents_.fetch_sub(1);
  PlaybackEvent event;
  std::memcpy(&event, payload, sizeof event);
  // The feed may have been replaced or removed since the event was queued; a new feed receives the
  // event in its place.
  if (!self->feed_) return;
  if (event.kind == PlaybackEvent::Kind_Ready) self->feed_->setSessionId(static_cast<uint32_t>(event.value));
  if (event.kind == PlaybackEvent::Kind_Seek) self->feed_->setPosition(static_cast<uint64_t>(event.value));
  if (event.kind == PlaybackEvent::Kind_Speed) self->feed_->setSpeed(static_cast<int32_t>(event.value));
}

IPlaybackController* MirtVideoSession::getPlaybackController() { return playback_; }

IRegionOfInterestController* MirtVideoSession::getRegionOfInterestController() { return roi_; }

IPtzController* MirtVideoSession::getPtzController() { return ptz_; }

IVcaFrameHandler* MirtVideoSession::getVcaFrameHandler() { return feed_ ? feed_->getVcaFrameHandler() : nullptr; }

// --- status events and the timer --------------------------------------------------------------

void MirtVideoSession::postTask(const VideoStatusEvent& event) {
  // fetch_add returns the count before this event, so MAX_QUEUED_EVENTS events fit and the next is
  // dropped and counted. Adding first and undoing afterwards keeps the limit when several threads
  // post at once.
  if (queuedEvents_.fetch_add(1) >= MAX_QUEUED_EVENTS) {
    queuedEvents_.fetch_sub(1);
    ++droppedEvents_;
    return;
  }
  if (sys::postTask(queue_, &MirtVideoSession::onStatusTask, this, &event, sizeof event) != 0) {
    queuedEvents_.fetch_sub(1);
    ++droppedEvents_;
  }
}

// Handles one event on the main queue: it arms a reconnect if the connection failed, follows the
// end of a replay, and then tells the listeners.
void MirtVideoSession::onStatusTask(void* context, void* payload, uint64_t dataSize) {
  FATAL_ASSERT(dataSize == sizeof(VideoStatusEvent));
  auto* self = static_cast<MirtVideoSession*>(context);
  self->queuedEvents_.fetch_sub(1);
  VideoStatusEvent event;
  std::memcpy(&event, payload, sizeof event);
  // No reconnect for a stream the user stopped: it would bring back the stream saved before the stop.
  const bool reconnect = event.kind == VideoStatusEvent::Kind_ConnectionLost ||
                         event.kind == VideoStatusEvent::Kind_ConnectFailed || event.kind == VideoStatusEvent::Kind_Busy;
  if (reconnect && self->state_.load() != 2) {
    // The timer starts afresh with each failure, and the saved record then describes the stream at
    // the latest one.
    self->cancelTimer();
    self->saveForReconnect();
    self->armTimer(RECONNECT_MS);
  }
  // The end of a replay counts once its report is handed on, after the seek that may have led there.
  if (event.kind == VideoStatusEvent::Kind_ReplayCondition) {
    self->replayEnded_ = event.get<uint32_t>(0) == 0 && event.get<uint32_t>(4) == 0;
  } else if (event.kind == VideoStatusEvent::Kind_StreamLeft || event.kind == VideoStatusEvent::Kind_Connected) {
    self->replayEnded_ = false;
  }
  // This has to stay last: a listener may have destroyed the session, and dispatch then deletes it
  // before returning.
  self->dispatch(event);
}

// Calls the listeners in the order of the array. The count is read again on each turn, so a
// listener added by a callback still gets this event, while one removed by a callback is skipped.
void MirtVideoSession::dispatch(const VideoStatusEvent& event) {
  const bool outer = !dispatching_;
  dispatching_ = true;
  for (uint32_t i = 0; i < listenerCount_; ++i) {
    StatusListenerEntry& e = listeners_[i];
    if (!e.removed) e.callback(e.context, this, event, &e);
  }
  // A nested call leaves the cleanup to the outer one, whose loop is still using the array and the
  // session.
  if (!outer) return;
  dispatching_ = false;
  if (destroyPending_) {
    utils::heapDelete(heap_, this);
    // The object is gone here, so no member may be touched any more.
    return;
  }
  if (removalsPending_) removeListener(nullptr, nullptr);
}

// A stopped session saves nothing, and connectionState_ then keeps its earlier content.
void MirtVideoSession::saveForReconnect() {
  if (state_.load() != 2 && connectionState_) saveState(*connectionState_);
}

void MirtVideoSession::cancelTimer() {
  xcmplus::System::setTimer(0, 0, &MirtVideoSession::onTimer, this, xcmplus::XcmOutputStream());
}

void MirtVideoSession::armTimer(uint32_t ms) {
  xcmplus::System::setTimer(ms, 0, &MirtVideoSession::onTimer, this, xcmplus::XcmOutputStream());
}

// Saves the stream as it is now, then lets the timer close and reopen it after RESTART_MS.
void MirtVideoSession::restartTimer() {
  cancelTimer();
  saveForReconnect();
  armTimer(RESTART_MS);
}

// Only hands over to the main queue, where the stream may be changed. If the post fails, this
// reconnect does not take place and is counted as dropped.
void MirtVideoSession::onTimer(void* context, const xcmplus::XcmHeader&, xcmplus::XcmInputStream&) {
  auto* self = static_cast<MirtVideoSession*>(context);
  if (sys::postTask(self->queue_, &MirtVideoSession::onTimerTask, self, nullptr, 0) != 0) ++self->droppedEvents_;
}

// A stop after the timer fired, or a restart asked while stopped, reconnects nothing.
void MirtVideoSession::onTimerTask(void* context, void*, uint64_t) {
  auto* self = static_cast<MirtVideoSession*>(context);
  if (self->state_.load() == 2) return;
  // The stream is stopped first, so the restore starts from state 2 and cannot mistake the broken
  // connection for one to keep. The record was saved when the timer was armed and is not affected
  // by the stop.
  self->changeStreamSetting(2, self->lastMode_);
  if (self->connectionState_) self->restoreState(*self->connectionState_, true);
}

// --- per frame, state, flags ------------------------------------------------------------------

void MirtVideoSession::stop() {
  cancelTimer();
  leaveStream(false);
  for (uint32_t i = 0; i < partCount_; ++i) parts_[i]->onSessionStopped();
  info_.state = 2;
  connection_ = SC_Stopped;
  started_ = false;
  if (rtpVideoClient_) rtpVideoClient_->registerReceiverCallback(nullptr, nullptr);
  sys::cancelTasks(queue_, this, nullptr);
  // Cancelled tasks never run their own decrement. Without the reset their slots would stay taken
  // and in time postTask would drop every event.
  queuedEvents_ = 0;
}

void MirtVideoSession::update(utils::IHeap* frameHeap, uint64_t now) {
  if (rtpVideoClient_) rtpVideoClient_->update(now);
  if (playback_) playback_->update(now);
  if (feed_) feed_->update(frameHeap, now);
  if (ptz_) ptz_->update(now);
  scheduler_.advanceScheduler(now);
}

// Gives the mode the session last asked for or negotiated; getStreamMode asks the feed instead.
uint32_t MirtVideoSession::getState(StreamMode* mode) const {
  if (mode) *mode = lastMode_;
  return state_.load();
}

// The bit works the other way round from the flag: a nonzero flag clears 0x1000 and zero sets it.
// The result is stored even without a client, and connect applies it to the next one.
void MirtVideoSession::setStreamFlag(uint8_t flag) {
  streamFlagByte_ = flag;
  streamFlags_ = flag ? streamFlags_ & ~STREAM_FLAG_BIT : streamFlags_ | STREAM_FLAG_BIT;
  if (rtpVideoClient_) rtpVideoClient_->setStreamFlags(streamFlags_);
}

bool MirtVideoSession::feedRequestStreamMode(const StreamMode& mode, StreamModeCompletion completion,
                                             void* context) {
  // Without a feed the result is false and the completion is not called.
  return feed_ ? feed_->requestStreamMode(mode, completion, context) : false;
}

StreamMode MirtVideoSession::getStreamMode() {
  // Without a feed the mode stays all zero.
  StreamMode m{0, 0, 0};
  if (feed_) feed_->getStreamMode(&m);
  return m;
}

bool MirtVideoSession::getFeedStatistics(FeedStatistics* out) { return feed_ ? feed_->getStatistics(out) : false; }

void MirtVideoSession::setDecoderFlag(uint8_t flag) {
  decoderFlag_ = flag;
  if (feed_) feed_->setDecoderFlag(flag);
}

bool MirtVideoSession::getFrameInfo(DecodedVideoFrame* out) {
  // The scheduler may still hold frames while a stream is connecting or has been left; they are
  // not given out then.
  return connection_ == SC_Connected && scheduler_.getFrameInfo(out);
}

// True if the recorder has the capability and its firmware reaches a minimum that depends on how
// the camera is managed. A missing recorder or missing details count as not supported.
bool MirtVideoSession::recorderSupportsFeature() const {
  Device* recorder = managingRecorder(setting_.camera);
  DeviceDetails details;
  if (!recorder || !recorder->hasCapabilities(CAPABILITY_RECORDER_FEATURE) || !recorder->getGatheredDetails(details)) {
    return false;
  }
  const DeviceManagementInfo* management = setting_.camera->getManagementInfo();
  const bool managed = management && management->type == DeviceManagementInfo::MST_Kyvo;
  return details.firmwareVersion >= (managed ? FIRMWARE_MANAGED : FIRMWARE_OTHER);
}

void MirtVideoSession::setTracks(const TrackTile* tiles, uint32_t count) {
  // Tiles beyond MAX_TRACKS are dropped. The rest are stored even when nothing can be sent yet,
  // for the next connection through a recorder.
  trackCount_ = std::min(count, MAX_TRACKS);
  for (uint32_t i = 0; i < trackCount_; ++i) {
    tracks_[i][0] = 0x01;
    tracks_[i][1] = tiles[i].column;
    tracks_[i][2] = tiles[i].row;
    tracks_[i][3] = tiles[i].width;
    tracks_[i][4] = tiles[i].height;
  }
  sendTracks();
}

void MirtVideoSession::sendTracks() {
  if (!rtpVideoClient_ || !recorderSupportsFeature()) return;
  // With no tiles set, one default track is sent in place of an empty list.
  if (trackCount_ == 0) {
    const uint8_t(*single)[5] = &DEFAULT_TRACK;
    rtpVideoClient_->setTracks(single, 1);
  } else {
    rtpVideoClient_->setTracks(tracks_, std::min<uint32_t>(trackCount_, xcmplus::RtpVideoClient::MAX_TRACKS));
  }
}

// --- saved state ------------------------------------------------------------------------------

void MirtVideoSession::saveState(IVideoConnectionState& state) {
  io::DynamicBufferRWStream& stream = state.stream();
  stream.seek(0, io::SO_Start);
  SessionRecord r;
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  uint64_t position = 0;
  scheduler_.getDisplayedFrameTime(&position);
  // Time 0 means that no frame has been shown, so the position comes from the playback controller.
  if (position == 0 && playback_) position = playback_->getPosition();
  r.position90k = position;
  r.state = state_.load();
  r.speed = playback_ ? playback_->getSpeed() : 100;
  r.valid = 1;
  r.streamFlag = streamFlagByte_;
  StreamMode mode = lastMode_;
  const StreamMode feedMode = getStreamMode();
  // A valid mode reported by the feed wins over lastMode_, which may be no more than a request.
  if (feedMode.isValid()) mode = feedMode;
  if (mode.mode == StreamMode::Mode_8000) {
    // A restored Mode_8000 without Flag_2 takes the branch of changeStreamSetting that asserts
    // tweakParam below 1, so both are reset together.
    mode.setFlag(StreamMode::Flag_2, false);
    mode.tweakParam = 0;
  }
  // Field by field, so that the record's padding stays zero.
  r.mode.mode = mode.mode;
  r.mode.tweakParam = mode.tweakParam;
  r.mode.flags = mode.flags;
  if (IExportController* exporter = playback_ ? playback_->getExportController() : nullptr) {
    DeviceAccount accounts[SessionRecord::MAX_EXPORT_ACCOUNTS];
    uint32_t count = 0;
    exporter->getAccounts(accounts, &count);
    r.accountCount = std::min<uint32_t>(count, SessionRecord::MAX_EXPORT_ACCOUNTS);
    std::memcpy(r.accounts, accounts, r.accountCount * sizeof(DeviceAccount));
  }
  io::TaggedArchiver archiver(&stream);
  archiver.writeData(SESSION_KEY, &r, sizeof r, io::ADT_Raw);
  if (IVideoEventInfoProvider* recordings = playback_ ? playback_->getRecordingInformationProvider() : nullptr) {
    recordings->saveState(&archiver);
  }
}

// Reads back what saveState wrote. It returns false, with nothing changed, for an empty stream, a
// missing block, a block of another size or one not marked valid. Without apply only playback,
// recordings and export accounts are restored; with it the stream is requested again too.
bool MirtVideoSession::restoreState(IVideoConnectionState& state, bool apply) {
  io::DynamicBufferRWStream& stream = state.stream();
  if (stream.size() == 0) return false;
  // A separate reader over the same bytes leaves the position of the state's own stream where it
  // is.
  io::BufferRWStream reader(static_cast<const void*>(stream.data()), stream.size());
  io::TaggedUnarchiver unarchiver(&reader);
  SessionRecord r;
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  uint64_t size = 0;
  if (!unarchiver.readData(SESSION_KEY, &r, sizeof r, &size) || size != sizeof r || r.valid == 0) return false;
  if (r.state == 1 && playback_) playback_->startPlayback(r.position90k, r.speed);
  if (feed_ && playback_) {
    if (IVideoEventInfoProvider* recordings = playback_->getRecordingInformationProvider()) {
      recordings->restoreState(&unarchiver);
    }
    if (IExportController* exporter = playback_->getExportController()) {
      DeviceAccount accounts[SessionRecord::MAX_EXPORT_ACCOUNTS];
      // The count comes out of stored bytes, so it is limited again before it sizes the copy into
      // the fixed array.
      const uint32_t count = std::min<uint32_t>(r.accountCount, SessionRecord::MAX_EXPORT_ACCOUNTS);
      std::memcpy(accounts, r.accounts, count * sizeof(DeviceAccount));
      exporter->setAccounts(accounts, count);
    }
  }
  if (apply) {
    // A record saved in state 1 asks for a replay, one saved in state 0 for live. The result is
    // not passed on: a refusal reaches the listeners as an event.
    changeStreamSetting(r.state, r.mode);
    setStreamFlag(r.streamFlag);
  }
  return true;
}

}  // namespace video
