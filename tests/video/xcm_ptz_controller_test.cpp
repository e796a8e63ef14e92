/*
 * Tests the pan, tilt and zoom controller in two ways: by the payload bytes it queues, with no
 * device needed, and against a simulated camera that holds a head position, presets and a live
 * picture. Moves wait in a single place that a newer move overwrites, and update() sends them,
 * spaced by a counter the test supplies. Preset calls and queries go out without update(). Their
 * effects come later, so the site tests wait with pumpUntil until the simulator or a callback
 * shows the expected state.
 */
#include "video/ptz/xcm_ptz_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "device_test_site.h"
#include "fake_session_device.h"
#include "video/session/stream_setting.h"
#include "video/rtp/rtp_video_client.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace {

constexpr uint32_t PTZ = video::XcmPtzController::PTZ_COMMAND;

using Bytes = std::vector<uint8_t>;

// Copies the bytes, so a test can still compare them after update() has emptied the queue.
Bytes queued(const video::XcmPtzController& c) {
  return Bytes(c.queuedPayload(), c.queuedPayload() + c.queuedPayloadSize());
}

// Moves, preset calls and queries share this one command number; tests tell them apart by payload.
std::vector<devicesim::ReceivedCommand> ptzCommands(const devicesim::Simulator& sim) {
  std::vector<devicesim::ReceivedCommand> out;
  for (const devicesim::ReceivedCommand& r : sim.receivedCommands(0)) {
    if (r.command == PTZ) {
      out.push_back(r);
    }
  }
  return out;
}

}  // namespace

