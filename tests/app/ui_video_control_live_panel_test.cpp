/*
 * Drives the live control panel of a video pane inside a view manager harness, with fakes for the
 * camera, its video and the export manager. A test sets fields on the fakes, then binds the camera
 * with setVideo, which carries them to the controls, and acts by a direct call, a click or an
 * event. Results are read from the controls and from the call lists the fakes keep. Recording
 * takes a round trip: the panel asks the export manager to add, resume or cancel a job, and job
 * reports come back to the listening panels, which move their REC toggles.
 */
#include "app/video/ui_video_control_live_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/platform/app_services.h"
#include "app/sharing_settings.h"
#include "app/user_settings.h"
#include "app/video/ui_video_view.h"
#include "fake_export_manager.h"
#include "fake_pane_device.h"
#include "fake_pane_video.h"
#include "foundation/audio/audio_manager.h"
#include "foundation/io/io_manager.h"
#include "foundation/utils/heap.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/label.h"
#include "ui/toggle_button.h"
#include "video/device/device_manager.h"
#include "video_pane_kit.h"

namespace {

using app::UIVideoControlLivePanel;

// The union of the permission bits used in this file; cases for a restricted user pass a subset of
// it.
constexpr uint32_t ALL_RIGHTS = 1 | 4 | 0x10000 | 0x20000 | 0x40000 | 0x80000;

struct LivePanelTest : ::testing::Test {
  // The services outlive the harness, whose layers hold the panel until they go.
  panetest::FakeExportManager exports;
  panetest::FakePaneDevice camera;
  panetest::FakePaneVideo video;
  app::AppServices services{};
  uitest::ViewManagerHarness h;
  // Declared before the panel, which gets the view as a raw pointer: members go in reverse order,
  // so the panel is released first.
  std::shared_ptr<app::UIVideoView> view;
  std::shared_ptr<UIVideoControlLivePanel> panel;

