#pragma once

#include <cstddef>
#include <cstdint>

#include "video/export/rtp_timestamp_unwrapper.h"

namespace video {

class MP4Writer;
class RTPDeencapsultor;
struct EncodedFrameDescription;

// The receive path of an export session: the export's RTP packets (SSRC 0xFFFFFFFF) through the
// de-encapsulator, synchronised on key frames, gated and with long pauses shortened to 4 s, into
// the MP4 writer. Runs on the receive thread; the session owns both parts it drives. The writer
// must be configured with releaseFrame as its release callback and the de-encapsulator as its
// context.
class ExportPacketPath {
 public:
  // What the job record needs of a written frame's lens, copied while the frame is still there.
  struct LensCopy {
    uint32_t flags;            // FrameMetadataFlags
    float radius;              // the lens table's largest radius
    float offsetX, offsetY;    // the circle's centre
    float orientation[3];      // the mounting angles
  };
  using LensCallback = void (*)(void* context, const LensCopy& lens);

  enum Event : uint32_t {
    Event_Failed = 0,           // value: ExportJobError; posted once
    Event_KeyFrameRequest = 1,  // live only: 60 frames, then every 10 more, without a key frame
  };
  using EventCallback = void (*)(void* context, uint32_t event, uint32_t value);

  static constexpr uint32_t EXPORT_SSRC = 0xFFFFFFFFu;

  ExportPacketPath(RTPDeencapsultor* deencapsulator, MP4Writer* writer, bool live, EventCallback callback,
                   void* context);

  void onRtpPacket(const uint8_t* data, size_t length);
  // The span is written: later frames go back unwritten.
  void stopWriting() { writing_ = false; }
  // Told once, of the first written frame whose lens sees more than 150 degrees.
  void setLensCallback(LensCallback callback, void* context) {
    lensCallback_ = callback;
    lensContext_ = context;
  }

  static void releaseFrame(EncodedFrameDescription* frame, void* deencapsulator);

 private:
  void handleFrame(EncodedFrameDescription* frame);
  void write(EncodedFrameDescription* frame, bool key);
  void fail(uint32_t error);

  RTPDeencapsultor* deencapsulator_;
  MP4Writer* writer_;
  bool live_;
  EventCallback callback_;
  void* context_;

  RtpTimestampUnwrapper unwrapper_;
  bool synced_ = false;
  bool writing_ = true;
  bool failed_ = false;
  LensCallback lensCallback_ = nullptr;
  void* lensContext_ = nullptr;
  bool lensTold_ = false;
  uint32_t keyFrameCount_ = 0;
  uint32_t framesSinceKey_ = 0;
  uint32_t lastKeyTimestamp_ = 0;
  int64_t lastExtended_ = 0;
  int64_t gapOffset_ = 0;
  // The shortest step between the timestamps of written frames: one frame interval, 0 until seen.
  int64_t frameInterval_ = 0;
  bool framesWritten_ = false;
};

}  // namespace video
