/*
 * Feeds tracked-object frames to a map data layer and checks what it stores, how it ages and what
 * it draws. Each test calls onStreamMetadata with a stream id, a frame number and reports in
 * radians, then reads the stream's first chunk or the ellipses a recording context captured. Time
 * comes from the fixture's test clock, so trail ages follow advanceMs, while the dots glide only
 * by the seconds passed to advance.
 */
#include "app/session/session_map_data_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "camera_pin_fixture.h"
#include "kit/recording_draw_context.h"

namespace {

using app::SessionMapDataLayer;
using app::TrackedObjectReport;
using Ctx = uitest::RecordingDrawContext;

constexpr double kRad = std::numbers::pi / 180.0;

TrackedObjectReport object(uint32_t id, double latitudeDeg, double longitudeDeg) {
  return {id, latitudeDeg * kRad, longitudeDeg * kRad};
}

class SessionMapDataLayerTest : public pintest::CameraPinFixture {
 protected:
  void SetUp() override {
    CameraPinFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the layer would be built on a half-made fixture.
    if (HasFatalFailure()) return;
    layer_ = std::make_unique<SessionMapDataLayer>(&devices_);
    layer_->setClock(&pintest::testClock);
  }
  void TearDown() override {
    // The layer was built on devices_, so it goes before the base fixture tears down.
    layer_.reset();
    CameraPinFixture::TearDown();
  }
  // The dots and trail points one map draws.
  std::vector<Ctx::Call> draw(UIMapView& map) {
    Ctx ctx(&text, &graphics);
    ctx.beginFrame(1000, 600, 1.0f);
    layer_->draw(&map, &ctx, &map.getVisibleRect());
    return ctx.callsOf(Ctx::Op_FillEllipse);
  }
  const SessionMapDataLayer::Chunk& chunkOf(uint32_t stream) {
    const SessionMapDataLayer::Stream* s = layer_->findStream(stream);
    // EXPECT_NE does not stop the test: for an unknown stream the failure is recorded and chunk 0
    // is returned, so callers always get a valid reference.
    EXPECT_NE(s, nullptr);
    return layer_->chunk(s ? s->firstChunkIdx : 0);
  }