// The payloads of the moves, byte for byte. No device is needed: moves wait in the queue.
TEST(XcmPtzController, MovePayloadsAreGolden) {
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(
      utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE, sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
  xcmplus::XcmClient client("xcm://127.0.0.1:9", 0, 0);
  // After this header come pan, tilt and zoom as 16-bit big-endian numbers, then the flags. Pan is
  // in hundredths of a degree, so a mirrored quarter turn is 36000 - 9000 = 27000 = 0x6978. Tilt
  // is too, shifted by 90 degrees: level is 9000 = 0x2328, and the clamp keeps it within 0 to
  // 18000. Zoom counts hundredths: 1.5 is 150 = 0x96.
  const Bytes position = {0x80, 0x00, 0x06, 0x01, 0xD0, 0x02};
  // After a leading byte comes one byte per axis: bit 7 marks a positive speed, the low bits give
  // its size. For moveContinuous 0.5 radians a second is 28.6 degrees, cut to 28 = 0x1C, so 0x9C
  // one way and 0x1C the other. Its pan and tilt stop at 127, its zoom at 7.
  const Bytes continuous = {0x80, 0x00, 0x06, 0x01, 0x10};
  auto cat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* name;
    bool orientation;
    std::function<void(video::XcmPtzController&)> move;
    Bytes expected;
  } cases[] = {
      {"absolute, camera orientation", true, [](auto& c) { c.moveToPosition(0, 0, 1.5f, 0, false, false); },
       cat(position, {0x00, 0x00, 0x23, 0x28, 0x00, 0x96, 0x00, 0x00})},
      {"absolute, mirrored: 2 pi mod 2 pi is 0", false,
       [](auto& c) { c.moveToPosition(0, 0, 1.5f, 0, false, false); },
       cat(position, {0x00, 0x00, 0x23, 0x28, 0x00, 0x96, 0x00, 0x00})},
      {"tilt clamped up", true, [](auto& c) { c.moveToPosition(0, 2.0f, 0, 0, false, false); },
       cat(position, {0x00, 0x00, 0x46, 0x50, 0x00, 0x00, 0x00, 0x00})},
      {"tilt negated, clamped down", false, [](auto& c) { c.moveToPosition(0, 2.0f, 0, 0, false, false); },
       cat(position, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
      {"pan a quarter turn, mirrored", false,
       [](auto& c) { c.moveToPosition(3.14159265f / 2, 0, 1, 0, false, false); },
       cat(position, {0x69, 0x78, 0x23, 0x28, 0x00, 0x64, 0x00, 0x00})},
      {"flag bit 0 becomes bit 2", true, [](auto& c) { c.moveToPosition(0, 0, 1, 1, false, false); },
       cat(position, {0x00, 0x00, 0x23, 0x28, 0x00, 0x64, 0x04, 0x00})},
      {"b1 is bit 1", true, [](auto& c) { c.moveToPosition(0, 0, 1, 0, true, false); },
       cat(position, {0x00, 0x00, 0x23, 0x28, 0x00, 0x64, 0x02, 0x00})},
      {"b2 is bit 0 and drops the zoom", true, [](auto& c) { c.moveToPosition(0, 0, 1, 0, false, true); },
       cat(position, {0x00, 0x00, 0x23, 0x28, 0x00, 0x00, 0x01, 0x00})},
      {"continuous", true, [](auto& c) { c.moveContinuous(0.5f, -0.5f, 1.0f, false); },
       cat(continuous, {0x89, 0x9C, 0x1C, 0x87})},
      {"continuous clamped", true, [](auto& c) { c.moveContinuous(10.0f, -10.0f, -2.0f, false); },
       cat(continuous, {0x89, 0xFF, 0x7F, 0x07})},
      {"scaled", true, [](auto& c) { c.moveContinuousScaled(1.0f, -2.0f, 0.5f); },
       cat(continuous, {0x88, 0x8F, 0x0F, 0x83})},
      {"fine, zero is not positive", true, [](auto& c) { c.moveContinuousFine(0.2f, 0, -0.3f, false); },
       cat(continuous, {0x85, 0x83, 0x00, 0x02})},
      {"zoom value x 10 truncated", true, [](auto& c) { c.setZoomValue(2.55f); },
       {0x80, 0x00, 0x06, 0x01, 0x26, 0x02, 0x00, 0x19}},
      {"lens mode", true, [](auto& c) { c.setLensMode(3); }, {0x80, 0x00, 0x06, 0x01, 0x14, 0x02, 0x00, 0x03}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new controller for each case, so that a set orientation or a queued move does not carry
    // over.
    video::XcmPtzController ptz(utils::defaultHeap(), queue, client, 1);
    if (c.orientation) {
      ptz.setOrientation();
    }
    c.move(ptz);
    EXPECT_EQ(ptz.queuedCommand(), PTZ);
    EXPECT_EQ(queued(ptz), c.expected);
  }
  sys::destroyTaskQueueManaged(queue);
}

TEST(XcmPtzController, OnlyChangedContinuousMovesAreQueued) {
  xcmplus::XcmClient client("xcm://127.0.0.1:9", 0, 0);
  video::XcmPtzController ptz(utils::defaultHeap(), nullptr, client, 1);
  ptz.moveContinuous(0.5f, 0.25f, 0, false);
  // Empties the queue, so a queued command seen below comes from a later call; the values just
  // sent stay as the ones to compare with.
  ptz.update(100);
  EXPECT_EQ(ptz.queuedCommand(), 0u);
  // The last argument asks to drop a move that hardly differs: 0.00005 off is dropped, 0.0002 off
  // is queued.
  ptz.moveContinuous(0.50005f, 0.25f, 0, true);
  EXPECT_EQ(ptz.queuedCommand(), 0u);
  ptz.moveContinuous(0.5002f, 0.25f, 0, true);
  EXPECT_EQ(ptz.queuedCommand(), PTZ);
  float pan, tilt, zoom;
  // No device is connected, so these are the values of the last move, not a position read back.
  ASSERT_TRUE(ptz.getPosition(&pan, &tilt, &zoom));
  EXPECT_FLOAT_EQ(pan, 0.5002f);
  EXPECT_FLOAT_EQ(tilt, 0.25f);
  // Fine moves keep their own last values and a coarser threshold.
  ptz.update(200);
  ptz.moveContinuousFine(0.5f, 0, 0, true);
  EXPECT_EQ(ptz.queuedCommand(), PTZ);
  ptz.update(300);
  // A step of 0.0005 is dropped here, though 0.0002 was enough for a plain move.
  ptz.moveContinuousFine(0.5005f, 0, 0, true);
  EXPECT_EQ(ptz.queuedCommand(), 0u);
}

class XcmPtzControllerSite : public DeviceTestSite {
 protected:
  // Called by each test instead of SetUp, since the faults must be known when the simulator
  // starts. The site comes first: the camera needs its address.
  void start(const devicesim::Faults& faults = {}) {
    startSite(1, faults);
    camera_ = std::make_unique<FakeSessionDevice>(1, sim_->url(0, "user", "user", false));
    ptz_ = std::make_unique<video::XcmPtzController>(utils::defaultHeap(), queue_, *camera_->client_, 1);
    setting_.camera = camera_.get();
  }
  void TearDown() override {
    // The controller sends through the client inside the camera, so it must go before the camera,
    // and the site goes last.
    ptz_.reset();
    camera_.reset();
    DeviceTestSite::TearDown();
  }
  // Waits, as a move reaches the simulator some time after it is sent. Units are those of the
  // payload: 9000, 13500, 200 is 90 degrees of pan, 45 degrees up and zoom 2.
  bool positionIs(uint16_t pan, uint16_t tilt, uint16_t zoom) {
    return pumpUntil([&] {
      devicesim::PtzPosition p = sim_->ptzPosition(0);
      return p.pan == pan && p.tilt == tilt && p.zoom == zoom;
    });
  }

  std::unique_ptr<FakeSessionDevice> camera_;
  std::unique_ptr<video::XcmPtzController> ptz_;
  video::StreamSetting setting_;
  // A counter of the test's own, not a clock; steps of 100 clear the spacing of 41.
  uint64_t now_ = 1000;
};

// Only the newest move leaves, and not before 41 counter ticks passed since the last send.
TEST_F(XcmPtzControllerSite, NewestMoveLeavesOnUpdate) {
  start();
  ptz_->moveToPosition(1.0f, 0.1f, 2.0f, 0, false, false);
  ptz_->moveToPosition(0.5f, 0.2f, 3.0f, 0, false, false);
  const Bytes second = queued(*ptz_);
  ptz_->update(now_);
  EXPECT_EQ(ptz_->queuedCommand(), 0u);
  ptz_->moveContinuous(0.5f, 0, 0, false);
  ptz_->update(now_ + 40);
  EXPECT_EQ(ptz_->queuedCommand(), PTZ);
  ptz_->update(now_ + 41);
  EXPECT_EQ(ptz_->queuedCommand(), 0u);
  ASSERT_TRUE(pumpUntil([&] { return ptzCommands(*sim_).size() == 2; }));
  std::vector<devicesim::ReceivedCommand> sent = ptzCommands(*sim_);
  EXPECT_EQ(sent[0].payload, second);
  EXPECT_EQ(sent[0].line, 1);
  EXPECT_EQ(sent[1].payload, (Bytes{0x80, 0x00, 0x06, 0x01, 0x10, 0x89, 0x9C, 0x00, 0x00}));
}

// Stores two presets at two positions, names one, recalls it and reads every preset back: the
// camera holds the positions, the records and the callback report them.
TEST_F(XcmPtzControllerSite, PresetsStoreRecallAndReadBack) {
  start();
  struct Report {
    uint32_t index;
    std::u16string name;
    float value3, value4;
    bool defined;
  };
  std::vector<Report> reports;
  ptz_->setCallback(
      [](void* context, uint32_t index, const char16_t* name, float v3, float v4, bool defined) {
        // A null name marks the closing call after the last preset.
        static_cast<std::vector<Report>*>(context)->push_back(
            Report{index, name ? std::u16string(name) : u"<end>", v3, v4, defined});
      },
      &reports);
  ptz_->setOrientation();
  // Pan 90 degrees, tilt +45 degrees (13500), zoom 2.
  ptz_->moveToPosition(3.14159265f / 2, 3.14159265f / 4, 2.0f, 0, false, false);
  ptz_->update(now_);
  ASSERT_TRUE(positionIs(9000, 13500, 200));
  // Stores where the head is now, so the wait above must come first.
  ptz_->storePreset(0);
  const std::u16string longName = u"Gate north, lower parking";   // 25 code units
  ptz_->setPresetName(0, longName.c_str());
  ptz_->moveToPosition(3.14159265f, 0, 1.0f, 0, false, false);
  ptz_->update(now_ + 100);
  ASSERT_TRUE(positionIs(18000, 9000, 100));
  ptz_->storePreset(1);
  EXPECT_TRUE(ptz_->isPresetDefined(0));
  // The local record keeps 19 characters and a terminator; the camera was sent the full name.
  EXPECT_EQ(std::u16string(ptz_->getPreset(0)->name), longName.substr(0, 19));

  // Recalls and stores go out at once, with no update() call.
  ptz_->recallPreset(0);
  EXPECT_TRUE(positionIs(9000, 13500, 200));
  ptz_->recallPreset(1);
  EXPECT_TRUE(positionIs(18000, 9000, 100));

  // The whole name and its terminator went out.
  bool nameSeen = false;
  for (const devicesim::ReceivedCommand& r : ptzCommands(*sim_)) {
    // Bytes 3 and 4 mark the naming request, and the size check before them keeps the indexing in
    // range. For 25 characters the whole payload is 6 + 26 * 2 = 58 bytes.
    if (r.payload.size() > 6 && r.payload[3] == 0x20 && r.payload[4] == 0x02) {
      nameSeen = true;
      EXPECT_EQ(r.payload.size(), 6u + (longName.size() + 1) * 2);
    }
  }
  EXPECT_TRUE(nameSeen);

  ASSERT_TRUE(ptz_->requestPresetNames());
  ASSERT_TRUE(pumpUntil([&] { return reports.size() == 9; }));
  EXPECT_EQ(reports[0].name, longName.substr(0, 19));
  EXPECT_TRUE(reports[0].defined);
  // Fractions of the full range: 9000 / 36000 here, 13500 / 18000 for the tilt.
  EXPECT_FLOAT_EQ(reports[0].value3, 0.25f);   // a quarter turn
  EXPECT_FLOAT_EQ(reports[0].value4, 0.75f);   // 135 of 180 degrees
  EXPECT_TRUE(reports[1].defined);
  EXPECT_FLOAT_EQ(reports[1].value3, 0.5f);
  for (uint32_t i = 2; i < 8; ++i) {
    EXPECT_EQ(reports[i].index, i);
    EXPECT_FALSE(reports[i].defined);
  }
  EXPECT_EQ(reports[8].name, u"<end>");
  EXPECT_TRUE(reports[8].defined);

  ptz_->setPresetName(1, u"Dock");
  ptz_->clearPreset(1);
  EXPECT_FALSE(ptz_->isPresetDefined(1));
  // The camera forgets the slot with its name; the other slot stays.
  reports.clear();
  ASSERT_TRUE(ptz_->requestPresetNames());
  ASSERT_TRUE(pumpUntil([&] { return reports.size() == 9; }));
  EXPECT_FALSE(reports[1].defined);
  EXPECT_EQ(reports[1].name, u"");
  EXPECT_TRUE(reports[0].defined);
  EXPECT_EQ(reports[0].name, longName.substr(0, 19));
}

// A failed batch still completes; the records keep their unknown values.
TEST_F(XcmPtzControllerSite, FailedPresetQueriesStillComplete) {
  devicesim::Faults faults;
  // Makes the PTZ requests fail, so no preset is read; the eight preset calls and the closing one
  // must come all the same.
  faults.errorCommands[PTZ] = 64;
  start(faults);
  int calls = 0;
  ptz_->setCallback([](void* context, uint32_t, const char16_t*, float, float, bool) { ++*static_cast<int*>(context); },
                    &calls);
  ASSERT_TRUE(ptz_->requestPresetNames());
  ASSERT_TRUE(pumpUntil([&] { return calls == 9; }));
  EXPECT_EQ(ptz_->getPreset(3)->value3, FLT_MAX);
  EXPECT_FALSE(ptz_->isPresetDefined(3));
  // A failed batch must not block the next one.
  EXPECT_TRUE(ptz_->requestPresetNames());
}

// The preset callback may take itself away or close the session, with the controller, at any
// preset it is given: the read-back ends there.
TEST_F(XcmPtzControllerSite, ThePresetCallbackMayRemoveItselfOrDestroyTheController) {
  start();
  struct Owner {
    // Points at the fixture's own pointer, so the callback can destroy the controller that is
    // calling it.
    std::unique_ptr<video::XcmPtzController>* ptz;
    bool destroy;
    int calls = 0;
  };
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "removed");
    if (!ptz_) ptz_ = std::make_unique<video::XcmPtzController>(utils::defaultHeap(), queue_, *camera_->client_, 1);
    Owner owner{&ptz_, destroy};
    ptz_->setCallback(
        [](void* context, uint32_t, const char16_t*, float, float, bool) {
          auto* o = static_cast<Owner*>(context);
          // A further call is counted but does nothing else, so a read-back that failed to end
          // shows in the count below.
          if (++o->calls > 1) return;
          if (o->destroy) {
            o->ptz->reset();
          } else {
            (*o->ptz)->setCallback(nullptr, nullptr);
          }
        },
        &owner);
    ASSERT_TRUE(ptz_->requestPresetNames());
    ASSERT_TRUE(pumpUntil([&] { return owner.calls > 0; }));
    // Gives tasks already posted the chance to make a wrong second call before the count is
    // checked.
    for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(ptz_ == nullptr, destroy);
  }
}

// A read-back waits for the one still running.
TEST_F(XcmPtzControllerSite, ASecondReadBackWaitsForTheFirst) {
  devicesim::Faults faults;
  // With no replies the first read-back stays open, so the second request is refused rather than
  // queued.
  faults.silentCommands = {PTZ};
  start(faults);
  ASSERT_TRUE(ptz_->requestPresetNames());
  EXPECT_FALSE(ptz_->requestPresetNames());
}

// A session that stops while a read-back runs takes its replies away: the next session can read
// the presets again, and its batch completes.
TEST_F(XcmPtzControllerSite, AStopEndsTheReadBackItInterrupted) {
  devicesim::Faults faults;
  // Long enough that the replies are still on their way when the session stops right after the
  // request.
  faults.replyDelayMs = 300;
  start(faults);
  int calls = 0;
  ptz_->setCallback([](void* context, uint32_t, const char16_t*, float, float, bool) { ++*static_cast<int*>(context); },
                    &calls);
  ASSERT_TRUE(ptz_->requestPresetNames());
  ptz_->onSessionStopped();
  ptz_->onSessionStarted(setting_, nullptr);
  ASSERT_TRUE(ptz_->requestPresetNames());
  ASSERT_TRUE(pumpUntil([&] { return calls == 9; }));
}

// The orientation query goes out on start; a reply of 1 sets the flag, anything short or other
// leaves it clear.
TEST_F(XcmPtzControllerSite, OrientationReplySetsTheFlag) {
  const struct {
    const char* name;
    // A reply about the item asked for repeats the five bytes of the query and then carries a
    // 16-bit value.
    Bytes reply;
    bool set;
  } cases[] = {
      {"value 1", {0x00, 0x06, 0x01, 0x1A, 0x01, 0x00, 0x01}, true},
      {"value 0", {0x00, 0x06, 0x01, 0x1A, 0x01, 0x00, 0x00}, false},
      {"too short", {0x00, 0x06, 0x01}, false},
      {"other item", {0x00, 0x04, 0x02, 0x71, 0x01, 0x00, 0x00, 0x00, 0x01}, false},
  };
  devicesim::Faults faults;
  for (const auto& c : cases) {
    // One scripted reply for each case, used up in the same order by the queries below.
    faults.scriptedReplies[PTZ].push_back(c.reply);
  }
  start(faults);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = ptzCommands(*sim_).size();
    ptz_->onSessionStarted(setting_, nullptr);
    // Starting clears the flag before any reply comes: the first case left it set.
    EXPECT_FALSE(ptz_->isOrientationSet());
    ASSERT_TRUE(pumpUntil([&] { return ptzCommands(*sim_).size() == before + 1; }));
    EXPECT_EQ(ptzCommands(*sim_).back().payload, (Bytes{0x00, 0x06, 0x01, 0x1A, 0x01}));
    // The reply lands after the request; wait for it when it sets the flag.
    if (c.set) {
      EXPECT_TRUE(pumpUntil([&] { return ptz_->isOrientationSet(); }));
    }
  }
}

