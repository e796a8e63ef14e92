/*
 * Shows a stream as a run of JPEG snapshots fetched over HTTP: each completed request decodes its
 * picture, hands it to the frame transfer and issues the next. onSessionStarted prepares a live
 * and a replay endpoint, and issueLocked picks one from the session state. A connected session, a
 * new JPEG mode or a seek can start the polling. polling_ keeps the loop going and requestMutex_
 * guards the request pointers, so a stop clears polling_ first and then releases the requests.
 */
#include "jpeg_video_feed.h"

#include <cstdio>
#include <cstring>

#include "foundation/graphics/jpeg/decoded_image.h"
#include "foundation/graphics/jpeg/jpeg_decode.h"
#include "foundation/net/http_connection.h"
#include "foundation/net/net_address.h"
#include "foundation/net/release_pending_request.h"
#include "frame_from_jpeg.h"
#include "video/decode/decoder_frame_transfer.h"
#include "video/decode/video_frame_scheduler.h"
#include "video/device/device.h"
#include "video/device_details.h"
#include "video/session/stream_setting.h"
#include "video/session/video_session.h"
#include "video/session/xcm_client_adapter.h"

namespace video {

namespace {

constexpr uint32_t ROUTE_THROUGH_MANAGER = 2;
constexpr uint32_t RECORDER_TYPE = 4;
constexpr uint32_t CAMERA_TYPE = 1;
// Lowest firmware versions from which onSessionStarted turns on the x270 to x1080 sizes for live
// pictures; which one applies depends on whether the camera is reached through its recorder.
constexpr uint32_t RECORDER_LARGE_FIRMWARE = 0x033C0000;
constexpr uint32_t CAMERA_LARGE_FIRMWARE = 0x060A0000;

// The connection for a snapshot URL record (credentials apart) and its path when it has one.
bool openEndpoint(utils::IHeap* heap, const net::NetAddress& address, const char* path, net::HTTPConnection** connection,
                  net::HTTPCredentials** credentials, char* pathOut, uint32_t capacity) {
  char url[JpegVideoFeed::URL_CAPACITY];
  if (!address.toURL(url, sizeof url, false)) return false;
  // Credentials are handed out even if the connection then fails; release frees either one alone.
  if (address.user[0]) *credentials = net::createHTTPCredentials(heap, address.user, address.password);
  *connection = net::createHTTPConnection(heap, url, *credentials, nullptr);
  std::snprintf(pathOut, capacity, "%s", std::strlen(path) > 1 ? path : "/");
  return *connection != nullptr;
}

}  // namespace

JpegVideoFeed::JpegVideoFeed(const VideoManagerServices& services, VideoFrameScheduler* scheduler, IXcmClient* client)
    : BaseXcmVideoFeedController(services.heap, scheduler, client), services_(services) {
  transfer_ = createDecoderFrameTransfer(services.heap, services.device, scheduler);
}

JpegVideoFeed::~JpegVideoFeed() {
  // Clearing polling_ first keeps a completion now running from issuing another request. transfer_
  // goes last because picture uses it.
  polling_ = false;
  release(live_);
  release(replay_);
  if (transfer_) destroyDecoderFrameTransfer(transfer_);
}

// A request is released through its connection, never through the kept pointer: its completion
// may be ending on an HTTP thread, and a request it has already given back is freed.
void JpegVideoFeed::releaseRequest(Endpoint& e) {
  bool pending;
  {
    std::lock_guard lock(requestMutex_);
    pending = e.request != nullptr;
    e.request = nullptr;
  }
  // Done without requestMutex_, which picture takes before it ends: waiting here with the lock
  // held would block both. The context given must equal the context1 set in issueLocked.
  if (pending && e.connection) net::releasePendingRequest(e.connection, reinterpret_cast<uintptr_t>(this), 0);
}

void JpegVideoFeed::release(Endpoint& e) {
  // The request goes before its connection, and the connection before the credentials it was
  // created with. Resetting the endpoint makes a second release do nothing.
  releaseRequest(e);
  if (e.connection) net::destroyHTTPConnection(e.connection);
  if (e.credentials) net::destroyHTTPCredentials(e.credentials);
  e = Endpoint{};
}

void JpegVideoFeed::cancelRequests() {
  releaseRequest(live_);
  releaseRequest(replay_);
}

void JpegVideoFeed::onSessionStarted(const StreamSetting& setting, IVideoSession* session) {
  BaseXcmVideoFeedController::onSessionStarted(setting, session);
  release(live_);
  release(replay_);
  Device* camera = setting.camera;
  if (camera) {
    net::NetAddress address;
    char path[URL_CAPACITY] = {};
    address.init();
    if (camera->getReplaySnapshotUrl(&address, path, sizeof path, false)) {
      openEndpoint(heap_, address, path, &replay_.connection, &replay_.credentials, replay_.path, URL_CAPACITY);
    }
    address.init();
    path[0] = 0;
    if (camera->getSnapshotUrl(&address, path, sizeof path, false)) {
      openEndpoint(heap_, address, path, &live_.connection, &live_.credentials, live_.path, URL_CAPACITY);
    }
    std::memset(&address, 0, sizeof address);
    Device* recorder = managingRecorder(camera);
    DeviceDetails details;
    largeSize_ = false;
    // The firmware that counts is the recorder's when the camera is reached through it, otherwise
    // the camera's own.
    if (recorder && camera->getConnectionRoute(nullptr) == ROUTE_THROUGH_MANAGER) {
      largeSize_ = recorder->getGatheredDetails(details) && details.deviceType == RECORDER_TYPE &&
                   details.firmwareVersion >= RECORDER_LARGE_FIRMWARE;
    } else {
      largeSize_ = camera->getGatheredDetails(details) && details.deviceType == CAMERA_TYPE &&
                   details.firmwareVersion >= CAMERA_LARGE_FIRMWARE;
    }
  }
  // Without a JPEG mode startPolling does nothing, so a new session polls after the next
  // requestStreamMode.
  jpegMode_ = StreamMode{};
  failures_ = 0;
}

void JpegVideoFeed::onSessionStopped() {
  polling_ = false;
  cancelRequests();
  release(live_);
  release(replay_);
  // The base forgets the session last, so a completion that is still ending can post to it.
  BaseXcmVideoFeedController::onSessionStopped();
}

void JpegVideoFeed::onSessionStateChanged(const VideoSessionInfo& info, uint32_t connection) {
  BaseXcmVideoFeedController::onSessionStateChanged(info, connection);
  failures_ = 0;
  if (info.state == 2 || connection != SC_Connected) return;
  // A replay query carries the session id, so replay waits until one is set; live needs none.
  if (info.state == 0 || sessionId_.load() != 0) startPolling();
}

bool JpegVideoFeed::requestStreamMode(const StreamMode& mode, StreamModeCompletion completion, void* context) {
  if (!(mode.mode & StreamMode::Mode_Jpeg)) return false;
  jpegMode_ = mode;
  timeBased_ = mode.hasFlag(StreamMode::Flag_4);
  lastSecond_ = 0;
  if (completion) completion(context, mode, 1);
  startPolling();
  return true;
}

void JpegVideoFeed::getStreamMode(StreamMode* out) { *out = jpegMode_; }

void JpegVideoFeed::update(utils::IHeap*, uint64_t) {
  if (transfer_) transfer_->update();
}

// Failures stop the polling at their second only: a seek to another second polls again.
void JpegVideoFeed::setPosition(uint64_t time90k) {
  // Stored even while polling, as the next time-based request reads it. At 90000 units a second,
  // 180000 and 269999 are both second 2.
  position_ = time90k;
  if (polling_.load() || time90k / 90000 == lastSecond_.load()) return;
  startPolling();
}

void JpegVideoFeed::startPolling() {
  if (polling_.load() || jpegMode_.mode != StreamMode::Mode_Jpeg) return;
  failures_ = 0;
  polling_ = true;
  // Releases any request still held before issue overwrites its pointer.
  cancelRequests();
  issue();
}

const char* JpegVideoFeed::sizeParameter(bool live) const {
  const float s = jpegMode_.tweakParam;
  // A value of 0.5 asks for x540 from a live source with large sizes and for M elsewhere, except
  // that replay at speed 0 asks for L whatever the value.
  if (live && largeSize_) {
    return s <= 0.25f ? "&JpegSize=x270" : s <= 0.5f ? "&JpegSize=x540" : s <= 0.75f ? "&JpegSize=x810" : "&JpegSize=x1080";
  }
  if (!live && speed_.load() == 0) return "&JpegSize=L";
  return s < 0.33f ? "&JpegSize=S" : s < 0.66f ? "&JpegSize=M" : "&JpegSize=L";
}

void JpegVideoFeed::issue() {
  std::lock_guard lock(requestMutex_);
  issueLocked();
}

// Checked and sent under the lock, so that a stop that has taken the requests sees this one.
void JpegVideoFeed::issueLocked() {
  if (!polling_.load()) return;
  const bool live = state_.load() == 0;
  Endpoint& e = live ? live_ : replay_;
  if (!e.connection) return;
  char query[MAX_QUERY + 1];
  int length;
  if (live) {
    length = std::snprintf(query, sizeof query, "%s%s", e.path, sizeParameter(true));
  } else {
    char session[64];
    if (timeBased_.load()) {
      const uint32_t second = static_cast<uint32_t>(position_.load() / 90000);
      // A time-based request fetches a second once: position 450000 is second 5, and the call that
      // follows its picture finds 5 again and stops polling until a seek. After a failure the same
      // second is asked for again.
      if (second == lastSecond_.load() && failures_.load() == 0) {
        polling_ = false;
        return;
      }
      std::snprintf(session, sizeof session, "?sessionid=%u&sec=%u", sessionId_.load(), second);
      lastSecond_ = second;
    } else {
      std::snprintf(session, sizeof session, "?sessionid=%u", sessionId_.load());
    }
    length = std::snprintf(query, sizeof query, "%s%s%s", e.path, session, sizeParameter(false));
  }
  // A query cut short would ask for another picture: a path that leaves it no room polls nothing.
  if (length < 0 || static_cast<size_t>(length) >= sizeof query) {
    polling_ = false;
    return;
  }
  net::HTTPRequestDesc desc{};
  desc.verb = net::HV_Get;
  desc.completion = &JpegVideoFeed::onPicture;
  desc.context1 = reinterpret_cast<uintptr_t>(this);
  e.request = e.connection->createRequest(query, &desc);
}

void JpegVideoFeed::onPicture(net::HTTPRequest* request, net::HTTPResult result, net::HTTPResponseInfo* info) {
  auto* self = reinterpret_cast<JpegVideoFeed*>(static_cast<uintptr_t>(info->context1));
  self->picture(request, result == net::HR_Success, info->body, info->bodySize);
}

// The request stays the endpoint's until its completion ends, so that a stop waits for it.
void JpegVideoFeed::picture(net::HTTPRequest* request, bool ok, const uint8_t* body, uint64_t size) {
  bool stop = false;
  if (ok && body && size >= 1) {
    // Only failures in a row stop the polling. A picture that does not decode yields no frame;
    // polling goes on.
    failures_ = 0;
    gfx::DecodedImageYUV image{};
    gfx::decodeJpegYUV420(&image, heap_, body, size);
    // A server time of 0 makes frameFromJpeg fall back on the local clock.
    frameFromJpeg(image, client_->getServerTime(), transfer_);
    gfx::releaseDecodedImageYUV(&image);
  } else if (failures_.fetch_add(1) + 1 >= MAX_FAILURES) {
    // A live camera that keeps failing has stopped sending: the session hears it once and
    // reconnects, which polls again. Replay waits for the next seek.
    const bool wasPolling = polling_.exchange(false);
    stop = true;
    IVideoSession* session = session_.load();
    if (wasPolling && state_.load() == 0 && session) {
      session->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_ConnectFailed));
    }
  }
  Endpoint* other = nullptr;
  {
    std::lock_guard lock(requestMutex_);
    Endpoint* mine = live_.request == request ? &live_ : replay_.request == request ? &replay_ : nullptr;
    // No match means a stop has already taken the request, so nothing follows it. Once polling_ is
    // cleared, issueLocked sends nothing either.
    if (mine) {
      mine->request = nullptr;
      if (stop) other = mine == &live_ ? &replay_ : &live_;
      issueLocked();
    }
  }
  // releaseRequest takes requestMutex_ and may wait for a completion that needs it, so this runs
  // after the lock is gone.
  if (other) releaseRequest(*other);
  net::HTTPRequest::release(request);
}

}  // namespace video