  std::unique_ptr<SessionMapDataLayer> layer_;
};

TEST_F(SessionMapDataLayerTest, FramesAreTakenOnceAndAnEmptyFrameFreesTheStream) {
  const TrackedObjectReport a[] = {object(1, kLatitude, kLongitude), object(2, kLatitude + 0.001, kLongitude)};
  layer_->onStreamMetadata(7, 1, a, 2);
  ASSERT_EQ(layer_->streamCount(), 1u);
  EXPECT_EQ(chunkOf(7).count, 2u);
  EXPECT_EQ(layer_->freeChunkCount(), 127u);
  // Kept before the clock moves on 100 ms, so a repeated frame that rewrote the stamp would show
  // up as a different value.
  const uint64_t stamp = chunkOf(7).objects[0].positionTime;
  // The same frame again: nothing, not even the time stamps.
  pintest::advanceMs(100);
  const TrackedObjectReport moved[] = {object(1, kLatitude + 0.002, kLongitude)};
  layer_->onStreamMetadata(7, 1, moved, 1);
  EXPECT_EQ(chunkOf(7).count, 2u);
  EXPECT_EQ(chunkOf(7).objects[0].positionTime, stamp);
  // A new frame: object 2 went, object 1 moved and left a trail point.
  layer_->onStreamMetadata(7, 2, moved, 1);
  EXPECT_EQ(chunkOf(7).count, 1u);
  EXPECT_EQ(chunkOf(7).ids[0], 1u);
  // Two points from the first reports of objects 1 and 2, none from the repeated frame, and one
  // from the move: 2 + 0 + 1 = 3.
  EXPECT_EQ(layer_->trailCounter(), 3u);
  // An empty frame forgets the stream; its next frame starts anew.
  layer_->onStreamMetadata(7, 3, nullptr, 0);
  EXPECT_EQ(layer_->streamCount(), 0u);
  EXPECT_EQ(layer_->freeChunkCount(), 128u);
  layer_->onStreamMetadata(7, 4, a, 2);
  EXPECT_EQ(chunkOf(7).count, 2u);
  // Object 1 was last stored 0.002 degrees further north. Equal shown and reported positions prove
  // that nothing of it survived and that a new dot starts on its object instead of gliding there.
  EXPECT_EQ(chunkOf(7).objects[0].shownY, chunkOf(7).objects[0].y);
  layer_->removeStream(7);
  EXPECT_EQ(layer_->freeChunkCount(), 128u);
}

TEST_F(SessionMapDataLayerTest, TheThirtyThirdStreamAndTheSixtyFifthReportAreIgnored) {
  const TrackedObjectReport one[] = {object(1, kLatitude, kLongitude)};
  // Ids run from 100 to 132, so 132 is the one that finds all 32 places taken until stream 100 is
  // removed.
  for (uint32_t s = 0; s < 33; ++s) layer_->onStreamMetadata(100 + s, 1, one, 1);
  EXPECT_EQ(layer_->streamCount(), 32u);
  EXPECT_EQ(layer_->findStream(132), nullptr);
  layer_->removeStream(100);
  layer_->onStreamMetadata(132, 2, one, 1);
  EXPECT_NE(layer_->findStream(132), nullptr);
  layer_->removeStream(132);

  std::vector<TrackedObjectReport> many;
  for (uint32_t i = 0; i < 65; ++i) many.push_back(object(i + 1, kLatitude + i * 1e-4, kLongitude));
  layer_->onStreamMetadata(1, 1, many.data(), 65);
  EXPECT_EQ(chunkOf(1).count, 64u);
  // The ids are 1 to 65 in report order, so the report left out must be the last one.
  for (uint32_t i = 0; i < 64; ++i) EXPECT_NE(chunkOf(1).ids[i], 65u);
}

TEST_F(SessionMapDataLayerTest, ReportsOutsideTheProjectionAreDropped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double latitude, longitude;
    bool kept;
  } cases[] = {{85.0510, 180.0, true}, {-85.0510, -180.0, true}, {85.0512, 0.0, false}, {-90.0, 0.0, false},
               {0.0, 180.0001, false}, {nan, 0.0, false},        {0.0, inf, false},     {0.0, -inf, false}};
  uint32_t frame = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude);
    const TrackedObjectReport reports[] = {object(1, kLatitude, kLongitude), object(2, c.latitude, c.longitude)};
    // The frame number has to rise with each case, since a repeated one is ignored and would leave
    // the previous case's count. Object 1 is valid throughout, which keeps the stream alive and
    // shows that a bad report is dropped alone, not with its frame.
    layer_->onStreamMetadata(9, frame++, reports, 2);
    EXPECT_EQ(chunkOf(9).count, c.kept ? 2u : 1u);
    for (uint32_t i = 0; i < chunkOf(9).count; ++i) {
      EXPECT_TRUE(std::isfinite(chunkOf(9).objects[i].x) && std::isfinite(chunkOf(9).objects[i].y));
    }
  }
}

