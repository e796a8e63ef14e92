// The image pane under the real view manager and the manual clock: its aspect-fitted layout, the
// notice line, the map menu, full screen and close, the transcoding notice, the mode's controls
// by the video's events, and the focused mode's instant playback and sync over sessions of
// scripted videos with the workspace's common playback.
#include "app/video/ui_video_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/session/i_video_session_multi_view_context.h"
#include "app/timeline/ui_date_time_field.h"
#include "app/video/multi_view_playback_controller.h"
#include "app/video/playback_notice.h"
#include "app/video/ui_video_control_live_panel.h"
#include "app/video/ui_video_control_mode_focused.h"
#include "app/video/ui_video_control_mode_plain.h"
#include "app/video/ui_video_control_replay_panel.h"
#include "app/video/ui_video_control_view_settings.h"
#include "app/video/ui_playback_view.h"
#include "app/timeline/ui_timeline.h"
#include "fake_pane_device.h"
#include "fake_pane_video.h"
#include "timeline/timeline_engine.h"
#include "fake_export_manager.h"
#include "scripted_sessions.h"
#include "ui/activity_indicator_view.h"
#include "ui/button.h"
#include "ui/core/style/e_icon.h"
#include "ui/flyout.h"
#include "ui/label.h"
#include "ui/toggle_button.h"
#include "video/session/stream_mode.h"
#include "video/session/video_status_event.h"
#include "video_pane_kit.h"

namespace {

using app::UIVideoControl;

// The workspace as the pane sees it.
struct FakeWorkspace final : app::IVideoSessionMultiViewContext {
  uint32_t mode = 0;
  app::MultiViewPlaybackController* common = nullptr;
  uint32_t getMode() override { return mode; }
  std::shared_ptr<app::UITimeline> getTimelineView() override { return {}; }
  app::MultiViewPlaybackController* getMultiViewPlaybackController() override { return common; }
};

std::u16string glyphText(uint32_t icon) { return iconGlyph(static_cast<EIcon>(icon)); }

// Runs the clock for that long, a frame at a time, laying the tree out.
// A 64 x 64 picture from a fisheye lens whose field reaches the angle (radians) at its edge.
void giveFisheyeFrame(panetest::FakePaneVideo& video, float angle) {
  video.hasFrame = true;
  video.frame.id = 1;
  video.frame.width = 64;
  video.frame.height = 64;
  video::FrameMetadata& m = video.frame.metadata.metadata;
  m.flags |= video::FMD_Lens;
  m.lensCount = 2;
  m.lensTable[0] = {0.0f, 0.0f};
  m.lensTable[1] = {angle, 0.5f};
  m.lensMaxRadius = 0.5f;
}

void run(uitest::ViewManagerHarness& h, float seconds) {
  for (float t = 0; t < seconds; t += 0.016f) {
    h.clock.advance(0.016f);
    h.root->updateLayout(false);
  }
}

struct PaneKit {
  panetest::FakeExportManager exports;
  FakeWorkspace workspace;
  app::AppServices services{};
  uitest::ViewManagerHarness h;
  std::vector<std::shared_ptr<UIVideoControl>> panes;

