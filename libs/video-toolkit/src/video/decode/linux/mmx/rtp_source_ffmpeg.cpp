#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/media_clock.h"
#include "foundation/platform/mutex.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "decode_thread_plan.h"
#include "jpeg_depacketiser.h"
#include "mmx.h"
#include "picture_buffer_pool.h"
#include "thread_heap.h"
#include "video/deencap/encoded_frame_description.h"
#include "video/deencap/rtp_deencapsultor.h"

namespace mmx {

namespace {

constexpr uint32_t JPEG_CLOCK_JUMP_TICKS = 90000;  // a second: the stream restarted or jumped
constexpr uint32_t MAX_QUEUED_UNITS = 64;
constexpr size_t MAX_SPARE_BUFFERS = 4;
// The spares a source starts with: a key unit of 1080p at several Mbit/s fits. Address space
// mostly; a unit's pages become resident as units are copied in.
constexpr int FIRST_UNIT_BYTES = 256 * 1024;
// A 1080p H.264 decoder's own allocations reach about 5.3 MB.
constexpr size_t THREAD_HEAP_BYTES = 8u << 20;
constexpr uint64_t PAGE = 4096;
constexpr uint32_t INFO_RING = 64;  // above the decoder's delay (reorder depth and frame threads: 16 each at most)
constexpr uint64_t KEY_REQUEST_INTERVAL_MS = 1000;
// BT.709 limited range named by the stream: converted as the default, told apart from it.
constexpr uint32_t BT709_LIMITED_DECLARED = 3;
// A replay on frame threads whose units stop for this long, or four of its recent unit intervals
// if longer (slow replay), is taken as paused: the pictures its threads hold are handed out. A
// live stream's two frame threads hold one picture, not worth decoding a GOP again at a stall.
constexpr uint64_t PAUSE_MS = 250;
// Units kept from the last key frame on, to rebuild the decoder's references after that; a key
// frame further back than this leaves a pause's pictures with the threads.
constexpr size_t MAX_KEPT_UNITS = 600;

enum class Codec : uint32_t { None, H264, H265, Jpeg };

// What a picture needs of the access unit it was decoded from.
struct UnitInfo {
  uint64_t sequence;
  uint64_t presentationTime;  // performance counter
  uint64_t arrivalTime;       // performance counter
  uint32_t typeBits;
  bool discontinuity;
  uint8_t field;  // JpegDepacketiser::FIELD_*; FIELD_NONE for H.264/H.265
  uint32_t codedWidth, codedHeight;  // 0 while the stream's parameter sets are not known
  // The unit carries metadata, kept beside it: most streams have none, and the record is large.
  bool hasFrameInfo;
};

// A queued access unit. Its buffer is reference-counted, so that libavcodec keeps a reference
// rather than a copy, and reused once libavcodec has let go of it; padded as libavcodec reads
// ahead.
struct Unit {
  Codec codec = Codec::None;
  AVBufferRef* buffer = nullptr;
  uint64_t size = 0;
  UnitInfo info;  // its metadata, when it has any, in the slot's entry of queuedFrameInfos_

  Unit() = default;
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;
  ~Unit() { av_buffer_unref(&buffer); }