  LivePanelTest() {
    // Must be set before the panel is built, because the panel registers as a listener of the
    // export manager during construction and would otherwise not hear job reports.
    services.deviceExportManager = &exports;
    view = std::make_shared<app::UIVideoView>(&services, UIPoint{0, 0}, UISize{400, 300});
    video.source.camera = &camera;
    view->setVideo(&video);
    panel = std::make_shared<UIVideoControlLivePanel>(&services, UIPoint{0, 500}, UISize{282, 60}, 118);
    h.manager->getContentLayer()->addSubview(panel);
    // As the focused mode gives it the bar's size; the right-hand controls follow its edge.
    panel->setSize({400, 60});
    h.root->updateLayout(true);
  }
  // Modals go first and are settled, then the panel leaves the content layer and drops its last
  // fixture reference while the export manager it is registered with still exists. The view lets
  // go of the fake video before either is destroyed.
  ~LivePanelTest() override {
    h.manager->dismissAllModals();
    h.settle();
    if (panel) panel->removeFromParent(false);
    panel.reset();
    view->setVideo(nullptr);
  }
  // Finds alerts by walking the labels under the root view and matching their exact text. Only
  // these two titles count, so an alert with another title leaves the result empty; a new title
  // has to be added here before a test can see it.
  std::vector<std::u16string> alertTitles() {
    std::vector<std::u16string> out;
    for (UILabel* l : panetest::findViews<UILabel>(h.manager->getRootView().get())) {
      if (l->getText() == u"Live export" || l->getText() == u"No microphone installed") out.push_back(l->getText());
    }
    return out;
  }
};

// Binds the same panel to the same camera once per row, so each row also proves that what the row
// before switched on is undone. The table shows capability bit 1 standing for the PTZ head and 32
// for the loudspeaker, with a control shown only if the user's rights allow it too.
TEST_F(LivePanelTest, TheControlsFollowTheCamerasCapabilitiesAndTheUsersRights) {
  struct Case {
    const char* name;
    uint32_t capabilities, permissions;
    bool switchKnown;
    bool ptz, talk, alarm;
    // The alarm toggle closes up when the talk button is hidden: x is 120 with the button and 60
    // without it. The position is checked even in rows where the toggle itself is hidden.
    float alarmX;
    // Compared only in rows with ptz set; in the others the values are placeholders.
    bool saveEnabled, naming;
  };
  const Case cases[] = {
      {"PTZ camera, all rights", 1 | 32, ALL_RIGHTS, true, true, true, true, 120, true, true},
      {"PTZ camera, the restricted user", 1 | 32, 4, true, false, false, false, 60, false, false},
      {"store without names", 1 | 32, 0x10000 | 0x20000 | 1, false, true, true, false, 120, true, false},
      {"no PTZ head", 32, ALL_RIGHTS, true, false, true, true, 120, false, false},
      {"no loudspeaker", 1, ALL_RIGHTS, true, true, false, true, 60, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    camera.capabilities = c.capabilities;
    camera.permissions = c.permissions;
    camera.switchKnown = c.switchKnown;
    camera.switchOn = true;
    // Emptied before binding, so that a preset request left from the previous row cannot satisfy
    // the check on the last call.
    video.calls.clear();
    panel->setVideo(&camera, view.get());
    EXPECT_EQ(!panel->ptzToggle()->isHidden(), c.ptz);
    EXPECT_EQ(!panel->talkButton()->isHidden(), c.talk);
    EXPECT_EQ(!panel->alarmToggle()->isHidden(), c.alarm);
    EXPECT_FLOAT_EQ(panel->alarmToggle()->getPosition()->x, c.alarmX);
    EXPECT_TRUE(panel->alarmToggle()->isChecked());
    // The view is shared by the rows, so binding without PTZ has to clear the callback that an
    // earlier row installed. The second row checks this right after the first.
    EXPECT_EQ(static_cast<bool>(view->presetListCallback_), c.ptz);
    EXPECT_EQ(!video.calls.empty() && video.calls.back() == "requestPresetNames", c.ptz);
    if (c.ptz) {
      EXPECT_EQ(panel->presetBar().saveButton()->isEnabled(), c.saveEnabled);
      EXPECT_EQ(panel->presetBar().isNamingEnabled(), c.naming);
    }
    // Binding a camera never brings up the preset bar, even with PTZ available.
    EXPECT_FLOAT_EQ(panel->presetBar().view()->getAlpha(), 0.0f);
  }
}

// Feeds raw job states to one panel in sequence. The order matters: 4 and 5 hide the glyph, and 6
// straight after them proves that the label comes back. The glyph text is not compared while the
// label is hidden.
TEST_F(LivePanelTest, TheJobStateShowsOnTheRecToggle) {
  struct Case {
    uint32_t state;
    bool checked;
    bool glyphShown;
    uint32_t glyph;  // 0: unchanged
  };
  const Case cases[] = {{1, true, true, 76}, {2, true, true, 76}, {3, false, true, 70}, {4, false, false, 0},
                        {5, false, false, 0}, {6, false, true, 45}, {7, false, true, 45}, {0, false, true, 45}};
  panel->setVideo(&camera, view.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    panel->setRecordingState(c.state);
    EXPECT_EQ(panel->recToggle()->isChecked(), c.checked);
    EXPECT_EQ(!panel->recStateLabel()->isHidden(), c.glyphShown);
    if (c.glyph) {
      EXPECT_EQ(panel->recStateLabel()->getText(), iconGlyph(static_cast<EIcon>(c.glyph)));
    }
  }
}

// Each row starts a recording and compares four outcomes: the return value, the calls that reached
// the export manager, the stored job handle, and what the user is told. The internet row is
// refused by the panel itself, so no call is made although the manager would have accepted; the
// other refusals come from the manager's status after an add.
TEST_F(LivePanelTest, RecStartsALiveJobInTheExportFolderOrRefusesWithTheNotice) {
  // Settings of the test's own, swapped into the application context because the panel takes the
  // export folder from there.
  UserSettings settings("/nonexistent/user.settings");
  app::AppContext* context = app::getAppContext();
  UserSettings* saved = context->userSettings;
  context->userSettings = &settings;
  struct Case {
    const char* name;
    std::u16string folder;
    uint32_t networkMode;
    uint32_t status;
    bool result;
    std::vector<std::string> calls;
    std::u16string notice;
    bool alert;
  };
  io::IOManager* io = io::createIOManager(utils::defaultHeap(), "VireskaTest", "VireskaTest");
  services.ioManager = io;
  const char* videos = io->folderPath(3);
  ASSERT_TRUE(videos);
  // The longest folder the settings keep, in characters of three UTF-8 bytes: 763 bytes, whole.
  std::string euros = "/";
  // These bytes are the euro sign in UTF-8, which the row below passes as a single UTF-16 unit.
  // The expected call therefore checks the conversion as well as the length: 1 + 254 * 3 = 763
  // bytes.
  for (int i = 0; i < 254; ++i) euros += "\xe2\x82\xac";
  const Case cases[] = {
      {"local folder", u"/tmp/exports", 0, video::LES_Added, true, {"add /tmp/exports"}, u"", false},
      {"255 characters of 763 bytes", u"/" + std::u16string(254, u'\u20ac'), 0, video::LES_Added, true,
       {"add " + euros}, u"", false},
      {"no folder set: the videos folder", u"", 0, video::LES_Added, true, {std::string("add ") + videos}, u"",
       false},
      {"over the internet", u"/tmp/exports", 1, video::LES_Added, false, {}, u"", true},
      {"ninth live export", u"/tmp/exports", 0, video::LES_TooMany, false, {"add /tmp/exports"},
       u"Maximum number of live exports reached.", false},
      {"refused", u"/tmp/exports", 0, video::LES_Refused, false, {"add /tmp/exports"}, u"Error starting live export.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A live job left from the row before would be taken over instead of a new one being added, so
    // the list is emptied first.
    exports.jobs.clear();
    exports.calls.clear();
    exports.addStatus = c.status;
    camera.networkMode = c.networkMode;
    settings.sharingSettings().setExportDirectory(c.folder.c_str());
    // Binding again also drops the handle of the previous recording; the refused rows rely on this
    // when they expect a handle of 0.
    panel->setVideo(&camera, view.get());
    // Notices from earlier rows may still be listed, so the check is for exactly one more of the
    // expected text than before, not for a total.
    const auto before = panetest::notifications(h);
    EXPECT_EQ(panel->setLiveRecording(true), c.result);
    EXPECT_EQ(exports.calls, c.calls);
    EXPECT_EQ(panel->liveRecExportJobHandle() != 0, c.result);
    const auto notices = panetest::notifications(h);
    if (!c.notice.empty()) {
      EXPECT_EQ(std::count(notices.begin(), notices.end(), c.notice),
                std::count(before.begin(), before.end(), c.notice) + 1);
    }
    h.settle();
    EXPECT_EQ(!alertTitles().empty(), c.alert);
    // Closed and settled within the row, or the next call of alertTitles would still find this
    // row's alert.
    h.manager->dismissAllModals();
    h.settle();
  }
  // Through the toggle: a refusal leaves it unchecked.
  exports.jobs.clear();
  exports.addStatus = video::LES_TooMany;
  camera.networkMode = 0;
  panetest::click(h, panel->recToggle().get());
  EXPECT_FALSE(panel->recToggle()->isChecked());
  // A folder of 1100 bytes is never cut into another folder's name: the settings keep the folder
  // before, and the recording goes there.
  exports.calls.clear();
  exports.addStatus = video::LES_Added;
  settings.sharingSettings().setExportDirectory(u"/tmp/exports");
  EXPECT_FALSE(settings.sharingSettings().setExportDirectory((u"/" + std::u16string(1099, u'a')).c_str()));
  panetest::click(h, panel->recToggle().get());
  EXPECT_TRUE(panel->recToggle()->isChecked());
  EXPECT_EQ(exports.calls, (std::vector<std::string>{"add /tmp/exports"}));
  context->userSettings = saved;
  // The services outlive this manager and the panel still refers to them during teardown, so the
  // pointer is cleared before the manager is destroyed.
  services.ioManager = nullptr;
  io::destroyIOManager(io);
}

TEST_F(LivePanelTest, WithoutAnExportServiceOrCameraNothingRecords) {
  services.deviceExportManager = nullptr;
  auto bare = std::make_shared<UIVideoControlLivePanel>(&services, UIPoint{0, 0}, UISize{282, 60}, 118);
  bare->setVideo(&camera, view.get());
  EXPECT_FALSE(bare->setLiveRecording(true));
  EXPECT_EQ(bare->liveRecExportJobHandle(), 0u);
  // With the service back in place, the refusal on the next line can only come from the missing
  // camera.
  services.deviceExportManager = &exports;
  EXPECT_FALSE(panel->setLiveRecording(true));  // no camera bound yet
  EXPECT_TRUE(exports.calls.empty());
}

TEST_F(LivePanelTest, AJobStartedElsewhereIsAdoptedResumedAndFollowedByEveryPane) {
  panel->setVideo(&camera, view.get());
  auto second = std::make_shared<UIVideoControlLivePanel>(&services, UIPoint{0, 600}, UISize{282, 60}, 118);
  second->setVideo(&camera, view.get());
  // Another dialog's live export, paused, whose event has not arrived yet.
  uint32_t handle = 0;
  exports.addLocalExportJob(handle, &camera, 1, 2, "/tmp/x", sys::UUID{});
  exports.find(handle)->state = video::EJS_Paused;
  // The live flag is what makes this job count as a recording; without it the panel would treat it
  // as an ordinary export and start one of its own.
  exports.find(handle)->flags = video::EJF_Live;
  // No report has been sent, so the panel has to find the job by asking the manager. It resumes it
  // rather than adding a second one, and takes over the handle at once.
  EXPECT_TRUE(panel->setLiveRecording(true));
  EXPECT_EQ(exports.calls, (std::vector<std::string>{"resume " + std::to_string(handle)}));
  EXPECT_EQ(panel->liveRecExportJobHandle(), handle);
  // The report reaches both panels, including the one that never asked for a recording.
  exports.report(handle);
  EXPECT_TRUE(panel->recToggle()->isChecked());
  EXPECT_TRUE(second->recToggle()->isChecked());
  EXPECT_EQ(second->liveRecExportJobHandle(), handle);
  // Not the panel's own job: the pane leaves it running.
  panel->cancelOwnLiveRecording();
  EXPECT_EQ(exports.jobs.size(), 1u);
  exports.gone(handle);
  EXPECT_FALSE(second->recToggle()->isChecked());
  EXPECT_EQ(second->liveRecExportJobHandle(), 0u);
}

// After the cancel the panel no longer counts any job as its own, so a second call sends nothing.
TEST_F(LivePanelTest, ThePaneCancelsOnlyTheLiveJobItsPanelStarted) {
  panel->setVideo(&camera, view.get());
  ASSERT_TRUE(panel->setLiveRecording(true));
  const uint32_t own = panel->liveRecExportJobHandle();
  panel->cancelOwnLiveRecording();
  EXPECT_EQ(exports.calls.back(), "cancel " + std::to_string(own));
  EXPECT_TRUE(exports.jobs.empty());
  exports.calls.clear();
  panel->cancelOwnLiveRecording();
  EXPECT_TRUE(exports.calls.empty());
}

TEST_F(LivePanelTest, OnlyThisCamerasSwitchEventMovesTheAlarmToggle) {
  camera.permissions = ALL_RIGHTS;
  camera.switchKnown = true;
  panel->setVideo(&camera, view.get());
  panetest::FakePaneDevice other;
  video::DeviceEvent events[2]{};
  events[0].kind = video::DE_SwitchChanged;
  events[0].device = &other;
  events[0].payload.on = 1;
  // Copied for the kind; the device and payload are then changed so that the two events name
  // different cameras and opposite switch states.
  events[1] = events[0];
  events[1].device = &camera;
  events[1].payload.on = 0;
  camera.switchOn = true;
  panel->setVideo(&camera, view.get());
  ASSERT_TRUE(panel->alarmToggle()->isChecked());
  // The batch as the device manager drains it to its listeners.
  UIVideoControlLivePanel::onDeviceEvents(panel.get(), events, 1);
  EXPECT_TRUE(panel->alarmToggle()->isChecked());
  // The batch now holds both events: the foreign one says on, this camera's says off, and the
  // toggle ends off.
  UIVideoControlLivePanel::onDeviceEvents(panel.get(), events, 2);
  EXPECT_FALSE(panel->alarmToggle()->isChecked());
  // Moving the toggle from an event must not send a command back to the camera; only the click
  // below does, and it sends true because the event left the toggle off.
  EXPECT_TRUE(camera.switchCommands.empty());
  panetest::click(h, panel->alarmToggle().get());
  EXPECT_EQ(camera.switchCommands, (std::vector<bool>{true}));
  // A panel is registered from construction to destruction, so the count goes 1, 2 and back to 1
  // as the temporary one comes and goes.
  EXPECT_EQ(exports.listenerCount(), 1u);
  {
    UIVideoControlLivePanel other(&services, UIPoint{0, 0}, UISize{282, 60}, 118);
    EXPECT_EQ(exports.listenerCount(), 2u);
  }
  EXPECT_EQ(exports.listenerCount(), 1u);
}

}  // namespace

namespace {

// REC shows the camera's live recording only: an export of its recordings (from the sharing
// dialog, or one the camera runs itself) neither checks it nor unchecks it.
TEST_F(LivePanelTest, AnExportOfTheCamerasRecordingsLeavesRecAsItIs) {
  panel->setVideo(&camera, view.get());
  uint32_t local = 0;
  exports.addLocalExportJob(local, &camera, 1, 2, "/tmp/x", sys::UUID{});
  // The job carries no live flag, so this report has to pass the REC controls by although it
  // concerns their camera.
  exports.report(local);
  EXPECT_FALSE(panel->recToggle()->isChecked());
  EXPECT_TRUE(panel->recStateLabel()->isHidden());
  EXPECT_EQ(panel->liveRecExportJobHandle(), 0u);
  // REC still starts a live recording of its own beside the export.
  ASSERT_TRUE(panel->setLiveRecording(true));
  const uint32_t live = panel->liveRecExportJobHandle();
  ASSERT_NE(live, local);
  // The state is set by hand and then reported, since the toggle follows reports.
  exports.find(live)->state = video::EJS_Running;
  exports.report(live);
  EXPECT_TRUE(panel->recToggle()->isChecked());
  // The export ends and goes; the live recording runs on, and REC says so.
  exports.find(local)->state = video::EJS_Finished;
  exports.report(local);
  exports.gone(local);
  EXPECT_TRUE(panel->recToggle()->isChecked());
  EXPECT_EQ(panel->liveRecExportJobHandle(), live);
  // Unchecked, REC stops the live recording, not the export.
  exports.jobs.push_back({local, &camera, "/tmp/x", video::EJS_Running, 0});
  EXPECT_TRUE(panel->setLiveRecording(false));
  EXPECT_EQ(exports.calls.back(), "cancel " + std::to_string(live));
  EXPECT_NE(exports.find(local), nullptr);
}

}  // namespace

namespace {

// Reports a microphone so that pressing the talk button is not answered with the alert about a
// missing one. It creates no recorder; the test looks only at the calls made on the video.
struct MicrophoneAudio : audio::IAudioManager {
  audio::IAudioRecorder* createRecorder(uint32_t, uint32_t, uint32_t, uint32_t) override { return nullptr; }
  void destroyRecorder(audio::IAudioRecorder*) override {}
  bool hasCaptureDevice() override { return true; }
};

// Hold to talk: the back-channel is open only while the button is held. A hold that the window
// takes away (another touch pressed elsewhere, a drag begun) closes it as a release does.
TEST_F(LivePanelTest, AHoldTakenAwayFromTheTalkButtonEndsTheTalk) {
  MicrophoneAudio audio;
  services.audioManager = &audio;
  camera.capabilities = 32;
  camera.permissions = ALL_RIGHTS;
  panel->setVideo(&camera, view.get());
  ASSERT_FALSE(panel->talkButton()->isHidden());
  // Binding may have moved the button, so the tree is laid out before its window frame is read for
  // the press position.
  h.root->updateLayout(false);
  UIRect frame;
  panel->talkButton()->getWindowFrame(&frame);
  const auto x = static_cast<int16_t>((frame.left + frame.right) / 2);
  const auto y = static_cast<int16_t>((frame.top + frame.bottom) / 2);
  // Leaves only the talk calls in the list, which is then compared whole: one on, and after the
  // cancelled hold exactly one off.
  video.calls.clear();
  h.send(uitest::press(x, y));
  ASSERT_EQ(video.calls, (std::vector<std::string>{"talk on"}));
  const UIInputEvent record = uitest::press(x, y);
  UIView::cancelEvent(panel->talkButton().get(), &record, 0);
  EXPECT_EQ(video.calls, (std::vector<std::string>{"talk on", "talk off"}));
  services.audioManager = nullptr;
}

}  // namespace
