// Runs every read of the tagged archive reader over arbitrary bytes, from memory (mapped payloads)
// and from a file stream (copied payloads), and the LZ4 block stream over the bytes cut into blocks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/decompress_stream.h"
#include "foundation/io/file_rw_stream.h"
#include "foundation/io/tagged_unarchiver.h"

namespace {

constexpr size_t MAX_KEYS = 32;
constexpr int MAX_DEPTH = 8;

// Keys to ask for: those of the tags a plain walk of the bytes meets, and one that is never there.
std::vector<uint32_t> collectKeys(const uint8_t* data, size_t size) {
  std::vector<uint32_t> keys = {io::fourCC("none")};
  size_t position = 0;
  while (position + io::TAG_HEADER_SIZE <= size && keys.size() < MAX_KEYS) {
    uint32_t key;
    uint32_t length;
    std::memcpy(&key, data + position, 4);
    std::memcpy(&length, data + position + 4, 4);
    keys.push_back(key);
    const uint8_t type = data[position + 8];
    // Step into objects so their members' keys are known too.
    position += io::TAG_HEADER_SIZE +
                ((type & io::ADT_TypeMask) == io::ADT_Object ? ((type & io::ADT_Counted) ? 4 : 0) : length);
  }
  return keys;
}

void exercise(io::TaggedUnarchiver& reader, const std::vector<uint32_t>& keys, int depth) {
  static uint8_t buffer[1 << 16];
  for (uint32_t key : keys) {
    uint64_t size = 0;
    uint32_t count = 0;
    uint32_t length = 0;
    uint8_t type = 0;
    reader.readData(key, buffer, 16, &size);
    reader.readData(key, buffer, sizeof(buffer), &size);
    reader.readArray(key, buffer, sizeof(buffer), &size, &count);
    char text[8];
    reader.readString(key, text, sizeof(text));
    reader.readString8(key, text, sizeof(text));
    char16_t wide[5];
    reader.readWString(key, wide, 5);
    if (reader.findTag(key, &length, &type, &count)) {
      reader.readRaw(buffer, length < sizeof(buffer) ? length : sizeof(buffer), length > 2 ? 2 : 0);
    }
    if (const void* mapped = reader.mapData(key, &length, &type, &count)) {
      volatile uint8_t sink = 0;
      for (uint32_t i = 0; i < length; ++i) sink = sink + static_cast<const uint8_t*>(mapped)[i];
      reader.unmapData(mapped);
    }
    if (depth < MAX_DEPTH && reader.beginObject(key, &count)) {
      exercise(reader, keys, depth + 1);
      reader.endObject();
    }
  }
}

void decodeBlocks(const uint8_t* data, size_t size) {
  struct State {
    alignas(8) uint8_t memory[io::DECOMPRESS_STREAM_MAX_STATE_SIZE];
  };
  static State state;
  static uint8_t out[16384];
  io::DecompressStream* stream =
      io::createDecompressStream(io::fourCC("lz4_"), state.memory, sizeof(state.memory));
  // Each block is preceded by its u16 length.
  for (size_t position = 0; position + 2 <= size;) {
    const size_t length = data[position] | size_t(data[position + 1]) << 8;
    position += 2;
    if (length > size - position) break;
    if (io::decompressBlock(stream, data + position, length, out, sizeof(out)) == 0) break;
    position += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint32_t> keys = collectKeys(data, size);
  {
    io::BufferRWStream stream(static_cast<const void*>(data), size);
    io::TaggedUnarchiver reader(&stream);
    exercise(reader, keys, 0);
  }
  if (FILE* file = std::tmpfile()) {
    std::fwrite(data, 1, size, file);
    std::rewind(file);
    io::FileRWStream stream(file, true);
    io::TaggedUnarchiver reader(&stream);
    exercise(reader, keys, 0);
  }
  decodeBlocks(data, size);
  return 0;
}
