/*
 * Compresses generated data with the LZ4 stream encoder and checks that the decompression stream
 * restores it block by block. Matches can reach back into earlier blocks, so the blocks must be
 * decoded in order, and the encoder's ring must wrap where the decoder's does. The refusal tests
 * cover an unknown format, a block that overruns the ring, a short destination, bad input and too
 * little state memory.
 */
#include "foundation/io/decompress_stream.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <memory>
#include <vector>

#include "archive_test_util.h"
#include "foundation/io/archive_types.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Data with matches both near and about 60 KiB back, so the history across blocks matters.
Bytes sampleData(size_t size) {
  // The seed is fixed and unsigned arithmetic wraps, so each run yields the same bytes.
  Bytes data(size);
  uint32_t seed = 12345;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245 + 12345;
    if (i >= 60000 && (seed >> 16) % 4 == 0) {
      data[i] = data[i - 60000];
    } else if (i >= 7 && (seed >> 16) % 3 == 0) {
      data[i] = data[i - 7];
    } else {
      data[i] = static_cast<uint8_t>(seed >> 24);
    }
  }
  return data;
}

// Compresses blocks with a ring encoder of the decoder's size.
std::vector<Bytes> compressBlocks(const Bytes& data, size_t blockSize) {
  std::vector<Bytes> blocks;
  LZ4_stream_t* encoder = LZ4_createStream();
  std::vector<char> ring(io::DECOMPRESS_RING_SIZE);
  size_t offset = 0;
  for (size_t at = 0; at < data.size(); at += blockSize) {
    const size_t n = std::min(blockSize, data.size() - at);
    // A block is never split over the end of the ring. If it does not fit in the rest, it starts
    // again at 0, and the decoder has to make the same choice.
    if (offset + n > ring.size()) offset = 0;
    // The encoder refers to earlier input where it lies in memory, so the history must stay in the
    // ring between calls.
    std::memcpy(ring.data() + offset, data.data() + at, n);
    // A buffer of LZ4_compressBound bytes is large enough for the worst case, so the size below
    // needs no check for failure.
    Bytes block(LZ4_compressBound(static_cast<int>(n)));
    const int size = LZ4_compress_fast_continue(encoder, ring.data() + offset,
                                                reinterpret_cast<char*>(block.data()),
                                                static_cast<int>(n), static_cast<int>(block.size()), 1);
    block.resize(static_cast<size_t>(size));
    blocks.push_back(block);
    offset += n;
    if (offset >= ring.size()) offset = 0;
  }
  LZ4_freeStream(encoder);
  return blocks;
}

struct State {
  alignas(16) uint8_t memory[io::DECOMPRESS_STREAM_MAX_STATE_SIZE];
};

TEST(DecompressStream, BlockStreamAcrossManyRingWraps) {
  const Bytes data = sampleData(600000);
  const std::vector<Bytes> blocks = compressBlocks(data, 8192);
  Bytes text;
  // The phrase repeats every 16 bytes and its letters move up by one after each thousand, so at i
  // = 1000 the 'e' becomes 'f'.
  for (int i = 0; i < 3000; ++i) text.push_back(static_cast<uint8_t>("camera recorder "[i % 16] + i / 1000));
  Bytes framed;  // the fuzz target's block framing: u16 length, block
  for (const Bytes& block : compressBlocks(text, 1024)) {
    // The length is stored with its low byte first.
    framed.push_back(static_cast<uint8_t>(block.size()));
    framed.push_back(static_cast<uint8_t>(block.size() >> 8));
    framed.insert(framed.end(), block.begin(), block.end());
  }
  archive_test::saveSeed("blocks", framed);
  auto state = std::make_unique<State>();
  io::DecompressStream* stream =
      io::createDecompressStream(io::fourCC("lz4h"), state->memory, sizeof(state->memory));
  ASSERT_NE(stream, nullptr);
  Bytes out;
  uint8_t block[8192];
  for (const Bytes& compressed : blocks) {
    // The same buffer is overwritten by each call, so matches into earlier blocks must be served
    // from the stream's own history.
    const uint64_t n = io::decompressBlock(stream, compressed.data(), compressed.size(), block, sizeof(block));
    ASSERT_GT(n, 0u);
    out.insert(out.end(), block, block + n);
  }
  EXPECT_EQ(out, data);
}

TEST(DecompressStream, Refusals) {
  auto state = std::make_unique<State>();
  EXPECT_EQ(io::createDecompressStream(io::fourCC("zstd"), state->memory, sizeof(state->memory)), nullptr);
  io::DecompressStream* stream =
      io::createDecompressStream(io::fourCC("lz4_"), state->memory, sizeof(state->memory));
  ASSERT_NE(stream, nullptr);

  // Blocks of 10000 bytes: the eighth no longer fits the ring's end.
  const Bytes data = sampleData(80000);
  const std::vector<Bytes> blocks = compressBlocks(data, 10000);
  std::vector<uint8_t> out(10000);
  // Seven blocks take 70000 bytes of the ring; the eighth would end at 80000.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(io::decompressBlock(stream, blocks[i].data(), blocks[i].size(), out.data(), out.size()),
              10000u);
  }
  EXPECT_EQ(io::decompressBlock(stream, blocks[7].data(), blocks[7].size(), out.data(), out.size()), 0u);

  // A destination smaller than the block, garbage and nothing fail as well.
  stream = io::createDecompressStream(io::fourCC("lz4_"), state->memory, sizeof(state->memory));
  EXPECT_EQ(io::decompressBlock(stream, blocks[0].data(), blocks[0].size(), out.data(), 9999), 0u);
  const uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(io::decompressBlock(stream, garbage, sizeof(garbage), out.data(), out.size()), 0u);
  EXPECT_EQ(io::decompressBlock(stream, garbage, 0, out.data(), out.size()), 0u);
}

TEST(DecompressStreamDeathTest, StateMemoryTooSmall) {
  auto state = std::make_unique<State>();
  // Too little memory ends the process, while an unknown format only returns null. The second
  // argument is matched against the assertion's output, so rewording that condition breaks this
  // test.
  EXPECT_DEATH(io::createDecompressStream(io::fourCC("lz4h"), state->memory, 0x1FFFF),
               "state_memory_size >= DECOMPRESS_STREAM_MAX_STATE_SIZE");
}

}  // namespace
