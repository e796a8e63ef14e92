/*
 * Feeds RTP packets of camera analytics metadata to a handler and checks the shape lists it hands
 * out. The packets come from the simulator's encoder, from blocks built by hand, or from a
 * simulated camera read through a video client. A typical test sends packets, calls takeFrame and
 * compares the list; the pointer counts too, since an unchanged one means that no new list was
 * published. A list ends at a packet with the marker bit or at the next frame header, so the order
 * of the sends decides what takeFrame can return. One test reads lists while another thread sends,
 * and the last one pairs lists with decoded pictures by timestamp.
 */
#include "video/vca/rtp_vca_frame_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bit_writer.h"
#include "devicesim/colour_bars.h"
#include "devicesim/simulator.h"
#include "devicesim/vca_metadata_encoder.h"
#include "devicesim/vca_scene.h"
#include "foundation/graphics/jpeg/jpeg_decode.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "vca_test_packets.h"
#include "video/decode/linux/mmx/jpeg_depacketiser.h"
#include "video/rtp/rtp_video_client.h"
#include "xcmplus/xcm_input_stream.h"

namespace {

using devicesim::VcaSceneFrame;
using devicesim::VcaSceneObject;
using video::RtpVcaFrameHandler;
using video::VcaShapeList;
using namespace vcatest;

// The class number expected for a scene's class code: 2 becomes 1, 3 to 7 stay as they are, and
// the rest become 0. So 1 and 2 do not map to themselves: code 1 gives 0 and code 2 gives 1.
uint8_t classIdOf(uint8_t code) { return code == 2 ? 1 : code >= 3 && code <= 7 ? code : 0; }

// The list must hold exactly the scene's objects, scaled to the frame.
void expectScene(const VcaShapeList& list, const VcaSceneFrame& scene, const char* name) {
  SCOPED_TRACE(name);
  ASSERT_EQ(list.width, scene.width);
  ASSERT_EQ(list.height, scene.height);
  // The loop below indexes list.objects by the scene's count, so a different count has to stop
  // here. A failed ASSERT leaves this helper only; the calling test goes on with its next
  // statement.
  ASSERT_EQ(list.objectCount, scene.objects.size());
  // Outline points of the objects checked so far. The outlines lie one after another in
  // list.points, so this is also the index at which the next object's outline starts.
  uint32_t points = 0;
  const float sx = 1.0f / scene.width, sy = 1.0f / scene.height;
  for (size_t i = 0; i < scene.objects.size(); ++i) {
    const VcaSceneObject& e = scene.objects[i];
    const video::VcaObject& o = list.objects[i];
    EXPECT_EQ(o.id, e.id);
    EXPECT_EQ(o.classId, classIdOf(e.classCode));
    EXPECT_FLOAT_EQ(o.x0, e.x * sx);
    EXPECT_FLOAT_EQ(o.y0, e.y * sy);
    // The cast keeps the sum signed: an object that starts left of the picture has a negative x,
    // which unsigned arithmetic would turn into a huge number.
    EXPECT_FLOAT_EQ(o.x1, (e.x + int32_t(e.width)) * sx);
    EXPECT_FLOAT_EQ(o.y1, (e.y + int32_t(e.height)) * sy);
    ASSERT_EQ(o.pointCount, e.outline.size());
    // firstCoordinate counts single coordinates while points counts x/y pairs, hence the factor 2:
    // after an outline of 30 points the next one starts at coordinate 60.
    EXPECT_EQ(o.firstCoordinate, 2 * points);
    for (size_t k = 0; k < e.outline.size(); ++k) {
      EXPECT_NEAR(list.points[points + k].x, e.outline[k].first * sx, 1e-5) << i << "/" << k;
      EXPECT_NEAR(list.points[points + k].y, e.outline[k].second * sy, 1e-5) << i << "/" << k;
    }
    points += o.pointCount;
  }
  // The total must equal the sum of the outlines, so stray points left behind by an earlier,
  // larger frame would show up here.
  EXPECT_EQ(list.pointCount, points);
}

// Gives each test a fresh handler and the means to send packets to it. The list that takeFrame
// returns belongs to the handler, so a pointer to it must not be used after TearDown has destroyed
// the handler.
class RtpVcaFrameHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { handler = RtpVcaFrameHandler::create(utils::defaultHeap()); }
  void TearDown() override { RtpVcaFrameHandler::destroy(handler); }