  // False without memory.
  bool assign(const uint8_t* data, uint64_t n) {
    const uint64_t need = n + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!buffer || !av_buffer_is_writable(buffer) || static_cast<uint64_t>(buffer->size) < need) {
      av_buffer_unref(&buffer);
      if (need > static_cast<uint64_t>(INT32_MAX)) return false;
      // A quarter more, in whole pages, so that the units that follow mostly fit: a queue that
      // backs up holds up to MAX_QUEUED_UNITS of these, and a power of two left up to half of
      // each unused.
      buffer = av_buffer_alloc((need + need / 4 + PAGE - 1) / PAGE * PAGE);
      if (!buffer) return false;
    }
    std::memcpy(buffer->data, data, n);
    std::memset(buffer->data + n, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    size = n;
    return true;
  }
};

// Sources open in the process: the processors are spread across them.
std::atomic<int> g_openSources{0};

// The colour space the picture's planes convert to RGB with, as the stream declares its matrix and
// range. The planes of a full-range format that libswscale converted to 4:2:0 are limited range.
// A stream that names no matrix keeps the default (BT.709, limited range) unless it is full range,
// as JPEG pictures are, which are BT.601.
uint32_t conversionColorSpace(const AVFrame* f) {
  bool full = f->color_range == AVCOL_RANGE_JPEG;
  switch (f->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
      full = true;
      break;
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      full = false;
      break;
    default:
      break;
  }
  switch (f->colorspace) {
    case AVCOL_SPC_BT709:
      return full ? gfx::COLOR_SPACE_BT709_FULL : BT709_LIMITED_DECLARED;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
      return full ? gfx::COLOR_SPACE_BT601_FULL : gfx::COLOR_SPACE_BT601_LIMITED;
    default:
      return full ? gfx::COLOR_SPACE_BT601_FULL : gfx::COLOR_SPACE_BT709_LIMITED;
  }
}

// Assembles access units on the caller's thread and decodes them with libavcodec on a thread of
// its own. The sink is called on that thread.
class RtpSourceFFmpeg final : public RtpSource {
 public:
  explicit RtpSourceFFmpeg(const RtpSourceProperties& p) : props_(p), live_(p.live) {
    ++g_openSources;
    // Room for every buffer there can be, so that the decode thread never grows the list.
    spare_.reserve(MAX_QUEUED_UNITS + MAX_SPARE_BUFFERS);
    // The buffers of the first units are made here, as the source is set up, rather than by the
    // receive thread as the first units come: growing the heap there takes the process's
    // memory-map lock for writing, which waits while every source starting at once faults in
    // its first pictures, and the receive thread serves all sources. Their first pages are
    // written for the same reason (a fresh mapping's first fault takes that lock too).
    for (size_t i = 0; i < MAX_SPARE_BUFFERS; ++i) {
      AVBufferRef* b = av_buffer_alloc(FIRST_UNIT_BYTES);
      if (!b) break;
      b->data[0] = 0;
      spare_.push_back(b);
    }
    deencap_ = video::createRTPDeencapsultor(utils::defaultHeap(), 64, video::EncodedFrameDescription::Format_StartCodes,
                                             nullptr);
    pictures_ = createPictureBufferPool();
    info_ = std::make_unique<UnitInfo[]>(INFO_RING);
    // Left untouched, so that pages of a stream without metadata are never made resident.
    frameInfos_.reset(new video::VideoFrameInfo[INFO_RING]);
    queuedFrameInfos_.reset(new video::VideoFrameInfo[MAX_QUEUED_UNITS]);
    for (uint32_t i = 0; i < INFO_RING; ++i) info_[i].sequence = ~0ull;
    thread_ = sys::createThread("mmx decode", &RtpSourceFFmpeg::threadEntry, this, 0);
  }

  ~RtpSourceFFmpeg() override {
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      stop_ = true;
    }
    queueCv_.notify_all();
    sys::destroyThread(thread_);
    video::destroyRTPDeencapsultor(deencap_);
    closeCodec();
    releasePictureBufferPool(pictures_);
    sws_freeContext(sws_);
    av_frame_free(&converted_);
    for (AVBufferRef*& b : spare_) av_buffer_unref(&b);
    forgetKeptUnits();
    --g_openSources;
  }

  void push(const uint8_t* packet, uint64_t length) override {
    if (length < 12) return;
    if (clockReset_.exchange(false)) {
      deencap_->reset();
      jpegClock_.reset();
    }
    const uint8_t pt = packet[1] & 0x7f;
    if (pt == 26) {
      pushJpeg(packet, length);
      return;
    }
    bool gap = false;
    // A payload it could not use breaks the unit as a gap does; a unit broken before its first
    // slice has no type and never comes out to say so.
    const bool usable = deencap_->pushRtpPacket(packet, length, &gap);
    if (gap || (!usable && !waitingForKey_)) {
      deencap_->markDiscontinuity();
      lossSeen_ = true;
      waitingForKey_ = true;
      lastKeyRequest_ = 0;
    }
    bool error = false;
    while (video::EncodedFrameDescription* d = deencap_->getNextFrame(&error, video::RTPDeencapsultor::ALL_FRAME_TYPES)) {
      if (d->flags & video::EncodedFrameDescription::Flag_Broken) {
        waitingForKey_ = true;
      } else if (!waitingForKey_ || (d->flags & video::EncodedFrameDescription::Flag_Key)) {
        waitingForKey_ = false;
        enqueue(d->codec == video::EncodedFrameDescription::Codec_H265 ? Codec::H265 : Codec::H264, d->data, d->size,
                d->presentationTime, d->arrivalTime, d->flags & 7, &d->frameInfo, JpegDepacketiser::FIELD_NONE,
                d->codedWidth, d->codedHeight);
      }
      deencap_->releaseFrame(d);
    }
    requestKeyFrameIfWaiting();
  }

