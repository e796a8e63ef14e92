/*
 * Turns a run of RTP packets into a queue of encoded frames, leaving the payload format to a
 * derived class. For each packet that class calls beginPacket, which checks the sequence number
 * and makes sure a frame is under assembly, then fills m_currentEncodedFrame and passes it to
 * finishFrame. There the frame is stamped and either queued or released, and popFrame hands out
 * queued frames oldest first. waitingForFrameStart_ records that input was lost and a new unit
 * must start before payload is of use again.
 */
#include "video/deencap/deencapsulator_base.h"

#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"
#include "video/deencap/encoded_frame.h"
#include "video/deencap/rtp_packet.h"

namespace video::deencap {

namespace {

constexpr uint32_t CLOCK_JUMP_TICKS = 90000;

}  // namespace

DeencapsulatorBase::DeencapsulatorBase(IEncodedFrameFactory* factory, uint32_t codecId)
    : factory_(factory), codecId_(codecId) {
  FATAL_ASSERT(factory);
}

DeencapsulatorBase::~DeencapsulatorBase() {
  dropCurrentFrame();
  releaseQueuedFrames();
}

bool DeencapsulatorBase::popFrame(EncodedFrame** frame) {
  if (!frameQueue_.isLinked()) {
    *frame = nullptr;
    return false;
  }
  utils::intrusive_list_node* node = frameQueue_.next;
  // Once unlinked, the frame is the caller's: the destructor releases only what is still queued.
  utils::intrusive_list_node::unlink(node);
  *frame = static_cast<EncodedFrameLink*>(node)->frame;
  return true;
}

void DeencapsulatorBase::finishFrame(AppendableEncodedFrame*& frame, const RtpPacket& packet) {
  if (!frame) return;
  frame->arrivalTime = sys::performanceCounter();
  frame->rtpTimestamp = packet.timestamp();
  const uint32_t t = currentFrameTimestamp_;
  const uint32_t p = previousFrameTimestamp_;
  previousFrameTimestamp_ = t;
  // Timestamps wrap at 32 bits, so the distance is the smaller of both differences: from
  // 0xffffff00 to 0x100 it is 512 forward, not a jump.
  const uint32_t forward = t - p;
  const uint32_t backward = p - t;
  if ((forward < backward ? forward : backward) > CLOCK_JUMP_TICKS) mediaClock_.reset();
  frame->presentationTime = mediaClock_.toPerformanceCounter(t);

  AppendableEncodedFrame* finished = frame;
  // This clears the caller's own pointer, so the next beginPacket starts a new frame.
  frame = nullptr;
  // The filter runs first, so a key frame it rejects does not end the wait for a key frame.
  if (frameFilter_ && finished->type != 0 && !frameFilter_(frameFilterContext_, finished)) {
    factory_->release(finished);
  } else if (waitingForKeyFrame_) {
    // Only a whole key frame gives the frames after it their reference.
    if ((finished->type & EFT_Key) && !finished->broken) {
      waitingForKeyFrame_ = 0;
      utils::intrusive_list_node::insertBefore(&finished->link, &frameQueue_);
    } else {
      factory_->release(finished);
    }
  } else {
    utils::intrusive_list_node::insertBefore(&finished->link, &frameQueue_);
  }
}

bool DeencapsulatorBase::isFrameStart(const RtpPacket&) const { return true; }

void DeencapsulatorBase::markDiscontinuity() { waitingForFrameStart_ = 1; }

void DeencapsulatorBase::setFrameFilter(FrameFilter filter, void* context) {
  frameFilter_ = filter;
  frameFilterContext_ = context;
}

void DeencapsulatorBase::dropCurrentFrame() {
  if (m_currentEncodedFrame) {
    factory_->release(m_currentEncodedFrame);
    m_currentEncodedFrame = nullptr;
  }
}

uint32_t DeencapsulatorBase::queuedFrameCount() const {
  return static_cast<uint32_t>(utils::intrusive_list_node::count(&frameQueue_));
}

void DeencapsulatorBase::releaseQueuedFrames() {
  EncodedFrame* frame = nullptr;
  while (popFrame(&frame)) factory_->release(static_cast<AppendableEncodedFrame*>(frame));
}

void DeencapsulatorBase::beginFrameCommon(const RtpPacket& packet) {
  FATAL_ASSERT(m_currentEncodedFrame == nullptr);
  AppendableEncodedFrame* frame = factory_->allocate();
  frame->codec = codecId_;
  // The number is used up even if the frame is later dropped, so queued frames can show holes.
  frame->sequenceNumber = frameCounter_++;
  frame->type = 0;
  frame->broken = 0;
  if (waitingForFrameStart_) {
    frame->broken = 1;
    waitingForFrameStart_ = 0;
  }
  currentFrameTimestamp_ = packet.timestamp();
  m_currentEncodedFrame = frame;
}

bool DeencapsulatorBase::beginPacket(const RtpPacket& packet, bool* gap) {
  *gap = false;
  const uint16_t sequence = packet.sequenceNumber();
  // The cast makes 0 follow 65535. A repeated or late packet also counts as a gap.
  const bool inOrder = !sequenceKnown_ || sequence == static_cast<uint16_t>(lastSequenceNumber_ + 1);
  if (!m_currentEncodedFrame) {
    // The wait left by a damaged unit ends at a unit whose first packet follows in order.
    if (waitingForFrameStart_ && inOrder && isFrameStart(packet)) waitingForFrameStart_ = 0;
    beginFrame(packet);
    if (!isFrameStart(packet)) m_currentEncodedFrame->broken = 1;
  }
  if (sequenceKnown_) {
    lastSequenceNumber_ = sequence;
    if (!inOrder) {
      previousFrameTimestamp_ = packet.timestamp();
      mediaClock_.reset();
      m_currentEncodedFrame->size = 0;
      m_currentEncodedFrame->broken = 1;
      waitingForFrameStart_ = 1;
      *gap = true;
    }
  } else {
    lastSequenceNumber_ = sequence;
    sequenceKnown_ = 1;
  }
  if (waitingForFrameStart_ && isFrameStart(packet)) {
    waitingForFrameStart_ = 0;
    // What was gathered before the loss is discarded and assembly restarts with this packet. The
    // new frame is still marked broken, since earlier packets of it may be missing.
    dropCurrentFrame();
    beginFrame(packet);
    m_currentEncodedFrame->broken = 1;
  }
  return *gap;
}

}  // namespace video::deencap
