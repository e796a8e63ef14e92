#pragma once

#include <cstdint>

namespace utils {
class IHeap;
}

namespace video {

class EncodedFrameMemoryPool;
struct EncodedFrameDescription;

// Turns the RTP packets of an H.264 (payload type 35) or H.265 (102) stream into finished
// access units with their decoder configuration record. One thread at a time drives it (the
// receive thread); descriptions are given back on that same thread. Made by
// createRTPDeencapsultor; destroyed with destroyRTPDeencapsultor after every frame was released.
class RTPDeencapsultor {
 public:
  // Sees each finished frame with a known type before it is queued; false drops it.
  using FrameCallback = bool (*)(void* context, EncodedFrameDescription* description);

  static constexpr uint8_t PAYLOAD_TYPE_H264 = 35;
  static constexpr uint8_t PAYLOAD_TYPE_H265 = 102;
  static constexpr uint32_t ALL_FRAME_TYPES = 0xffffffffu;

  virtual ~RTPDeencapsultor() = default;

  // False when the packet has no usable header, another payload type (which also deactivates
  // the current codec), or could not be used. gap is set when a sequence gap was seen.
  virtual bool pushRtpPacket(const uint8_t* packet, uint64_t length, bool* gap) = 0;
  // The oldest finished frame whose type is in the mask (1 key, 2 predicted, 4 bidirectional),
  // prepared for the caller; frames outside the mask are dropped. Null when none is ready.
  virtual EncodedFrameDescription* getNextFrame(bool* error, uint32_t typeMask) = 0;
  // A fresh description; while a frame is under assembly, its bytes so far.
  virtual void getStreamDescription(EncodedFrameDescription* out) = 0;
  virtual void releaseFrame(EncodedFrameDescription* description) = 0;
  virtual uint32_t getQueuedFrameCount() = 0;
  // With drop, every queued frame is given back.
  virtual void flushFrames(bool drop) = 0;
  virtual void setFrameCallback(FrameCallback callback, void* context) = 0;
  // Frames are dropped until the next key frame.
  virtual void markDiscontinuity() = 0;
  // The media clock anchors again at the next frame.
  virtual void reset() = 0;
};

// format: EncodedFrameDescription::Format. frameCount is not used. With no pool, the
// de-encapsulator makes and owns one. Null when the heap has no memory.
RTPDeencapsultor* createRTPDeencapsultor(utils::IHeap* heap, uint32_t frameCount, uint32_t format,
                                         EncodedFrameMemoryPool* pool);
void destroyRTPDeencapsultor(RTPDeencapsultor* deencapsulator);

}  // namespace video