  // Any thread; applied by the receive thread, which alone drives the de-encapsulator.
  void resetClock() override { clockReset_ = true; }

  // Any thread; the decode thread reopens the codec for it at the next key frame.
  void setLive(bool live) override { live_ = live; }

  void setSink(VideoFrameCallback callback) override {
    std::lock_guard<std::mutex> lock(sinkMutex_);
    sink_ = std::move(callback);
  }

 private:
  void requestKeyFrameIfWaiting() {
    if (!waitingForKey_ || !props_.encoderControl) return;
    const uint64_t now = sys::performanceCounter();
    if (lastKeyRequest_ && now - lastKeyRequest_ < sys::msToCounter(KEY_REQUEST_INTERVAL_MS)) return;
    lastKeyRequest_ = now;
    props_.encoderControl->RequestKeyFrame();
  }

  void pushJpeg(const uint8_t* packet, uint64_t length) {
    if (!jpeg_.push(packet, length)) return;
    // Presentation times from the RTP timestamps, as the de-encapsulator gives them for H.264/H.265,
    // so that replay speeds and the playout clock see the stream's own pacing.
    const uint32_t t = jpeg_.timestamp();
    const uint32_t forward = t - jpegPreviousTimestamp_, backward = jpegPreviousTimestamp_ - t;
    if (std::min(forward, backward) > JPEG_CLOCK_JUMP_TICKS) jpegClock_.reset();
    jpegPreviousTimestamp_ = t;
    const uint64_t now = sys::performanceCounter();
    enqueue(Codec::Jpeg, jpeg_.frame().data(), jpeg_.frame().size(), jpegClock_.toPerformanceCounter(t), now, 1,
            nullptr, jpeg_.field());
  }

