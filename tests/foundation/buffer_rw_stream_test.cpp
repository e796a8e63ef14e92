/*
 * Checks two in-memory streams: one over a fixed buffer that the caller supplies, and one that
 * takes its blocks from a heap and grows as it is written. The fixed stream is filled, rewound,
 * mapped, read and then moved through a table of seeks. For the growing stream, a counting heap is
 * passed in, so the tests can judge growth by the blocks requested and released as well as by the
 * bytes that come back.
 */
#include "foundation/io/buffer_rw_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Counts the blocks a stream takes from its heap.
class CountingHeap : public utils::IHeap {
 public:
  // The request is noted before it is forwarded, so the vector holds block sizes in the order they
  // were asked for, and its length is the number of allocations.
  void* allocate(uint64_t size, uint64_t alignment) override {
    sizes.push_back(size);
    return utils::defaultHeap()->allocate(size, alignment);
  }
  void deallocate(void* block) override {
    // Releasing null is not counted, so this number can be compared directly with the count of
    // blocks handed out.
    if (block) ++released;
    utils::defaultHeap()->deallocate(block);
  }
  std::vector<uint64_t> sizes;
  int released = 0;
};

TEST(BufferRWStream, FixedBufferMovesWhatFits) {
  uint8_t buffer[10];
  io::BufferRWStream stream(buffer, sizeof(buffer));
  const uint8_t source[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(stream.write(source, 16), 10u);
  EXPECT_TRUE(stream.eof());
  EXPECT_EQ(stream.write(source, 1), 0u);
  // The write filled all 10 bytes, so stepping back 4 gives position 6 and leaves 4 bytes to map
  // or read.
  EXPECT_TRUE(stream.seek(-4, io::SO_Current));
  EXPECT_EQ(stream.tell(), 6u);
  EXPECT_EQ(stream.map(4), buffer + 6);
  // Five bytes from position 6 would end at 11, past the buffer's 10, and the request is refused
  // whole instead of shortened.
  EXPECT_EQ(stream.map(5), nullptr);
  EXPECT_EQ(stream.tell(), 6u);  // mapping does not move
  uint8_t out[8];
  EXPECT_EQ(stream.read(out, 8), 4u);
  // The read started at 6, so its fourth byte is buffer[9], which holds 10.
  EXPECT_EQ(out[3], 10);

  struct Seek {
    int64_t offset;
    int origin;
    bool ok;
    uint64_t position;
  };
  // The rows run on one stream and depend on their order: a refused seek must leave the position
  // of the row before it. For example, {-11, SO_End} fails at 0, and {3, SO_Current} then reaches
  // 3, where the remaining refused rows stay.
  const Seek seeks[] = {{0, io::SO_Start, true, 0},  {10, io::SO_Start, true, 10},
                        {11, io::SO_Start, false, 10}, {-1, io::SO_Start, false, 10},
                        {-10, io::SO_End, true, 0},  {-11, io::SO_End, false, 0},
                        {3, io::SO_Current, true, 3}, {1, 7, false, 3},
                        // Offsets whose sum with the origin does not fit 64 bits.
                        {INT64_MAX, io::SO_Current, false, 3}, {INT64_MAX, io::SO_End, false, 3},
                        {INT64_MIN, io::SO_Start, false, 3}, {INT64_MIN, io::SO_Current, false, 3}};
  for (const Seek& s : seeks) {
    EXPECT_EQ(stream.seek(s.offset, s.origin), s.ok) << s.offset << " " << s.origin;
    EXPECT_EQ(stream.tell(), s.position);
  }
}

TEST(BufferRWStream, DynamicBufferGrowsAndReadsOnlyWhatItHolds) {
  CountingHeap heap;
  {
    io::DynamicBufferRWStream stream(&heap, 0, 4096);
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(stream.write(data.data(), 100), 100u);
    EXPECT_EQ(stream.size(), 100u);
    EXPECT_EQ(stream.write(data.data() + 100, 4900), 4900u);
    EXPECT_EQ(stream.size(), 5000u);
    EXPECT_EQ(std::memcmp(stream.data(), data.data(), 5000), 0);
    // The first 100 bytes open a block of 4096. The next 4900 need 5000 in total, which a single
    // doubling to 8192 covers.
    EXPECT_EQ(heap.sizes, (std::vector<uint64_t>{4096, 8192}));

    // Overwriting inside keeps the size; a read past the end returns only what is held.
    ASSERT_TRUE(stream.seek(4990, io::SO_Start));
    EXPECT_EQ(stream.write(data.data(), 5), 5u);
    EXPECT_EQ(stream.size(), 5000u);
    uint8_t out[64];
    // The overwrite covered 4990 to 4994, so only 5 of the 64 bytes asked for are left before the
    // size of 5000.
    EXPECT_EQ(stream.read(out, 64), 5u);
    EXPECT_TRUE(stream.eof());
    EXPECT_EQ(stream.read(out, 64), 0u);
  }
  EXPECT_EQ(heap.released, 2);

  // A first block given up front is the stream's size at once.
  io::DynamicBufferRWStream preset(&heap, 512 * 1024, 4096);
  EXPECT_EQ(preset.size(), 512u * 1024);
  EXPECT_EQ(heap.sizes.back(), 512u * 1024);
}

TEST(BufferRWStream, ManySmallWritesCopyLittle) {
  CountingHeap heap;
  io::DynamicBufferRWStream stream(&heap, 0, 64);
  const uint8_t record[9] = {};
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(stream.write(record, sizeof(record)), 9u);
  EXPECT_EQ(stream.size(), 900000u);
  // Doubling from 64 reaches 1048576, enough for 900000 bytes, after 14 steps, so about 15 blocks
  // are expected.
  EXPECT_LT(heap.sizes.size(), 20u);  // the block at least doubles
}

}  // namespace
