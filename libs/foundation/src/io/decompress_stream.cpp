/*
 * Decompresses a chain of LZ4 blocks, each of which may refer back to the output of earlier ones.
 * createDecompressStream builds the state in the caller's memory, and decompressBlock decodes into
 * a ring in that state, then copies the result out. Blocks must therefore come in the order they
 * were compressed.
 */
#include "foundation/io/decompress_stream.h"

#include <lz4.h>

#include <cstring>
#include <new>

#include "foundation/io/archive_types.h"
#include "foundation/platform/fatal_assert.h"

namespace io {

struct DecompressStream {
  LZ4_streamDecode_t decoder;
  uint32_t writePosition;
  char ring[DECOMPRESS_RING_SIZE];
};

static_assert(sizeof(DecompressStream) <= DECOMPRESS_STREAM_MAX_STATE_SIZE);

DecompressStream* createDecompressStream(uint32_t magic, void* stateMemory, uint64_t state_memory_size) {
  FATAL_ASSERT(state_memory_size >= DECOMPRESS_STREAM_MAX_STATE_SIZE);
  FATAL_ASSERT(reinterpret_cast<uintptr_t>(stateMemory) % alignof(DecompressStream) == 0);
  if (magic != fourCC("lz4_") && magic != fourCC("lz4h")) return nullptr;
  auto* stream = new (stateMemory) DecompressStream;
  LZ4_setStreamDecode(&stream->decoder, nullptr, 0);
  stream->writePosition = 0;
  return stream;
}

uint64_t decompressBlock(DecompressStream* stream, const void* compressed, uint64_t compressedSize,
                         void* destination, uint64_t capacity) {
  const uint64_t ringLeft = DECOMPRESS_RING_SIZE - stream->writePosition;
  const uint64_t room = capacity < ringLeft ? capacity : ringLeft;
  if (compressedSize == 0 || compressedSize > static_cast<uint64_t>(LZ4_MAX_INPUT_SIZE)) return 0;
  // LZ4 reads its back references from earlier output, which has to stay where it was decoded. The
  // ring keeps it there, so the caller may reuse destination between calls.
  char* out = stream->ring + stream->writePosition;
  const int produced =
      LZ4_decompress_safe_continue(&stream->decoder, static_cast<const char*>(compressed), out,
                                   static_cast<int>(compressedSize), static_cast<int>(room));
  if (produced <= 0) return 0;
  std::memcpy(destination, out, static_cast<size_t>(produced));
  stream->writePosition += static_cast<uint32_t>(produced);
  // room ends at the ring's end, so a block never straddles it.
  if (stream->writePosition >= DECOMPRESS_RING_SIZE) stream->writePosition = 0;
  return static_cast<uint64_t>(produced);
}

}  // namespace io
