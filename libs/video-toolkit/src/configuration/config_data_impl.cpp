/*
 * Keeps device configuration records in one growing heap block whose elements are built and
 * destroyed by hand: addRecord() constructs each in raw memory, and clear() or the destructor ends
 * them. Growth moves the block, so a pointer from getRecord() or addRecord() holds only until
 * clear() or an addRecord() that finds the block full.
 */
#include <cstring>
#include <new>

#include "foundation/utils/heap.h"
#include "video/configuration/config_data.h"

namespace cfg {

DeviceConfigRecord::DeviceConfigRecord(utils::IHeap* heap) : lineNames(heap) {
  // The zeroing comes first because it would wipe the default capabilities assigned after it.
  std::memset(static_cast<void*>(&discovered), 0, sizeof discovered);
  discovered.capabilities = video::DeviceDetails{};
  networkAccess.init();
}

namespace {

constexpr uint32_t FIRST_CAPACITY = 16;

// Records in one block of the heap, 16 at first, then doubling; a grown block holds copies.
class ConfigDataImpl final : public ConfigData {
 public:
  explicit ConfigDataImpl(utils::IHeap* heap) : heap_(heap) {}
  ~ConfigDataImpl() override {
    clear();
    if (records_) {
      heap_->deallocate(records_);
    }
  }

  void clear() override {
    for (uint32_t i = 0; i < count_; ++i) {
      records_[i].~DeviceConfigRecord();
    }
    // The block and its capacity stay for the next records.
    count_ = 0;
  }
  uint32_t getCount() const override { return count_; }
  DeviceConfigRecord* getRecord(uint32_t index) override {
    return index < count_ ? &records_[index] : nullptr;
  }
  DeviceConfigRecord* addRecord() override {
    if (count_ == capacity_ && !grow()) {
      return nullptr;
    }
    return new (&records_[count_++]) DeviceConfigRecord(heap_);
  }

  utils::IHeap* heap() const { return heap_; }

 private:
  // The old block is left alone until the new one exists, so a failed allocation loses no record
  // and addRecord() just returns null.
  bool grow() {
    uint32_t capacity = capacity_ ? capacity_ * 2 : FIRST_CAPACITY;
    auto* grown = static_cast<DeviceConfigRecord*>(
        heap_->allocate(sizeof(DeviceConfigRecord) * capacity, alignof(DeviceConfigRecord)));
    if (!grown) {
      return false;
    }
    for (uint32_t i = 0; i < count_; ++i) {
      new (&grown[i]) DeviceConfigRecord(records_[i]);
      records_[i].~DeviceConfigRecord();
    }
    if (records_) {
      heap_->deallocate(records_);
    }
    records_ = grown;
    capacity_ = capacity;
    return true;
  }

  utils::IHeap* heap_;
  DeviceConfigRecord* records_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace

ConfigData* createConfigData(utils::IHeap* heap) { return utils::heapNew<ConfigDataImpl>(heap, heap); }

void destroyConfigData(ConfigData* data) {
  if (data) {
    auto* impl = static_cast<ConfigDataImpl*>(data);
    // The object lives on the heap it stores, so the heap is read from it before it is deleted.
    utils::heapDelete(impl->heap(), impl);
  }
}

}  // namespace cfg