namespace {

// The coded key-frame slices of a live stream (H.264 NAL type 5, whole or in FU-A fragments):
// equal bytes are the same picture.
struct KeyFrames {
  std::mutex mutex;
  std::vector<Bytes> frames;   // guarded by mutex
  Bytes current;

  static void callback(void* context, const uint8_t* packet, uint32_t length) {
    auto* self = static_cast<KeyFrames*>(context);
    // Past the 12-byte RTP header at least three bytes are needed: the two that the checks below
    // read and one of picture data.
    if (length <= 14) {
      return;
    }
    const uint8_t* payload = packet + 12;
    const uint8_t type = payload[0] & 0x1F;
    std::lock_guard lock(self->mutex);
    if (type == 5) {
      self->current.insert(self->current.end(), payload, packet + length);
    } else if (type == 28 && (payload[1] & 0x1F) == 5) {
      // Skips the FU indicator and FU header, which are not part of the slice data and differ
      // between its fragments.
      self->current.insert(self->current.end(), payload + 2, packet + length);
    }
    // The RTP marker bit ends the picture; the slice data gathered so far becomes one frame.
    if ((packet[1] & 0x80) && !self->current.empty()) {
      self->frames.push_back(std::move(self->current));
      self->current.clear();
    }
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
  Bytes last() {
    std::lock_guard lock(mutex);
    return frames.empty() ? Bytes{} : frames.back();
  }
};

void ignoreReply(void*, const xcmplus::XcmHeader&, xcmplus::XcmInputStream&) {}

}  // namespace

// The camera's picture follows its head: moved, the key frames change; recalled to the preset
// stored at rest, they are the original pictures again.
TEST_F(XcmPtzControllerSite, ThePictureFollowsTheHead) {
  start();
  KeyFrames keyFrames;
  xcmplus::RtpVideoClient stream(sim_->url(0, "live", "live", false).c_str(), 1);
  stream.registerReceiverCallback(&KeyFrames::callback, &keyFrames);
  stream.connectLive(0, 0x01000402, 704, 0, 0, 0, 1, 0, 4097, ignoreReply, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return keyFrames.count() >= 2; }));
  // Taken at the camera's starting position, which must show the same picture as the rest position
  // stored in preset 2 for the comparison after each recall to hold.
  const Bytes original = keyFrames.last();
  ASSERT_FALSE(original.empty());

  ptz_->setOrientation();
  ptz_->moveToPosition(0, 0, 1.0f, 0, false, false);
  ptz_->update(now_);
  ASSERT_TRUE(positionIs(0, 9000, 100));
  ptz_->storePreset(2);
  const struct {
    const char* name;
    float pan, tilt, zoom;
    // Tilt 0.5 radians is 28.648 degrees: 9000 + 2864 = 11864, the fraction cut off.
    devicesim::PtzPosition held;
  } moves[] = {{"pan", 3.14159265f / 2, 0, 1.0f, {9000, 9000, 100}},
               {"tilt", 0, 0.5f, 1.0f, {0, 11864, 100}},
               {"zoom", 0, 0, 2.5f, {0, 9000, 250}}};
  for (const auto& m : moves) {
    SCOPED_TRACE(m.name);
    ptz_->moveToPosition(m.pan, m.tilt, m.zoom, 0, false, false);
    ptz_->update(now_ += 100);
    ASSERT_TRUE(positionIs(m.held.pan, m.held.tilt, m.held.zoom));
    // Key frames from before the move may still be arriving, so this waits for a different one.
    EXPECT_TRUE(pumpUntil([&] { return !keyFrames.last().empty() && keyFrames.last() != original; }));
    ptz_->recallPreset(2);
    ASSERT_TRUE(positionIs(0, 9000, 100));
    EXPECT_TRUE(pumpUntil([&] { return keyFrames.last() == original; }));
  }
  // keyFrames is a local; taking the callback away first keeps later packets from reaching it.
  stream.registerReceiverCallback(nullptr, nullptr);
  stream.disconnect();
}

