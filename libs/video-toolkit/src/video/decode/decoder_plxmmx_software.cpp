/*
 * Feeds RTP packets to a media-layer source and turns the pictures that come back into scheduled
 * display frames. Each picture is either held in place or copied through the transfer, then
 * stamped with times, metadata and flags, and given to the pool. Stream times become
 * performance-counter times through a base pair of counter and wall clock. Key-frame requests
 * travel the other way, through an atomic flag that deliverPendingFrame polls. Teardown has to
 * stop the decode thread before the frames and holds are released.
 */
#include "decoder_plxmmx_software.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"
#include "video/decode/decoder_frame_transfer.h"
#include "video/decode/video_frame_pool.h"
#include "video/decode/video_frame_scheduler.h"

namespace video {

namespace {
std::atomic<int32_t> dbg_decoderInstanceCount{0};
}

// Only raises a flag, so the request can come from a media-layer thread while the status callback
// runs on the thread that calls deliverPendingFrame. The flag belongs to the back-end, which must
// outlive this object's use.
class DecoderPLXMMX_Software::EncoderControl final : public plxmm::IEncoderControl {
 public:
  explicit EncoderControl(std::atomic<uint8_t>* flag) : flag_(flag) {}
  void RequestKeyFrame() override { flag_->store(1); }

