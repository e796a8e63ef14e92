#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/platform/mutex.h"
#include "video/export/export_packet_path.h"
#include "video/export/export_span.h"
#include "video/rtp/rtp_video_client.h"

namespace utils {
class IHeap;
}
namespace io {
class IOManager;
}

namespace video {

class ILocalExportSessionHandler;
class MP4WriterImpl;
class RTPDeencapsultor;

// One export job's stream: a replay (or live) connection to the device that serves the camera,
// the recording search that bounds a recorded span, the replay at full speed, and the packet path
// into the MP4 writer. Reports to its handler from the protocol library's threads. Made and
// released on the main thread; after release() returns, none of its callbacks runs.
class LocalExportSession final : public xcmplus::RtpVideoClient {
 public:
  static constexpr uint32_t REQUEST_TIMEOUT = 10000;  // milliseconds
  static constexpr int32_t EXPORT_SPEED = 10000;      // 100 times the normal speed

  struct Setup {
    ILocalExportSessionHandler* handler;
    uint32_t jobId;
    uint32_t serial;       // carried by every event
    bool live;
    uint32_t start;        // seconds
    uint32_t position;     // where the replay starts
    uint32_t end;
    const char* folder;
    const char* baseName;
    uint32_t firstFileNumber;
  };

  // Null when a part could not be made; the writer's failure to start is reported as an event
  // once connected.
  static LocalExportSession* create(utils::IHeap* heap, io::IOManager* ioManager, const char* url,
                                    const Setup& setup);
  // Ends the stream, then writes the last frames and closes the files; the session is freed.
  // Gives back where the replay was and the number the next file would get; false when the last
  // frames or the end of the file could not be written.
  static bool release(LocalExportSession* session, uint32_t& position, uint32_t& nextFileNumber);

  // Connects on the line of the serving device, with the camera's place on it.
  void start(uint16_t line, const xcmplus::RtpSessionParams& descriptor);

  // Through create and release only.
  LocalExportSession(utils::IHeap* heap, const char* url, const Setup& setup);
  ~LocalExportSession() override;

 private:

  void post(uint32_t kind, uint32_t value);
  void fail(uint32_t error);
  void searchRecording(uint32_t from, bool forward, xcmplus::MessageCallback reply);

  static void onConnected(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
  static void onFirstSpanReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
  static void onSecondSpanReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
  static void onMessage(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
  static void onRtpPacket(void* context, const uint8_t* packet, uint32_t length);
  static void onPathEvent(void* context, uint32_t event, uint32_t value);
  static void onLens(void* context, const ExportPacketPath::LensCopy& lens);

  utils::IHeap* heap_;
  ILocalExportSessionHandler* handler_;
  uint32_t jobId_;
  uint32_t serial_;
  bool live_;
  uint32_t writerResult_ = 0;   // of configure
  RTPDeencapsultor* deencapsulator_ = nullptr;
  MP4WriterImpl* writer_ = nullptr;
  std::unique_ptr<ExportPacketPath> path_;   // receive thread

  sys::Mutex spanLock_{"LocalExportSession: span"};
  ExportSpan span_;   // guarded by spanLock_
  uint32_t firstSpan_[4] = {};    // guarded by spanLock_
  uint32_t secondSpan_[4] = {};   // guarded by spanLock_
  // Set once the position reached the span's end; the receive thread then writes nothing more.
  std::atomic<bool> spanDone_{false};
  // The first failure ends the session on the main thread; later ones are not posted.
  std::atomic<bool> failed_{false};
};

}  // namespace video
