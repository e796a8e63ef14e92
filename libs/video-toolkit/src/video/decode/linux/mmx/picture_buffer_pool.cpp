#include "picture_buffer_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

namespace mmx {

namespace {

constexpr size_t HEADER = 64;         // the block's size, before the first plane
constexpr size_t PLANE_ALIGN = 64;    // of each plane's start
constexpr size_t PLANE_PADDING = 64;  // after each plane: libavcodec's routines read past a row's end

size_t alignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

bool pooledFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
      return true;
    default:
      return false;
  }
}

}  // namespace

class PictureBufferPool {
 public:
  // The region is mapped here, on the thread that creates the source, and its first page
  // written, which gives the mapping the kernel's bookkeeping for private pages: the decoder's
  // first faults in it then need no lock of the whole address space.
  PictureBufferPool() {
    void* memory =
        mmap(nullptr, REGION_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return;
    region_ = static_cast<uint8_t*>(memory);
    region_[0] = 0;
  }
  ~PictureBufferPool() {
    if (region_) munmap(region_, REGION_BYTES);
  }

  // A block of size bytes (the header included), or null without memory.
  uint8_t* take(size_t size) {
    uint8_t* block = nullptr;
    uint8_t* unneeded[MAX_SPARES];
    size_t trimmed = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (spareCount_ && blockSize(spares_[spareCount_ - 1]) == size) block = spares_[--spareCount_];
      if (spareCount_ < fewestSpares_) fewestSpares_ = spareCount_;
      // Spares that no picture needed for a whole period go back to the system.
      if (++takes_ == TRIM_PERIOD) {
        for (; trimmed < fewestSpares_; ++trimmed) unneeded[trimmed] = spares_[trimmed];
        spareCount_ -= trimmed;
        for (size_t i = 0; i < spareCount_; ++i) spares_[i] = spares_[i + trimmed];
        fewestSpares_ = spareCount_;
        takes_ = 0;
      }
      if (!block) block = takeFromRegion(size);
    }
    for (size_t i = 0; i < trimmed; ++i) giveBack(unneeded[i]);
    if (!block) {
      void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (memory == MAP_FAILED) return nullptr;
      block = static_cast<uint8_t*>(memory);
      *reinterpret_cast<size_t*>(block) = size;
    }
    refs_.fetch_add(1, std::memory_order_relaxed);
    return block;
  }

  // A block back from libavcodec or from whoever held its picture.
  void give(uint8_t* block) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (open_ && spareCount_ < MAX_SPARES) {
        spares_[spareCount_++] = block;
        block = nullptr;
      }
    }
    if (block) giveBack(block);
    unref();
  }

  void close() {
    uint8_t* spares[MAX_SPARES];
    size_t count;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = false;
      count = spareCount_;
      for (size_t i = 0; i < count; ++i) spares[i] = spares_[i];
      spareCount_ = 0;
    }
    for (size_t i = 0; i < count; ++i) giveBack(spares[i]);
    unref();
  }

 private:
  static constexpr size_t MAX_SPARES = 16;
  static constexpr uint32_t TRIM_PERIOD = 32;  // pictures: about a second of a live stream
  // Blocks of the region: more than a live stream's references, the pictures held for display
  // and the spares together; a source that needs more at once, or larger ones than fit, maps
  // the rest one by one. Address space only: pages become resident as pictures are written.
  static constexpr size_t REGION_SLOTS = 32;
  static constexpr size_t REGION_BYTES = size_t{128} << 20;  // 32 pictures of 1080p, 10 of 4K

  static size_t blockSize(const uint8_t* block) { return *reinterpret_cast<const size_t*>(block); }

  bool inRegion(const uint8_t* block) const { return region_ && block >= region_ && block < region_ + REGION_BYTES; }

  // A block of the region, cut into slots of this size first when it serves another size and
  // none of its blocks is out or spare. Lock held.
  uint8_t* takeFromRegion(size_t size) {
    if (!region_) return nullptr;
    if (blockBytes_ != size && freshCount_ == slotCount_) {
      static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      slotBytes_ = (size + page - 1) / page * page;
      slotCount_ = std::min(REGION_SLOTS, REGION_BYTES / slotBytes_);
      blockBytes_ = size;
      for (size_t i = 0; i < slotCount_; ++i) fresh_[i] = region_ + (slotCount_ - 1 - i) * slotBytes_;
      freshCount_ = slotCount_;
    }
    if (blockBytes_ != size || !freshCount_) return nullptr;
    uint8_t* block = fresh_[--freshCount_];
    *reinterpret_cast<size_t*>(block) = size;
    return block;
  }

  // The block's memory back to the system: a block of the region keeps its place, without its
  // pages, for a later picture.
  void giveBack(uint8_t* block) {
    size_t slot = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (inRegion(block)) slot = slotBytes_;
    }
    if (!slot) {
      munmap(block, blockSize(block));
      return;
    }
    madvise(block, slot, MADV_DONTNEED);
    std::lock_guard<std::mutex> lock(mutex_);
    fresh_[freshCount_++] = block;
  }

  void unref() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  std::mutex mutex_;
  // Guarded by mutex_: blocks back and not taken again, oldest first; the fewest there were
  // since the last trim; pictures taken since then; false once the owner let go.
  uint8_t* spares_[MAX_SPARES];
  size_t spareCount_ = 0;
  size_t fewestSpares_ = 0;
  uint32_t takes_ = 0;
  bool open_ = true;
  uint8_t* region_ = nullptr;  // set once in the constructor; null when it could not be mapped
  // Guarded by mutex_: the region's slots, their stride and the block size they serve, and the
  // slots neither out nor spare, without resident pages. They are cut again only while every
  // slot is among those, so the stride stays as it is for a block being given back.
  size_t slotBytes_ = 0;
  size_t slotCount_ = 0;
  size_t blockBytes_ = 0;
  uint8_t* fresh_[REGION_SLOTS];
  size_t freshCount_ = 0;
  std::atomic<int> refs_{1};  // the owner's and one per block out
};

