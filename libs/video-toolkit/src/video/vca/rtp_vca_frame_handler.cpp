/*
 * Turns video analytics metadata arriving as RTP packets into lists of objects, outlines and
 * positions scaled to the frame size. onRtpPacket() feeds the decoder; a frame header block starts
 * a list, object blocks extend it, and the RTP marker or the next header publishes it. Three lists
 * rotate by pointer: back_ is filled, ready_ holds the newest finished one, and takeFrame() swaps
 * that into front_ for the reader. filling_ is the validity flag: damage clears it, and publish()
 * then does nothing. mutex_ guards this state, and the private helpers expect it to be held.
 */
#include "video/vca/rtp_vca_frame_handler.h"

#include <numbers>

#include "foundation/utils/heap.h"
#include "video/vca/vcd_layer_decoder_rtp.h"
#include "video/vca/vcd_object_decoder.h"

namespace video {

namespace {

constexpr uint16_t TAG_FRAME_HEADER = 1;
constexpr uint16_t TAG_OBJECT = 4;
constexpr uint8_t FIELD_CLASS = 6;
constexpr uint8_t FIELD_OUTLINE = 18;
constexpr uint8_t FIELD_POSITION = 20;
constexpr uint8_t FIELD_VALUE24 = 24;
constexpr double TWO_POW_63 = 9223372036854775808.0;

// Code 2 becomes 1, codes 3 to 7 stay as they are, and others such as 1 or 8 become 0.
uint8_t classIdOf(uint8_t code) { return code == 2 ? 1 : code >= 3 && code <= 7 ? code : 0; }

// Resetting the counts is enough: old entries stay in memory but lie beyond them. The frame number
// and time are left for beginList() to set.
void clearList(VcaShapeList& list) {
  list.objectCount = 0;
  list.pointCount = 0;
  list.geoCount = 0;
  list.localCount = 0;
  list.width = 0;
  list.height = 0;
}

}  // namespace

RtpVcaFrameHandler* RtpVcaFrameHandler::create(utils::IHeap* heap) {
  RtpVcaFrameHandler* handler = utils::heapNew<RtpVcaFrameHandler>(heap, heap);
  // A handler whose decoder could not be allocated is not handed out, so the other methods use
  // decoder_ without a check.
  if (handler && !handler->decoder_) {
    utils::heapDelete(heap, handler);
    return nullptr;
  }
  return handler;
}

void RtpVcaFrameHandler::destroy(RtpVcaFrameHandler* handler) {
  if (handler) {
    utils::heapDelete(handler->heap_, handler);
  }
}

RtpVcaFrameHandler::RtpVcaFrameHandler(utils::IHeap* heap)
    : heap_(heap),
      decoder_(utils::heapNew<vca::C_VCDLayerDecoder_RTP>(heap, buffer_)),
      lists_{},
      front_(&lists_[0]),
      ready_(&lists_[1]),
      back_(&lists_[2]) {}

RtpVcaFrameHandler::~RtpVcaFrameHandler() { utils::heapDelete(heap_, decoder_); }

// Takes x and y in the scaled coordinates of the list. Edges count as inside, and where boxes
// overlap the earlier object wins.
const VcaObject* RtpVcaFrameHandler::hitTest(const VcaShapeList& list, float x, float y) {
  for (uint32_t i = 0; i < list.objectCount && i < VcaShapeList::MAX_OBJECTS; ++i) {
    const VcaObject& o = list.objects[i];
    if (o.x0 <= x && x <= o.x1 && o.y0 <= y && y <= o.y1) {
      return &o;
    }
  }
  return nullptr;
}

void RtpVcaFrameHandler::onSessionStateChanged(const VideoSessionInfo&, uint32_t connection) {
  // A new connection starts with empty lists and a fresh clock mapping. frameCounter_ runs on, so
  // frame numbers do not repeat.
  if (connection != SC_Connecting) {
    return;
  }
  sys::ScopedLock lock(mutex_);
  resetLists();
}

void RtpVcaFrameHandler::resetLists() {
  for (VcaShapeList& list : lists_) {
    clearList(list);
  }
  front_ = &lists_[0];
  ready_ = &lists_[1];
  back_ = &lists_[2];
  newFrame_ = false;
  filling_ = false;
  clock_.reset();
}

// Returns the same list again when nothing new was published, so the result is not null. Packets
// write to back_ and swap it with ready_, leaving the list handed out here alone.
const VcaShapeList* RtpVcaFrameHandler::takeFrame() {
  sys::ScopedLock lock(mutex_);
  if (newFrame_) {
    VcaShapeList* taken = ready_;
    ready_ = front_;
    front_ = taken;
    newFrame_ = false;
  }
  return front_;
}

void RtpVcaFrameHandler::onRtpPacket(const uint8_t* packet, uint32_t length) {
  // The length test covers the read of packet[1]. Its top bit is the RTP marker and is masked off
  // to compare the payload type.
  if (!packet || length < 2 || (packet[1] & 0x7f) != PAYLOAD_TYPE) {
    return;
  }
  sys::ScopedLock lock(mutex_);
  decoder_->decode(packet, length);
  // The decoder's last sequence number equals the packet's when it took the packet. Bytes 0x12
  // 0x34 give 0x1234.
  const uint16_t sequence = static_cast<uint16_t>(length >= 4 ? packet[2] << 8 | packet[3] : 0);
  if (length < 12 || sequence != decoder_->lastSequence()) {
    filling_ = false;   // a malformed packet header: the packet was not taken
    return;
  }
  // Lost or damaged metadata drops the list being filled: it would lack objects.
  if (decoder_->lastGap()) {
    filling_ = false;
  }
  dropOnDamage();
  if (decoder_->layer() == 0) {
    decodeBlocks();
  }
  if (decoder_->lastMarker()) {
    // The frame's metadata must end with its last block.
    if (!decoder_->idle()) {
      filling_ = false;
      decoder_->reset();
    }
    publish();
  }
}

void RtpVcaFrameHandler::decodeBlocks() {
  while (decoder_->blockComplete()) {
    // Tested again on each round, as nextLayerBlock() may move to another layer.
    if (decoder_->layer() == 0) {
      if (decoder_->tag() == TAG_FRAME_HEADER) {
        beginList();
      } else if (decoder_->tag() == TAG_OBJECT) {
        addObject();
      }
    }
    decoder_->nextLayerBlock();
    // Errors are collected before the next block is handled; left standing, they would drop a list
    // begun after them.
    dropOnDamage();
  }
}

// The decoder's error bits stay set until cleared: each error is seen once, wherever it arose.
void RtpVcaFrameHandler::dropOnDamage() {
  if (decoder_->errorBits() != 0) {
    decoder_->clearErrorBits();
    filling_ = false;
  }
}

// The list being filled is published before the next one starts; its objects all arrived.
void RtpVcaFrameHandler::beginList() {
  vca::VcdFrameHeader header;
  if (!decoder_->readFrameHeader(header)) {
    filling_ = false;   // too short to read: the next frame's objects must not join this list
    return;
  }
  // Covers a frame whose marker did not arrive. It swaps back_, so the clearing below works on the
  // other list.
  publish();
  clearList(*back_);
  // Counts the headers read, so a dropped list shows as a gap in the published numbers.
  back_->frameNumber = ++frameCounter_;
  back_->width = header.width;
  back_->height = header.height;
  back_->time = clock_.toPerformanceCounter(decoder_->lastTimestamp());
  filling_ = true;
}

void RtpVcaFrameHandler::publish() {
  if (!filling_) {
    return;
  }
  // If the reader has not taken ready_, that list comes back as back_ and is overwritten: the
  // newest frame wins.
  VcaShapeList* published = back_;
  back_ = ready_;
  ready_ = published;
  newFrame_ = true;
  filling_ = false;
}

void RtpVcaFrameHandler::addObject() {
  // Objects need a frame header to belong to, and a coordinate space to be scaled by.
  if (!filling_ || back_->objectCount >= VcaShapeList::MAX_OBJECTS || back_->width == 0 ||
      back_->height == 0) {
    return;
  }
  vca::C_VCDObjectDecoder object;
  // One unreadable object invalidates the whole list, whereas an object beyond MAX_OBJECTS is
  // merely skipped.
  if (!object.init(decoder_->blockData())) {
    filling_ = false;
    return;
  }
  VcaObject& record = back_->objects[back_->objectCount];
  // The slot may hold an object of an earlier frame. The new one counts once objectCount is raised
  // at the end, after its errors were checked.
  record = {};
  record.id = object.getObjectId();
  for (; object.hasField(); object.nextField()) {
    switch (object.getFieldType()) {
      case FIELD_CLASS: {
        uint8_t attribute, code;
        if (object.readClass(attribute, code)) {
          record.attribute = attribute;
          record.classId = classIdOf(code);
        }
        break;
      }
      case FIELD_OUTLINE:
        readOutline(object, record);
        break;
      case FIELD_POSITION:
        readPosition(object, record.id);
        break;
      case FIELD_VALUE24: {
        VcdBitReader r = object.getFieldData();
        uint8_t value;
        bool a, b;
        // The two flags are not used, but the value is kept only if they can be read as well.
        if (r.readU8(value) && r.readBool(a) && r.readBool(b)) {
          record.value24 = value;
        }
        break;
      }
      default:
        break;
    }
  }
  if (object.errorBits() != 0) {
    filling_ = false;
    return;
  }
  ++back_->objectCount;
}

// The box from the header fields read (missing ones count as 0), then the first point and the
// delta points while the list has room; points beyond are read and dropped.
void RtpVcaFrameHandler::readOutline(const vca::C_VCDObjectDecoder& object, VcaObject& record) {
  VcdBitReader r = object.getFieldData();
  uint32_t a = 0, b = 0;
  r.readBits(a, 2);
  r.readBits(b, 2);
  // Two selector bits choose field widths of 4, 8, 12 or 16 bits: w for signed positions, v for
  // unsigned sizes.
  const unsigned w = 4 * a + 4;
  const unsigned v = 4 * b + 4;
  int32_t x = 0, y = 0, unusedSigned;
  uint32_t width = 0, height = 0, unused, px = 0, py = 0, count = 0, delta = 0;
  const bool complete = r.readSigned(x, w) && r.readSigned(y, w) && r.readBits(width, v) &&
                        r.readBits(height, v) && r.readBits(unused, v) && r.readBits(unused, v) &&
                        r.readSigned(unusedSigned, w) && r.readSigned(unusedSigned, w) &&
                        r.readBits(px, v) && r.readBits(py, v) && r.readBits(unused, 2 * v) &&
                        r.readBits(count, 16) && r.readBits(delta, 4);
  const float sx = 1.0f / back_->width;
  const float sy = 1.0f / back_->height;
  record.x0 = x * sx;
  record.y0 = y * sy;
  // The stored width is one less than the extent. In a frame 320 wide, x = 10 and width = 19 give
  // x0 = 10/320 and x1 = 30/320. The 64-bit sum keeps a negative x from wrapping in unsigned
  // arithmetic.
  record.x1 = (x + static_cast<int64_t>(width) + 1) * sx;
  record.y1 = (y + static_cast<int64_t>(height) + 1) * sy;
  if (!complete) {
    return;
  }
  // Index into the points seen as a flat array of coordinates, two per point: after 5 stored
  // points it is 10.
  record.firstCoordinate = 2 * back_->pointCount;
  uint32_t stored = 0;
  // The first point is relative to the corner of the box, and each later one to the point before
  // it.
  float pointX = (static_cast<int64_t>(px) + x) * sx;
  float pointY = (static_cast<int64_t>(py) + y) * sy;
  auto store = [&] {
    if (back_->pointCount + stored < VcaShapeList::MAX_POINTS) {
      back_->points[back_->pointCount + stored] = {pointX, pointY};
      ++stored;
    }
  };
  store();
  for (uint32_t i = 0; i < count; ++i) {
    int32_t dx, dy;
    // Delta fields are 1 to 16 bits wide. If the data ends early, the points read so far are kept.
    if (!r.readSigned(dx, delta + 1) || !r.readSigned(dy, delta + 1)) {
      break;
    }
    pointX += dx * sx;
    pointY += dy * sy;
    store();
  }
  record.pointCount = stored;
  back_->pointCount += stored;
}

// Reads a local position, a geographic one or both, as two leading flags tell. Nothing is stored
// unless each announced part was read in full. Entries carry the object id because they live in
// arrays of their own.
void RtpVcaFrameHandler::readPosition(const vca::C_VCDObjectDecoder& object, uint32_t objectId) {
  VcdBitReader r = object.getFieldData();
  bool local, geo;
  if (!r.readBool(local) || !r.readBool(geo)) {
    return;
  }
  r.alignToByte();
  uint32_t lx = 0, ly = 0, lz = 0, height = 0;
  uint64_t latitude = 0, longitude = 0;
  if ((local && (!r.readU32BE(lx) || !r.readU32BE(ly) || !r.readU32BE(lz))) ||
      (geo && (!r.readU64BE(latitude) || !r.readU64BE(longitude) || !r.readU32BE(height)))) {
    return;
  }
  if (geo && back_->geoCount < VcaShapeList::MAX_POSITIONS) {
    back_->geo[back_->geoCount++] = {
        objectId, static_cast<float>(height / 65536.0),
        static_cast<double>(static_cast<int64_t>(latitude)) * std::numbers::pi / TWO_POW_63,
        static_cast<double>(static_cast<int64_t>(longitude)) * std::numbers::pi / TWO_POW_63};
  }
  if (local && back_->localCount < VcaShapeList::MAX_POSITIONS) {
    // Signed 16.16 fixed point: 0xFFFF8000 is -32768 and gives -0.5.
    back_->local[back_->localCount++] = {objectId, static_cast<float>(static_cast<int32_t>(lx) / 65536.0),
                                         static_cast<float>(static_cast<int32_t>(ly) / 65536.0),
                                         static_cast<float>(static_cast<int32_t>(lz) / 65536.0)};
  }
}

}  // namespace video
