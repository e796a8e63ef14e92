/*
 * Puts the software back-end behind the Decoder interface. The back-end is made in the constructor
 * and stays the same object until the destructor, so the two threads share one fixed pointer.
 * Control calls forward to it under the lock, while packets are filtered and pushed without it;
 * packet delivery must therefore have ended before destroyDecoder runs.
 */
#include "decoder_plxmmx_software.h"
#include "foundation/platform/mutex.h"
#include "foundation/utils/heap.h"
#include "video/decode/decoder.h"

namespace video {

namespace {

// The decoder a feed holds: payload-type filter in front of the back-end. decodeFromRTP on the
// receive thread, everything else on the main thread under the back-end lock.
class DecoderPLXMMXImpl final : public Decoder {
 public:
  DecoderPLXMMXImpl(DecoderManager* manager, DecoderFrameTransfer* transfer, VideoFramePool* pool,
                    StatusCallback callback, void* context)
      : heap_(manager->heap()) {
    sys::ScopedLock lock(backendLock_);
    backend_ = utils::heapNew<DecoderPLXMMX_Software>(heap_, heap_, manager->device(), transfer, pool, callback, context);
  }
  ~DecoderPLXMMXImpl() override {
    sys::ScopedLock lock(backendLock_);
    utils::heapDelete(heap_, backend_);
    backend_ = nullptr;
  }
  // A constructor cannot return failure, so init asks this afterwards whether the back-end was
  // allocated.
  bool valid() const { return backend_ != nullptr; }
  utils::IHeap* heap() const { return heap_; }

  void setParameter(uint32_t value) override {
    sys::ScopedLock lock(backendLock_);
    parameter_ = value;
  }
  void setFlag(uint8_t value) override {
    sys::ScopedLock lock(backendLock_);
    flag_ = value;
  }
  void update() override {
    sys::ScopedLock lock(backendLock_);
    if (backend_) backend_->deliverPendingFrame();
  }
  bool decodeFromRTP(const uint8_t* packet, uint32_t length, uint64_t) override {
    // 12 bytes is the fixed RTP header; shorter input is refused before packet[1] is read.
    if (length < 12) return false;
    // The top bit of this byte is the RTP marker and is masked off: 0xE6 gives 0x66, payload type
    // 102.
    const uint8_t pt = packet[1] & 0x7f;
    if (pt != 35 && pt != 102 && pt != 26) return false;
    backend_->pushRtpPacket(packet, length);
    return true;
  }
  void resetClockReference() override {
    sys::ScopedLock lock(backendLock_);
    if (backend_) backend_->resetClock();
  }
  void setLive(bool live) override {
    sys::ScopedLock lock(backendLock_);
    if (backend_) backend_->setLive(live);
  }

 private:
  utils::IHeap* heap_;
  sys::Mutex backendLock_{"PLXMMX: backend"};
  DecoderPLXMMX_Software* backend_ = nullptr;
  uint32_t parameter_ = 0;
  uint8_t flag_ = 0;
};

}  // namespace

Decoder* DecoderPLXMMX::init(DecoderManager* manager, DecoderFrameTransfer* transfer, VideoFramePool* pool,
                             Decoder::StatusCallback callback, void* context) {
  auto* d = utils::heapNew<DecoderPLXMMXImpl>(manager->heap(), manager, transfer, pool, callback, context);
  // Two allocations can fail: the wrapper (d is null and returned as it is) or the back-end inside
  // it, where the wrapper must be freed here.
  if (d && !d->valid()) {
    utils::heapDelete(manager->heap(), d);
    return nullptr;
  }
  return d;
}

void destroyDecoder(Decoder* decoder) {
  if (!decoder) return;
  // The cast is unchecked, so only decoders made by DecoderPLXMMX::init may be passed.
  auto* d = static_cast<DecoderPLXMMXImpl*>(decoder);
  utils::heapDelete(d->heap(), d);
}

}  // namespace video