  // The handler gets a bare pointer and a length, as it would from a network callback. The vector
  // may be a temporary, so it lives until onRtpPacket has returned and no longer.
  void send(const std::vector<uint8_t>& packet) { handler->onRtpPacket(packet.data(), uint32_t(packet.size())); }
  void sendAll(const std::vector<std::vector<uint8_t>>& packets) {
    for (const auto& p : packets) send(p);
  }
  // Splits a scene into packets with at most maxPayload bytes of payload. Tests pass a small limit
  // such as 60 to force a frame over several packets, which exercises the joining of fragments.
  std::vector<std::vector<uint8_t>> encode(const VcaSceneFrame& scene, size_t maxPayload = 1400) {
    return devicesim::encodeVcaPackets(scene, maxPayload, sequence, 9000, 7);
  }

  RtpVcaFrameHandler* handler = nullptr;
  // The running RTP sequence number that the tests with hand-built packets count up with each one
  // they send. A jump in it would look like a lost packet, so such packets should take their
  // number from here.
  uint16_t sequence = 1;
};

TEST_F(RtpVcaFrameHandlerTest, DecodesExactlyTheObjectsDevicesimEncoded) {
  VcaSceneFrame many{1000, 800, {}};
  for (uint32_t i = 0; i < 20; ++i) {
    // i % 10 walks through the class codes 0 to 9, so codes that keep their number and codes that
    // fall back to 0 are both covered. The last object starts at 760, 570 and still fits the 1000
    // x 800 frame.
    VcaSceneObject o{100 + i, uint8_t(i % 10), int32_t(i * 40), int32_t(i * 30), 30, 25, {}};
    // The offsets stay inside the object's 30 x 25 box: k % 30 is at most 29 and (k * 7) % 25 at
    // most 24. Twenty outlines of 30 points make 600, below the list's limit of 1024.
    for (int k = 0; k < 30; ++k) o.outline.push_back({o.x + k % 30, o.y + (k * 7) % 25});
    many.objects.push_back(o);
  }
  VcaSceneObject big{9, 3, 0, 0, 640, 360, {}};
  // With 600 points the outline cannot fit a payload of 300 bytes even at one byte per point, so
  // this single object has to be put together from several packets.
  for (int k = 0; k < 600; ++k) big.outline.push_back({k % 640, (k * 13) % 360});
  const struct {
    const char* name;
    VcaSceneFrame scene;
    size_t maxPayload;
  } cases[] = {
      {"visitor present", devicesim::VcaScene::frame(320, 180, 3, 25, 1000), 1400},
      {"visitor absent", devicesim::VcaScene::frame(320, 180, 24, 25, 5000), 1400},
      {"small packets", devicesim::VcaScene::frame(1920, 1080, 12, 25, 0), 60},
      {"many objects", many, 500},
      {"an outline longer than a packet", VcaSceneFrame{640, 360, {big}}, 300},
      {"no objects", VcaSceneFrame{16, 16, {}}, 1400},
  };
  // The cases share one handler, so each list also has to replace the one before it completely.
  // The case without objects comes last and follows a list with 600 points, which must be gone.
  for (const auto& c : cases) {
    sendAll(encode(c.scene, c.maxPayload));
    expectScene(*handler->takeFrame(), c.scene, c.name);
  }
}

