/*
 * Turns RTP packets into described video frames. pushRtpPacket picks the H.264 or H.265
 * de-encapsulator by payload type and keeps it in active_, which the other calls then work on.
 * getNextFrame pops a finished frame, fills in its description and counts it as handed out; the
 * consumer gives it back through releaseFrame, and must do so before the object is destroyed.
 * Frames come from a pool that is either the caller's or made and owned here.
 */
#include "video/deencap/rtp_deencapsultor_impl.h"

#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "video/deencap/big_endian.h"
#include "video/deencap/dynamic_encoded_frame.h"
#include "video/deencap/encoded_frame_description.h"
#include "video/deencap/encoded_frame_memory_pool.h"
#include "video/deencap/h264parser.h"
#include "video/deencap/hvcc.h"
#include "video/deencap/rtp_packet.h"

namespace video {

namespace {

// Each codec's own delimiter: H.264 type 9, H.265 type 35 (any picture type).
constexpr uint8_t H264_ACCESS_UNIT_DELIMITER[6] = {0, 0, 0, 1, 0x09, 0x30};
// Placed after the last unit of a start-code frame, where a delimiter opens the next access unit
// and so shows a decoder that the picture is complete.
constexpr uint8_t H265_ACCESS_UNIT_DELIMITER[7] = {0, 0, 0, 1, 0x46, 0x01, 0x50};

// The field keeps its old bytes when the length is set to 0, so readers must go by the length.
void copyField(uint8_t* field, uint64_t* length, const uint8_t* bytes, uint64_t count) {
  // A parameter set that does not fit is left out rather than cut.
  if (count == 0 || count > EncodedFrameDescription::FIELD_CAPACITY) {
    *length = 0;
    return;
  }
  std::memcpy(field, bytes, count);
  *length = count;
}

uint32_t descriptionCodec(uint32_t codec) {
  if (codec == deencap::EFC_H264) return EncodedFrameDescription::Codec_H264;
  if (codec == deencap::EFC_H265) return EncodedFrameDescription::Codec_H265;
  return EncodedFrameDescription::Codec_None;
}

// The type is a bit mask, but one picture flag comes out: a frame marked both key and predicted
// gets Flag_Key. Interlaced and broken are added on top.
uint32_t descriptionFlags(const deencap::EncodedFrame& frame) {
  uint32_t flags = 0;
  if (frame.type & deencap::EFT_Key) {
    flags = EncodedFrameDescription::Flag_Key;
  } else if (frame.type & deencap::EFT_Predicted) {
    flags = EncodedFrameDescription::Flag_Predicted;
  } else if (frame.type & deencap::EFT_Bidirectional) {
    flags = EncodedFrameDescription::Flag_Bidirectional;
  }
  if (frame.interlaced) flags |= EncodedFrameDescription::Flag_Interlaced;
  if (frame.broken) flags |= EncodedFrameDescription::Flag_Broken;
  return flags;
}

}  // namespace

// Without a pool from the caller, one is made on the same heap and belongs to the new object.
// Returns null when either allocation fails.
RTPDeencapsultor* createRTPDeencapsultor(utils::IHeap* heap, uint32_t, uint32_t format,
                                         EncodedFrameMemoryPool* pool) {
  bool ownsPool = false;
  if (!pool) {
    pool = utils::heapNew<EncodedFrameMemoryPool>(heap, heap);
    if (!pool) return nullptr;
    ownsPool = true;
  }
  RTPDeencapsultorImpl* impl = utils::heapNew<RTPDeencapsultorImpl>(heap, heap, format, pool, ownsPool);
  // A pool passed in by the caller is left alone on failure.
  if (!impl && ownsPool) utils::heapDelete(heap, pool);
  return impl;
}

// Accepts null. The heap pointer is read from the object before heapDelete ends its life.
void destroyRTPDeencapsultor(RTPDeencapsultor* deencapsulator) {
  if (!deencapsulator) return;
  auto* impl = static_cast<RTPDeencapsultorImpl*>(deencapsulator);
  utils::heapDelete(impl->heap(), impl);
}

RTPDeencapsultorImpl::RTPDeencapsultorImpl(utils::IHeap* heap, uint32_t format,
                                           EncodedFrameMemoryPool* pool, bool ownsPool)
    : heap_(heap),
      pool_(pool),
      ownsPool_(ownsPool),
      factory_(pool),
      h264_(&factory_),
      h265_(&factory_, heap),
      format_(format) {
  // Both filters keep a pointer to this object, so it has to stay at its address.
  h264_.setFrameFilter(&RTPDeencapsultorImpl::filterFrame, this);
  h265_.setFrameFilter(&RTPDeencapsultorImpl::filterFrame, this);
  VideoFrameInfo::init(trackedFrameInfo_);
  VideoFrameInfo::resetMetadata(trackedFrameInfo_);
  // The first packet's frame is made here, on the thread setting the stream up; failing that,
  // by the first packet as before.
  pool_->reserve(1);
}

// The members are destroyed after this body, when an owned pool is already gone, so both
// de-encapsulators give up their frames here first. A frame still held by the consumer trips the
// assertion.
RTPDeencapsultorImpl::~RTPDeencapsultorImpl() {
  FATAL_ASSERT(externalRefFrameCount_ == 0);
  h264_.dropCurrentFrame();
  h264_.releaseQueuedFrames();
  h265_.dropCurrentFrame();
  h265_.releaseQueuedFrames();
  if (ownsPool_) utils::heapDelete(heap_, pool_);
}

// Returns false for a null packet, one too short for a header or one with another payload type.
// Apart from null, these also leave no de-encapsulator active, and getNextFrame returns null until
// a known type arrives.
bool RTPDeencapsultorImpl::pushRtpPacket(const uint8_t* packet, uint64_t length, bool* gap) {
  *gap = false;
  if (!packet) return false;
  const deencap::RtpPacket view(packet, length);
  deencap::DeencapsulatorBase* selected = nullptr;
  if (view.header()) {
    if (view.payloadType() == PAYLOAD_TYPE_H264) selected = &h264_;
    if (view.payloadType() == PAYLOAD_TYPE_H265) selected = &h265_;
  }
  if (selected != active_) {
    // A half-built frame cannot be continued by packets of another payload type.
    if (active_) active_->dropCurrentFrame();
    active_ = selected;
  }
  if (!active_) return false;
  return active_->onRtpPacket(view, gap);
}

// Runs before the frame is handed out, so extra data and parameter sets are not yet filled in for
// the callback. Without a callback the answer is true.
bool RTPDeencapsultorImpl::filterFrame(void* context, deencap::EncodedFrame* frame) {
  auto* self = static_cast<RTPDeencapsultorImpl*>(context);
  if (!self->frameCallback_) return true;
  auto* dynamic = static_cast<DynamicEncodedFrame*>(frame);
  self->describeFrame(dynamic);
  return self->frameCallback_(self->frameCallbackContext_, &dynamic->description);
}

void RTPDeencapsultorImpl::describeFrame(DynamicEncodedFrame* frame) {
  EncodedFrameDescription& d = frame->description;
  d.codec = descriptionCodec(frame->codec);
  d.flags = descriptionFlags(*frame);
  d.data = frame->data();
  d.size = frame->size;
  d.format = format_;
  d.rtpTimestamp = frame->rtpTimestamp;
  d.width = frame->width;
  d.height = frame->height;
  d.codedWidth = frame->codedWidth;
  d.codedHeight = frame->codedHeight;
  d.cropX = frame->cropX;
  d.cropY = frame->cropY;
  d.sequenceNumber = frame->sequenceNumber;
  d.arrivalTime = frame->arrivalTime;
  d.presentationTime = frame->presentationTime;
}

// Uses the parameter sets that the active de-encapsulator holds at the time of the call. A length
// of 0 tells the consumer that there is no record.
void RTPDeencapsultorImpl::buildExtraData(EncodedFrameDescription& d) {
  d.extraDataLength = 0;
  if (active_ == &h264_) {
    d.extraDataLength = h264::writeAvccExtraData(h264_.sps(), h264_.spsLength(), h264_.pps(),
                                                 h264_.ppsLength(), d.extraData, sizeof(d.extraData));
  } else if (active_ == &h265_) {
    // The record holds what the description's parameter-set fields can: none past their size.
    const h265::HvccSource& source = h265_.hvccSource();
    for (const auto* set : {&source.vps, &source.sps, &source.pps}) {
      if (set->size() > EncodedFrameDescription::FIELD_CAPACITY) return;
    }
    d.extraDataLength = h265::writeHvccExtraData(source, d.extraData, sizeof(d.extraData));
  }
}

void RTPDeencapsultorImpl::prepareFrameDescription(DynamicEncodedFrame* frame) {
  EncodedFrameDescription& d = frame->description;
  if (format_ == EncodedFrameDescription::Format_StartCodes) {
    uint8_t* data = frame->data();
    const uint64_t end = frame->size;
    uint64_t pos = 0;
    // A four-byte length and a four-byte start code take the same room, so units are rewritten in
    // place. With 16 bytes and a first length of 5, pos goes to 9; a length of 3 then takes it to
    // 16 and the loop ends.
    while (end - pos > 4) {
      const uint64_t length = deencap::readBE32(data + pos);
      data[pos] = data[pos + 1] = data[pos + 2] = 0;
      data[pos + 3] = 1;
      // Stops at a length that runs past the frame, which also keeps end - pos from wrapping. That
      // unit's prefix is already a start code by then.
      if (length > end - pos - 4) break;
      pos += 4 + length;
    }
    if (frame->codec == deencap::EFC_H265)
      frame->append(H265_ACCESS_UNIT_DELIMITER, sizeof(H265_ACCESS_UNIT_DELIMITER));
    else
      frame->append(H264_ACCESS_UNIT_DELIMITER, sizeof(H264_ACCESS_UNIT_DELIMITER));
  }
  // Comes after the rewrite because the appended delimiter changes the size that the description
  // copies.
  describeFrame(frame);
  VideoFrameInfo::init(d.frameInfo);
  if (frame->metadataLength != 0 &&
      VideoFrameInfo::parseMetadata(frame->frameInfo, frame->metadata, frame->metadataLength)) {
    d.frameInfo = frame->frameInfo;
  }
  // Start-code consumers get lengths of 0 here; the separate parameter sets go with the
  // length-prefixed format.
  d.spsLength = d.ppsLength = d.vpsLength = 0;
  if (format_ == EncodedFrameDescription::Format_LengthPrefixed) {
    if (active_ == &h264_) {
      copyField(d.sps, &d.spsLength, h264_.sps(), h264_.spsLength());
      copyField(d.pps, &d.ppsLength, h264_.pps(), h264_.ppsLength());
    } else if (active_ == &h265_) {
      copyField(d.sps, &d.spsLength, h265_.sps().data(), h265_.sps().size());
      copyField(d.pps, &d.ppsLength, h265_.pps().data(), h265_.pps().size());
      copyField(d.vps, &d.vpsLength, h265_.vps().data(), h265_.vps().size());
    }
  }
}

// Without an active de-encapsulator it returns null and leaves *error as it was.
EncodedFrameDescription* RTPDeencapsultorImpl::getNextFrame(bool* error, uint32_t typeMask) {
  if (!active_) return nullptr;
  *error = false;
  DynamicEncodedFrame* frame = nullptr;
  for (;;) {
    deencap::EncodedFrame* popped = nullptr;
    if (!active_->popFrame(&popped)) return nullptr;
    frame = static_cast<DynamicEncodedFrame*>(popped);
    // Frames outside the mask are released and lost to later calls: type 1 with mask 6 gives 0 and
    // is skipped.
    if ((frame->type & typeMask & 7) != 0) break;
    factory_.release(frame);
  }
  EncodedFrameDescription& d = frame->description;
  buildExtraData(d);
  prepareFrameDescription(frame);
  // Matched by the decrement in releaseFrame and checked in the destructor.
  ++externalRefFrameCount_;
  // Metadata is carried from frame to frame, so a broken frame clears it before its own is merged;
  // old values then do not outlive the break.
  if (frame->broken) VideoFrameInfo::resetMetadata(trackedFrameInfo_);
  VideoFrameInfo::mergeMetadata(trackedFrameInfo_, d.frameInfo);
  d.frameInfo = trackedFrameInfo_;
  d.frameInfo.isNew = 0;
  return &d;
}

// Shows the frame still being assembled. It is length-prefixed whatever format_ says, because
// start codes are written when a frame is popped. It does not count as handed out.
void RTPDeencapsultorImpl::getStreamDescription(EncodedFrameDescription* out) {
  EncodedFrameDescription::init(*out, nullptr);
  if (!active_) return;
  deencap::AppendableEncodedFrame* current = active_->currentFrame();
  if (!current) return;
  out->data = current->data();
  out->size = current->size;
  out->format = EncodedFrameDescription::Format_LengthPrefixed;
}

// Takes a description returned by getNextFrame, once for each such call.
void RTPDeencapsultorImpl::releaseFrame(EncodedFrameDescription* description) {
  FATAL_ASSERT(description && description->frame);
  FATAL_ASSERT(externalRefFrameCount_ > 0);
  --externalRefFrameCount_;
  factory_.release(static_cast<DynamicEncodedFrame*>(description->frame));
}

// No type mask is applied, so getNextFrame may hand out fewer frames than this.
uint32_t RTPDeencapsultorImpl::getQueuedFrameCount() {
  return active_ ? active_->queuedFrameCount() : 0;
}

// Does nothing unless drop is set.
void RTPDeencapsultorImpl::flushFrames(bool drop) {
  if (active_ && drop) active_->releaseQueuedFrames();
}

// A null callback turns filtering off; context is handed back to the callback unchanged.
void RTPDeencapsultorImpl::setFrameCallback(FrameCallback callback, void* context) {
  frameCallback_ = callback;
  frameCallbackContext_ = context;
}

void RTPDeencapsultorImpl::markDiscontinuity() {
  if (active_) active_->waitForKeyFrame();
}

// The tracked metadata and the count of handed-out frames stay as they are.
void RTPDeencapsultorImpl::reset() {
  if (active_) active_->resetClock();
}

}  // namespace video
