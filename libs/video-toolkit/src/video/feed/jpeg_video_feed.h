#pragma once

#include <atomic>
#include <mutex>
#include <cstdint>

#include "base_xcm_video_feed_controller.h"
#include "video/session/video_manager_services.h"

namespace net {
class HTTPConnection;
class HTTPRequest;
struct HTTPCredentials;
struct HTTPResponseInfo;
enum HTTPResult : uint32_t;
}  // namespace net

namespace video {

class DecoderFrameTransfer;

// Polls single JPEG pictures of the camera over HTTP (live, or replay at the session's position)
// and hands each to the frame transfer. Polling runs on the HTTP client's completion thread;
// the session's calls come from the main thread. Made by the session for mode 1.
class JpegVideoFeed final : public BaseXcmVideoFeedController {
 public:
  static constexpr uint32_t URL_CAPACITY = 256;
  static constexpr uint32_t MAX_QUERY = 255;
  static constexpr uint32_t MAX_FAILURES = 3;

  JpegVideoFeed(const VideoManagerServices& services, VideoFrameScheduler* scheduler, IXcmClient* client);
  ~JpegVideoFeed() override;

  void onSessionStarted(const StreamSetting& setting, IVideoSession* session) override;
  void onSessionStopped() override;
  void onSessionStateChanged(const VideoSessionInfo& info, uint32_t connection) override;
  bool requestStreamMode(const StreamMode& mode, StreamModeCompletion completion, void* context) override;
  void getStreamMode(StreamMode* out) override;
  bool acceptsMode(uint16_t mode) const override { return mode == StreamMode::Mode_Jpeg; }
  void update(utils::IHeap* heap, uint64_t now) override;
  void setPosition(uint64_t time90k) override;

  bool isPolling() const { return polling_.load(); }
  uint32_t failures() const { return failures_.load(); }

 private:
  struct Endpoint {
    net::HTTPConnection* connection = nullptr;
    net::HTTPCredentials* credentials = nullptr;
    net::HTTPRequest* request = nullptr;
    char path[URL_CAPACITY] = {};
  };

  void releaseRequest(Endpoint& e);
  void release(Endpoint& e);
  void cancelRequests();
  void startPolling();
  void issue();
  void issueLocked();
  const char* sizeParameter(bool live) const;
  static void onPicture(net::HTTPRequest* request, net::HTTPResult result, net::HTTPResponseInfo* info);
  void picture(net::HTTPRequest* request, bool ok, const uint8_t* body, uint64_t size);

  VideoManagerServices services_;
  DecoderFrameTransfer* transfer_ = nullptr;
  Endpoint live_;
  Endpoint replay_;
  std::atomic<bool> polling_{false};
  bool largeSize_ = false;
  StreamMode jpegMode_;                  // guarded by the base's mutex through getStreamMode
  std::atomic<bool> timeBased_{false};
  std::atomic<uint64_t> position_{0};
  std::atomic<uint32_t> lastSecond_{0};
  std::atomic<uint32_t> failures_{0};
  std::mutex requestMutex_;   // guards the endpoints' requests
};

}  // namespace video