// Under a continuous move the head turns at its speed: a stop before any move leaves it; a
// position query while it turns does not stop it, nor does a pan clamp a zoom beyond the usual
// range; a stop holds it.
TEST_F(XcmPtzControllerSite, ContinuousMovesTurnTheHeadUntilAStop) {
  start();
  // Waits for one more command at the simulator; a turning head has no final position to wait for.
  auto send = [&] {
    const size_t before = ptzCommands(*sim_).size();
    ptz_->update(now_ += 100);
    return pumpUntil([&] { return ptzCommands(*sim_).size() > before; });
  };
  // Two readings 50 ms apart must agree. At 28 degrees a second the pan would change by about 140
  // between them.
  auto holdsStill = [&] {
    devicesim::PtzPosition p{};
    return pumpUntil([&] {
      p = sim_->ptzPosition(0);
      sys::sleepMs(50);
      return sim_->ptzPosition(0).pan == p.pan;
    });
  };
  ptz_->moveContinuous(0, 0, 0, false);
  ASSERT_TRUE(send());
  sys::sleepMs(100);
  ASSERT_TRUE(positionIs(0, 9000, 100));

  ptz_->setOrientation();
  ptz_->moveToPosition(0, 0, 35.0f, 0, false, false);
  ptz_->update(now_ += 100);
  ASSERT_TRUE(positionIs(0, 9000, 3500));
  ptz_->moveContinuous(0.5f, 0, 0, false);  // 28 degrees a second to the right
  ASSERT_TRUE(send());
  ASSERT_TRUE(pumpUntil([&] { return sim_->ptzPosition(0).pan != 0; }));
  EXPECT_EQ(sim_->ptzPosition(0).zoom, 3500);

  struct Reply {
    // Atomic because the reply may come on another thread than the test's.
    std::atomic<bool> came{false};
    static void callback(void* context, const xcmplus::XcmHeader&, xcmplus::XcmInputStream&) {
      static_cast<Reply*>(context)->came = true;
    }
  } reply;
  xcmplus::XcmOutputStream query;
  // The same header as a position move, but ending in 1 instead of 2, which makes it a query.
  query.writeU8(0x80).writeU16(6).writeU16(0x01D0).writeU8(1);
  camera_->client_->sendRequest(1000, PTZ, query, &Reply::callback, &reply);
  ASSERT_TRUE(pumpUntil([&] { return reply.came.load(); }));
  const uint16_t queried = sim_->ptzPosition(0).pan;
  EXPECT_TRUE(pumpUntil([&] { return sim_->ptzPosition(0).pan != queried; })) << "the query stopped the head";

  ptz_->moveContinuous(0, 0, 0, false);
  ASSERT_TRUE(send());
  ASSERT_TRUE(holdsStill());
  const devicesim::PtzPosition stopped = sim_->ptzPosition(0);
  sys::sleepMs(200);
  EXPECT_EQ(sim_->ptzPosition(0).pan, stopped.pan);
  EXPECT_EQ(stopped.zoom, 3500);
  // The client outlives this test body and reply does not, so the registration must go first.
  camera_->client_->unregisterCallback(nullptr, &reply);
}
