/*
 * Keeps 2D textures for reuse, sorted into bins of one size and format each. configureBins sets up
 * the bins and fills them, acquire hands out a free texture or creates another while the limits
 * allow, release puts it back on its bin's free list, and trim destroys surplus free ones. A slot
 * follows each texture through these states, and one mutex guards slots, lists and counters.
 * Growing and trimming leave the lock while they create or destroy textures, so the bookkeeping is
 * done first, under the lock.
 */
#include "foundation/graphics/texturepool/texture_pool.h"

#include <cstddef>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/mutex.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/inline_vector.h"
#include "foundation/utils/intrusive_list.h"

namespace gfx {

namespace {

using Node = utils::intrusive_list_node;

// A slot is in one of four states: free (handle set, linked into its bin's list), handed out
// (handle set, not linked), reserved (no handle yet, bin set) or empty (no handle, bin -1). The
// search for an empty slot tests both handle and bin, so that it can't take a reserved one.
struct TextureSlot {
  Node links;  // first: a slot is found from its node
  rhi::Texture* handle;
  int32_t bin;
};

struct Bin {
  uint32_t count;  // textures of this bin that exist, free or handed out
  uint32_t width;
  uint32_t height;
  uint32_t format;
  uint32_t bindFlags;
  uint32_t initialCount;
  uint32_t maximum;
  // The number of textures trim leaves in the bin, where -1 stands for initialCount.
  int32_t keepCount;
};

const TextureBinDesc kApplicationBins[TexturePool::MAX_NUM_BINS] = {
    {3840, 2176, rhi::FORMAT_R8_UNORM, 0, 4, 16, 16},   {1920, 1088, rhi::FORMAT_R8G8_SNORM, 0, 4, 16, 16},
    {4096, 4096, rhi::FORMAT_R8_UNORM, 0, 0, 32, 16},   {2048, 2048, rhi::FORMAT_R8G8_SNORM, 0, 0, 32, 16},
    {1920, 1088, rhi::FORMAT_R8_UNORM, 0, 4, 64, 16},   {960, 544, rhi::FORMAT_R8G8_SNORM, 0, 4, 64, 16},
    {960, 544, rhi::FORMAT_R8_UNORM, 0, 4, 256, 32},    {480, 272, rhi::FORMAT_R8G8_SNORM, 0, 4, 256, 32},
};

}  // namespace

// The pool behind createTexturePool. Any thread; everything below is guarded by lock_.
class TexturePoolImpl final : public TexturePool {
 public:
  TexturePoolImpl(utils::IHeap* heap, rhi::Device* device) : heap_(heap), device_(device) {}
  ~TexturePoolImpl() override {
    sys::ScopedLock lock(lock_);
    reset();
  }

  bool configureBins(const TextureBinDesc* descs, uint32_t numDescs) override;
  rhi::Texture* acquire(uint32_t width, uint32_t height, uint32_t format) override;
  void release(rhi::Texture* texture) override;
  void trim() override;

  utils::IHeap* heap() const { return heap_; }

 private:
  // The cast works because links is the first member of TextureSlot; moving that field would break
  // it.
  static TextureSlot* slotOf(Node* node) { return reinterpret_cast<TextureSlot*>(node); }
  rhi::Texture* createBinTexture(const Bin& bin);
  // A free texture of the best fitting bin, or a slot reserved for a new one (*grown: its bin,
  // whose description stays valid while the slot is handed out).
  TextureSlot* takeOrReserve(uint32_t width, uint32_t height, uint32_t format, Bin** grown);
  TextureSlot* newSlot();
  void reset();

