// The archive's LZ4 block-stream path against the bare LZ4 streaming decoder over the same
// blocks, and writing and reading archives of many small objects.
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/decompress_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"

namespace {

// DATA_SIZE divides evenly by this: 4 MiB / 8192 = 512 blocks, so there is no short last block.
constexpr size_t BLOCK_SIZE = 8192;
constexpr size_t DATA_SIZE = 4 << 20;
constexpr int OBJECT_COUNT = 10000;

// Text-like data: words from a small vocabulary with numbers, compressing about 3:1.
std::vector<char> makeData() {
  static const char* const WORDS[] = {"camera ", "recorder ", "stream ", "event ", "motion ",
                                      "site ",   "video ",    "frame ",  "pane ",  "export "};
  std::vector<char> data;
  uint32_t seed = 7;
  // The fixed seed gives the same bytes on every run, so results of different runs compare. The
  // loop stops a few bytes past DATA_SIZE, and the resize below cuts the last word off.
  while (data.size() < DATA_SIZE) {
    seed = seed * 1664525 + 1013904223;
    // Word and digit come from higher bits of the seed, because the low bits of such a generator
    // (modulo 2^32) repeat after short periods. The 10 must stay equal to the number of WORDS.
    const char* word = WORDS[(seed >> 20) % 10];
    data.insert(data.end(), word, word + std::strlen(word));
    data.push_back(static_cast<char>('0' + (seed >> 8) % 10));
  }
  data.resize(DATA_SIZE);
  return data;
}

// decodedBytes is the plain size of all blocks together. Both decode benchmarks compare their own
// total with it to detect a failed pass.
struct Blocks {
  std::vector<std::vector<char>> compressed;
  uint64_t decodedBytes = 0;
};

// Blocks from a ring encoder of the decoder's ring size.
const Blocks& blocks() {
  // Built on the first call and then shared, so both sides decode identical blocks and the
  // compression stays out of the timed loops.
  static const Blocks result = [] {
    Blocks out;
    const std::vector<char> data = makeData();
    LZ4_stream_t* encoder = LZ4_createStream();
    // The encoder finds matches in earlier blocks at the addresses where they were compressed. The
    // plain data is therefore copied into a ring that outlives each call, not compressed from a
    // temporary.
    std::vector<char> ring(io::DECOMPRESS_RING_SIZE);
    size_t offset = 0;
    for (size_t at = 0; at < data.size(); at += BLOCK_SIZE) {
      const size_t n = std::min(BLOCK_SIZE, data.size() - at);
      std::memcpy(ring.data() + offset, data.data() + at, n);
      // The bound is the largest size LZ4 can produce for n bytes, so even incompressible input
      // fits. The block is cut to its real size afterwards.
      std::vector<char> block(LZ4_compressBound(static_cast<int>(n)));
      const int size = LZ4_compress_fast_continue(encoder, ring.data() + offset, block.data(),
                                                  static_cast<int>(n), static_cast<int>(block.size()), 1);
      block.resize(static_cast<size_t>(size));
      out.compressed.push_back(std::move(block));
      out.decodedBytes += n;
      offset += n;
      // The wrap happens only once the end is reached, so the copy above relies on the ring size
      // being a multiple of BLOCK_SIZE.
      if (offset >= ring.size()) offset = 0;
    }
    LZ4_freeStream(encoder);
    return out;
  }();
  return result;
}

void BM_Lz4Decode_Ours(benchmark::State& state) {
  const Blocks& input = blocks();
  struct Memory {
    alignas(16) char bytes[io::DECOMPRESS_STREAM_MAX_STATE_SIZE];
  };
  auto memory = std::make_unique<Memory>();
  std::vector<char> destination(BLOCK_SIZE);
  for (auto _ : state) {
    // Each pass needs a new stream, because the first block was compressed without history.
    // Creating it is part of the measured time, as the reset is in the baseline.
    io::DecompressStream* stream =
        io::createDecompressStream(io::fourCC("lz4h"), memory->bytes, sizeof(memory->bytes));
    uint64_t total = 0;
    for (const std::vector<char>& block : input.compressed) {
      // Every block lands in the same destination and overwrites the one before, so the stream
      // itself has to keep the history that later blocks refer to.
      total += io::decompressBlock(stream, block.data(), block.size(), destination.data(),
                                   destination.size());
    }
    if (total != input.decodedBytes) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(destination.data());
  }
  // The rate counts decoded bytes, not compressed ones, on both sides.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.decodedBytes));
}
BENCHMARK(BM_Lz4Decode_Ours);

void BM_Lz4Decode_Baseline(benchmark::State& state) {
  const Blocks& input = blocks();
  std::vector<char> ring(io::DECOMPRESS_RING_SIZE);
  LZ4_streamDecode_t decoder;
  for (auto _ : state) {
    // Drops the history of the previous pass; the first block expects none.
    LZ4_setStreamDecode(&decoder, nullptr, 0);
    size_t offset = 0;
    uint64_t total = 0;
    for (const std::vector<char>& block : input.compressed) {
      // Decodes straight into the ring. The offset advances by the same block sizes as in the
      // encoder and wraps at the same block, so matches find their data at the distance the
      // encoder saw.
      const int n = LZ4_decompress_safe_continue(&decoder, block.data(), ring.data() + offset,
                                                 static_cast<int>(block.size()),
                                                 static_cast<int>(ring.size() - offset));
      // Zero or a negative result ends the pass early; the total then falls short and the check
      // below reports it.
      if (n <= 0) break;
      total += static_cast<uint64_t>(n);
      offset += static_cast<size_t>(n);
      if (offset >= ring.size()) offset = 0;
    }
    if (total != input.decodedBytes) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(ring.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.decodedBytes));
}
BENCHMARK(BM_Lz4Decode_Baseline);

// One small object as a settings or site record holds it.
void writeObjects(io::DynamicBufferRWStream& stream) {
  io::TaggedArchiver archiver(&stream);
  char name[16] = "camera-0000";
  for (int i = 0; i < OBJECT_COUNT; ++i) {
    const uint32_t id = static_cast<uint32_t>(i);
    const double position = i * 0.5;
    // Index 10 is the last digit of the name, the only one that changes: object 37 is named
    // "camera-0007".
    name[10] = static_cast<char>('0' + i % 10);
    // The 3 equals the number of fields written before endObject. BM_ArchiveRead reads the same
    // tags in the same order, so a change here has to be made there too.
    archiver.beginObject(io::fourCC("item"), 3);
    archiver.writeData(io::fourCC("id__"), &id, sizeof(id), io::ADT_Integer);
    archiver.writeString(io::fourCC("name"), name);
    archiver.writeData(io::fourCC("pos_"), &position, sizeof(position), io::ADT_Float);
    archiver.endObject();
  }
}

void BM_ArchiveWrite(benchmark::State& state) {
  for (auto _ : state) {
    // A new stream per iteration, so each one writes the archive from the start instead of
    // appending to the last.
    io::DynamicBufferRWStream stream;
    writeObjects(stream);
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetItemsProcessed(state.iterations() * OBJECT_COUNT);
}
BENCHMARK(BM_ArchiveWrite);

void BM_ArchiveRead(benchmark::State& state) {
  io::DynamicBufferRWStream written;
  // Written once before the loop; only the reading is timed.
  writeObjects(written);
  for (auto _ : state) {
    io::BufferRWStream stream(static_cast<const void*>(written.data()), written.size());
    io::TaggedUnarchiver reader(&stream);
    uint64_t sum = 0;
    for (int i = 0; i < OBJECT_COUNT; ++i) {
      uint32_t count = 0;
      uint32_t id = 0;
      double position = 0;
      char name[16];
      uint64_t size = 0;
      if (!reader.beginObject(io::fourCC("item"), &count)) {
        state.SkipWithError("object missing");
        break;
      }
      reader.readData(io::fourCC("id__"), &id, sizeof(id), &size);
      reader.readString(io::fourCC("name"), name, sizeof(name));
      reader.readData(io::fourCC("pos_"), &position, sizeof(position), &size);
      reader.endObject();
      // Using the values keeps the reads from being optimised away. Object 12 adds 12 plus the
      // character '2' (50), so 62.
      sum += id + static_cast<uint64_t>(name[10]);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * OBJECT_COUNT);
}
BENCHMARK(BM_ArchiveRead);

}  // namespace

BENCHMARK_MAIN();