PictureBufferPool* createPictureBufferPool() { return new PictureBufferPool; }

void releasePictureBufferPool(PictureBufferPool* pool) {
  if (pool) pool->close();
}

int getPictureBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
  auto* pool = static_cast<PictureBufferPool*>(context->opaque);
  if (!pool || !pooledFormat(frame->format)) return avcodec_default_get_buffer2(context, frame, flags);
  const auto format = static_cast<AVPixelFormat>(frame->format);
  int width = frame->width, height = frame->height;
  int rowAlign[AV_NUM_DATA_POINTERS];
  avcodec_align_dimensions2(context, &width, &height, rowAlign);
  // Wider until every plane's rows meet the codec's alignment; the planes keep their ratio
  // (4:2:2 code relies on luma rows being twice the chroma rows).
  int linesizes[4];
  for (bool aligned = false; !aligned; width += width & ~(width - 1)) {
    if (av_image_fill_linesizes(linesizes, format, width) < 0) return AVERROR(EINVAL);
    aligned = true;
    for (int i = 0; i < 4; ++i)
      if (rowAlign[i] && linesizes[i] % rowAlign[i]) aligned = false;
  }
  ptrdiff_t pitches[4];
  for (int i = 0; i < 4; ++i) pitches[i] = linesizes[i];
  size_t sizes[4];
  if (av_image_fill_plane_sizes(sizes, format, height, pitches) < 0) return AVERROR(EINVAL);
  size_t offsets[4] = {};
  size_t end = HEADER;
  for (int i = 0; i < 4 && sizes[i]; ++i) {
    offsets[i] = end;
    end = alignUp(end + sizes[i] + PLANE_PADDING, PLANE_ALIGN);
  }
  uint8_t* block = pool->take(end);
  if (!block) return AVERROR(ENOMEM);
  frame->buf[0] = av_buffer_create(
      block, end, [](void* opaque, uint8_t* data) { static_cast<PictureBufferPool*>(opaque)->give(data); }, pool, 0);
  if (!frame->buf[0]) {
    pool->give(block);
    return AVERROR(ENOMEM);
  }
  for (int i = 0; i < 4; ++i) {
    frame->data[i] = sizes[i] ? block + offsets[i] : nullptr;
    frame->linesize[i] = sizes[i] ? linesizes[i] : 0;
  }
  frame->extended_data = frame->data;
  return 0;
}

}  // namespace mmx
