#pragma once

#include <cstdint>

#include "foundation/platform/media_clock.h"
#include "foundation/utils/intrusive_list.h"

namespace video::deencap {

class AppendableEncodedFrame;
class EncodedFrame;
class IEncodedFrameFactory;
class RtpPacket;

// Frame bookkeeping shared by the H.264 and H.265 de-encapsulators: the frame under assembly,
// the queue of finished frames, loss detection, the media clock and the drop rules after a
// discontinuity. Driven by one thread at a time; owned by its user (the RTP de-encapsulator).
// Frames come from and go back to the factory, which must outlive it.
class DeencapsulatorBase {
 public:
  // Called before a finished frame with a known type is queued; false drops it.
  using FrameFilter = bool (*)(void* context, EncodedFrame* frame);

  DeencapsulatorBase(IEncodedFrameFactory* factory, uint32_t codecId);
  virtual ~DeencapsulatorBase();
  DeencapsulatorBase(const DeencapsulatorBase&) = delete;
  DeencapsulatorBase& operator=(const DeencapsulatorBase&) = delete;

  // Feeds one packet; false when the packet could not be used. gap is set when a sequence gap
  // was seen at this packet.
  virtual bool onRtpPacket(const RtpPacket& packet, bool* gap) = 0;
  // The oldest finished frame, unlinked; false (and null) when none is queued.
  virtual bool popFrame(EncodedFrame** frame);
  // Completes, filters and queues the frame; clears the reference.
  virtual void finishFrame(AppendableEncodedFrame*& frame, const RtpPacket& packet);
  virtual bool isFrameStart(const RtpPacket& packet) const;
  virtual void beginFrame(const RtpPacket& packet) = 0;
  // Payloads are ignored until the next packet that can begin an access unit.
  virtual void markDiscontinuity();

  void setFrameFilter(FrameFilter filter, void* context);
  // Finished frames are dropped until a key frame is finished.
  void waitForKeyFrame() { waitingForKeyFrame_ = 1; }
  // The next finished frame anchors the media clock again.
  void resetClock() { mediaClock_.reset(); }
  // Gives the frame under assembly back to the factory.
  void dropCurrentFrame();
  uint32_t queuedFrameCount() const;
  void releaseQueuedFrames();
  bool waitingForFrameStart() const { return waitingForFrameStart_ != 0; }
  AppendableEncodedFrame* currentFrame() const { return m_currentEncodedFrame; }

 protected:
  // Steps 1 to 4 of the packet flow: the frame under assembly, loss detection and the restart
  // at a frame start. Returns whether a gap was seen at this packet.
  bool beginPacket(const RtpPacket& packet, bool* gap);
  // The common part of beginFrame.
  void beginFrameCommon(const RtpPacket& packet);

  IEncodedFrameFactory* factory_;
  AppendableEncodedFrame* m_currentEncodedFrame = nullptr;
  uint8_t waitingForFrameStart_ = 0;

 private:
  FrameFilter frameFilter_ = nullptr;
  void* frameFilterContext_ = nullptr;
  sys::MediaClock mediaClock_;
  utils::intrusive_list_node frameQueue_;
  uint32_t frameCounter_ = 0;
  uint16_t lastSequenceNumber_ = 0;
  uint32_t currentFrameTimestamp_ = 0;
  uint32_t previousFrameTimestamp_ = 0;
  uint32_t codecId_;
  uint8_t sequenceKnown_ = 0;
  uint8_t waitingForKeyFrame_ = 0;
};

}  // namespace video::deencap
