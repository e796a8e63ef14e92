/*
 * Drives the activity indicator with a fake run loop and checks dot positions, the stop timer,
 * visibility and loop registration. Starting registers the view and sets the timer below zero;
 * ticks raise it to zero, where it rests while the dots run. Stopping turns it positive, and it
 * counts down until the view hides and leaves the loop.
 */
#include <gtest/gtest.h>

#include <memory>

#include "kit/fake_view_manager.h"
#include "kit/recording_draw_context.h"
#include "ui/activity_indicator_view.h"

namespace {

TEST(ActivityIndicator, Timeline) {
  uitest::FakeViewManager manager;
  auto view = std::make_shared<UIActivityIndicatorView>(UIPoint{}, UISize{100, 4}, UIActivityIndicatorView::AS_Horizontal);
  view->stopAnimating();  // idle: nothing
  EXPECT_EQ(manager.runLoop.size(), 0u);
  view->startAnimating();
  view->startAnimating();
  EXPECT_EQ(manager.runLoop.size(), 1u);
  EXPECT_FLOAT_EQ(view->getStopTimer(), -0.4f);
  EXPECT_FALSE(view->isHidden());
  // Dot 0 has no delay: 0.6 x - 0.2 x^2, then 0.4 + 0.2 (x - 1), then the exit.
  struct Step {
    uint32_t ms;
    float position;
  } steps[] = {{500, 0.25f}, {1000, 0.5f}, {1000, 0.75f}};
  for (const Step& s : steps) {
    // Ticks add up, so dot 0 is sampled at 0.5 s, 1.5 s and 2.5 s. The first gives 0.6 * 0.5 - 0.2
    // * 0.25 = 0.25, the second 0.4 + 0.2 * 0.5 = 0.5.
    manager.runLoop.tick(s.ms, 0);
    EXPECT_NEAR(view->getPosition(0), s.position, 1e-4) << s.ms;
  }
  EXPECT_EQ(view->getStopTimer(), 0.0f);
  view->stopAnimating();
  EXPECT_FLOAT_EQ(view->getStopTimer(), 0.4f);
  manager.runLoop.tick(300, 0);
  EXPECT_FALSE(view->isHidden());
  EXPECT_EQ(manager.runLoop.size(), 1u);
  manager.runLoop.tick(200, 0);  // the tail is over
  EXPECT_TRUE(view->isHidden());
  EXPECT_EQ(manager.runLoop.size(), 0u);
}

TEST(ActivityIndicator, AStopDuringTheRunUpBecomesATailOfTheSameLength) {
  uitest::FakeViewManager manager;
  auto view = std::make_shared<UIActivityIndicatorView>(UIPoint{}, UISize{50, 50}, UIActivityIndicatorView::AS_Circular);
  view->startAnimating();
  manager.runLoop.tick(100, 0);
  view->stopAnimating();
  // The run-up had 0.4 - 0.1 = 0.3 s to go; stopping only flips the sign, and starting again flips
  // it back.
  EXPECT_NEAR(view->getStopTimer(), 0.3f, 1e-6);
  view->startAnimating();  // resumes without registering again
  EXPECT_NEAR(view->getStopTimer(), -0.3f, 1e-6);
  EXPECT_EQ(manager.runLoop.size(), 1u);
}

TEST(ActivityIndicator, OtherStylesRunButDrawNothing) {
  uitest::FakeViewManager manager;
  for (uint32_t style : {0u, 1u, 7u}) {
    auto view = std::make_shared<UIActivityIndicatorView>(UIPoint{}, UISize{100, 10}, style);
    view->startAnimating();
    manager.runLoop.tick(700, 0);
    uitest::RecordingDrawContext ctx;
    ctx.beginFrame(100, 10, 1.0f);
    ctx.setSize({100, 10});
    view->onDraw(&ctx);
    EXPECT_EQ(ctx.count(uitest::RecordingDrawContext::Op_FillEllipse) > 0, style != 7u) << style;
    view->stopAnimating();
    // After 700 ms the run-up is over, so the tail is 0.4 s; 500 ms drains it and the view
    // unregisters before the next style.
    manager.runLoop.tick(500, 0);
  }
  EXPECT_EQ(manager.runLoop.size(), 0u);
}

}  // namespace
