#pragma once

#include <cstdint>

namespace io {

// An LZ4 block stream decoded with the LZ4 streaming decoder: each block is decoded into a ring of
// 64 KiB of history plus 8 KiB, so earlier output serves as its dictionary, and copied out. Lives
// in memory given by the caller; the caller's thread.
struct DecompressStream;

constexpr uint64_t DECOMPRESS_STREAM_MAX_STATE_SIZE = 0x20000;
constexpr uint32_t DECOMPRESS_RING_SIZE = 0x12000;

// magic: fourCC("lz4_") or fourCC("lz4h"); others give null. The state memory (8-byte aligned,
// at least DECOMPRESS_STREAM_MAX_STATE_SIZE bytes) must outlive the stream; nothing to destroy.
DecompressStream* createDecompressStream(uint32_t magic, void* stateMemory, uint64_t state_memory_size);

// Decodes one block. A block must fit both the destination and the ring space left before its
// end (the ring wraps only when it is exactly full), so blocks are at most 8 KiB where the ring
// wraps. Returns the bytes produced, 0 on failure.
uint64_t decompressBlock(DecompressStream* stream, const void* compressed, uint64_t compressedSize,
                         void* destination, uint64_t capacity);

}  // namespace io
