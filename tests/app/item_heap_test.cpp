#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/devicetree/item_heap.h"
#include "app/devicetree/tree_data.h"

namespace {

struct CountingHeap : utils::IHeap {
  void* allocate(uint64_t size, uint64_t alignment) override {
    if (refuse) return nullptr;
    ++live;
    return utils::defaultHeap()->allocate(size, alignment);
  }
  void deallocate(void* block) override {
    --live;
    utils::defaultHeap()->deallocate(block);
  }
  int live = 0;
  bool refuse = false;
};

// An item of about a device's size that counts its destruction.
struct Counted final : tree::Data {
  explicit Counted(int* destroyed) : Data(tree::CT_Info), destroyed(destroyed) {}
  ~Counted() override { ++*destroyed; }
  int* destroyed;
  alignas(16) uint8_t payload[2200] = {};
};

TEST(ItemHeap, ItemsOverManyBlocksAreDestroyedOnceAndTheBlocksGoBack) {
  CountingHeap parent;
  int destroyed = 0;
  {
    ItemHeap heap(&parent);
    std::vector<tree::Data*> items;
    for (int i = 0; i < 500; ++i) {
      Counted* item = heap.make<Counted>(&destroyed);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(item) % 16, 0u);
      item->payload[sizeof item->payload - 1] = 1;
      items.push_back(item);
    }
    EXPECT_GT(parent.live, 1);
    // Removed alone: destroyed now, its place kept until the tree goes.
    heap.destroy(items[7]);
    items.erase(items.begin() + 7);
    EXPECT_EQ(destroyed, 1);
    heap.destroyAll(items);
    EXPECT_EQ(destroyed, 500);
    EXPECT_EQ(parent.live, 0);
    // The next tree takes blocks again; the heap's own destruction gives them back.
    ASSERT_NE(heap.make<Counted>(&destroyed), nullptr);
    EXPECT_EQ(parent.live, 1);
    parent.refuse = true;
    for (int i = 0; i < 60; ++i) {
      if (!heap.make<Counted>(&destroyed)) break;
      ASSERT_LT(i, 59) << "a full block was never refused";
    }
  }
  EXPECT_EQ(parent.live, 0);
}

}  // namespace