  void enqueue(Codec codec, const uint8_t* data, uint64_t size, uint64_t pts, uint64_t arrival, uint32_t typeBits,
               const video::VideoFrameInfo* info, uint8_t field = JpegDepacketiser::FIELD_NONE, uint32_t codedWidth = 0,
               uint32_t codedHeight = 0) {
    uint32_t index = 0;
    bool full = false;
    AVBufferRef* surplus[MAX_QUEUED_UNITS];
    size_t surplusCount = 0;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      // The decode thread leaves every decoded unit's buffer with the spares; those beyond the
      // few kept are freed here, on the thread whose heap they came from: freed on the decode
      // threads, they took the lock of this thread's heap, which every stream's buffers share.
      while (spare_.size() > MAX_SPARE_BUFFERS && surplusCount < MAX_QUEUED_UNITS) {
        surplus[surplusCount++] = spare_.back();
        spare_.pop_back();
      }
      if (queueCount_ >= MAX_QUEUED_UNITS) {
        // The decoder fell behind: what is queued is dropped and decoding restarts at a key frame.
        queueCount_ = decoding_;
        lossSeen_ = true;
        waitingForKey_ = true;
        lastKeyRequest_ = 0;
        full = true;
      } else {
        index = (queueHead_ + queueCount_) % MAX_QUEUED_UNITS;
        if (!queue_[index].buffer && !spare_.empty()) queue_[index].buffer = takeSpare(size + AV_INPUT_BUFFER_PADDING_SIZE);
      }
    }
    for (size_t i = 0; i < surplusCount; ++i) av_buffer_unref(&surplus[i]);
    if (full) return;
    // The slot past the queued ones is the receive thread's own until it is counted in.
    Unit& unit = queue_[index];
    if (!unit.assign(data, size)) return;
    unit.codec = codec;
    UnitInfo& u = unit.info;
    u.sequence = nextSequence_++;
    u.presentationTime = pts;
    u.arrivalTime = arrival;
    u.typeBits = typeBits;
    u.field = field;
    u.codedWidth = codedWidth;
    u.codedHeight = codedHeight;
    u.discontinuity = lossSeen_;
    lossSeen_ = false;
    u.hasFrameInfo = info && (info->metadata.flags != 0 || info->numSubViews != 0);
    if (u.hasFrameInfo) std::memcpy(static_cast<void*>(&queuedFrameInfos_[index]), info, sizeof(*info));
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      ++queueCount_;
    }
    queueCv_.notify_one();
  }

  // The smallest spare that holds need bytes, else the largest (made larger by Unit::assign), so
  // that predicted units leave the buffer a key unit grew to for the next key unit: taking the
  // newest instead grew one spare after another to a key unit's size. Queue lock held.
  AVBufferRef* takeSpare(uint64_t need) {
    size_t pick = 0;
    for (size_t i = 1; i < spare_.size(); ++i) {
      const uint64_t size = static_cast<uint64_t>(spare_[i]->size), best = static_cast<uint64_t>(spare_[pick]->size);
      if (best >= need ? size >= need && size < best : size > best) pick = i;
    }
    AVBufferRef* buffer = spare_[pick];
    spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(pick));
    return buffer;
  }

  static void threadEntry(void* self) { static_cast<RtpSourceFFmpeg*>(self)->run(); }

  void run() {
    // Before the thread's first allocation: libavcodec's tables and buffers for the first
    // pictures then take the memory-map lock neither here nor while every stream of a wall
    // decodes its first units at once.
    reserveThreadHeap(THREAD_HEAP_BYTES);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    openAhead();
    for (;;) {
      Unit* unit;
      {
        std::unique_lock<std::mutex> lock(queueMutex_);
        if (decoding_) {
          // Buffers go back to a short list rather than staying with their slot, so that only
          // as many exist as units were queued at once; the receive thread frees those beyond
          // MAX_SPARE_BUFFERS at its next unit.
          AVBufferRef*& done = queue_[queueHead_].buffer;
          if (done) {
            spare_.push_back(done);
            done = nullptr;
          }
          queueHead_ = (queueHead_ + 1) % MAX_QUEUED_UNITS;
          --queueCount_;
          decoding_ = 0;
        }
        const auto due = [&] { return stop_ || queueCount_ > 0; };
        if (!heldBack_) {
          queueCv_.wait(lock, due);
        } else if (!queueCv_.wait_for(lock, pauseAfter(), due)) {
          lock.unlock();
          handOutHeld(pkt, frame);
          continue;
        }
        if (stop_) break;
        // The head stays counted while it is decoded, so the receive thread never refills it.
        unit = &queue_[queueHead_];
        decoding_ = 1;
      }
      if (!openCodec(*unit, frame)) continue;
      pkt->buf = av_buffer_ref(unit->buffer);
      if (!pkt->buf) continue;
      pkt->data = unit->buffer->data;
      pkt->size = static_cast<int>(unit->size);
      pkt->pts = static_cast<int64_t>(unit->info.sequence);
      std::memcpy(static_cast<void*>(&info_[unit->info.sequence % INFO_RING]), &unit->info, sizeof(UnitInfo));
      if (unit->info.hasFrameInfo)
        std::memcpy(static_cast<void*>(&frameInfos_[unit->info.sequence % INFO_RING]),
                    &queuedFrameInfos_[unit - queue_], sizeof(video::VideoFrameInfo));
      noteArrival(unit->info.arrivalTime);
      if (plan_.frameThreaded()) keep(*unit);
      if (avcodec_send_packet(ctx_, pkt) < 0) waitingForKey_ = true;
      av_packet_unref(pkt);
      while (avcodec_receive_frame(ctx_, frame) == 0) {
        deliver(frame);
        av_frame_unref(frame);
      }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
  }

  // For the codec of the unit and the stream's mode. A key unit whose threads would be planned
  // otherwise (the stream turned live or not, or its coded size made it heavy) reopens the
  // codec, after handing out what the old one still holds.
  bool openCodec(const Unit& unit, AVFrame* frame) {
    const Codec codec = unit.codec;
    if (openedAhead_) {
      // Kept only as the first unit's own plan would have opened it.
      openedAhead_ = false;
      if (ctx_ && codec == codec_ && plan_ == planFor(unit)) return true;
      return reopenCodec(codec, codec == Codec::Jpeg ? DecodeThreadPlan{} : planFor(unit));
    }
    if (ctx_ && codec == codec_) {
      if (codec == Codec::Jpeg || !(unit.info.typeBits & 1)) return true;
      const DecodeThreadPlan plan = planFor(unit);
      if (plan_.sameDelay(plan)) return true;
      drainCodec(frame);
      return reopenCodec(codec, plan);
    }
    return reopenCodec(codec, codec == Codec::Jpeg ? DecodeThreadPlan{} : planFor(unit));
  }

  // A live source opens an H.264 decoder before its first unit comes, as a unit of one slice
  // would open it: opening takes a millisecond or more, far longer when many sources start at
  // once, and the first pictures of every stream would wait for it.
  void openAhead() {
    if (!live_.load()) return;
    DecodeLoad load;
    load.live = true;
    load.configured = props_.decodeThreads;
    load.slices = 1;
    load.processors = processorCount();
    load.openSources = g_openSources.load();
    openedAhead_ = reopenCodec(Codec::H264, planDecodeThreads(load));
  }

  DecodeThreadPlan planFor(const Unit& unit) const {
    DecodeLoad load;
    load.live = live_.load();
    load.configured = props_.decodeThreads;
    load.slices = sliceCount(unit.codec == Codec::H265, unit.buffer->data, unit.size);
    load.codedWidth = unit.info.codedWidth;
    load.codedHeight = unit.info.codedHeight;
    if (!load.codedWidth && ctx_) {
      load.codedWidth = static_cast<uint32_t>(ctx_->coded_width);
      load.codedHeight = static_cast<uint32_t>(ctx_->coded_height);
    }
    load.processors = processorCount();
    load.openSources = g_openSources.load();
    return planDecodeThreads(load);
  }

  bool reopenCodec(Codec codec, const DecodeThreadPlan& plan) {
    closeCodec();
    const AVCodecID id = codec == Codec::H264 ? AV_CODEC_ID_H264 : codec == Codec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_MJPEG;
    const AVCodec* c = avcodec_find_decoder(id);
    if (!c) return false;
    ctx_ = avcodec_alloc_context3(c);
    if (!ctx_) return false;
    ctx_->opaque = pictures_;
    ctx_->get_buffer2 = &getPictureBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
    // getPictureBuffer locks its pool. Without the mark, libavcodec before 60 has each frame
    // thread hand its buffer request to the thread that feeds packets and wait for it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ctx_->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
    if (codec != Codec::Jpeg) {
      ctx_->thread_count = plan.threadCount;
      ctx_->thread_type = plan.threadType;
      // libavcodec still waits where the stream declares reordering (B pictures); frame
      // threads are not used with it.
      if (plan.lowDelay) ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    }
    if (avcodec_open2(ctx_, c, nullptr) < 0) {
      avcodec_free_context(&ctx_);
      return false;
    }
    codec_ = codec;
    plan_ = plan;
    return true;
  }

  void noteArrival(uint64_t arrival) {
    if (lastArrival_) unitInterval_ = (3 * unitInterval_ + (arrival - lastArrival_)) / 4;
    lastArrival_ = arrival;
  }

  std::chrono::milliseconds pauseAfter() const {
    const uint64_t recent = 4 * unitInterval_ * 1000 / sys::PERFORMANCE_FREQUENCY;
    return std::chrono::milliseconds(std::max(PAUSE_MS, recent));
  }

  // The units of a replay's frame-threaded codec from its last key frame on, with their buffers.
  // A live one (also a replay turning live before its next key frame) keeps none, and what was
  // kept would miss its units: no pause is handed out until the next key frame.
  void keep(const Unit& unit) {
    if (unit.info.typeBits & 1) {
      forgetKeptUnits();
      keptIncomplete_ = false;
    }
    if (live_.load()) {
      forgetKeptUnits();
      keptIncomplete_ = true;
      heldBack_ = false;
      return;
    }
    heldBack_ = true;
    if (keptIncomplete_) return;
    AVBufferRef* ref = kept_.size() < MAX_KEPT_UNITS ? av_buffer_ref(unit.buffer) : nullptr;
    if (!ref) {
      forgetKeptUnits();
      keptIncomplete_ = true;
      return;
    }
    kept_.push_back({ref, unit.size, unit.info.sequence});
  }

  void forgetKeptUnits() {
    for (KeptUnit& k : kept_) av_buffer_unref(&k.buffer);
    kept_.clear();
  }

  // The stream paused: the pictures the frame threads hold are handed out (draining the codec),
  // then the units from the key frame on are decoded again, their pictures not shown twice, so
  // that the units after the pause find their references.
  void handOutHeld(AVPacket* pkt, AVFrame* frame) {
    heldBack_ = false;
    if (!ctx_ || kept_.empty()) return;
    drainCodec(frame);
    avcodec_flush_buffers(ctx_);
    firstUnshown_ = kept_.back().sequence + 1;
    for (const KeptUnit& k : kept_) {
      pkt->buf = av_buffer_ref(k.buffer);
      if (!pkt->buf) break;
      pkt->data = k.buffer->data;
      pkt->size = static_cast<int>(k.size);
      pkt->pts = static_cast<int64_t>(k.sequence);
      const int sent = avcodec_send_packet(ctx_, pkt);
      av_packet_unref(pkt);
      if (sent < 0) break;
      while (avcodec_receive_frame(ctx_, frame) == 0) av_frame_unref(frame);
    }
  }

  // Hands out every picture the codec holds back.
  void drainCodec(AVFrame* frame) {
    if (avcodec_send_packet(ctx_, nullptr) < 0) return;
    while (avcodec_receive_frame(ctx_, frame) == 0) {
      deliver(frame);
      av_frame_unref(frame);
    }
  }

  void closeCodec() {
    forgetKeptUnits();
    heldBack_ = false;
    if (ctx_) avcodec_free_context(&ctx_);
    codec_ = Codec::None;
  }

  // 8-bit 4:2:0 planes of the picture: 4:2:0 as it is, 4:2:2 by reading every second chroma
  // row, anything else (10-bit, 4:4:4, grey) converted by libswscale into a buffer kept here.
  // source: f when the planes lie in it, else null.
  bool planes420(const AVFrame* f, const uint8_t* planes[3], uint32_t strides[3], const void** source) {
    switch (f->format) {
      case AV_PIX_FMT_YUV420P:
      case AV_PIX_FMT_YUVJ420P:
      case AV_PIX_FMT_YUV422P:
      case AV_PIX_FMT_YUVJ422P: {
        const uint32_t rowStep = f->format == AV_PIX_FMT_YUV422P || f->format == AV_PIX_FMT_YUVJ422P ? 2 : 1;
        for (int i = 0; i < 3; ++i) {
          planes[i] = f->data[i];
          strides[i] = static_cast<uint32_t>(f->linesize[i]) * (i ? rowStep : 1);
        }
        *source = f;
        return true;
      }
      default:
        break;
    }
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)))
      return false;
    sws_ = sws_getCachedContext(sws_, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws_) return false;
    if (!converted_ || converted_->width != f->width || converted_->height != f->height) {
      av_frame_free(&converted_);
      converted_ = av_frame_alloc();
      if (!converted_) return false;
      converted_->format = AV_PIX_FMT_YUV420P;
      converted_->width = f->width;
      converted_->height = f->height;
      if (av_frame_get_buffer(converted_, 0) < 0) {
        av_frame_free(&converted_);
        return false;
      }
    }
    if (sws_scale(sws_, f->data, f->linesize, 0, f->height, converted_->data, converted_->linesize) != f->height)
      return false;
    for (int i = 0; i < 3; ++i) {
      planes[i] = converted_->data[i];
      strides[i] = static_cast<uint32_t>(converted_->linesize[i]);
    }
    *source = nullptr;
    return true;
  }

  // Fields of interlaced RTP/JPEG into frames: the odd (top) field waits for the even one of its
  // size, which completes the frame; a single field is line-doubled. True with the frame's planes.
  bool weave(uint8_t field, uint32_t w, uint32_t h, const uint8_t* planes[3], uint32_t strides[3]) {
    if (field == JpegDepacketiser::FIELD_EVEN) {
      const bool pairs = fieldPending_ && w == wovenWidth_ && 2 * h == wovenHeight_;
      fieldPending_ = false;
      if (!pairs) return false;
    } else {
      wovenWidth_ = w;
      wovenHeight_ = 2 * h;
      for (int i = 0; i < 3; ++i) woven_[i].resize(size_t{planeWidth(i, w)} * planeRows(i, 2 * h));
    }
    for (int i = 0; i < 3; ++i) {
      const uint32_t cols = planeWidth(i, w);
      for (uint32_t r = 0; r < planeRows(i, h); ++r) {
        const uint8_t* src = planes[i] + size_t{r} * strides[i];
        if (field != JpegDepacketiser::FIELD_EVEN) std::memcpy(&woven_[i][size_t{2 * r} * cols], src, cols);
        if (field != JpegDepacketiser::FIELD_ODD) std::memcpy(&woven_[i][size_t{2 * r + 1} * cols], src, cols);
      }
    }
    if (field == JpegDepacketiser::FIELD_ODD) {
      fieldPending_ = true;
      return false;
    }
    for (int i = 0; i < 3; ++i) {
      planes[i] = woven_[i].data();
      strides[i] = planeWidth(i, w);
    }
    return true;
  }
  static uint32_t planeWidth(int plane, uint32_t w) { return plane ? (w + 1) / 2 : w; }
  static uint32_t planeRows(int plane, uint32_t h) { return plane ? (h + 1) / 2 : h; }

  void deliver(const AVFrame* f) {
    if (static_cast<uint64_t>(f->pts) < firstUnshown_) return;  // handed out at a pause already
    plxmm::VideoFrame pic{};
    if (!planes420(f, pic.planes, pic.strides, &pic.source)) return;
    const UnitInfo* slot = &info_[static_cast<uint64_t>(f->pts) % INFO_RING];
    // A picture whose unit has left the ring (the decoder held it past INFO_RING units) has no
    // times to show it by.
    if (slot->sequence != static_cast<uint64_t>(f->pts)) return;
    pic.width = static_cast<uint32_t>(f->width);
    pic.height = static_cast<uint32_t>(f->height);
    bool interlaced = f->interlaced_frame != 0, topFirst = f->interlaced_frame && f->top_field_first;
    if (slot->field != JpegDepacketiser::FIELD_NONE) {
      // A woven frame takes the times of its first field.
      if (slot->field == JpegDepacketiser::FIELD_ODD) std::memcpy(static_cast<void*>(&firstField_), slot, sizeof(UnitInfo));
      if (!weave(slot->field, pic.width, pic.height, pic.planes, pic.strides)) return;
      pic.source = nullptr;
      if (slot->field == JpegDepacketiser::FIELD_EVEN) slot = &firstField_;
      pic.height *= 2;
      interlaced = slot->field != JpegDepacketiser::FIELD_DOUBLED;
      topFirst = interlaced;
    } else {
      fieldPending_ = false;
    }
    const UnitInfo& info = *slot;
    pic.sampleAspect[0] = f->sample_aspect_ratio.den > 0 ? static_cast<uint32_t>(f->sample_aspect_ratio.den) : 1;
    pic.sampleAspect[1] = f->sample_aspect_ratio.num > 0 ? static_cast<uint32_t>(f->sample_aspect_ratio.num) : 1;
    // Counter times onto the wall clock, as the media library's times are. The counter first:
    // SystemTime reads the clock as it begins and then looks up the zone, which can wait on a
    // lock that every decode thread takes; a counter read after it would be late by that wait.
    const uint64_t counterNow = sys::performanceCounter();
    const plxbase::Time wallNow = plxbase::Time::SystemTime();
    pic.presentationTime = {wallNow.ticks - static_cast<int64_t>(counterNow - info.presentationTime), 0};
    pic.arrivalTime = {wallNow.ticks - static_cast<int64_t>(counterNow - info.arrivalTime), 0};
    pic.sequence = info.sequence;
    pic.kindFlag1 = interlaced;
    pic.kindFlag2 = topFirst;
    pic.discontinuity = info.discontinuity;
    pic.metadata = info.hasFrameInfo ? &frameInfos_[info.sequence % INFO_RING] : nullptr;
    pic.colorSpace = conversionColorSpace(f);
    const plxmm::EncodedFrameInfo encoded{info.typeBits};
    std::lock_guard<std::mutex> lock(sinkMutex_);
    if (sink_) sink_(pic.presentationTime, pic, nullptr, encoded);
  }

  RtpSourceProperties props_;
  video::RTPDeencapsultor* deencap_;
  JpegDepacketiser jpeg_;
  sys::MediaClock jpegClock_;
  uint32_t jpegPreviousTimestamp_ = 0;
  std::atomic<bool> clockReset_{false};
  std::atomic<bool> live_;
  uint64_t nextSequence_ = 0;
  bool lossSeen_ = false;
  std::atomic<bool> waitingForKey_{true};
  uint64_t lastKeyRequest_ = 0;

  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  // A ring of reused units. The indices are guarded by queueMutex_; a slot's contents belong to
  // the receive thread while it is past the counted ones, to the decode thread while it is the
  // head being decoded.
  Unit queue_[MAX_QUEUED_UNITS];
  // The metadata of each slot's unit, apart from the ring: touched only by streams that carry it.
  std::unique_ptr<video::VideoFrameInfo[]> queuedFrameInfos_;
  uint32_t queueHead_ = 0;
  uint32_t queueCount_ = 0;  // includes the unit being decoded
  uint32_t decoding_ = 0;    // 1 while the head is with the decoder
  std::vector<AVBufferRef*> spare_;  // buffers of decoded units, for the next ones
  bool stop_ = false;

  std::mutex sinkMutex_;
  VideoFrameCallback sink_;  // guarded by sinkMutex_

  // Decode thread only.
  std::unique_ptr<UnitInfo[]> info_;  // by sequence, of the units sent to libavcodec
  std::unique_ptr<video::VideoFrameInfo[]> frameInfos_;  // beside info_, for those with metadata
  AVCodecContext* ctx_ = nullptr;
  PictureBufferPool* pictures_;  // the pictures of every codec opened here
  Codec codec_ = Codec::None;
  DecodeThreadPlan plan_;  // what ctx_ was opened with
  bool openedAhead_ = false;  // ctx_ was opened before the first unit, on a guess of its plan
  SwsContext* sws_ = nullptr;
  AVFrame* converted_ = nullptr;  // 4:2:0 copy of pictures in other formats
  std::vector<uint8_t> woven_[3];  // Y, U, V of a frame woven from RTP/JPEG fields
  uint32_t wovenWidth_ = 0, wovenHeight_ = 0;
  bool fieldPending_ = false;      // woven_ holds an odd field waiting for its even one
  UnitInfo firstField_;            // the times of that odd field
  struct KeptUnit {
    AVBufferRef* buffer;
    uint64_t size;
    uint64_t sequence;
  };
  std::vector<KeptUnit> kept_;  // from the last key unit on, while a replay is frame-threaded
  bool keptIncomplete_ = false;  // units went to the codec unkept since that key unit
  bool heldBack_ = false;       // units went to frame threads since the last pause
  uint64_t firstUnshown_ = 0;   // pictures of earlier units were handed out at a pause
  uint64_t lastArrival_ = 0;    // of the last unit decoded
  uint64_t unitInterval_ = 0;   // recent mean between units' arrivals, counter ticks
  sys::Thread* thread_;
};

}  // namespace

std::shared_ptr<RtpSource> CreateRtpSource(const RtpSourceProperties& properties) {
  return std::make_shared<RtpSourceFFmpeg>(properties);
}

PictureHold* CreatePictureHold() { return reinterpret_cast<PictureHold*>(av_frame_alloc()); }

void DestroyPictureHold(PictureHold* hold) {
  AVFrame* frame = reinterpret_cast<AVFrame*>(hold);
  av_frame_free(&frame);
}

// A reference to the decoder's frame: libavcodec reuses its buffers only once every reference
// has gone.
bool HoldPicture(PictureHold* hold, const plxmm::VideoFrame& picture) {
  if (!picture.source) return false;
  return av_frame_ref(reinterpret_cast<AVFrame*>(hold), static_cast<const AVFrame*>(picture.source)) == 0;
}

void ReleasePicture(PictureHold* hold) { av_frame_unref(reinterpret_cast<AVFrame*>(hold)); }

}  // namespace mmx