TEST_F(SessionMapDataLayerTest, TrailsFadeOverTenSecondsAndNothingIsDrawnBelowZoomFifteen) {
  maps_[0]->addLayer(layer_.get());
  const TrackedObjectReport reports[] = {object(1, kLatitude, kLongitude)};
  layer_->onStreamMetadata(3, 1, reports, 1);
  struct Case {
    uint64_t afterMs;
    // The waits add up to ages of 0, 5, 10 and 11 seconds. Alpha is 1 - age / 10 s, so 5 s gives
    // 0.5, and the last case checks that it stays at 0 past the end.
    float alpha;
  } cases[] = {{0, 1.0f}, {5000, 0.5f}, {5000, 0.0f}, {1000, 0.0f}};
  for (const Case& c : cases) {
    pintest::advanceMs(c.afterMs);
    const auto fills = draw(*maps_[0]);
    // The zoom of a map this close is well above 15: one trail point, one dot.
    ASSERT_EQ(fills.size(), 2u);
    // The trail point is drawn before the dot, so the dot lies on top. A fully faded point is
    // still issued, with alpha 0, which is why the count stays at two.
    EXPECT_NEAR(fills[0].paint.color.a, c.alpha, 1e-3f);
    EXPECT_FLOAT_EQ(fills[0].rect.width(), 4.0f);
    EXPECT_FLOAT_EQ(fills[1].rect.width(), 10.0f);
    EXPECT_EQ(fills[1].paint.color.a, 1.0f);
  }
  // Zoom 14 and below: nothing.
  const UIMapViewRectF64 world{0.0, 0.0, 1.0, 1.0};
  maps_[0]->setViewRect(&world, false, nullptr);
  ASSERT_LT(maps_[0]->getZoomLevel(), 15);
  EXPECT_TRUE(draw(*maps_[0]).empty());
  // The objects never take part in fitting a map.
  UIMapViewRectF64 bounds;
  layer_->getBoundingRect(&bounds);
  EXPECT_EQ(bounds, UIMapViewRectF64::empty());
  // Destroying the layer while the map still lists it must take it off that map.
  layer_.reset();
  EXPECT_EQ(maps_[0]->getLayerCount(), 1u);
}

TEST_F(SessionMapDataLayerTest, DotsFollowOncePerFrameWhateverTheNumberOfMapsAndNeverOvershoot) {
  const TrackedObjectReport start[] = {object(1, kLatitude, kLongitude)};
  const TrackedObjectReport moved[] = {object(1, kLatitude, kLongitude + 0.001)};
  // Runs the same move on a fresh layer shown by the given number of maps, and returns the dot's x
  // and its object's x. Both are copied out before the layer holding them is destroyed.
  const auto shownAfter = [&](int maps, std::vector<float> frames) {
    layer_ = std::make_unique<SessionMapDataLayer>(&devices_);
    for (int i = 0; i < maps; ++i) maps_[i]->addLayer(layer_.get());
    layer_->onStreamMetadata(1, 1, start, 1);
    layer_->onStreamMetadata(1, 2, moved, 1);
    for (float f : frames) {
      // One advance per frame, however many maps draw afterwards: if drawing moved the dots, three
      // maps would carry them further than one.
      layer_->advance(f);
      for (int i = 0; i < maps; ++i) draw(*maps_[i]);
    }
    const double shown = chunkOf(1).objects[0].shownX;
    const double target = chunkOf(1).objects[0].x;
    layer_.reset();
    return std::pair{shown, target};
  };
  const auto one = shownAfter(1, {0.016f, 0.016f, 0.016f});
  const auto three = shownAfter(3, {0.016f, 0.016f, 0.016f});
  EXPECT_EQ(one.first, three.first);
  // Longitude as a fraction of the world's width, from 0 at -180 degrees to 1 at 180, the scale
  // the layer stores x in.
  const double startX = (kLongitude + 180.0) / 360.0;
  // The remaining distance shrinks by exp(-10 t), so three steps of 0.016 s equal one of 0.048 s:
  // 1 - exp(-0.48), about 0.38 of the way.
  EXPECT_NEAR((one.first - startX) / (one.second - startX), 1.0 - std::exp(-10.0 * 0.048), 1e-6);
  // A one-second hitch brings the dot close to the object, never past it.
  const auto hitch = shownAfter(1, {1.0f});
  EXPECT_LE(hitch.first, hitch.second);
  // One second leaves exp(-10), about 0.000045 of the distance, so the dot has covered about
  // 0.99995 of it.
  EXPECT_GT((hitch.first - startX) / (hitch.second - startX), 0.9999);
}

}  // namespace
