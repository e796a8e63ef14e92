/*
 * Drives the replay of one session through its protocol adapter and tells the listeners about each
 * step. A start needs both a startPlayback call and a ready status from the device, in either
 * order: startState_ records which came first, and the second one runs applyStart, which sends the
 * speed and then the position. A reset takes a started replay back to pending, so the next ready
 * status sends the start again. Session events are also passed on to the export, recording and VCA
 * search sub-controllers.
 */
#include "xcm_playback_controller.h"

#include "foundation/utils/heap.h"
#include "video/export/xcm_ftp_export_controller.h"
#include "video/recording/xcm_recording_information_provider.h"
#include "video/vca/xcm_vca_search_controller.h"
#include "xcmplus/video_session_commands.h"
#include "xcmplus/xcm_output_stream.h"

namespace video {

namespace {

// Lies outside the 0 to 999 that a computed millisecond part can take, so the two cannot be
// confused.
constexpr uint16_t NO_MILLISECONDS = 65535;

}  // namespace

XcmPlaybackController::XcmPlaybackController(utils::IHeap* heap, IXcmClient* client)
    : heap_(heap), client_(client) {}

XcmPlaybackController::~XcmPlaybackController() { client_->setStatusCallback(nullptr, nullptr); }

void XcmPlaybackController::onSessionStarted(const StreamSetting& setting, IVideoSession* session) {
  speed_ = 100;
  startPosition_ = 0;
  startState_ = 0;
  if (export_) export_->onSessionStarted(setting, session);
  if (recordings_) recordings_->onSessionStarted(setting, session);
  if (vcaSearch_) vcaSearch_->onSessionStarted(setting, session);
}

void XcmPlaybackController::onSessionStopped() {
  // From here on hasPosition() returns false.
  startPosition_ = 0;
  if (vcaSearch_) vcaSearch_->onSessionStopped();
  if (recordings_) recordings_->onSessionStopped();
  if (export_) export_->onSessionStopped();
}

void XcmPlaybackController::onSessionStateChanged(const VideoSessionInfo& info, uint32_t connection) {
  if (export_) export_->onSessionStateChanged(info, connection);
  if (recordings_) recordings_->onSessionStateChanged(info, connection);
  if (vcaSearch_) vcaSearch_->onSessionStateChanged(info, connection);
}

void XcmPlaybackController::seek(uint64_t t, const SeekOptions* options) {
  lastPosition_ = t;
  // A seek without options carries milliseconds and no region, and leaves startPosition_ as it is.
  bool milliseconds = true;
  const float* region = nullptr;
  if (options) {
    // Options masked out by setSeekOptions count as not given; without the milliseconds bit the
    // seek goes out in whole seconds.
    const uint16_t bits = options->bits & seekOptionMask_;
    if (bits & SeekOptions::Bit_StartPosition) startPosition_ = t;
    if (bits & SeekOptions::Bit_Region) region = options->region;
    milliseconds = (bits & SeekOptions::Bit_Milliseconds) != 0;
  }
  awaiting_ = false;
  const uint64_t seconds = t / 90000;
  // Times count 90000 ticks a second: 135000 gives 1 second and 1500 - 1000 = 500 milliseconds.
  const uint16_t ms = milliseconds ? static_cast<uint16_t>(t / 90 - seconds * 1000) : NO_MILLISECONDS;
  client_->requestPosition(static_cast<uint32_t>(seconds), ms, region);
  notifyListeners(PlaybackEvent::Kind_Seek, static_cast<int64_t>(t), 0);
  if (recordings_) recordings_->setSeekTime(static_cast<uint32_t>(seconds));
}

void XcmPlaybackController::setSpeed(int32_t speed) {
  client_->setSpeed(speed);
  // Taken over without waiting for the device; a later speed status overwrites it with the value
  // the device reports.
  speed_ = speed;
  notifyListeners(PlaybackEvent::Kind_Speed, speed, 0);
}

void XcmPlaybackController::step(int32_t direction) {
  xcmplus::XcmOutputStream out;
  // Zero and negative directions become -1 and positive ones 1, so step(5) writes 1, while the
  // listeners get the 5.
  out.writeS32(direction < 1 ? -1 : 1);
  client_->sendSessionRequest(0, xcmplus::session::CMD_STEP, out, nullptr, nullptr, 0);
  notifyListeners(PlaybackEvent::Kind_Step, direction, 0);
}

// The held speed and start position go to the device once it is ready.
void XcmPlaybackController::applyStart(uint64_t position) {
  const int32_t speed = startSpeed_.load();
  // A start at speed 0 requests 100 first and then 0; speed_ and the listeners only see the 0.
  if (speed == 0) client_->setSpeed(100);
  client_->setSpeed(speed);
  speed_ = speed;
  notifyListeners(PlaybackEvent::Kind_Speed, speed, 1);
  seek(position, nullptr);
  startState_ = 2;
}

void XcmPlaybackController::startPlayback(uint64_t position, int32_t speed) {
  speed_ = speed;
  startSpeed_ = speed;
  startPosition_ = position;
  lastPosition_ = position;
  const int32_t state = startState_.load();
  // Already started, so the new values are only stored; they are sent if a reset and another ready
  // status follow.
  if (state == 2) return;
  if (state == 1) {
    applyStart(position);
    return;
  }
  startState_ = -1;
}

void XcmPlaybackController::update(uint64_t now) {
  if (recordings_) recordings_->requestRecordings(now);
}

void XcmPlaybackController::onStatus(void* context, const ReplayStatus& status) {
  auto* self = static_cast<XcmPlaybackController*>(context);
  switch (status.kind) {
    case 0: {
      int32_t started = 2;
      // Changes only a started replay to pending. A session that never started stays idle, so a
      // ready status does not begin playback by itself.
      self->startState_.compare_exchange_strong(started, -1);
      break;
    }
    case 1:
      self->notifyListeners(PlaybackEvent::Kind_DeviceStatus1, status.values[0], 1);
      break;
    case 2: {
      const int32_t condition = static_cast<int32_t>(status.values[1]);
      // Statuses built by mapRtpClientEvent carry -1 here, so they raise no condition event.
      if (condition >= 0) self->notifyListeners(PlaybackEvent::Kind_Condition, condition, 1);
      if (status.values[0] != 1) break;
      // The start was requested before the device was ready. It is applied on the thread that
      // delivers the status, so the listeners hear speed and seek there, followed by the ready
      // event.
      if (self->startState_.load() < 0) {
        self->applyStart(self->startPosition_.load());
      } else {
        self->startState_ = 1;
      }
      self->notifyListeners(PlaybackEvent::Kind_Ready, status.values[2], 1);
      break;
    }
    case 3:
      // Stays set until a seek or a speed status clears it.
      self->awaiting_ = true;
      self->notifyListeners(PlaybackEvent::Kind_DeviceStatus3, status.values[0], 1);
      break;
    case 4:
      self->awaiting_ = false;
      self->speed_ = static_cast<int32_t>(status.values[0]);
      self->notifyListeners(PlaybackEvent::Kind_Speed, static_cast<int32_t>(status.values[0]), 1);
      break;
    case 5:
      self->awaiting_ = true;
      break;
    default:
      break;
  }
}

XcmPlaybackController* createXcmSessionControllers(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                                   IXcmClient* client) {
  auto* controller = utils::heapNew<XcmPlaybackController>(heap, heap, client);
  if (!controller) return nullptr;
  controller->export_ = XcmFtpExportController::create(heap);
  controller->recordings_ = XcmRecordingInformationProvider::create(heap, mainQueue, client, controller);
  controller->vcaSearch_ = XcmVcaSearchController::create(heap, mainQueue, client);
  // Installed last, because a status may arrive on a library thread at once and applyStart already
  // uses recordings_.
  client->setStatusCallback(&XcmPlaybackController::onStatus, controller);
  return controller;
}

void destroyXcmSessionControllers(XcmPlaybackController* controller) {
  if (!controller) return;
  // Cleared before the sub-controllers are destroyed, so that no new status is directed at a
  // controller being taken apart.
  controller->client_->setStatusCallback(nullptr, nullptr);
  XcmFtpExportController::destroy(static_cast<XcmFtpExportController*>(controller->export_));
  XcmRecordingInformationProvider::destroy(static_cast<XcmRecordingInformationProvider*>(controller->recordings_));
  XcmVcaSearchController::destroy(static_cast<XcmVcaSearchController*>(controller->vcaSearch_));
  controller->vcaSearch_ = nullptr;
  controller->export_ = nullptr;
  controller->recordings_ = nullptr;
  // The destructor uses client_ once more, so the adapter must outlive the controller.
  utils::heapDelete(controller->heap(), controller);
}

}  // namespace video
