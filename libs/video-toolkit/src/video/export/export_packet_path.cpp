/*
 * Takes the RTP packets of an export one by one and turns them into frames for the MP4 file.
 * Packets that pass the header checks go to the de-encapsulator, which is then drained of its
 * frames; each frame updates the key frame state and is either handed to the writer or released at
 * once. On the way to the writer its 32-bit timestamp is extended and shifted by a running offset,
 * which takes out long pauses and backward jumps. The first failure is reported through the event
 * callback, later ones are not.
 */
#include "video/export/export_packet_path.h"

#include "video/deencap/encoded_frame_description.h"
#include "video/deencap/rtp_deencapsultor.h"
#include "video/export/export_job_info.h"
#include "video/export/mp4_writer.h"

namespace video {

namespace {

constexpr size_t RTP_HEADER_SIZE = 12;
constexpr uint32_t KEY_REQUEST_AFTER = 60;
constexpr uint32_t KEY_REQUEST_REPEAT = 10;
constexpr uint32_t WRITE_GATE = 0x8000000;  // ticks after the first key frame
constexpr int64_t MAX_GAP = 360000;        // 4 s at 90 kHz
constexpr int64_t DEFAULT_FRAME_INTERVAL = 3600;  // 25 fps

uint32_t readU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

ExportPacketPath::ExportPacketPath(RTPDeencapsultor* deencapsulator, MP4Writer* writer, bool live,
                                   EventCallback callback, void* context)
    : deencapsulator_(deencapsulator), writer_(writer), live_(live), callback_(callback), context_(context) {}

void ExportPacketPath::onRtpPacket(const uint8_t* data, size_t length) {
  if (length == 0) {
    fail(EJE_Connection);
    return;
  }
  if (length < RTP_HEADER_SIZE) return;
  const uint8_t payloadType = data[1] & 0x7F;
  if (payloadType != RTPDeencapsultor::PAYLOAD_TYPE_H264 && payloadType != RTPDeencapsultor::PAYLOAD_TYPE_H265) {
    return;
  }
  if (readU32(data + 8) != EXPORT_SSRC) return;

  bool gap = false;
  deencapsulator_->pushRtpPacket(data, length, &gap);
  bool error = false;
  while (EncodedFrameDescription* frame = deencapsulator_->getNextFrame(&error, RTPDeencapsultor::ALL_FRAME_TYPES)) {
    handleFrame(frame);
  }
}

void ExportPacketPath::releaseFrame(EncodedFrameDescription* frame, void* deencapsulator) {
  static_cast<RTPDeencapsultor*>(deencapsulator)->releaseFrame(frame);
}

void ExportPacketPath::handleFrame(EncodedFrameDescription* frame) {
  const bool key = (frame->flags & EncodedFrameDescription::Flag_Key) != 0;
  if (key) {
    lastKeyTimestamp_ = frame->rtpTimestamp;
    if (!synced_ && keyFrameCount_ == 0) unwrapper_.reset();
    synced_ = true;
    ++keyFrameCount_;
    framesSinceKey_ = 0;
  } else if (++framesSinceKey_ == KEY_REQUEST_AFTER && live_) {
    callback_(context_, Event_KeyFrameRequest, 0);
    // Set back to 50, so ten more frames without a key frame reach 60 and ask again.
    framesSinceKey_ = KEY_REQUEST_AFTER - KEY_REQUEST_REPEAT;
  }
  // Frames after a damaged or empty one may depend on it, so none is written until the next key
  // frame. An empty key frame breaks the sync too.
  if ((!key && (frame->flags & EncodedFrameDescription::Flag_Broken) != 0) || frame->size == 0) synced_ = false;

  // Unsigned subtraction stays right across the 32-bit wrap. The gate counts only until a second
  // key frame has come; from then on it is open.
  const bool inGate = frame->rtpTimestamp - lastKeyTimestamp_ < WRITE_GATE || keyFrameCount_ > 1;
  if (writing_ && synced_ && inGate) {
    write(frame, key);
  } else {
    deencapsulator_->releaseFrame(frame);
  }
}

void ExportPacketPath::write(EncodedFrameDescription* frame, bool key) {
  const int64_t extended = unwrapper_.step(frame->rtpTimestamp);
  const int64_t step = extended - lastExtended_;
  if (key && lastExtended_ != 0) {
    if (step > MAX_GAP) {
      // Shortens the pause to 4 s: after 1000, a key frame at 901000 steps 900000, the offset
      // grows by 540000, and the frame is written at 361000.
      gapOffset_ += step - MAX_GAP;
    } else if (step < 0) {
      // A key frame shown before the frames decoded ahead of it: the timestamps began anew (a
      // camera restarted between two recordings). It follows the last frame by a frame
      // interval; kept where it was, what follows would all show at the last frame's time.
      gapOffset_ += step - (frameInterval_ ? frameInterval_ : DEFAULT_FRAME_INTERVAL);
    }
  }
  // The first frame is left out, as its step is measured from 0 and not from a frame.
  if (framesWritten_ && step > 0 && (frameInterval_ == 0 || step < frameInterval_)) frameInterval_ = step;
  framesWritten_ = true;
  lastExtended_ = extended;
  const int64_t timestamp = extended - gapOffset_;
  // The writer may give the frame back before it returns.
  const FrameMetadata& metadata = frame->frameInfo.metadata;
  const bool lens = lensCallback_ && !lensTold_ && (metadata.flags & FMD_Lens) != 0 &&
                    VideoFrameInfo::hasWideFieldOfView(metadata);
  const LensCopy copy = lens ? LensCopy{metadata.flags, metadata.lensMaxRadius, metadata.lensCentreX, metadata.lensCentreY,
                                        {metadata.mountAngle1, metadata.mountAngle2, metadata.mountAngle3}}
                             : LensCopy{};
  const uint32_t result = writer_->enqueueFrame(frame, timestamp < 0 ? 0 : static_cast<uint64_t>(timestamp));
  // Marked as told only when the frame was written; otherwise a later frame gets the chance.
  if (result == MWR_Written && lens) {
    lensTold_ = true;
    lensCallback_(lensContext_, copy);
  }
  if (result == MWR_Written || result == MWR_NoKeyFrame) return;
  fail(result == MWR_NoDiskSpace ? EJE_DiskSpace : EJE_Writer);
}

void ExportPacketPath::fail(uint32_t error) {
  if (failed_) return;
  failed_ = true;
  callback_(context_, Event_Failed, error);
}

}  // namespace video