  PaneKit() { services.deviceExportManager = &exports; }
  ~PaneKit() {
    h.manager->dismissAllModals();
    h.settle();
    for (auto& p : panes) p->removeFromParent(false);
    panes.clear();
  }
  UIVideoControl& makePane(UISize size, bool plainOnly = false, UIPoint origin = {0, 0}) {
    auto pane = std::make_shared<UIVideoControl>(&services, &workspace, origin, size, plainOnly);
    h.manager->getContentLayer()->addSubview(pane);
    panes.push_back(pane);
    return *pane;
  }
  void layout(UIVideoControl& pane) {
    pane.setNeedsLayout(true);
    h.root->updateLayout(false);
  }
};

struct PaneTest : ::testing::Test, PaneKit {};

TEST_F(PaneTest, ThePictureFitsThePaneAndFittedPresentationsFitThePaneToIt) {
  struct Case {
    const char* name;
    UISize pane;
    float aspect;
    uint32_t presentation;
    UIRect video;  // x, y, width, height
    UIRect frame;  // of the pane
  };
  const Case cases[] = {
      {"16:9 in the pane", {400, 300}, 16.0f / 9, UIVideoControl::P_Main, {1, 46, 398, 253}, {0, 0, 400, 300}},
      {"16:9 fitted", {400, 300}, 16.0f / 9, UIVideoControl::P_Fitted, {0, 45, 400, 225.875f}, {0, 0, 400, 270.875f}},
      {"portrait fitted: at least 458 wide", {800, 300}, 9.0f / 16, UIVideoControl::P_Fitted, {0, 45, 460, 255},
       {170, 0, 460, 300}},
      {"portrait condensed: at least 136 wide", {400, 300}, 0.3f, UIVideoControl::P_Condensed, {0, 45, 138, 255},
       {131, 0, 138, 300}},
      {"portrait fitted in a narrow pane: the pane's width", {400, 300}, 9.0f / 16, UIVideoControl::P_Fitted,
       {0, 45, 400, 255}, {0, 0, 400, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UIVideoControl& pane = makePane(c.pane);
    pane.setMode(c.presentation, false);
    const UISize picture{c.aspect * 900, 900};
    pane.videoViewAspectChanged(pane.videoView(), &picture);
    layout(pane);
    h.settle();
    layout(pane);
    EXPECT_FLOAT_EQ(pane.videoView()->getPosition()->x, c.video.left);
    EXPECT_FLOAT_EQ(pane.videoView()->getPosition()->y, c.video.top);
    EXPECT_FLOAT_EQ(pane.videoView()->getSize()->width, c.video.right);
    EXPECT_FLOAT_EQ(pane.videoView()->getSize()->height, c.video.bottom);
    EXPECT_FLOAT_EQ(pane.getPosition()->x, c.frame.left);
    EXPECT_FLOAT_EQ(pane.getSize()->width, c.frame.right);
    EXPECT_FLOAT_EQ(pane.getSize()->height, c.frame.bottom);
    // The focused mode's bar follows the fitted width along the bottom edge.
    if (c.presentation == UIVideoControl::P_Fitted) {
      ASSERT_TRUE(pane.accessoryView());
      EXPECT_FLOAT_EQ(pane.accessoryView()->getSize()->width, c.frame.right - 2);
      EXPECT_FLOAT_EQ(pane.accessoryView()->getPosition()->y, c.frame.bottom - 60 - 1);
    }
    pane.removeFromParent(false);
  }
}

TEST_F(PaneTest, WhileTheGridIsEditedTheTitleBarVanishesAndTheVideoStartsBelowTheTop) {
  UIVideoControl& pane = makePane({400, 300});
  pane.setMode(UIVideoControl::P_Condensed, false);
  pane.setGridEditing(true);
  layout(pane);
  EXPECT_FLOAT_EQ(pane.overlayView()->getAlpha(), 0.0f);
  EXPECT_FLOAT_EQ(pane.videoView()->getPosition()->y, 1.0f);
  pane.setGridEditing(false);
  layout(pane);
  EXPECT_FLOAT_EQ(pane.overlayView()->getAlpha(), 1.0f);
  EXPECT_FLOAT_EQ(pane.videoView()->getPosition()->y, 45.0f);
}

TEST_F(PaneTest, PlaybackNoticesShowTheirTextAndHideOrStay) {
  struct Case {
    uint32_t kind;
    float value;
    std::u16string text;
    bool busy, stays;
  };
  const std::u16string speed = glyphText(69) + u" ";
  const Case cases[] = {
      {0, 0.5f, speed + u"0.5x", false, false},    {0, 16.0f, speed + u"15x", false, false},
      {0, 20.0f, speed + u"20x", false, false},    {0, -16.0f, speed + u"-15x", false, false},
      {0, 0.0f, glyphText(70), false, false},      {1, 0, glyphText(44) + u" No recording", false, true},
      {2, 0, u"Seeking...", true, true},           {3, 0, u"Synchronizing...", true, true},
  };
  UIVideoControl& pane = makePane({400, 300});
  pane.setMode(UIVideoControl::P_Condensed, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    pane.showPlaybackNotice({c.kind, c.value});
    run(h, 0.5f);
    EXPECT_EQ(pane.noticeLabel()->getText(), c.text);
    EXPECT_EQ(pane.noticeActivity()->isAnimating(), c.busy);
    EXPECT_FLOAT_EQ(pane.noticeLabel()->getCurrentAlpha(), 1.0f);
    run(h, 1.0f);
    EXPECT_FLOAT_EQ(pane.noticeLabel()->getCurrentAlpha(), c.stays ? 1.0f : 0.0f);
  }
  // A staying line goes at once with a switch to live, and stays through playback.
  pane.showPlaybackNotice({2, 0});
  run(h, 0.5f);
  pane.setDisplayState(1);
  run(h, 0.5f);
  EXPECT_FLOAT_EQ(pane.noticeLabel()->getCurrentAlpha(), 1.0f);
  pane.setDisplayState(0);
  run(h, 0.5f);
  EXPECT_FLOAT_EQ(pane.noticeLabel()->getCurrentAlpha(), 0.0f);
  EXPECT_FLOAT_EQ(pane.noticeLabel()->getPosition()->y, 18.0f);
}

// A notice that follows another within its second (the lever moved on, a seek begun as the
// speed was shown) hides or stays as its own kind says.
TEST_F(PaneTest, ANoticeFollowingAnotherHidesOrStaysByItsOwnKind) {
  struct Case {
    const char* name;
    app::PlaybackNotice first;
    float after;  // seconds
    app::PlaybackNotice second;
    bool stays;
  };
  const Case cases[] = {
      {"speed, then another speed", {0, 1.0f}, 0.9f, {0, 2.0f}, false},
      {"speed, then seeking", {0, 1.0f}, 0.5f, {2, 0}, true},
      {"speed, then seeking in the same frame", {0, 1.0f}, 0.0f, {2, 0}, true},
      {"synchronising, then speed in the same frame", {3, 0}, 0.0f, {0, 1.0f}, false},
      {"seeking, then speed", {2, 0}, 0.5f, {0, 1.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UIVideoControl& pane = makePane({400, 300});
    pane.setMode(UIVideoControl::P_Condensed, false);
    pane.showPlaybackNotice(c.first);
    if (c.after > 0) run(h, c.after);
    pane.showPlaybackNotice(c.second);
    run(h, 0.9f);
    EXPECT_FLOAT_EQ(pane.noticeLabel()->getCurrentAlpha(), 1.0f);
    run(h, 1.0f);
    EXPECT_FLOAT_EQ(pane.noticeLabel()->getCurrentAlpha(), c.stays ? 1.0f : 0.0f);
    pane.removeFromParent(false);
  }
}

// Joining and leaving the common playback again before the fade ended (Sync, then Instant playback
// at once) ends as the last call says: the date and time field and the border shown or gone.
TEST_F(PaneTest, SynchronisedTwiceWithinTheFadeEndsAsTheLastCall) {
  struct Case {
    const char* name;
    bool first, second;
    float between;  // seconds
  };
  const Case cases[] = {
      {"on, then off within the fade", true, false, 0.1f},
      {"on, then off in the same frame", true, false, 0.0f},
      {"off, then on within the fade", false, true, 0.1f},
      {"on, then off after the fade", true, false, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UIVideoControl& pane = makePane({400, 300});
    pane.setMode(UIVideoControl::P_Condensed, false);
    pane.setSynchronized(!c.first);
    run(h, 0.5f);
    pane.setSynchronized(c.first);
    if (c.between > 0) run(h, c.between);
    pane.setSynchronized(c.second);
    run(h, 0.5f);
    const bool shown = !c.second;
    const std::shared_ptr<app::UIDateTimeField>& field = pane.dateTimeField();
    EXPECT_EQ(field->isHidden(), !shown);
    EXPECT_FLOAT_EQ(field->getCurrentAlpha(), shown ? 1.0f : 0.0f);
    EXPECT_FLOAT_EQ(pane.getBorderWidths()[0], shown ? 1.0f : 0.0f);
    pane.removeFromParent(false);
  }
}

// The mode's panel and bar come back when the mode is taken up again within their fade out (a
// pane focused, another one, and the first again; or a pane changed from the main to the fitted
// presentation, which leaves and takes up the same mode at once).
TEST_F(PaneTest, TheModesSlotsStayWhenTheModeIsTakenUpAgainWithinTheFade) {
  struct Case {
    const char* name;
    uint32_t first, second, third;
    float between;  // seconds
  };
  const Case cases[] = {
      {"focused, condensed and focused within the fade", UIVideoControl::P_Fitted, UIVideoControl::P_Condensed,
       UIVideoControl::P_Fitted, 0.1f},
      {"focused, condensed and focused in one frame", UIVideoControl::P_Fitted, UIVideoControl::P_Condensed,
       UIVideoControl::P_Fitted, 0.0f},
      {"focused, condensed and focused after the fade", UIVideoControl::P_Fitted, UIVideoControl::P_Condensed,
       UIVideoControl::P_Fitted, 0.5f},
      {"main, then fitted", UIVideoControl::P_Condensed, UIVideoControl::P_Main, UIVideoControl::P_Fitted, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UIVideoControl& pane = makePane({400, 300});
    pane.setMode(c.first, false);
    run(h, 0.5f);
    pane.setMode(c.second, false);
    if (c.between > 0) run(h, c.between);
    pane.setMode(c.third, false);
    run(h, 0.5f);
    ASSERT_TRUE(pane.panelView());
    EXPECT_EQ(pane.panelView()->getParentView(), pane.overlayView().get());
    EXPECT_FLOAT_EQ(pane.panelView()->getCurrentAlpha(), 1.0f);
    ASSERT_TRUE(pane.accessoryView());
    EXPECT_EQ(pane.accessoryView()->getParentView(), pane.overlayView().get());
    EXPECT_FLOAT_EQ(pane.accessoryView()->getCurrentAlpha(), 1.0f);
    pane.removeFromParent(false);
  }
}

TEST_F(PaneTest, TheMapButtonShowsTheOnlyMapAtOnceAndOffersAMenuForMore) {
  UIVideoControl& pane = makePane({400, 300});
  pane.setMode(UIVideoControl::P_Condensed, false);
  std::vector<std::u16string> maps;
  std::vector<int32_t> shown;
  pane.collectMapsCallback_ = [&](UIVideoControl*, std::vector<std::shared_ptr<UILabel>>* out) {
    for (const auto& m : maps) out->push_back(std::make_shared<UILabel>(UIPoint{0, 0}, UISize{10, 10}, m.c_str()));
  };
  pane.showOnMapCallback_ = [&](const app::VideoSourceInfo&, int32_t index) { shown.push_back(index); };
  UIButton* button = pane.mapButton().get();
  const UIInputEvent record = uitest::press(0, 0);
  const UIEvent event(record);
  button->onClick(button, event);
  maps = {u"Ground floor"};
  button->onClick(button, event);
  EXPECT_EQ(shown, (std::vector<int32_t>{-1, 0}));
  EXPECT_EQ(pane.mapFlyout()->getItemCount(), 0u);

  maps = {u"Ground floor", u"Roof", u"Car park"};
  button->onClick(button, event);
  EXPECT_EQ(shown.size(), 2u);  // the user picks first
  ASSERT_EQ(pane.mapFlyout()->getItemCount(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    auto* label = dynamic_cast<UILabel*>(pane.mapFlyout()->getItem(i).get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getText(), maps[i]);
    EXPECT_EQ(label->getTag(), i);
  }
  EXPECT_EQ(pane.mapFlyout()->getSections().size(), 2u);  // separators after the first two entries only
  pane.mapFlyout()->itemChosenCallback_(pane.mapFlyout().get(), pane.mapFlyout()->getItem(2));
  EXPECT_EQ(shown, (std::vector<int32_t>{-1, 0, 2}));
}

TEST_F(PaneTest, CloseCollapsesAnExpandedPaneAndClosesOtherwise) {
  UIVideoControl& pane = makePane({400, 300});
  pane.setMode(UIVideoControl::P_Condensed, false);
  std::vector<bool> reports;
  pane.expandedChangedCallback_ = [&](UIVideoControl*, bool expanded) { reports.push_back(expanded); };
  const UIInputEvent record = uitest::press(0, 0);
  const UIEvent event(record);
  pane.fullScreenButton()->onClick(pane.fullScreenButton().get(), event);
  EXPECT_TRUE(pane.isExpanded());
  EXPECT_EQ(pane.closeButton()->getTitle(), glyphText(93));
  EXPECT_TRUE(pane.fullScreenButton()->isHidden());
  pane.closeButton()->onClick(pane.closeButton().get(), event);
  EXPECT_FALSE(pane.isExpanded());
  EXPECT_EQ(pane.closeButton()->getTitle(), glyphText(91));
  EXPECT_FALSE(pane.fullScreenButton()->isHidden());
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));
  EXPECT_NE(pane.getParentView(), nullptr);
  pane.closeButton()->onClick(pane.closeButton().get(), event);
  EXPECT_EQ(pane.getParentView(), nullptr);
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(PaneTest, ATranscodedStreamShowsItsNoticeBesideTheCameraName) {
  UIVideoControl& pane = makePane({400, 300});
  pane.setMode(UIVideoControl::P_Condensed, false);
  const struct {
    uint16_t mode;
    bool transcoded;
  } cases[] = {{4, true}, {2, false}, {0x8000, true}, {1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const video::VideoStatusEvent record = video::StreamMode{c.mode, 0.5f, 0}.toStatusRecord();
    pane.videoViewDidReceiveEvent(pane.videoView(), &record);
    h.settle();
    EXPECT_FLOAT_EQ(pane.transcodingLabel()->getAlpha(), c.transcoded ? 1.0f : 0.0f);
    EXPECT_EQ(pane.titleLabel()->getTextAlignment(), c.transcoded ? 0u : 2u);
  }
  EXPECT_EQ(pane.transcodingLabel()->getText(), u"Dynamic transcoding technology");
}

TEST_F(PaneTest, TheVideosEventsEnableTheImageSettings) {
  UIVideoControl& pane = makePane({400, 300}, true);
  pane.setMode(UIVideoControl::P_Main, false);
  UIButton* button = pane.mainMode()->imageSettingsButton().get();
  const auto event = [](uint32_t kind, uint16_t modes) {
    return video::VideoStatusEvent::make(kind).put<uint32_t>(0, 0).put<uint16_t>(4, modes).put<uint16_t>(6, 0);
  };
  const struct {
    video::VideoStatusEvent event;
    bool enabled;
  } steps[] = {{event(video::VideoStatusEvent::Kind_Connected, 0x8007), true},
               {event(3, 0), false},
               {event(video::VideoStatusEvent::Kind_Busy, 0), true},
               {event(3, 0), false},
               {event(1, 0), true}};
  EXPECT_FALSE(button->isEnabled());
  for (const auto& s : steps) {
    SCOPED_TRACE(s.event.kind);
    pane.videoViewDidReceiveEvent(pane.videoView(), &s.event);
    EXPECT_EQ(button->isEnabled(), s.enabled);
  }
}

TEST_F(PaneTest, APlainPaneIsMadeOnlyWithThePlainMode) {
  UIVideoControl& pane = makePane({400, 300}, true);
  EXPECT_EQ(pane.closeButton(), nullptr);
  EXPECT_EQ(pane.mapButton(), nullptr);
  pane.setMode(UIVideoControl::P_Main, false);
  ASSERT_TRUE(pane.panelView());
  EXPECT_FLOAT_EQ(pane.panelView()->getSize()->width, 43.0f);
  EXPECT_FLOAT_EQ(pane.panelView()->getSize()->height, 43.0f);
  EXPECT_DEATH(pane.setMode(UIVideoControl::P_Fitted, false), "Video control created only with plain mode");
}

TEST_F(PaneTest, ThePlainPanelWidensForTheViewSettingsOnADewarpablePicture) {
  // A picture of a normal lens, then one of a fisheye (the last lens entry at 1.6 rad from the axis).
  for (const float angle : {1.0f, 1.6f}) {
    SCOPED_TRACE(angle);
    const bool wide = angle > 1.5f;
    panetest::FakePaneVideo video;
    UIVideoControl& pane = makePane({400, 300}, true);
    pane.setMode(UIVideoControl::P_Main, false);
    app::UIVideoControlModePlain* mode = pane.mainMode();
    const auto panelIs = [&](float w) {
      EXPECT_FLOAT_EQ(mode->panel()->getSize()->width, w);
      EXPECT_FLOAT_EQ(mode->panel()->getSize()->height, 43.0f);
      EXPECT_EQ(!mode->viewSettings()->isHidden(), w > 43.0f);
    };
    panelIs(43);
    giveFisheyeFrame(video, angle);
    pane.videoView()->setVideo(&video);
    pane.videoView()->onRunLoopUpdate(16, 0);
    EXPECT_EQ(pane.videoView()->capabilityFlags() & 1, wide ? 1u : 0u);
    pane.setDisplayState(2);
    pane.setDisplayState(0);
    panelIs(wide ? 91 : 43);
    if (wide) {
      EXPECT_FLOAT_EQ(mode->viewSettings()->getPosition()->x, 48.0f);
      EXPECT_FLOAT_EQ(mode->viewSettings()->getPosition()->y, 15.0f);
    }
    // A camera that is no longer dewarpable narrows the panel again.
    pane.videoView()->setVideo(nullptr);
    pane.setDisplayState(0);
    panelIs(43);
    pane.removeFromParent(false);
  }
}

// Panes over sessions of scripted videos, the workspace's common playback holding them.
struct PaneSessionTest : apptest::ScriptedSessions {
  std::unique_ptr<PaneKit> kit;
  std::unique_ptr<app::MultiViewPlaybackController> common;

  void SetUp() override {
    ScriptedSessions::SetUp();
    kit = std::make_unique<PaneKit>();
    services_.deviceExportManager = &kit->exports;
    kit->services = services_;
    common = std::make_unique<app::MultiViewPlaybackController>(&clock_);
    kit->workspace.common = common.get();
  }
  void TearDown() override {
    kit.reset();
    common.reset();
    ScriptedSessions::TearDown();
  }
  // A focused pane over a live session that follows the common playback.
  UIVideoControl& livePane(apptest::ScriptedSession& s, UIPoint origin = {0, 0}) {
    UIVideoControl& pane = kit->makePane({400, 300}, false, origin);
    common->addSession(s.session.get());
    common->setSessionSynchronized(s.session.get(), true);
    s.session->setStreamMode(0, nullptr);
    pane.attachSession(s.session.get(), common.get());
    pane.setMode(UIVideoControl::P_Fitted, false);
    pane.setDisplayState(0);
    kit->h.settle();
    return pane;
  }
  app::UIVideoControlModeFocused& focused(UIVideoControl& pane) {
    return *static_cast<app::UIVideoControlModeFocused*>(pane.mainMode());
  }
  std::vector<std::u16string> alertTitles() {
    std::vector<std::u16string> out;
    for (UILabel* l : panetest::findViews<UILabel>(kit->h.manager->getRootView().get())) {
      if (l->getText() == u"Access denied") out.push_back(l->getText());
    }
    return out;
  }
};

TEST_F(PaneSessionTest, AttachingHidesTheLiveControlsUntilTheLiveStateArrives) {
  apptest::ScriptedSession& s = addSession({{100, 200}});
  video::Device* camera = makeDevice(1 | 32);   // a PTZ head and a loudspeaker
  camera->setPermissions(~0u, ~0u);
  ASSERT_NE(s.session->connect({camera, 1, 0}, 0, nullptr, true), nullptr);
  UIVideoControl& pane = livePane(s);
  app::UIVideoControlLivePanel* panel = pane.livePanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->talkButton()->isHidden());
  EXPECT_FALSE(panel->ptzToggle()->isHidden());
  EXPECT_EQ(panel->getParentView(), focused(pane).bar().get());

  pane.detachSession(0);
  EXPECT_EQ(pane.presentation(), UIVideoControl::P_Condensed);
  pane.attachSession(s.session.get(), common.get());
  pane.setMode(UIVideoControl::P_Fitted, false);
  EXPECT_TRUE(panel->talkButton()->isHidden());
  EXPECT_TRUE(panel->alarmToggle()->isHidden());
  EXPECT_TRUE(panel->ptzToggle()->isHidden());
  EXPECT_FLOAT_EQ(panel->presetBar().view()->getAlpha(), 0.0f);
  pane.setDisplayState(2);
  kit->h.settle();
  EXPECT_TRUE(panel->talkButton()->isHidden());
  pane.setDisplayState(0);
  kit->h.settle();
  EXPECT_FALSE(panel->talkButton()->isHidden());
  EXPECT_FALSE(panel->ptzToggle()->isHidden());
  EXPECT_EQ(panel->getParentView(), focused(pane).bar().get());
  EXPECT_FLOAT_EQ(panel->getAlpha(), 1.0f);
}

TEST_F(PaneSessionTest, InstantPlaybackNeedsThePlaybackRightAndBringsTheReplayPanel) {
  apptest::ScriptedSession& s = addSession({{100, 200}});
  video::Device* camera = s.session->source().device;
  camera->setPermissions(0, ~0u);
  UIVideoControl& pane = livePane(s);
  app::UIVideoControlModeFocused& mode = focused(pane);
  UIButton* instant = mode.instantPlaybackButton().get();
  const UIInputEvent record = uitest::press(0, 0);
  const UIEvent event(record);
  instant->onClick(instant, event);
  kit->h.settle();
  EXPECT_EQ(alertTitles().size(), 1u);
  EXPECT_TRUE(s.session->isControlledBy(common.get()));
  EXPECT_EQ(s.session->connectionState(), 0u);
  kit->h.manager->dismissAllModals();
  kit->h.settle();

  camera->setPermissions(4, ~0u);
  app::UIPlaybackView* bar = mode.replayPanel()->playbackView().get();
  pane.setReplaySpeed(false, 0.5f);
  instant->onClick(instant, event);
  EXPECT_FALSE(s.session->isControlledBy(common.get()));
  EXPECT_EQ(s.video.state, 1u);  // playback asked for
  // The pane's own playback starts paused at the live edge: the bar's speed at 0, continuous.
  EXPECT_TRUE(bar->isFast());
  EXPECT_FLOAT_EQ(bar->speedPosition(), 0.0f);
  // The pane hears of the change as the workspace tells it, and the replay panel slides in.
  pane.setSynchronized(false);
  run(kit->h, 0.4f);
  EXPECT_GT(instant->getCurrentAlpha(), 0.0f);  // still on its way
  EXPECT_LT(instant->getCurrentAlpha(), 1.0f);
  run(kit->h, 0.5f);
  EXPECT_EQ(mode.replayPanel()->getParentView(), mode.bar().get());
  EXPECT_FLOAT_EQ(mode.replayPanel()->getPosition()->x, 0.0f);
  EXPECT_EQ(pane.livePanel()->getParentView(), nullptr);
  EXPECT_TRUE(instant->isHidden());
  EXPECT_FALSE(pane.dateTimeField()->isHidden());  // a pane on its own shows its clock

  // Sync: back into the common playback with the workspace's mode; the live panel returns.
  kit->workspace.mode = 0;
  UIButton* sync = mode.replayPanel()->syncButton().get();
  sync->onClick(sync, event);
  EXPECT_TRUE(s.session->isControlledBy(common.get()));
  EXPECT_EQ(s.video.state, 0u);
  pane.setSynchronized(true);
  run(kit->h, 1.0f);
  EXPECT_EQ(pane.livePanel()->getParentView(), mode.bar().get());
  EXPECT_EQ(mode.replayPanel()->getParentView(), nullptr);
  EXPECT_FALSE(instant->isHidden());

  // A workspace in playback takes the pane back into playback, not live.
  instant->onClick(instant, event);
  pane.setSynchronized(false);
  run(kit->h, 1.0f);
  kit->workspace.mode = 1;
  sync->onClick(sync, event);
  EXPECT_TRUE(s.session->isControlledBy(common.get()));
  EXPECT_EQ(s.session->connectionState(), 1u);
  EXPECT_EQ(s.video.state, 1u);
}

TEST_F(PaneSessionTest, APaneSwitchedToPlaybackLeavesAnotherPanesRecordingAndLocalExports) {
  apptest::ScriptedSession& s = addSession({{100, 200}});
  video::Device* camera = s.session->source().device;
  camera->setPermissions(~0u, ~0u);
  // A second session of the same camera for a second pane.
  apptest::ScriptedSession& t = addSession({{100, 200}});
  EXPECT_NE(t.session->connect({camera, 1, 0}, 0, nullptr, true), nullptr);
  UIVideoControl& first = livePane(s);
  UIVideoControl& second = livePane(t, {0, 300});
  ASSERT_TRUE(first.livePanel()->setLiveRecording(true));
  const uint32_t live = first.livePanel()->liveRecExportJobHandle();
  uint32_t local = 0;
  kit->exports.addLocalExportJob(local, camera, 1, 2, "/tmp/export", sys::UUID{});

  second.setDisplayState(1);
  second.setDisplayState(2);
  EXPECT_NE(kit->exports.find(live), nullptr);
  EXPECT_NE(kit->exports.find(local), nullptr);
  // "None" on the recording pane itself stops nothing, nor does closing the second pane.
  first.setDisplayState(2);
  first.setDisplayState(0);
  second.detachSession(1);
  EXPECT_EQ(second.getParentView(), nullptr);
  EXPECT_NE(kit->exports.find(live), nullptr);
  EXPECT_NE(kit->exports.find(local), nullptr);
  // Its own pane switched to playback stops it; the local export goes on.
  first.setDisplayState(1);
  EXPECT_EQ(kit->exports.find(live), nullptr);
  EXPECT_NE(kit->exports.find(local), nullptr);
}

TEST_F(PaneSessionTest, TheReplaySpeedReachesTheReplayBarOnlyWhileThePaneFollowsTheWorkspace) {
  apptest::ScriptedSession& s = addSession({{100, 200}});
  s.session->source().device->setPermissions(~0u, ~0u);
  UIVideoControl& pane = livePane(s);
  app::UIPlaybackView* bar = focused(pane).replayPanel()->playbackView().get();
  pane.setReplaySpeed(true, 0.5f);
  EXPECT_TRUE(bar->isFast());
  EXPECT_FLOAT_EQ(bar->speedPosition(), 0.5f);
  pane.setReplaySpeed(false, -0.25f);
  EXPECT_FALSE(bar->isFast());
  EXPECT_FLOAT_EQ(bar->speedPosition(), -0.25f);
  // On its own, the pane keeps its own speed.
  common->setSessionSynchronized(s.session.get(), false);
  pane.setReplaySpeed(true, 1.0f);
  EXPECT_FALSE(bar->isFast());
  EXPECT_FLOAT_EQ(bar->speedPosition(), -0.25f);
}

TEST_F(PaneSessionTest, CenteringTheTimelineCentresTheReplayBarOnItsCursorAndFollowsIt) {
  apptest::ScriptedSession& s = addSession({{100, 200}});
  UIVideoControl& pane = livePane(s);
  const std::shared_ptr<app::UITimeline>& timeline = focused(pane).replayPanel()->playbackView()->timeline();
  ASSERT_TRUE(timeline);
  Timeline::TimelineEngine* engine = timeline->engine();
  constexpr uint64_t SECOND = Timeline::kTicksPerSecond;
  const uint64_t cursor = 1000000 * SECOND;
  timeline->suspendFollowing(-1.0f);
  timeline->setCurrentTime(cursor, -1);
  timeline->setVisibleRange(cursor - 4000 * SECOND, cursor - 2000 * SECOND);
  ASSERT_FALSE(engine->isFollowingCursor());
  // The time passed is not read: the bar centres on its own cursor, a minute wide.
  pane.centerTimeline(5);
  EXPECT_EQ(engine->rangeStart(false), cursor - 30 * SECOND);
  EXPECT_EQ(engine->rangeEnd(false), cursor + 30 * SECOND);
  EXPECT_TRUE(engine->isFollowingCursor());
  run(kit->h, 1.0f);
  EXPECT_TRUE(engine->isFollowingCursor());
  EXPECT_EQ(engine->cursorTime(), cursor);
}

}  // namespace

namespace {

// Sync pressed while the replay panel still slides in: the slide back wins, and the first slide's
// end takes nothing away.
TEST_F(PaneSessionTest, SyncDuringTheSlideBringsTheLivePanelBackForGood) {
  apptest::ScriptedSession& s = addSession({{100, 200}});
  s.session->source().device->setPermissions(~0u, ~0u);
  UIVideoControl& pane = livePane(s);
  app::UIVideoControlModeFocused& mode = focused(pane);
  UIButton* instant = mode.instantPlaybackButton().get();
  UIButton* sync = mode.replayPanel()->syncButton().get();
  const UIInputEvent record = uitest::press(0, 0);
  const UIEvent event(record);
  instant->onClick(instant, event);
  pane.setSynchronized(false);
  run(kit->h, 0.3f);
  kit->workspace.mode = 0;
  sync->onClick(sync, event);
  pane.setSynchronized(true);
  run(kit->h, 2.0f);
  EXPECT_TRUE(s.session->isControlledBy(common.get()));
  EXPECT_EQ(pane.livePanel()->getParentView(), mode.bar().get());
  EXPECT_EQ(mode.replayPanel()->getParentView(), nullptr);
  EXPECT_FALSE(instant->isHidden());
  EXPECT_FLOAT_EQ(pane.livePanel()->getPosition()->x, 0.0f);
}

}  // namespace

namespace {

// The live panel acts on the camera the pane shows now: a session attached again with another
// camera, and a camera destroyed behind the panel (its session moved on to another one) leave
// nothing of the first camera behind its REC and alarm controls.
TEST_F(PaneSessionTest, TheLiveControlsNeverActOnACameraThePaneNoLongerShows) {
  for (const char* how : {"reattached", "destroyed"}) {
    SCOPED_TRACE(how);
    kit.reset();
    kit = std::make_unique<PaneKit>();
    services_.deviceExportManager = &kit->exports;
    services_.deviceManager = devices_;
    kit->services = services_;
    kit->workspace.common = common.get();
    panetest::FakePaneDevice first;
    panetest::FakePaneDevice second;
    for (panetest::FakePaneDevice* camera : {&first, &second}) {
      camera->permissions = ~0u;
      camera->switchKnown = true;
    }
    second.id.bytes[0] = 2;
    video::Device* doomed = makeDevice();
    doomed->setPermissions(~0u, ~0u);
    video::Device* shown = std::string(how) == "destroyed" ? doomed : &first;
    apptest::ScriptedSession& s = addSession({{100, 200}});
    ASSERT_NE(s.session->connect({shown, 1, 0}, 0, nullptr, true), nullptr);
    UIVideoControl& pane = livePane(s);
    app::UIVideoControlLivePanel* panel = pane.livePanel();
    ASSERT_EQ(panel->device(), shown);
    panel->recToggle()->setChecked(true, false);  // as a recording of the first camera shows

    if (std::string(how) == "reattached") {
      pane.detachSession(0);
      ASSERT_NE(s.session->connect({&second, 1, 0}, 0, nullptr, true), nullptr);
      pane.attachSession(s.session.get(), common.get());
      pane.setMode(UIVideoControl::P_Fitted, false);
    } else {
      ASSERT_NE(s.session->connect({&second, 1, 0}, 0, nullptr, true), nullptr);
      madeDevices_.erase(std::find(madeDevices_.begin(), madeDevices_.end(), doomed));
      devices_->destroyDevice(doomed, true);
    }
    kit->h.settle();
    // No live state of the new camera yet: neither control reaches the first one.
    EXPECT_NE(panel->device(), shown);
    EXPECT_FALSE(panel->recToggle()->isChecked());
    EXPECT_FALSE(panel->setLiveRecording(true));
    EXPECT_TRUE(kit->exports.jobs.empty());
    UIToggleButton* alarm = panel->alarmToggle().get();
    alarm->setChecked(true, false);
    alarm->onChange(alarm, nullptr);
    EXPECT_TRUE(first.switchCommands.empty());

    pane.setDisplayState(0);
    EXPECT_EQ(panel->device(), &second);
    alarm->setChecked(false, false);
    alarm->onChange(alarm, nullptr);
    EXPECT_EQ(second.switchCommands, std::vector<bool>{false});
    pane.detachSession(1);
    s.session->disconnect();
  }
}

}  // namespace


namespace {

// A pane that goes while its image settings popover is open takes the popover with it: the
// popover placed itself by the freed settings button whenever the window changed.
TEST_F(PaneTest, APaneClosedUnderItsImageSettingsTakesThePopoverAlong) {
  UIVideoControl& pane = makePane({400, 300});
  pane.setMode(UIVideoControl::P_Main, true);
  UIButton* button = pane.mainMode()->imageSettingsButton().get();
  const UIEvent event(uitest::press(0, 0));
  button->onClick(button, event);
  h.settle();
  ASSERT_TRUE(h.manager->hasModal());
  pane.removeFromParent(false);
  panes.clear();
  h.settle();
  EXPECT_FALSE(h.manager->hasModal());
  // The window grows: nothing is placed by the pane's button any more.
  h.root->setSize({1000, 700});
  h.root->updateLayout(false);
  h.settle();
}

}  // namespace

namespace {

// The PTZ layers act on the live camera only: leaving live takes them off with the toggle, and the
// live state coming back shows the toggle as the layers stand (off), never an unchecked toggle
// over layers that still steer the camera.
TEST_F(PaneSessionTest, PtzEndsWithTheLivePictureAndTheToggleShowsItsState) {
  apptest::ScriptedSession& s = addSession({{100, 200}});
  video::Device* camera = makeDevice(1);  // a PTZ head
  camera->setPermissions(~0u, ~0u);
  ASSERT_NE(s.session->connect({camera, 1, 0}, 0, nullptr, true), nullptr);
  UIVideoControl& pane = livePane(s);
  app::UIVideoControlLivePanel* panel = pane.livePanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_FALSE(panel->ptzToggle()->isHidden());
  panel->ptzToggle()->setChecked(true, true);
  ASSERT_TRUE(pane.videoView()->isPtzStateEnabled());

  pane.setDisplayState(0);  // the live state reported again (a reconnect)
  kit->h.settle();
  EXPECT_EQ(pane.videoView()->isPtzStateEnabled(), panel->ptzToggle()->isChecked());

  if (!panel->ptzToggle()->isChecked()) panel->ptzToggle()->setChecked(true, true);
  ASSERT_TRUE(pane.videoView()->isPtzStateEnabled());
  pane.setDisplayState(1);  // playback: a drag must not move the camera
  kit->h.settle();
  EXPECT_FALSE(pane.videoView()->isPtzStateEnabled());
  EXPECT_FALSE(panel->ptzToggle()->isChecked());
}

}  // namespace

namespace {

// A camera with a PTZ head and a fisheye lens: the client's dewarping and the camera's PTZ never
// run together (the video view holds them apart with a fatal assertion). Dewarping chosen while
// PTZ is on ends PTZ, with the toggle; PTZ asked for while the picture is dewarped is refused.
TEST_F(PaneTest, DewarpingAndPtzOfAFisheyePtzCameraTakeTurnsWithoutAFatalAssertion) {
  panetest::FakePaneVideo video;
  UIVideoControl& pane = makePane({400, 300});
  pane.setMode(UIVideoControl::P_Fitted, false);
  app::UIVideoControlLivePanel* panel = pane.livePanel();
  ASSERT_NE(panel, nullptr);
  giveFisheyeFrame(video, 1.6f);
  app::UIVideoView* view = pane.videoView();
  view->setVideo(&video);
  view->onRunLoopUpdate(16, 0);
  ASSERT_EQ(view->capabilityFlags() & 1, 1u);
  ASSERT_TRUE(view->isDewarpInactive());

  panel->ptzToggle()->setChecked(true, true);
  ASSERT_TRUE(view->isPtzStateEnabled());
  view->setViewMode(1);  // a dewarp preset from the view settings
  EXPECT_FALSE(view->isDewarpInactive());
  EXPECT_FALSE(view->isPtzStateEnabled());
  EXPECT_FALSE(panel->ptzToggle()->isChecked());

  panel->ptzToggle()->setChecked(true, true);  // PTZ asked for on the dewarped picture
  EXPECT_FALSE(view->isPtzStateEnabled());
  EXPECT_FALSE(panel->ptzToggle()->isChecked());
  EXPECT_FALSE(view->isDewarpInactive());

  view->setVideo(nullptr);
  pane.removeFromParent(false);
}

}  // namespace