TEST_F(RtpVcaFrameHandlerTest, DamagedFramesLeaveTheLastGoodList) {
  const VcaSceneFrame good = devicesim::VcaScene::frame(320, 180, 5, 25, 2000);
  const VcaSceneFrame next = devicesim::VcaScene::frame(320, 180, 6, 25, 2040);
  struct Case {
    const char* name;
    void (*damage)(std::vector<std::vector<uint8_t>>& packets);
  } cases[] = {
      {"last packet cut short", [](auto& p) { p.back().resize(p.back().size() - 5); }},
      {"a packet lost", [](auto& p) { p.erase(p.begin() + 1); }},
      {"a field fragment out of place", [](auto& p) { p[0][12 + 10 + 4 + 4 + 1 + 1] |= 0x80; }},
      {"an object record cut", [](auto& p) {   // the first object block claims 3 bytes
         // The length of a block spans the low four bits of its third byte and the whole fourth
         // byte. Both parts have to be overwritten, or the high bits of the old length would
         // survive. The block starts at 22, after 12 bytes of RTP header and 10 bytes of frame
         // header block.
         p[0][12 + 10 + 2] &= 0xf0;
         p[0][12 + 10 + 3] = 3;
       }},
      {"a bad extension", [](auto& p) { p[1][0] |= 0x10; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a newly sent good frame, so its result does not depend on the damage
    // done by the case before.
    sendAll(encode(good, 60));
    const VcaShapeList* shown = handler->takeFrame();
    expectScene(*shown, good, "good");
    auto damaged = encode(next, 60);
    // Two of the damages touch packet 1. With at least three packets that one lies in the middle
    // of the frame, so its loss is neither a missing start nor a missing end.
    ASSERT_GE(damaged.size(), 3u);
    c.damage(damaged);
    sendAll(damaged);
    // Comparing pointers proves that nothing new was published. The contents are checked as well,
    // because a handler that had written the damaged frame into the list on show would return the
    // same pointer.
    EXPECT_EQ(handler->takeFrame(), shown);
    expectScene(*shown, good, "still the good one");
    sendAll(encode(next, 60));   // the stream recovers with the next frame
    expectScene(*handler->takeFrame(), next, "recovered");
  }
}

TEST_F(RtpVcaFrameHandlerTest, PlacedObjectsCarryGeographicPositionsNearTheCamera) {
  constexpr double LAT = 52.52, LON = 13.405, DEG = 3.14159265358979323846 / 180.0;
  const struct {
    double latitude, longitude;
  } places[] = {{LAT, LON}, {-33.86, -151.2}};  // north-east and south-west of the origin
  for (const auto& place : places) {
    // The bar's longitude in the earlier picture at index 0 and in the later one at index 1. It is
    // reset for each place, so the two values compared belong to the same camera position.
    double barLongitude[2] = {};
    for (uint32_t index : {3u, 15u}) {
      VcaSceneFrame scene = devicesim::VcaScene::frame(320, 180, index, 25, 1000);
      devicesim::VcaScene::placeObjects(scene, place.latitude, place.longitude);
      sendAll(encode(scene));
      const VcaShapeList* list = handler->takeFrame();
      expectScene(*list, scene, "placed");
      ASSERT_EQ(list->geoCount, scene.objects.size());
      for (uint32_t i = 0; i < list->geoCount; ++i) {
        // The handler gives angles in radians and the places are in degrees, hence the divisions
        // by DEG below.
        const video::VcaGeoPosition& g = list->geo[i];
        EXPECT_EQ(g.objectId, scene.objects[i].id);
        // Within the picture's ground of 30 m: a few ten-thousandths of a degree.
        EXPECT_NEAR(g.latitude / DEG, place.latitude, 3e-4);
        // The limit is wider than for latitude because degrees of longitude shrink away from the
        // equator. At latitude 52.52, 30 m are about 0.00027 degrees north to south but about
        // 0.00044 degrees east to west.
        EXPECT_NEAR(g.longitude / DEG, place.longitude, 5e-4);
        // The comparison serves as the array index: picture 3 stores at 0 and picture 15 at 1.
        if (g.objectId == devicesim::VcaScene::BAR_ID) barLongitude[index == 15] = g.longitude;
      }
    }
    EXPECT_GT(barLongitude[1], barLongitude[0]);  // the bar moves east across the map
  }
}

TEST_F(RtpVcaFrameHandlerTest, ListLimits) {
  // A 65th object block of one frame is ignored.
  std::vector<uint8_t> payload = frameHeader(100, 100);
  // Field 6 carries two bytes, an attribute and a class code. Code 2 is sent here, which is why
  // class 1 is expected below.
  for (uint32_t i = 0; i < 65; ++i) payload = join(payload, block(4, objectRecord(i, fieldFragment(6, {0, 2}))));
  send(rtp(sequence++, payload, true));
  const VcaShapeList* list = handler->takeFrame();
  // The first 64 blocks are kept in the order of arrival and the extra one changes nothing, so
  // slot 63 holds id 63. The frame is still published in spite of the surplus.
  EXPECT_EQ(list->objectCount, 64u);
  EXPECT_EQ(list->objects[63].id, 63u);
  EXPECT_EQ(list->objects[63].classId, 1);

  // 1100 outline points: those up to the list's 1024 are stored and counted.
  VcaSceneObject o{1, 2, 0, 0, 100, 100, {}};
  // The points run in rows of 100 along x, so the value of a stored point tells its index within a
  // row. Point 1023 has x = 1023 % 100 = 23, which is 0.23 of the frame's width.
  for (int k = 0; k < 1100; ++k) o.outline.push_back({k % 100, k % 2});
  sendAll(encode(VcaSceneFrame{100, 100, {o}}));
  list = handler->takeFrame();
  ASSERT_EQ(list->objectCount, 1u);
  // The object's own count must be cut to the limit as well. If it still said 1100, a reader
  // walking the outline would run past the 1024 stored points.
  EXPECT_EQ(list->objects[0].pointCount, VcaShapeList::MAX_POINTS);
  EXPECT_EQ(list->pointCount, VcaShapeList::MAX_POINTS);
  EXPECT_NEAR(list->points[1023].x, 1023 % 100 / 100.0f, 1e-4);
}

TEST_F(RtpVcaFrameHandlerTest, ListsNeedTheirFrameHeaderAndSize) {
  const auto object = block(4, objectRecord(5, fieldFragment(6, {0, 3})));
  const struct {
    const char* name;
    std::vector<uint8_t> payload;
    uint32_t objects;
  } cases[] = {
      {"objects before any header", object, 0},
      {"a frame of size 0", join(frameHeader(0, 100), object), 0},
      {"a first block of layer 1", join(block(1, {0, 0, 0, 10, 0, 10}, false, false, 1), object), 0},
      {"a header and an object", join(frameHeader(10, 10), object), 1},
  };
  for (const auto& c : cases) {
    // State 0 empties the list on show, so a case that expects no objects cannot pass or fail
    // because of what an earlier case left behind. The fourth case has to stay last, since the
    // checks after the loop use its object.
    handler->onSessionStateChanged(video::VideoSessionInfo{}, 0);
    send(rtp(sequence++, c.payload, true));
    EXPECT_EQ(handler->takeFrame()->objectCount, c.objects) << c.name;
  }
  const VcaShapeList* list = handler->takeFrame();
  EXPECT_EQ(handler->takeFrame(), list) << "no new frame: the same list";
  EXPECT_EQ(list->objects[0].classId, 3);
  // State 1 keeps the current list and state 0 clears it. Testing 1 first matters: after a 0 there
  // would be no object left to keep.
  handler->onSessionStateChanged(video::VideoSessionInfo{}, 1);
  EXPECT_EQ(handler->takeFrame()->objectCount, 1u);
  handler->onSessionStateChanged(video::VideoSessionInfo{}, 0);
  EXPECT_EQ(handler->takeFrame()->objectCount, 0u);
}

TEST_F(RtpVcaFrameHandlerTest, ListIsPublishedAtTheNextHeaderWithoutMarker) {
  // No marker bit is set here, so the list stays open after the packet. Before a first list is
  // published takeFrame still returns a list, an empty one, which is why it can be dereferenced at
  // once.
  send(rtp(sequence++, join(frameHeader(10, 10), block(4, objectRecord(1, {})))));
  EXPECT_EQ(handler->takeFrame()->objectCount, 0u) << "not published before its end";
  send(rtp(sequence++, block(4, objectRecord(2, {}))));
  // This header does two jobs: it ends and publishes the list of objects 1 and 2, and it opens the
  // next one, which stays unpublished when the test ends.
  send(rtp(sequence++, frameHeader(10, 10)));
  const VcaShapeList* list = handler->takeFrame();
  ASSERT_EQ(list->objectCount, 2u);
  EXPECT_EQ(list->objects[1].id, 2u);
}

TEST_F(RtpVcaFrameHandlerTest, PacketsThatAreNoMetadataLeaveTheFrameBeingFilled) {
  // The byte after a one-byte packet is the payload type: a reader that looked at it would take
  // the packet and drop the frame as malformed.
  const uint8_t typeBehind[] = {0x80, 98};
  // A heap block of exactly one byte, so that a read of the second byte leaves the allocation,
  // where a memory checker can report it. The array typeBehind covers the other situation, in
  // which such a read succeeds and finds a plausible value.
  std::unique_ptr<uint8_t[]> alone(new uint8_t[1]);
  alone[0] = 0x80;
  // The number 500 lies far from the running sequence. If the handler counted packets of other
  // payload types, it would see a gap here and drop the frame being filled.
  const auto otherType = rtp(500, block(4, objectRecord(9, {})), false, 96);
  const struct {
    const char* name;
    const uint8_t* data;
    uint32_t length;
  } cases[] = {
      {"one byte at the end of its block", alone.get(), 1},
      {"one byte, the payload type behind it", typeBehind, 1},
      {"no byte", typeBehind, 0},
      {"another payload type", otherType.data(), uint32_t(otherType.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    send(rtp(sequence++, join(frameHeader(10, 10), block(4, objectRecord(1, {})))));
    // The odd packet arrives between the two halves of a frame and takes no number from the
    // running sequence. The halves therefore stay consecutive, and both objects must be in the
    // list.
    handler->onRtpPacket(c.data, c.length);
    send(rtp(sequence++, block(4, objectRecord(2, {})), true));
    const VcaShapeList* list = handler->takeFrame();
    ASSERT_EQ(list->objectCount, 2u);
    EXPECT_EQ(list->objects[1].id, 2u);
  }
}

TEST_F(RtpVcaFrameHandlerTest, ABadFrameHeaderDropsTheListBeingFilled) {
  // Without marker bits the list ends at the next header; a header of 4 bytes is none, so the
  // objects after it belong to no list.
  send(rtp(sequence++, join(frameHeader(10, 10), block(4, objectRecord(1, {})))));
  send(rtp(sequence++, join(block(1, {0, 0, 0, 10}), block(4, objectRecord(2, {})))));
  // If the first list had survived the short header, this valid one would publish it. An object
  // count of 0 therefore shows that object 1 was dropped and object 2 not taken.
  send(rtp(sequence++, frameHeader(10, 10)));
  EXPECT_EQ(handler->takeFrame()->objectCount, 0u) << "nothing published";
  // Object 3 belongs to the header sent in the packet before, which shows that the bad header does
  // not stop later frames.
  send(rtp(sequence++, block(4, objectRecord(3, {})), true));
  const VcaShapeList* list = handler->takeFrame();
  ASSERT_EQ(list->objectCount, 1u);
  EXPECT_EQ(list->objects[0].id, 3u);
}

// The object block with id `lost` lost its first fragment: its last one comes without a start.
// In the first block of a packet, or later in one.
std::vector<std::vector<uint8_t>> frameWithALostFragment(uint16_t& sequence, uint32_t kept, uint32_t lost,
                                                         uint32_t last, bool firstBlockOfAPacket) {
  const auto whole = objectRecord(lost, fieldFragment(6, {0, 2}));
  // Leaves out the first three bytes of the record and flags the rest as the end of a fragmented
  // block. The intact blocks around it show whether a handler would publish the frame without the
  // damaged object.
  const auto tail = block(4, std::vector<uint8_t>(whole.begin() + 3, whole.end()), true, false);
  const auto keptBlock = block(4, objectRecord(kept, {}));
  const auto lastBlock = block(4, objectRecord(last, {}));
  if (firstBlockOfAPacket) {
    // The sequence numbers are consecutive, so the damage can be seen from the fragment flags
    // alone and not from a gap. Elements of a braced list are evaluated from left to right, which
    // makes both uses of sequence++ come in the order of sending.
    return {rtp(sequence++, join(frameHeader(10, 10), keptBlock)), rtp(sequence++, join(tail, lastBlock), true)};
  }
  return {rtp(sequence++, join(frameHeader(10, 10), keptBlock, tail, lastBlock), true)};
}

TEST_F(RtpVcaFrameHandlerTest, DamageInAnyBlockDropsTheList) {
  // Sends an intact frame with one object and returns its list. The checks are EXPECT because an
  // ASSERT contains a plain return, which does not compile in a lambda that returns a value.
  const auto good = [&](uint32_t id) {
    send(rtp(sequence++, join(frameHeader(10, 10), block(4, objectRecord(id, {}))), true));
    const VcaShapeList* list = handler->takeFrame();
    EXPECT_EQ(list->objectCount, 1u);
    EXPECT_EQ(list->objects[0].id, id);
    return list;
  };
  const struct {
    const char* name;
    bool firstBlockOfAPacket;
  } cases[] = {
      {"in the first block of a packet", true},
      {"in a later block of a packet", false},
      {"a second time in the first block of a packet", true},   // the same error bit again
      {"a second time in a later block", false},
  };
  // Each round uses four ids that have not been used before: round one takes 1 for the good frame
  // and 2 to 4 for the damaged one, and round two starts at 5. A stale list can thus be told from
  // a new one.
  uint32_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VcaShapeList* shown = good(id++);
    sendAll(frameWithALostFragment(sequence, id, id + 1, id + 2, c.firstBlockOfAPacket));
    id += 3;
    EXPECT_EQ(handler->takeFrame(), shown);
    EXPECT_EQ(shown->objectCount, 1u);
  }
  good(id);   // the stream goes on
}

TEST_F(RtpVcaFrameHandlerTest, ClassesPositionsAndValue24) {
  std::vector<uint8_t> payload = frameHeader(10, 10);
  // The two arrays run in parallel: codes[i] is sent and ids[i] is the class expected for it. The
  // code also serves as the object's id.
  const uint8_t codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 255};
  const uint8_t ids[] = {0, 1, 3, 4, 5, 6, 7, 0, 0, 0};
  for (uint8_t code : codes) payload = join(payload, block(4, objectRecord(code, fieldFragment(6, {9, code}))));
  // One flag byte followed by eight 32-bit words. Distances have 16 fraction bits, so 0x00020000
  // is 2 and 0xfffe0000, read as signed, is -2. This single field fills an entry in the local list
  // and another in the geographic one.
  std::vector<uint8_t> position = {0xc0};
  putU32(position, 0x00020000);   // local x 2
  putU32(position, 0xfffe0000);   // y -2
  putU32(position, 0);
  // Angles use the whole signed 32-bit range for -pi to pi. 0xc0000000 is -2^30, and -2^30 * pi /
  // 2^31 gives -pi / 2; read as unsigned it would come out as 1.5 pi.
  putU32(position, 0xc0000000);   // latitude -pi / 2 (signed)
  putU32(position, 0);
  putU32(position, 0);
  putU32(position, 0);
  putU32(position, 0x00010000);   // height 1
  payload = join(payload, block(4, objectRecord(50, join(fieldFragment(20, position),
                                                         fieldFragment(24, {42, 0xc0})))));
  payload = join(payload, block(4, objectRecord(51, fieldFragment(24, {43}))));   // no bools: not stored
  send(rtp(sequence++, payload, true));
  const VcaShapeList* list = handler->takeFrame();
  // Ten objects from the table of codes and the two with ids 50 and 51, which therefore sit at
  // indices 10 and 11.
  ASSERT_EQ(list->objectCount, 12u);
  for (size_t i = 0; i < std::size(codes); ++i) {
    EXPECT_EQ(list->objects[i].classId, ids[i]) << int(codes[i]);
    EXPECT_EQ(list->objects[i].attribute, 9);
  }
  EXPECT_EQ(list->objects[10].value24, 42);
  EXPECT_EQ(list->objects[11].value24, 0);
  ASSERT_EQ(list->localCount, 1u);
  EXPECT_EQ(list->local[0].objectId, 50u);
  EXPECT_FLOAT_EQ(list->local[0].x, 2.0f);
  EXPECT_FLOAT_EQ(list->local[0].y, -2.0f);
  ASSERT_EQ(list->geoCount, 1u);
  EXPECT_NEAR(list->geo[0].latitude, -3.14159265358979 / 2, 1e-12);
  EXPECT_FLOAT_EQ(list->geo[0].height, 1.0f);
}

TEST(RtpVcaFrameHandlerHitTest, FirstObjectWhoseBoxHoldsThePoint) {
  // The list is filled by hand, without a handler, because hitTest needs nothing but the list. The
  // boxes overlap on purpose, and the third one covers the whole picture.
  static VcaShapeList list{};
  list.objectCount = 3;
  list.objects[0] = {1, 0.1f, 0.1f, 0.5f, 0.5f, 0, 0, 0, 0, 0};
  list.objects[1] = {2, 0.3f, 0.3f, 0.9f, 0.9f, 0, 0, 0, 0, 0};
  list.objects[2] = {3, 0.0f, 0.0f, 1.0f, 1.0f, 0, 0, 0, 0, 0};
  // Where boxes overlap, the lowest index wins: 0.4, 0.4 lies in all three and gives 1. Edges
  // belong to the box, as 0.5, 0.5 shows for object 1 and 0.9, 0.3 for object 2.
  const struct {
    float x, y;
    uint32_t id;
  } cases[] = {{0.2f, 0.2f, 1}, {0.4f, 0.4f, 1}, {0.5f, 0.5f, 1}, {0.6f, 0.6f, 2},
               {0.9f, 0.3f, 2}, {0.95f, 0.1f, 3}, {0.0f, 1.0f, 3}};
  for (const auto& c : cases) {
    const video::VcaObject* o = RtpVcaFrameHandler::hitTest(list, c.x, c.y);
    ASSERT_NE(o, nullptr) << c.x << "," << c.y;
    EXPECT_EQ(o->id, c.id) << c.x << "," << c.y;
  }
  EXPECT_EQ(RtpVcaFrameHandler::hitTest(list, 1.01f, 0.5f), nullptr);
  // The three entries are still in the array, so this checks that the search is bounded by
  // objectCount and not by what the slots hold.
  list.objectCount = 0;
  EXPECT_EQ(RtpVcaFrameHandler::hitTest(list, 0.5f, 0.5f), nullptr);
}

// Frame k holds k % 7 + 1 objects with ids k * 100 + i whose outlines have i + 2 points: a list
// the main thread sees is whole when it matches that pattern.
VcaSceneFrame stressFrame(uint32_t k) {
  VcaSceneFrame f{200, 100, {}};
  // There are at most 7 objects, so i stays below 100 and id / 100 gives back k. Frame 6, for
  // example, has objects 600 to 606 with 2 to 8 points, 35 in total.
  for (uint32_t i = 0; i < k % 7 + 1; ++i) {
    VcaSceneObject o{k * 100 + i, 2, int32_t(i * 10), int32_t(k % 50), 9, 9, {}};
    for (uint32_t p = 0; p < i + 2; ++p) o.outline.push_back({o.x + int32_t(p), o.y});
    f.objects.push_back(o);
  }
  return f;
}

TEST_F(RtpVcaFrameHandlerTest, MainThreadNeverSeesAHalfWrittenList) {
  constexpr uint32_t FRAMES = 3000;
  std::vector<std::vector<std::vector<uint8_t>>> frames;
  // The frames are encoded before the thread starts, so the receiver does nothing but send and the
  // fixture's sequence is not touched by two threads. The changing payload limit mixes frames of
  // many and of few packets.
  for (uint32_t k = 1; k <= FRAMES; ++k) frames.push_back(encode(stressFrame(k), k % 2 ? 90 : 1400));
  std::atomic<bool> done{false};
  std::thread receiver([&] {
    for (const auto& packets : frames) sendAll(packets);
    done = true;
  });
  uint32_t seen = 0, last = 0, bad = 0;
  while (!done.load()) {
    // The list must stay unchanged until this thread calls takeFrame again; the checks below read
    // it without a lock while the receiver keeps filling new ones.
    const VcaShapeList* list = handler->takeFrame();
    if (list->objectCount == 0) continue;
    const uint32_t k = list->objects[0].id / 100;
    const VcaSceneFrame expected = stressFrame(k);
    // A list must match the pattern of its own k, and k must not go backwards. Lists may be
    // skipped when the receiver is faster than this loop, so k need not rise by one.
    bool whole = list->objectCount == expected.objects.size() && k >= last;
    uint32_t points = 0;
    for (uint32_t i = 0; whole && i < list->objectCount; ++i) {
      whole = list->objects[i].id == k * 100 + i && list->objects[i].pointCount == i + 2 &&
              list->objects[i].firstCoordinate == 2 * points;
      points += list->objects[i].pointCount;
    }
    whole = whole && list->pointCount == points;
    // Failures are counted, not asserted: an ASSERT would return while the receiver is still
    // joinable, and destroying a joinable std::thread ends the whole program.
    bad += !whole;
    seen += k != last;
    last = k;
  }
  receiver.join();
  EXPECT_EQ(bad, 0u);
  EXPECT_GT(seen, 0u);
  // The loop can end before the last list was taken, because done may be set right after it was
  // published. After the join nothing else is sent, so this call must yield the final frame.
  const VcaShapeList* list = handler->takeFrame();
  ASSERT_GT(list->objectCount, 0u);
  EXPECT_EQ(list->objects[0].id / 100, FRAMES);
}

// The pictures and the metadata lists of a simulated camera's stream, by RTP timestamp. Both are
// taken on the receive thread, which here is also the only reader of the handler's lists.
struct StreamCapture {
  RtpVcaFrameHandler* handler;
  mmx::JpegDepacketiser jpeg;
  std::mutex mutex;
  std::map<uint32_t, std::vector<uint8_t>> pictures;   // guarded by mutex
  std::map<uint32_t, VcaShapeList> lists;              // guarded by mutex

  static void callback(void* context, const uint8_t* packet, uint32_t length) {
    auto* self = static_cast<StreamCapture*>(context);
    if (length < 12) return;
    // Bytes 4 to 7 of an RTP header hold the timestamp with the highest byte first. The length
    // check above guarantees that they are present.
    const uint32_t timestamp = uint32_t{packet[4]} << 24 | uint32_t{packet[5]} << 16 | uint32_t{packet[6]} << 8 | packet[7];
    // Payload type 26 is JPEG in RTP. The low seven bits are the type and the top bit is the
    // marker, so the mask is needed for the last packet of a picture to be recognised.
    if ((packet[1] & 0x7f) == 26 && self->jpeg.push(packet, length)) {
      std::lock_guard lock(self->mutex);
      self->pictures[self->jpeg.timestamp()] = self->jpeg.frame();
    } else if ((packet[1] & 0x7f) == RtpVcaFrameHandler::PAYLOAD_TYPE) {
      self->handler->onRtpPacket(packet, length);
      const VcaShapeList* list = self->handler->takeFrame();
      std::lock_guard lock(self->mutex);
      // The marker bit restricts storing to the packet that ends a frame; before it, takeFrame
      // still returns the list of an earlier timestamp. The list is copied because the handler
      // goes on using its own, and the cap of 50 bounds the memory.
      if ((packet[1] & 0x80) && list->objectCount > 0 && self->lists.size() < 50) self->lists[timestamp] = *list;
    }
  }
  // Timestamps that have both a picture and a list.
  std::vector<uint32_t> matched() {
    std::lock_guard lock(mutex);
    std::vector<uint32_t> out;
    // The map is sorted by key, so the timestamps come out in ascending order.
    for (const auto& [timestamp, list] : lists) {
      if (pictures.count(timestamp)) out.push_back(timestamp);
    }
    return out;
  }
};

// The columns of the moving bar in the picture's luma, on the row just above the colour bars:
// the bar is drawn at 200, the gradient beside it stays below 176.
std::pair<int, int> barColumns(const std::vector<uint8_t>& jpeg) {
  gfx::DecodedImageYUV picture{};
  gfx::decodeJpegYUV420(&picture, utils::defaultHeap(), jpeg.data(), jpeg.size());
  std::pair<int, int> columns{-1, -1};
  if (picture.format == 0) return columns;
  const uint32_t row = devicesim::colourBarsLayout(picture.width, picture.height).top - 3;
  for (uint32_t x = 0; x < picture.width; ++x) {
    // 188 lies midway between the bar's 200 and the gradient's limit of 176, which leaves 12
    // levels on either side for JPEG errors. The result is half open: samples 64 to 95 give 64 and
    // 96, comparable to the box's x0 and x1.
    if (picture.y[row * picture.yStride + x] > 188) {
      if (columns.first < 0) columns.first = static_cast<int>(x);
      columns.second = static_cast<int>(x) + 1;
    }
  }
  gfx::releaseDecodedImageYUV(&picture);
  return columns;
}

// A simulated camera streams its analytics metadata beside the video: the bar's box of each list
// covers the bar of the picture with the same timestamp, and the list is the scene at the loop
// frame that the picture's bar gives.
TEST_F(RtpVcaFrameHandlerTest, SimulatedCameraMetadataFollowsThePictureItComesWith) {
  constexpr uint16_t WIDTH = 320, HEIGHT = 176;
  // A short loop makes the bar jump 320 / 10 = 32 samples from frame to frame, so its position
  // tells the loop frame without doubt.
  constexpr uint32_t LOOP = 10;
  devicesim::SimulatorOptions o;
  o.cameras = 1;
  o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
  o.loopFrames = LOOP;
  o.profiles = {{devicesim::Codec::Jpeg, WIDTH, HEIGHT, 25}};
  o.vcaMetadata = true;
  devicesim::Simulator sim(o);
  std::string error;
  ASSERT_TRUE(sim.start(&error)) << error;
  StreamCapture capture{handler, {}, {}, {}, {}};
  {
    xcmplus::RtpVideoClient client(sim.url(0, "live", "live", false).c_str(), 1);
    client.registerReceiverCallback(&StreamCapture::callback, &capture);
    client.connectLive(0, 0x01000402, 704, 0, 0, 0, 1, 0, 4097, &xcmplus::XcmClient::noResponse, nullptr);
    // Waits up to 20 s or longer, as a sleep may exceed its 1 ms, but stops as soon as five
    // timestamps have both parts.
    for (int i = 0; i < 20000 && capture.matched().size() < 5; ++i) sys::sleepMs(1);
    // The callback is removed before the disconnect, and the client is gone at the end of the
    // block. The code below reads the capture's maps without the mutex and depends on this.
    client.registerReceiverCallback(nullptr, nullptr);
    client.disconnect();
  }
  sim.stop();
  const std::vector<uint32_t> matched = capture.matched();
  ASSERT_GE(matched.size(), 5u);
  std::set<uint32_t> frames;
  for (uint32_t timestamp : matched) {
    SCOPED_TRACE(timestamp);
    const VcaShapeList& list = capture.lists[timestamp];
    const auto [left, right] = barColumns(capture.pictures[timestamp]);
    ASSERT_GE(left, 0) << "no bar in the picture";
    ASSERT_EQ(list.objects[0].id, devicesim::VcaScene::BAR_ID);
    // JPEG blurs the bar's edges by a sample or two.
    EXPECT_NEAR(list.objects[0].x0 * WIDTH, left, 2.0);
    EXPECT_NEAR(list.objects[0].x1 * WIDTH, right, 2.0);
    // Turns the bar's left edge back into the loop frame: 64 * 10 / 320 = 2. An edge blurred by
    // two samples shifts the value by about 0.06, which the rounding removes.
    const uint32_t index = static_cast<uint32_t>(std::lround(left * double(LOOP) / WIDTH));
    frames.insert(index);
    // The visitor comes and goes with the time.
    const bool visitor = list.objectCount == 3;
    expectScene(list, devicesim::VcaScene::frame(WIDTH, HEIGHT, index, LOOP, visitor ? 0 : 5000), "streamed");
  }
  EXPECT_GE(frames.size(), 2u) << "the bar moves";
}

}  // namespace
