/*
 * Reads tagged archives by looking items up by key. A search starts at cursor_, just past the last
 * item found, and wraps to the start of the current object, so reading in written order takes one
 * pass and other orders still work. beginObject and endObject push and pop the frame that bounds
 * the search. A successful lookup leaves the stream at the payload for the read calls to consume.
 * Headers are parsed from a mapping of the whole archive when the stream offers one, otherwise
 * through seek and read.
 */
#include "foundation/io/tagged_unarchiver.h"

#include <lz4.h>

#include <cstring>

#include "foundation/io/stream.h"
#include "foundation/utils/heap.h"

namespace io {

namespace {

uint32_t getU32(const uint8_t* in) {
  // Widened before shifting: a byte of 0x80 or more shifted by 24 would overflow a signed int.
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// Drops a UTF-8 sequence that the cut at n left incomplete.
uint64_t completeUtf8Length(const char* text, uint64_t n) {
  // Steps back over continuation bytes to the lead byte and compares the length it announces with
  // the bytes present. "a" plus the first byte of a two-byte character has n = 2; the lead at
  // index 1 wants 2 bytes but has 1, so 1 is returned.
  uint64_t start = n;
  while (start > 0 && n - start < 4 && (static_cast<uint8_t>(text[start - 1]) & 0xC0) == 0x80) {
    --start;
  }
  if (start == 0) return n;
  const auto lead = static_cast<uint8_t>(text[start - 1]);
  const uint64_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return n - (start - 1) < length ? start - 1 : n;
}

}  // namespace

TaggedUnarchiver::TaggedUnarchiver(IReadStream* stream) : stream_(stream) {
  FATAL_ASSERT(stream);
  // The archive starts where the stream stands at construction, not necessarily at offset 0. If
  // the end cannot be found, both bounds stay equal and lookups find nothing.
  archiveStart_ = stream_->tell();
  archiveEnd_ = archiveStart_;
  if (stream_->seek(0, SO_End)) archiveEnd_ = stream_->tell();
  stream_->seek(static_cast<int64_t>(archiveStart_), SO_Start);
  cursor_ = archiveStart_;
  // Mapped from the archive start, hence the seek back before it; scan depends on view_ matching
  // archiveStart_. Null selects the seek-and-read path.
  view_ = static_cast<const uint8_t*>(stream_->map(archiveEnd_ - archiveStart_));
}

TaggedUnarchiver::~TaggedUnarchiver() {
  // The mapping is released through the stream, which must outlive this object.
  if (view_) stream_->unmap(view_);
}

// Tries the tags that begin in [from, limit). limit only bounds where a tag may start; the frame
// end bounds its header and payload. position <= frameEnd is tested before the subtraction, which
// would otherwise wrap.
bool TaggedUnarchiver::scan(uint64_t from, uint64_t limit, uint32_t key, Tag* tag) {
  const uint64_t frameEnd = tagFrameStack_.empty() ? archiveEnd_ : tagFrameStack_.back().end;
  for (uint64_t position = from;
       position < limit && position <= frameEnd && frameEnd - position >= TAG_HEADER_SIZE;) {
    uint8_t copy[TAG_HEADER_SIZE];
    const uint8_t* header = copy;
    if (view_) {
      header = view_ + (position - archiveStart_);
    } else if (!stream_->seek(static_cast<int64_t>(position), SO_Start) ||
               stream_->read(copy, sizeof(copy)) != sizeof(copy)) {
      return false;
    }
    const uint32_t length = getU32(header + 4);
    // A payload that would run past its object (or the archive) makes everything after it
    // untrustworthy.
    if (length > frameEnd - position - TAG_HEADER_SIZE) return false;
    const uint64_t payload = position + TAG_HEADER_SIZE;
    position = payload + length;
    // Moves past tags that do not match as well; seekTag puts the cursor back when the whole
    // search fails.
    cursor_ = position;
    if (getU32(header) == key) {
      // With a mapping the stream has not moved yet. Without one, reading the header already left
      // it at the payload.
      if (view_ && !stream_->seek(static_cast<int64_t>(payload), SO_Start)) return false;
      tag->length = length;
      tag->type = header[8];
      return true;
    }
  }
  return false;
}

bool TaggedUnarchiver::seekTag(uint32_t key, Tag* tag) {
  const uint64_t searchStart = cursor_;
  const uint64_t frameStart = tagFrameStack_.empty() ? archiveStart_ : tagFrameStack_.back().start;
  // With members A, B, C and the cursor behind B, a search for A tries C, then wraps to A. Among
  // items with the same key the next one after the cursor wins, so repeated lookups step through
  // them in turn.
  if (scan(searchStart, UINT64_MAX, key, tag) || scan(frameStart, searchStart, key, tag)) {
    return true;
  }
  cursor_ = searchStart;
  return false;
}

bool TaggedUnarchiver::readCount(uint32_t* length, uint32_t* count) {
  uint8_t bytes[4];
  // Takes the count off the front of the payload and shrinks the length to match: 16 becomes 12.
  if (*length < 4 || stream_->read(bytes, 4) != 4) return false;
  *count = getU32(bytes);
  *length -= 4;
  return true;
}

bool TaggedUnarchiver::findTag(uint32_t key, uint32_t* outLength, uint8_t* outType,
                               uint32_t* outCount) {
  Tag tag;
  if (!seekTag(key, &tag)) return false;
  uint32_t length = tag.length;
  uint32_t count = 0;
  if ((tag.type & ADT_Counted) && !readCount(&length, &count)) return false;
  // The length reported excludes the count, which has been consumed, while the type keeps its flag
  // bits.
  if (outLength) *outLength = length;
  if (outType) *outType = tag.type;
  if (outCount) *outCount = count;
  return true;
}

// The payload is an 8-byte prefix, with the uncompressed size in its second word, followed by one
// LZ4 block. Expects the stream at the start of the payload.
bool TaggedUnarchiver::readCompressed(uint32_t length, void* destination, uint64_t maximumSize,
                                      uint64_t* outSize) {
  uint8_t prefix[8];
  if (length < sizeof(prefix) || stream_->read(prefix, sizeof(prefix)) != sizeof(prefix)) {
    return false;
  }
  const uint32_t uncompressed = getU32(prefix + 4);
  // Cannot wrap, as length was checked to be at least 8.
  const uint32_t compressed = length - sizeof(prefix);
  // The block is decoded whole into the destination. Its size bounds what is read or allocated:
  // never more than the caller can take, nor more than LZ4 can need for it.
  if (uncompressed > maximumSize || uncompressed > static_cast<uint32_t>(LZ4_MAX_INPUT_SIZE) ||
      compressed > static_cast<uint32_t>(LZ4_compressBound(static_cast<int>(uncompressed)))) {
    return false;
  }
  const void* source = stream_->map(compressed);
  void* copy = nullptr;
  if (source) {
    // Mapping does not advance the stream, so step over the block to end up where the read path
    // does.
    stream_->seek(compressed, SO_Current);
  } else {
    copy = utils::defaultHeap()->allocate(compressed ? compressed : 1, 8);
    if (!copy || stream_->read(copy, compressed) != compressed) {
      utils::defaultHeap()->deallocate(copy);
      return false;
    }
    source = copy;
  }
  const int produced =
      LZ4_decompress_safe(static_cast<const char*>(source), static_cast<char*>(destination),
                          static_cast<int>(compressed), static_cast<int>(uncompressed));
  // copy tells the two sources apart: a heap buffer is freed, a mapped block goes back to the
  // stream.
  if (copy) {
    utils::defaultHeap()->deallocate(copy);
  } else {
    stream_->unmap(source);
  }
  if (produced < 0) return false;
  if (outSize) *outSize = static_cast<uint64_t>(produced);
  // A block that decodes to fewer bytes than announced fails, although the destination and outSize
  // have been written by then.
  return static_cast<uint32_t>(produced) == uncompressed;
}

bool TaggedUnarchiver::readData(uint32_t key, void* destination, uint64_t maximumSize,
                                uint64_t* outSize) {
  Tag tag;
  if (!seekTag(key, &tag)) return false;
  // For a compressed item maximumSize limits the decoded size, not the stored one.
  if (tag.type & ADT_Compressed) return readCompressed(tag.length, destination, maximumSize, outSize);
  if (tag.length > maximumSize || stream_->read(destination, tag.length) != tag.length) return false;
  if (outSize) *outSize = tag.length;
  return true;
}

bool TaggedUnarchiver::readArray(uint32_t key, void* destination, uint64_t maximumSize,
                                 uint64_t* outSize, uint32_t* outCount) {
  Tag tag;
  if (!seekTag(key, &tag) || !(tag.type & ADT_Counted)) return false;
  uint32_t length = tag.length;
  uint32_t count = 0;
  if (!readCount(&length, &count) || length > maximumSize ||
      stream_->read(destination, length) != length) {
    return false;
  }
  if (outSize) *outSize = length;
  if (outCount) *outCount = count;
  return true;
}

bool TaggedUnarchiver::readString(uint32_t key, char* destination, uint64_t destinationSize) {
  Tag tag;
  // Compares the whole type byte, so a string carrying the counted or compressed flag is refused.
  if (destinationSize == 0 || !seekTag(key, &tag) || tag.type != ADT_String) return false;
  const uint64_t n = tag.length < destinationSize - 1 ? tag.length : destinationSize - 1;
  if (stream_->read(destination, n) != n) return false;
  // Trims only when the text was cut; a string that fits is kept byte for byte.
  destination[n < tag.length ? completeUtf8Length(destination, n) : n] = 0;
  return true;
}

bool TaggedUnarchiver::readString8(uint32_t key, char* destination, uint64_t destinationSize) {
  Tag tag;
  // A cut path would name another file.
  if (destinationSize == 0 || !seekTag(key, &tag) || tag.type != ADT_String8 ||
      tag.length > destinationSize - 1 || stream_->read(destination, tag.length) != tag.length) {
    return false;
  }
  destination[tag.length] = 0;
  return true;
}

bool TaggedUnarchiver::readWString(uint32_t key, char16_t* destination, uint64_t destinationUnits) {
  Tag tag;
  if (destinationUnits == 0 || !seekTag(key, &tag) || tag.type != ADT_WString) return false;
  // Room in bytes without the terminator: 4 units leave 6 bytes, or 3 units of text. The mask
  // below keeps a stray odd byte from being read as half a unit.
  const uint64_t room = 2 * destinationUnits - 2;
  const uint64_t bytes = (tag.length < room ? tag.length : room) & ~uint64_t(1);
  if (stream_->read(destination, bytes) != bytes) return false;
  uint64_t units = bytes / 2;
  // A cut between the two halves of a pair drops the lone high half.
  if (bytes < tag.length && units && destination[units - 1] >= 0xD800 && destination[units - 1] <= 0xDBFF) {
    --units;
  }
  destination[units] = 0;
  return true;
}

bool TaggedUnarchiver::beginObject(uint32_t key, uint32_t* outCount) {
  if (tagFrameStack_.size() >= MAX_OBJECT_DEPTH) return false;
  // seekTag moves the cursor past the object it finds, so the later failures must restore it for
  // the caller to carry on as if nothing had been looked up.
  const uint64_t savedCursor = cursor_;
  Tag tag;
  if (!seekTag(key, &tag)) return false;
  uint32_t members = tag.length;
  uint32_t count = 1;
  if ((tag.type & ADT_TypeMask) != ADT_Object ||
      ((tag.type & ADT_Counted) && !readCount(&members, &count))) {
    cursor_ = savedCursor;
    return false;
  }
  // An object without a stored count holds one element, or none if it has no content.
  if (members == 0) count = 0;
  // The stream is now past the count, if there was one, so the frame covers members alone: a
  // counted payload of 24 bytes gives a frame of 20.
  const uint64_t start = stream_->tell();
  if (!tagFrameStack_.push_back(Frame{start, start + members})) {
    cursor_ = savedCursor;
    return false;
  }
  cursor_ = start;
  if (outCount) *outCount = count;
  return true;
}

void TaggedUnarchiver::endObject() {
  FATAL_ASSERT(!tagFrameStack_.empty());
  // Continues right behind the object, however many of its members were read.
  cursor_ = tagFrameStack_.back().end;
  tagFrameStack_.pop_back();
}

// Reads from the current stream position, so it belongs right after findTag. skip counts within
// size: size 16 with skip 4 puts 12 bytes at the start of destination. The tag's length is not
// checked here.
bool TaggedUnarchiver::readRaw(void* destination, uint64_t size, uint64_t skip) {
  if (skip > size) return false;
  if (skip && !stream_->seek(static_cast<int64_t>(skip), SO_Current)) return false;
  return stream_->read(destination, size - skip) == size - skip;
}

const void* TaggedUnarchiver::mapData(uint32_t key, uint32_t* outLength, uint8_t* outType,
                                      uint32_t* outCount) {
  uint32_t length = 0;
  if (!findTag(key, &length, outType, outCount)) return nullptr;
  const void* data = stream_->map(length);
  if (!data) return nullptr;
  // Leaves the stream behind the payload, as a read would. The pointer must be given back through
  // unmapData.
  stream_->seek(length, SO_Current);
  if (outLength) *outLength = length;
  return data;
}

void TaggedUnarchiver::unmapData(const void* data) { stream_->unmap(data); }

// Points into the archive-wide mapping, so it is valid while this object lives and must not go to
// unmapData. Null without a mapping or outside any object, with size left untouched.
const uint8_t* TaggedUnarchiver::objectMembers(uint64_t* size) const {
  if (!view_ || tagFrameStack_.empty()) return nullptr;
  const Frame& frame = tagFrameStack_[tagFrameStack_.size() - 1];
  *size = frame.end - frame.start;
  return view_ + (frame.start - archiveStart_);
}

}  // namespace io