  utils::IHeap* heap_;
  rhi::Device* device_;
  sys::Mutex lock_{"TexturePool"};
  // Inline room for every slot the pool may own, so slots never move and the lists stay valid.
  utils::InlineVector<TextureSlot, MAX_TEXTURES> slots_;
  Node freeLists_[MAX_NUM_BINS];
  Bin bins_[MAX_NUM_BINS] = {};
  uint64_t binCount_ = 0;
  uint32_t textureCount_ = 0;
  // Counts slots that trim emptied. They stay in slots_ and are refilled before a new slot is
  // added.
  uint32_t emptySlotCount_ = 0;
  // Includes reserved slots whose texture is still being created, so configureBins can't reset the
  // pool in the middle of an acquire.
  uint32_t handedOut_ = 0;
};

rhi::Texture* TexturePoolImpl::createBinTexture(const Bin& bin) {
  rhi::TextureDesc desc;
  desc.type = rhi::TEXTURE_2D;
  desc.format = bin.format;
  desc.bindFlags = bin.bindFlags;
  desc.width = bin.width;
  desc.height = bin.height;
  desc.mipLevels = 1;
  desc.arraySize = 1;
  desc.sampleCount = 1;
  return rhi::createTexture(device_, desc);
}

TextureSlot* TexturePoolImpl::newSlot() {
  FATAL_ASSERT(slots_.size() < MAX_TEXTURES);
  TextureSlot slot = {};
  slot.bin = -1;
  slots_.push_back(slot);
  TextureSlot* s = &slots_.back();
  // The node is initialised after the push because the list links nodes by address, and the local
  // copy has a different one.
  Node::init(&s->links);
  return s;
}

void TexturePoolImpl::reset() {
  // The list heads are reinitialised before the slots go, so no head keeps pointing at a node that
  // has been cleared.
  for (Node& list : freeLists_) Node::init(&list);
  for (TextureSlot& slot : slots_) rhi::destroyTexture(slot.handle);
  slots_.clear();
  binCount_ = 0;
  emptySlotCount_ = 0;
  textureCount_ = 0;
  handedOut_ = 0;
}

bool TexturePoolImpl::configureBins(const TextureBinDesc* descs, uint32_t numDescs) {
  FATAL_ASSERT(numDescs <= MAX_NUM_BINS);
  sys::ScopedLock lock(lock_);
  // Textures that are handed out would be destroyed under their holders.
  if (handedOut_) return false;
  reset();
  for (uint32_t i = 0; i < numDescs; ++i) {
    const TextureBinDesc& d = descs[i];
    Bin& bin = bins_[i];
    bin = {0, d.width, d.height, d.format, d.bindFlags, d.initialCount, d.maximum, d.keepCount};
    // An initial count above the maximum is cut down: 20 wanted with a maximum of 16 creates 16.
    uint32_t initial = d.initialCount < d.maximum ? d.initialCount : d.maximum;
    // A bin whose initial textures don't all fit under MAX_TEXTURES starts with none rather than a
    // part; it can still grow later in acquire.
    if (initial > 0 && textureCount_ + initial <= MAX_TEXTURES) {
      for (uint32_t n = 0; n < initial; ++n) {
        TextureSlot* slot = newSlot();
        slot->handle = createBinTexture(bin);
        FATAL_ASSERT_MSG(slot->handle,
                         "Graphicscard does not fullfill the minimum requirements, try to update to the lastest driver");
        slot->bin = static_cast<int32_t>(i);
        Node::insertBefore(&slot->links, &freeLists_[i]);
      }
      textureCount_ += initial;
      bin.count = initial;
    }
  }
  binCount_ = numDescs;
  return true;
}

rhi::Texture* TexturePoolImpl::acquire(uint32_t width, uint32_t height, uint32_t format) {
  TextureSlot* texSlot = nullptr;
  Bin* grown = nullptr;
  {
    sys::ScopedLock lock(lock_);
    texSlot = takeOrReserve(width, height, format, &grown);
  }
  // Without grown, the slot came from a free list and already has its texture. A null slot means
  // that no bin fits, or that those which fit have nothing free and can't grow.
  if (!texSlot || !grown) return texSlot ? texSlot->handle : nullptr;
  // A new texture is made outside the lock: clearing its memory takes long, and other threads
  // give textures back meanwhile. The reserved slot counts as handed out until then.
  rhi::Texture* handle = createBinTexture(*grown);
  FATAL_ASSERT_MSG(handle, "Graphicscard does not fullfill the minimum requirements, try to update to the lastest driver");
  sys::ScopedLock lock(lock_);
  // The handle is stored under the lock because release compares the handles of all slots while
  // holding it.
  texSlot->handle = handle;
  return handle;
}

TextureSlot* TexturePoolImpl::takeOrReserve(uint32_t width, uint32_t height, uint32_t format, Bin** grown) {
  int32_t best = -1;
  uint32_t bestWaste = 0;
  for (uint32_t i = 0; i < binCount_; ++i) {
    const Bin& bin = bins_[i];
    if (bin.format != format || bin.width < width || bin.height < height) continue;
    bool hasFree = freeLists_[i].isLinked();
    // Growth is limited twice, by the bin's own maximum and by the total over all bins.
    bool mayGrow = bin.count < bin.maximum && textureCount_ < MAX_TEXTURES;
    if (!hasFree && !mayGrow) continue;
    // For a request of 900 x 500, a 960 x 544 bin scores 60 * 44 = 2640 and a 1920 x 1088 bin 1020
    // * 588 = 599760, so the smaller one wins. Equal scores keep the earlier bin.
    uint32_t waste = (bin.width - width) * (bin.height - height);
    if (best < 0 || waste < bestWaste) {
      best = static_cast<int32_t>(i);
      bestWaste = waste;
    }
  }
  if (best < 0) return nullptr;
  Bin& bin = bins_[best];
  Node& list = freeLists_[best];
  if (list.isLinked()) {
    // Textures are taken from the front and release appends at the back, so the one that has been
    // free longest goes out first.
    TextureSlot* slot = slotOf(list.next);
    Node::unlink(&slot->links);
    ++handedOut_;
    return slot;
  }
  TextureSlot* texSlot = nullptr;
  if (emptySlotCount_ > 0) {
    for (TextureSlot& s : slots_) {
      if (!s.handle && s.bin < 0) {
        texSlot = &s;
        break;
      }
    }
    FATAL_ASSERT(texSlot);
    --emptySlotCount_;
  } else {
    texSlot = newSlot();
  }
  texSlot->bin = best;
  // The counters rise before the texture exists, so that other threads growing meanwhile can't
  // exceed the limits.
  ++bin.count;
  ++textureCount_;
  ++handedOut_;
  *grown = &bin;
  return texSlot;
}

void TexturePoolImpl::release(rhi::Texture* texture) {
  sys::ScopedLock lock(lock_);
  for (TextureSlot& slot : slots_) {
    // A null texture matches no slot, although reserved and empty slots hold null handles; it ends
    // at the assertion below.
    if (slot.handle != texture || !texture) continue;
    FATAL_ASSERT_MSG(!slot.links.isLinked(), "Texture released twice");
    Node::insertBefore(&slot.links, &freeLists_[slot.bin]);
    --handedOut_;
    return;
  }
  FATAL_ASSERT(0);
}

void TexturePoolImpl::trim() {
  // Destroyed once the lock is left, as acquire makes them outside it.
  utils::InlineVector<rhi::Texture*, MAX_TEXTURES> doomed;
  {
    sys::ScopedLock lock(lock_);
    for (uint32_t i = 0; i < binCount_; ++i) {
      Bin& bin = bins_[i];
      uint32_t keep = bin.keepCount == -1 ? bin.initialCount : static_cast<uint32_t>(bin.keepCount);
      // Handed-out textures count towards the bin but can't be destroyed here. With 10 in the bin,
      // 4 to keep and 3 free, the loop stops at 7 when the list runs empty.
      while (bin.count > keep && freeLists_[i].isLinked()) {
        TextureSlot* slot = slotOf(freeLists_[i].next);
        Node::unlink(&slot->links);
        doomed.push_back(slot->handle);
        slot->handle = nullptr;
        slot->bin = -1;
        ++emptySlotCount_;
        --bin.count;
        --textureCount_;
      }
    }
  }
  for (rhi::Texture* texture : doomed) rhi::destroyTexture(texture);
}

TexturePool* createTexturePool(utils::IHeap* heap, rhi::Device* device, uint32_t) {
  return utils::heapNew<TexturePoolImpl>(heap, heap, device);
}

void destroyTexturePool(TexturePool* pool) {
  if (!pool) return;
  auto* impl = static_cast<TexturePoolImpl*>(pool);
  // The heap is read from the pool before the pool is deleted, since it is stored inside.
  utils::heapDelete(impl->heap(), impl);
}

// Writes the accepted bins without gaps and returns their number; out needs room for MAX_NUM_BINS
// entries, as the whole table may pass.
uint32_t applicationTextureBins(TextureBinDesc* out, uint32_t largestTextureSide, bool nv12RenderTargets) {
  uint32_t count = 0;
  for (const TextureBinDesc& bin : kApplicationBins) {
    if (bin.width > largestTextureSide || bin.height > largestTextureSide) continue;
    out[count] = bin;
    out[count].bindFlags = nv12RenderTargets ? 3 : 1;
    ++count;
  }
  return count;
}

}  // namespace gfx