 private:
  std::atomic<uint8_t>* flag_;
};

DecoderPLXMMX_Software::DecoderPLXMMX_Software(utils::IHeap* heap, rhi::Device* device, DecoderFrameTransfer* transfer,
                                               VideoFramePool* pool, Decoder::StatusCallback callback, void* context)
    : heap_(heap), device_(device), callback_(callback), context_(context), transfer_(transfer), pool_(pool) {
  ++dbg_decoderInstanceCount;
  // Has to come before the loop, which builds valid metadata on top of the zeroed bytes.
  std::memset(static_cast<void*>(frames_), 0, sizeof(frames_));
  for (uint32_t i = 0; i < NUM_FRAMES; ++i) {
    VideoFrameInfo::resetMetadata(frames_[i].metadata);
    holds_[i] = mmx::CreatePictureHold();
    // Filled from the highest index down because holdPicture pops from the end: the list reads 7,
    // 6, ... 0, and frame 0 goes out first.
    freeFrames_[freeCount_++] = NUM_FRAMES - 1 - i;
  }
  // Read back to back, since the two values are taken as the same moment when stream times are
  // converted.
  clockBaseCounter_ = sys::performanceCounter();
  clockBaseTime_ = plxbase::Time::SystemTime();
  forwarder_ = mmx::CreateDecodedFramesForwarder({});
  encoderControl_ = std::make_shared<EncoderControl>(&keyFrameRequested_);
  mmx::RtpSourceProperties props;
  props.encoderControl = encoderControl_;
  rtpSource_ = mmx::CreateRtpSource(props);
  // The callback captures this, so the stream must be removed before the object's members go away.
  // Everything transferFrame uses is set up by now.
  stream_ = forwarder_->AddStream(
      rtpSource_, mmx::CreateCursor(plxbase::Time::Max),
      [this](const plxbase::Time& time, const plxmm::VideoFrame& picture, const plxmm::VideoFrame*,
             const plxmm::EncodedFrameInfo& info) { transferFrame(time, picture, info); },
      [](const plxmm::SGFrame&) {});
}

DecoderPLXMMX_Software::~DecoderPLXMMX_Software() {
  // Stream first, then the source, whose release ends the decode thread: after that no
  // transferFrame can run and take another frame while the pool is being emptied.
  forwarder_->RemoveStream(stream_);
  stream_.reset();
  rtpSource_.reset();  // joins the decode thread
  forwarder_.reset();
  encoderControl_.reset();
  // No picture comes any more: the pool gives back every frame it still holds.
  pool_->invalidateExternalFrames(nullptr, this);
  for (uint32_t i = 0; i < NUM_FRAMES; ++i) {
    // Frames that came back through releaseHeldFrame have held_ cleared already; this lets go of
    // the remaining ones before their hold is destroyed.
    if (held_[i]) releaseHeld(&frames_[i]);
    mmx::DestroyPictureHold(holds_[i]);
  }
  --dbg_decoderInstanceCount;
}

int32_t DecoderPLXMMX_Software::liveInstances() { return dbg_decoderInstanceCount.load(); }

void DecoderPLXMMX_Software::pushRtpPacket(const uint8_t* packet, uint32_t length) {
  lastPacketTime_.store(sys::performanceCounter());
  rtpSource_->push(packet, length);
}

void DecoderPLXMMX_Software::deliverPendingFrame() {
  // Cleared only when set: the main thread calls this for every feed at every tick, and an
  // exchange each time takes the line from the threads that write beside it.
  if (keyFrameRequested_.load(std::memory_order_relaxed) && keyFrameRequested_.exchange(0)) {
    rtpSource_->resetClock();
    // The flag holds no count, so several requests between two calls lead to one callback.
    if (callback_) callback_(Decoder::Status_KeyFrameRequested, context_);
  }
}

void DecoderPLXMMX_Software::resetClock() { rtpSource_->resetClock(); }

// live_ is atomic because transferFrame reads it on the decode thread, where it decides both
// whether a picture may be held and how its display time is set.
void DecoderPLXMMX_Software::setLive(bool live) {
  live_.store(live);
  rtpSource_->setLive(live);
}

// Moves the base pair to the present when wall clock and counter have drifted more than 33 ms
// apart since it was taken. If the counter advanced 1000 ms and the wall clock 1040, the drift of
// 40 re-anchors; at 1020 the old base stays, so small jitter does not shift display times.
void DecoderPLXMMX_Software::checkClockBase(const plxbase::Time& now, uint64_t counterNow) {
  plxbase::Time elapsed;
  // Min and Max are treated as infinities: they are passed on or mapped to the opposite end and
  // never go through the subtraction.
  if (now == plxbase::Time::Min || now == plxbase::Time::Max) elapsed = now;
  else if (clockBaseTime_ == plxbase::Time::Min) elapsed = plxbase::Time::Max;
  else if (clockBaseTime_ == plxbase::Time::Max) elapsed = plxbase::Time::Min;
  else elapsed = now - clockBaseTime_;
  static const int64_t limit = static_cast<int64_t>(sys::msToCounter(33));
  const bool unbounded = elapsed == plxbase::Time::Min || elapsed == plxbase::Time::Max;
  // Ticks are subtracted from counter values directly, which requires both to run in the same
  // unit. Unbounded times skip the arithmetic and force a new base through the flag.
  const int64_t drift = unbounded ? 0 : elapsed.ticks - static_cast<int64_t>(counterNow - clockBaseCounter_);
  if (unbounded || drift > limit || drift < -limit) {
    clockBaseCounter_ = counterNow;
    clockBaseTime_ = now;
  }
}

DecodedVideoFrame* DecoderPLXMMX_Software::holdPicture(const plxmm::VideoFrame& pic, const YUV420PPlanes& planes) {
  uint32_t index;
  {
    sys::ScopedLock lock(freeMutex_);
    if (!freeCount_) return nullptr;
    // Once popped, the index belongs to this call alone, so the rest needs no lock.
    index = freeFrames_[--freeCount_];
  }
  // On failure the index goes back on the list, and the null result sends the caller to the
  // copying path.
  if (!holds_[index] || !mmx::HoldPicture(holds_[index], pic)) {
    sys::ScopedLock lock(freeMutex_);
    freeFrames_[freeCount_++] = index;
    return nullptr;
  }
  held_[index] = true;
  auto wrap = [&](const uint8_t* data, uint32_t pitch, uint32_t w, uint32_t h) {
    rhi::NativeTexture plane;
    // The const is dropped only to fit NativeTexture. The decoder may still predict from this
    // picture, so nothing may write through the texture.
    plane.data = const_cast<uint8_t*>(data);
    plane.rowPitch = pitch;
    plane.format = rhi::FORMAT_R8_UNORM;
    plane.width = w;
    plane.height = h;
    return rhi::createTextureFromD3D(device_, &plane);
  };
  // Rounded up so that an odd size keeps its last chroma sample: width 1921 gives 961.
  const uint32_t chromaWidth = (planes.width + 1) / 2, chromaHeight = (planes.height + 1) / 2;
  DecodedVideoFrame* frame = &frames_[index];
  frame->planeLayout = 3;
  frame->texturePlane = wrap(planes.Y, planes.strideY, planes.width, planes.height);
  frame->texturePlaneChroma = wrap(planes.U, planes.strideU, chromaWidth, chromaHeight);
  frame->texturePlaneChroma2 = wrap(planes.V, planes.strideV, chromaWidth, chromaHeight);
  // The textures wrap just the cropped picture, so the visible part is the whole of them.
  const float whole[4] = {0, 0, 1, 1};
  std::memcpy(frame->lumaRect, whole, sizeof(whole));
  std::memcpy(frame->chromaRect, whole, sizeof(whole));
  // These three fields are how the frame finds its way back: the function gets the context and
  // uses the index to find the hold.
  frame->releaseContext = this;
  frame->releaseIndex = index;
  frame->releaseFunction = &DecoderPLXMMX_Software::releaseHeldFrame;
  return frame;
}

void DecoderPLXMMX_Software::releaseHeld(DecodedVideoFrame* frame) {
  const uint32_t index = frame->releaseIndex;
  // Also catches a frame returned twice, since the first return clears held_.
  FATAL_ASSERT_MSG(index < NUM_FRAMES && frame == &frames_[index] && held_[index], "held frame");
  // The textures point into the picture's memory, so they go before the hold releases it.
  rhi::destroyTexture(frame->texturePlane);
  rhi::destroyTexture(frame->texturePlaneChroma);
  rhi::destroyTexture(frame->texturePlaneChroma2);
  frame->texturePlane = frame->texturePlaneChroma = frame->texturePlaneChroma2 = nullptr;
  mmx::ReleasePicture(holds_[index]);
  // Cleared before the index is listed as free: the decode thread may pop it at once and set held_
  // again.
  held_[index] = false;
  sys::ScopedLock lock(freeMutex_);
  freeFrames_[freeCount_++] = index;
}

void DecoderPLXMMX_Software::releaseHeldFrame(void* context, DecodedVideoFrame* frame) {
  static_cast<DecoderPLXMMX_Software*>(context)->releaseHeld(frame);
}

// Runs on the decode thread. Works out the visible planes, gets a frame by holding or copying,
// fills it in completely and only then schedules it.
void DecoderPLXMMX_Software::transferFrame(const plxbase::Time& time, const plxmm::VideoFrame& pic,
                                           const plxmm::EncodedFrameInfo& info) {
  if (pic.flags & plxmm::VideoFrame::Flag_Skip) return;
  const uint32_t width = pic.width;
  // A field has half the picture's lines: 1080 gives 540.
  const uint32_t height = pic.isField ? pic.height / 2 : pic.height;
  // A stream's parameter sets may declare a picture larger than a frame's 16-bit size says:
  // no frame shows it.
  if (width > UINT16_MAX || height > UINT16_MAX) return;
  lastFrameTime_ = sys::performanceCounter();

  YUV420PPlanes planes;
  // Cropping only moves the plane pointers. With cropX 8 and cropY 4, luma starts 4 rows and 8
  // bytes in, chroma 2 rows and 4 bytes.
  planes.Y = pic.planes[0] + pic.cropX + static_cast<size_t>(pic.cropY) * pic.strides[0];
  planes.U = pic.planes[1] + pic.cropX / 2 + static_cast<size_t>(pic.cropY / 2) * pic.strides[1];
  planes.V = pic.planes[2] + pic.cropX / 2 + static_cast<size_t>(pic.cropY / 2) * pic.strides[2];
  planes.strideY = pic.strides[0];
  planes.strideU = pic.strides[1];
  planes.strideV = pic.strides[2];
  planes.width = width;
  planes.height = height;
  DecodedVideoFrame* frame = pic.source && device_ && live_.load() ? holdPicture(pic, planes) : nullptr;
  if (!frame) frame = transfer_->transferFrameData(planes);
  if (!frame) {
    // starving_ makes the callbacks fire on changes only: one Starving at the first refused
    // picture, one Flowing at the next that gets a frame.
    if (starving_ == 0) {
      starving_ = 1;
      if (callback_) callback_(Decoder::Status_Starving, context_);
    }
    return;
  }
  if (starving_ == 1 && callback_) callback_(Decoder::Status_Flowing, context_);
  starving_ = 0;
  // Counter and wall clock at one moment, after any copy: the clock base pairs them.
  const uint64_t now = sys::performanceCounter();
  const plxbase::Time wallNow = plxbase::Time::SystemTime();

  // Replaces the number the copying path put here, so held and copied frames share the stream's
  // sequence.
  frame->id = pic.sequence;
  frame->flags = 0;
  frame->aspectY = pic.sampleAspect[0] * height;
  frame->aspectX = pic.sampleAspect[1] * width;
  frame->width = static_cast<uint16_t>(width);
  frame->height = static_cast<uint16_t>(height);
  frame->time90k = static_cast<uint64_t>(pic.presentationTime.ToTicks(90));
  frame->streamTimestamp = static_cast<uint32_t>(time.ToTicks(90));
  // With flags of 0 or 1 this gives four distinct values: 4 or 3 when kindFlag1 is set, 2 or 1
  // when it is not.
  frame->kind = pic.kindFlag1 ? 4 - pic.kindFlag2 : 2 - pic.kindFlag2;
  frame->colorSpace = pic.colorSpace;
  // Must precede the conversions below, which use the base it may move.
  checkClockBase(wallNow, now);
  // A time before the base gives a negative difference; cast to unsigned it wraps, and the sum
  // still comes out right: base 1000 and difference -200 give 800.
  frame->displayTime = clockBaseCounter_ + static_cast<uint64_t>((time - clockBaseTime_).ticks);
  frame->outputTime = now;
  frame->arrivalTime = clockBaseCounter_ + static_cast<uint64_t>((pic.arrivalTime - clockBaseTime_).ticks);
  frame->streamTime = frame->displayTime;
  // A stream clock anchored on a unit that came late puts every later picture after its own
  // arrival, and it would wait that long on the display queue: a live picture is due at its
  // arrival at the latest, and makes way for a later one due by the same display tick. Replay
  // keeps the stream's pacing.
  if (live_.load()) {
    if (VideoFrameScheduler::timeBefore(frame->arrivalTime, frame->displayTime)) frame->displayTime = frame->arrivalTime;
    frame->flags |= DecodedVideoFrame::Flag_Live;
  }
  frame->flags |= DecodedVideoFrame::Flag_DisplayTimeGiven;

  VideoFrameInfo::resetMetadata(frame->metadata);
  if (pic.metadata) {
    VideoFrameInfo::mergeMetadata(frame->metadata, *pic.metadata);
    int32_t kept = 0;
    // Compacts while filtering: sub-view IDs 3, 20, 5 leave 3 and 5 with a count of 2.
    for (int32_t i = 0; i < pic.metadata->numSubViews && i < VideoFrameInfo::MAX_SUBVIEWS; ++i) {
      if (pic.metadata->subViews[i].subviewID < 16) frame->metadata.subViews[kept++] = pic.metadata->subViews[i];
    }
    frame->metadata.numSubViews = kept;
  }
  const FrameMetadata& md = frame->metadata.metadata;
  // A local time in the metadata takes precedence over the presentation time set above.
  if (md.flags & FMD_Time)
    frame->time90k = static_cast<uint64_t>(md.localTime90k);
  if (md.flags & FMD_Rectangle) {
    frame->flags |= DecodedVideoFrame::Flag_Region;
    // Edges become centre and size: 0.25 to 0.75 gives centre 0.5 and width 0.5. Without a
    // rectangle the region is the full picture.
    const float w = md.rectX1 - md.rectX0, h = md.rectY1 - md.rectY0;
    frame->region[0] = md.rectX0 + w / 2;
    frame->region[1] = md.rectY0 + h / 2;
    frame->region[2] = w;
    frame->region[3] = h;
  } else {
    frame->region[0] = frame->region[1] = 0.5f;
    frame->region[2] = frame->region[3] = 1.0f;
  }
  if ((md.flags & FMD_Orientation) && (md.flags & FMD_Sensor)) frame->flags |= DecodedVideoFrame::Flag_Orientation;
  if (pic.discontinuity) frame->flags |= DecodedVideoFrame::Flag_Discontinuity;
  if (info.typeBits & 1) frame->flags |= DecodedVideoFrame::Flag_Key;
  if (info.typeBits & 2) frame->flags |= DecodedVideoFrame::Flag_Type8;
  if (info.typeBits & 4) frame->flags |= DecodedVideoFrame::Flag_Type16;
  // Last step: from here the frame is the pool's and may be released on another thread, so it must
  // not be touched again.
  pool_->scheduleFrame(frame, VideoFramePool::Mode_AtDisplayTime);
}

}  // namespace video
