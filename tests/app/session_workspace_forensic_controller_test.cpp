// The forensic mode over devicesim's cameras: the workspace's context with its common playback,
// the real device and video managers and the real view manager with the manual clock.
#include "app/session/session_workspace_forensic_controller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/devicetree/device_data.h"
#include "app/devicetree/device_data_drag_wrapper.h"
#include "app/devicetree/tree_data_model.h"
#include "app/platform/app_services.h"
#include "app/session/camera_open_options.h"
#include "app/session/forensic_result_region.h"
#include "app/session/forensic_search_bar.h"
#include "app/session/forensic_search_result_histogram.h"
#include "app/session/forensic_search_result_panel.h"
#include "app/session/session_workspace_context.h"
#include "app/session/site_session_data.h"
#include "app/silent_tree_delegate.h"
#include "app/timeline/ui_date_time_field.h"
#include "app/timeline/ui_timeline.h"
#include "app/video/ui_playback_view.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "devicesim/forensic_search.h"
#include "devicesim/simulator.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "kit/view_manager_harness.h"
#include "timeline/event_node.h"
#include "timeline/event_tree.h"
#include "timeline/timeline_engine.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"
#include "video/vca/forensic_search_event_report.h"
#include "video/video_manager/video.h"
#include "video/video_manager/video_manager.h"
#include "video_test_device.h"

namespace {

using app::CameraKey;
using app::SessionWorkspaceForensicController;
// Times are counted in ticks of 1/90000 second, so 18000 is 0.2 s and 45000 is half a second.
constexpr uint64_t kSecond = 90000;
constexpr size_t kCameras = 3;
constexpr size_t kFaceCamera = 1;  // the second camera searches for faces

// Runs the forensic controller against simulated cameras with real managers underneath. SetUp
// builds from the task queue upward to the controller, and TearDown takes it apart roughly in
// reverse. Nothing advances by itself: a test calls show, then open, and drives tasks, videos and
// panes through pumpUntil until the state it waits for is reached.
class ForensicControllerTest : public testing::Test {
 protected:
  // The order matters: services_ is complete before the site, context and controller receive its
  // address, and the lobby has its cameras before the tree is built from it. A failed assertion
  // here skips the test body but still runs TearDown.
  void SetUp() override {
    char pattern[] = "/tmp/forensic_test_XXXXXX";
    // mkdtemp writes the real name over the X characters, so the pattern has to be a writable
    // array and not a string literal.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home_ = pattern;
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
    // The queue comes first because the lobby, device and video side all get work through it, and
    // it is the last thing destroyed.
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                         sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
    sys::setMainTaskQueue(queue_);
    io_ = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    ASSERT_NE(io_, nullptr);
    lobbyManager_ = lby::createLobbyManager(utils::defaultHeap(), queue_, io_, nullptr, nullptr);
    devicesim::SimulatorOptions o;
    o.cameras = kCameras;
    // The simulator counts this camera from 1 and the tests from 0, so index 1 is passed as 2.
    o.faceSearchCamera = kFaceCamera + 1;
    // No fixed ports are asked for; addCamera reads the ports to use from the simulator's device
    // info, which is why the simulator starts first.
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 4;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    devices_ = video::createDeviceManager(utils::defaultHeap(), queue_, nullptr, 60000);
    video::VideoManagerDesc vd;
    vd.heap = utils::defaultHeap();
    vd.texturePool = video_.pool;
    vd.device = video_.device;
    vd.deviceManager = devices_;
    vd.decoderFlags = 1;
    videos_ = video::createVideoManager(vd);
    services_.heap = utils::defaultHeap();
    services_.ioManager = io_;
    services_.mainTaskQueue = queue_;
    services_.videoManager = videos_;
    services_.deviceManager = devices_;
    services_.lobbyManager = lobbyManager_;
    harness_ = std::make_unique<uitest::ViewManagerHarness>();
    site_ = std::make_unique<app::SiteSessionData>(&services_);
    lobby_ = lby::createLobby(utils::defaultHeap(), true, nullptr);
    for (size_t i = 0; i < kCameras; ++i) addCamera(i);
    site_->setLobby(lobby_);
    ASSERT_TRUE(site_->treeDataModel()->setLobby(lobby_, 1, &site_->userData()));
    context_ = std::make_unique<app::SessionWorkspaceContext>(&services_);
    context_->openSite(site_.get());
    playback_ = *context_->playbackView();
    // Sits directly below the mode's view, which show places at the top with a height of 400.
    playback_->setPosition({0, 400});
    harness_->manager->getContentLayer()->addSubview(playback_);
    forensic_ = std::make_shared<SessionWorkspaceForensicController>(&services_, context_.get());
    // Needs the tree, since camera looks the device up through its item. With every right granted,
    // a test that wants a refusal takes rights away itself.
    for (size_t i = 0; i < kCameras; ++i) camera(i)->setPermissions(~0u, ~0u);
  }
  // Each part is checked for null because SetUp may have stopped halfway.
  void TearDown() override {
    // A mode still on screen has borrowed the workspace's videos, so it is hidden and gives them
    // back before the sessions are closed.
    if (forensic_ && forensic_->getCurrentState() != UIViewController::AS_DidDisappear) hide();
    if (context_) context_->closeAllSessions();
    if (harness_) {
      harness_->manager->dismissAllModals();
      harness_->settle();
    }
    // The controller holds a plain pointer to the context and has to go before it.
    forensic_.reset();
    if (harness_) {
      harness_->manager->getContentLayer()->removeAllSubviews(true);
      harness_->root->updateLayout(false);
    }
    playback_.reset();
    context_.reset();
    // The tree items point at devices, so the tree is emptied before the devices are destroyed.
    if (site_) site_->treeDataModel()->clear();
    if (devices_) {
      devices_->destroyAllDevices(false);
      // Runs what is still queued while the site and the managers exist. Several rounds are made
      // because a task may queue another.
      for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    }
    site_.reset();
    harness_.reset();
    // The video manager was created with a pointer to the device manager, so it is destroyed
    // first.
    if (videos_) video::destroyVideoManager(videos_);
    if (devices_) video::destroyDeviceManager(devices_);
    if (lobby_) lby::destroyLobby(lobby_);
    if (lobbyManager_) {
      for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      lby::destroyLobbyManager(lobbyManager_);
    }
    if (io_) io::destroyIOManager(io_);
    sim_.reset();
    // The global pointer is cleared before the queue is destroyed, so nobody can fetch a queue
    // that is gone.
    sys::setMainTaskQueue(nullptr);
    if (queue_) sys::destroyTaskQueueManaged(queue_);
    std::error_code ignored;
    // The overload with an error code does not throw, so a leftover directory cannot fail the
    // test.
    std::filesystem::remove_all(home_, ignored);
  }

  // Turns one simulated device into a lobby entry. It is called in index order, which makes
  // ids_[i] the identifier of camera i; item, camera and key all rely on that.
  void addCamera(size_t index) {
    const devicesim::DeviceInfo info = sim_->device(index);
    lby::LobbyDeviceEntry* entry = lobby_->addDevice();
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(info.address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    // The four parts of the dotted address are stored in the order they are written, the first in
    // bytes[0].
    const uint8_t bytes[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                              static_cast<uint8_t>(d)};
    std::memcpy(entry->localIpv4, bytes, 4);
    entry->localHttpPort = info.protocolPort;
    entry->localHttpsPort = info.httpsPort;
    std::memcpy(entry->mac, info.mac, 6);
    entry->kind = 2;
    entry->line = 1;
    entry->stream = 1;
    // Derived from the hardware address, and kept in ids_ because the tree finds its items by it.
    entry->deviceId = lby::DeviceKey(info.mac, 1).id;
    const std::string name = "Camera " + std::to_string(index + 1);
    // Widens the name one char at a time, which is correct only for ASCII; "Camera 1" qualifies.
    const std::u16string wide(name.begin(), name.end());
    lby::copyText(entry->name, lby::LOBBY_LABEL_UNITS, wide.c_str());
    // The search test looks for this very word in the requested addresses, so changing it here
    // without changing it there would leave that check without effect.
    std::snprintf(entry->user, sizeof entry->user, "live");
    std::snprintf(entry->password, sizeof entry->password, "live");
    ids_.push_back(entry->deviceId);
  }
  // Looked up afresh on each call instead of kept, so an item removed from the tree gives null
  // rather than a stale pointer.
  tree::DeviceData* item(size_t index) { return site_->treeDataModel()->findDeviceDataById(ids_[index]); }
  // Has no null check: it may be called only while the camera's item is in the tree.
  video::Device* camera(size_t index) { return item(index)->device; }
  CameraKey key(size_t index) { return {camera(index), 1, 1}; }

  // The main loop as the workspace runs it: tasks, videos, every pane and session.
  bool pumpUntil(const std::function<bool()>& done, int rounds = 4000) {
    // The condition is tested after a round's work, so at least one round runs even if it holds
    // already. With the default 4000 rounds of 5 ms sleep, the wait gives up after some 20 seconds
    // and returns false.
    for (int i = 0; i < rounds; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      video::updateVideoManager(videos_);
      for (const app::SessionEntry& e : context_->sessions()) {
        e.videoControl->onRunLoopUpdate(5, 0);
        // A session whose video is lent is left out while the mode has it; its pane is still
        // updated.
        if (!e.controller->isVideoLent()) e.controller->onRunLoopUpdate(5, 0);
      }
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
  bool ready(size_t index) { return pumpUntil([&] { return camera(index)->getState() == video::DS_Ready; }); }
  // The view gets its size before it is presented, and the layout runs at once, so the timeline
  // has a width and a visible range before a test searches it.
  void show() {
    std::shared_ptr<UIView> view;
    forensic_->getView(&view);
    view->setPosition({0, 0});
    view->setSize({800, 400});
    std::shared_ptr<UIView> layer = harness_->manager->getContentLayer();
    forensic_->presentInView(layer, nullptr);
    harness_->root->updateLayout(false);
  }
  // Goes through both states in order, as a real disappearance does. The second is also what
  // TearDown looks at to decide whether the mode still has to be hidden.
  void hide() {
    forensic_->setAppearanceState(UIViewController::AS_WillDisappear, nullptr, nullptr);
    forensic_->setAppearanceState(UIViewController::AS_DidDisappear, nullptr, nullptr);
  }
  // The camera opened in the mode, its video connected.
  void open(size_t index) {
    // The fatal assertions need a void function and leave only this one, not the calling test.
    // Readiness is awaited first, and a session alone is not enough: the video arrives some rounds
    // later.
    ASSERT_TRUE(ready(index));
    forensic_->openCamera(key(index), nullptr);
    ASSERT_NE(forensic_->videoSession(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return forensic_->videoControl()->videoView()->video() != nullptr; }));
  }
  app::ForensicSearchBar* bar() { return forensic_->searchBar(); }
  UIIconButton* criterion(size_t i) { return bar()->criteriaButtons[i].get(); }
  // Calls the button's handler directly instead of sending the event through the view tree, so the
  // position 0, 0 need not lie on the button.
  void press(UIButton* button) {
    UIEvent event(uitest::press(0, 0));
    button->onClick(button, event);
  }
  // The number the simulator has received since it started, so a second search in the same test
  // gives 2.
  uint64_t searches(size_t index) { return sim_->commandCount(index, devicesim::ForensicSearch::CMD_SEARCH); }
  // The report points into the caller's vector and copies nothing, so the vector must outlive the
  // call that takes the report. Null or empty entries give a count of 0 and a null pointer.
  static video::ForensicSearchEventReport report(uint32_t type, std::vector<video::ForensicSearchResult>* entries,
                                                 uint32_t code = 0) {
    video::ForensicSearchEventReport r{};
    r.type = type;
    r.code = code;
    r.resultCount = entries ? static_cast<uint32_t>(entries->size()) : 0;
    r.results = entries && !entries->empty() ? entries->data() : nullptr;
    return r;
  }
  // The box is two corners, the first horizontal and vertical value and then the second, written
  // to the front of data; the rest stays zero. There is no length check, so a box has to fit.
  static video::ForensicSearchResult hit(uint64_t start, uint64_t end, std::initializer_list<uint8_t> box = {10, 20, 30, 40}) {
    video::ForensicSearchResult r{};
    r.start = start;
    r.end = end;
    r.value = 7;
    size_t i = 0;
    for (uint8_t b : box) r.data[i++] = b;
    r.kind = 1;
    r.classId = 1;
    return r;
  }
  UIAlertDialog* shownAlert() {
    return forensic_->errorAlert();
  }

  std::string home_;
  sys::TaskQueueManaged* queue_ = nullptr;
  io::IOManager* io_ = nullptr;
  lby::LobbyManager* lobbyManager_ = nullptr;
  std::unique_ptr<devicesim::Simulator> sim_;
  VideoTestDevice video_{96, 320, 192};
  video::DeviceManager* devices_ = nullptr;
  video::VideoManager* videos_ = nullptr;
  // The site, the context and the controller are given its address, so it has to outlive all
  // three.
  app::AppServices services_{};
  std::unique_ptr<uitest::ViewManagerHarness> harness_;
  std::unique_ptr<app::SiteSessionData> site_;
  lby::Lobby* lobby_ = nullptr;
  // Identifiers by camera index, in the order addCamera was called.
  std::vector<sys::UUID> ids_;
  std::unique_ptr<app::SessionWorkspaceContext> context_;
  // Shared with the context. TearDown drops this reference before the context goes.
  std::shared_ptr<app::UIPlaybackView> playback_;
  std::shared_ptr<SessionWorkspaceForensicController> forensic_;
};

TEST_F(ForensicControllerTest, ASearchOverTheVisibleRangeCollectsTheShownCamerasHits) {
  show();
  EXPECT_FALSE(forensic_->dropHint()->isHidden());  // no camera yet
  open(0);
  EXPECT_TRUE(forensic_->dropHint()->isHidden());
  EXPECT_EQ(playback_->providerCount(), 1u);  // the controller stands in for the session
  app::UITimeline* timeline = forensic_->timeline();
  ASSERT_NE(timeline, nullptr);
  // Both fields hold the same time: the timeline's visible range is searched and written back.
  ASSERT_EQ(*bar()->startField->time(), *bar()->endField->time());
  press(bar()->startButton.get());
  ASSERT_TRUE(forensic_->isSearching());
  const uint64_t start = timeline->timeAxis()->rangeStart(true);
  const uint64_t end = timeline->timeAxis()->rangeEnd(true);
  EXPECT_EQ(forensic_->search().start, start);
  EXPECT_EQ(forensic_->search().end, end);
  // The fields are compared by whole seconds: 912345 and 900000 ticks differ, but both are second
  // 10.
  EXPECT_EQ(*bar()->startField->time() / kSecond, start / kSecond);
  EXPECT_EQ(*bar()->endField->time() / kSecond, end / kSecond);
  EXPECT_EQ(timeline->getSelection().start, start);
  EXPECT_TRUE(bar()->startButton->isHidden());
  EXPECT_FALSE(bar()->stopButton->isHidden());
  ASSERT_TRUE(pumpUntil([&] { return !forensic_->isSearching(); }));
  EXPECT_EQ(searches(0), 1u);
  // The camera's notices on the way are no failure.
  EXPECT_EQ(shownAlert(), nullptr);
  EXPECT_EQ(forensic_->errorCode(), 0u);
  const app::ForensicResults& results = forensic_->results();
  ASSERT_GT(results.count(), 0u);
  ASSERT_EQ(forensic_->resultPanel()->histograms.size(), 1u);
  // The two counts agree here because the tree took every hit; they part once it is full.
  EXPECT_EQ(forensic_->resultPanel()->histograms[0]->resultCount, results.count());
  EXPECT_TRUE(forensic_->resultPanel()->histograms[0]->current);
  // Every hit is on the timeline as a forensic event of at least half a second.
  uint32_t leaves = 0;
  for (const Timeline::EventNode* n = forensic_->getEventTree()->first(); n; n = n->next()) {
    ++leaves;
    EXPECT_GE(n->endTime() - n->start, app::ForensicResults::SHORTEST);
    EXPECT_EQ(Timeline::eventKind(n->userValue()), 4u);
  }
  EXPECT_EQ(leaves, results.count());
  // The snapshot went to the camera without credentials in its address.
  ASSERT_TRUE(pumpUntil([&] { return !sim_->httpStats(0).targets.empty(); }));
  for (const std::string& target : sim_->httpStats(0).targets) {
    EXPECT_EQ(target.find("live"), std::string::npos) << target;
    EXPECT_EQ(target.find('@'), std::string::npos) << target;
  }
  // Basic would carry the user and password merely encoded, readable by anyone who sees the
  // request.
  for (const std::string& scheme : sim_->httpStats(0).authorizations) EXPECT_NE(scheme, "Basic");
}

TEST_F(ForensicControllerTest, AnInvertedSpanSearchesTheVisibleRange) {
  show();
  open(0);
  const uint64_t now = *bar()->startField->time();
  // Ten minutes before the start, so the two fields describe a span that ends before it begins and
  // cannot be searched as given.
  const uint64_t before = now - 600 * kSecond;
  bar()->startField->setTime(&now);
  bar()->endField->setTime(&before);
  press(bar()->startButton.get());
  const uint64_t start = forensic_->timeline()->timeAxis()->rangeStart(true);
  EXPECT_EQ(forensic_->search().start, start);
  EXPECT_LT(forensic_->search().start, forensic_->search().end);
  EXPECT_EQ(*bar()->startField->time() / kSecond, start / kSecond);
  // A proper span is searched as it stands, in whole seconds.
  ASSERT_TRUE(pumpUntil([&] { return !forensic_->isSearching(); }));
  // The extra 12345 ticks are about 0.14 s, which a field holding whole seconds does not keep. The
  // checks below therefore compare with what the field returns and not with this value.
  const uint64_t from = now - 3600 * kSecond - 12345;
  bar()->startField->setTime(&from);
  bar()->endField->setTime(&now);
  press(bar()->startButton.get());
  EXPECT_EQ(forensic_->search().start, *bar()->startField->time());
  EXPECT_EQ(forensic_->timeline()->getSelection().start, *bar()->startField->time());
  ASSERT_TRUE(pumpUntil([&] { return !forensic_->isSearching(); }));
  // The search over the visible range and the one over the proper span each sent one command.
  EXPECT_EQ(searches(0), 2u);
}

TEST_F(ForensicControllerTest, FaceSearchNeedsCapability12AndItsHitsCarryTheFaceBox) {
  show();
  const struct {
    size_t camera;
    bool faces;
  } cases[] = {{0, false}, {kFaceCamera, true}};
  // The face camera has to come last: it stays open after the loop, and the search below runs on
  // it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.camera);
    open(c.camera);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(criterion(i)->isEnabled());
    EXPECT_EQ(criterion(3)->isEnabled(), c.faces);  // FACE
  }
  // FACE on the face camera: hits with the visitor's box, whose region the timeline asks for.
  press(criterion(3));
  ASSERT_EQ(forensic_->searchLayer()->searchKind(), 4);
  press(bar()->startButton.get());
  ASSERT_TRUE(pumpUntil([&] { return !forensic_->isSearching(); }));
  const app::ForensicResults& results = forensic_->results();
  ASSERT_GT(results.count(), 0u);
  const app::ForensicResult& first = results.at(0);
  EXPECT_LT(first.box[0], first.box[2]);
  const Timeline::EventNode* n = forensic_->getEventTree()->first();
  ASSERT_NE(n, nullptr);
  app::EventRegion region{}, expected{};
  // Switched off beforehand, so the last check can show that asking for a region turns the display
  // on again.
  forensic_->videoControl()->videoView()->setVcaDisplayEnabled(false);
  EXPECT_TRUE(forensic_->getEventRegion(n, &region));
  // The low 32 bits of a node's value are the hit's index in the results, and the event kind lies
  // above them.
  const uint32_t index = static_cast<uint32_t>(n->userValue() & 0xffffffff);
  app::forensicResultRegion(results.at(index).box, n->start, &expected);
  EXPECT_EQ(region.start, n->start);
  EXPECT_EQ(region.centreX, expected.centreX);
  EXPECT_EQ(region.width, expected.width);
  EXPECT_TRUE(forensic_->videoControl()->videoView()->isVcaDisplayEnabled());
}

TEST_F(ForensicControllerTest, ReportsFillTheResultsAndErrorsShowOneAlert) {
  show();
  open(0);
  const uint64_t t = *bar()->startField->time();
  const uint64_t from = t - 3600 * kSecond;
  bar()->startField->setTime(&from);
  // With the search command left unanswered the search stays open and the simulator adds no hits,
  // so every count below comes from the reports made by hand.
  sim_->setFaults([] {
    devicesim::Faults f;
    f.silentCommands = {devicesim::ForensicSearch::CMD_SEARCH};  // the test reports
    return f;
  }());
  press(bar()->startButton.get());
  ASSERT_TRUE(forensic_->isSearching());
  // A hit of 0.2 s lasts half a second on the timeline and keeps its reported end.
  std::vector<video::ForensicSearchResult> entries = {hit(from + kSecond, from + kSecond + 18000),
                                                      hit(from + 10 * kSecond, from + 12 * kSecond)};
  // The type is a set of flags: 0 only delivers hits, 2 ends the search and 4 marks an error. So 4
  // alone leaves the search running, and 6 is an error that ends it.
  forensic_->onSearchResult(report(0, &entries));
  ASSERT_EQ(forensic_->results().count(), 2u);
  EXPECT_EQ(forensic_->results().at(0).end, from + kSecond + 18000);
  ASSERT_NE(forensic_->getEventTree()->first(), nullptr);
  // The node is drawn 45000 ticks long for a hit of 18000, so an end time needed exactly has to
  // come from the results and not from the tree.
  EXPECT_EQ(forensic_->getEventTree()->first()->endTime() - forensic_->getEventTree()->first()->start, 45000u);
  EXPECT_TRUE(forensic_->isSearching());

  // Error 8 changes nothing on screen.
  forensic_->onSearchResult(report(4, nullptr, 8));
  EXPECT_EQ(shownAlert(), nullptr);
  EXPECT_TRUE(forensic_->isSearching());
  // Flags 4 and 2: the alert and the bar back to idle; the results stay.
  forensic_->onSearchResult(report(6, &entries, 7));
  ASSERT_NE(shownAlert(), nullptr);
  EXPECT_EQ(shownAlert()->getTitle(), u"Search failed");
  EXPECT_EQ(forensic_->errorCode(), 7u);
  EXPECT_FALSE(forensic_->isSearching());
  EXPECT_FALSE(bar()->startButton->isHidden());
  EXPECT_EQ(forensic_->results().count(), 2u);  // the entries of an error report are ignored

  // Another error with the same code leaves the one alert; another code rewrites it.
  UIAlertDialog* alert = shownAlert();
  // The previous report ended the search, so a new one is started before each further error.
  press(bar()->startButton.get());
  forensic_->onSearchResult(report(6, nullptr, 7));
  EXPECT_EQ(shownAlert(), alert);
  press(bar()->startButton.get());
  forensic_->onSearchResult(report(6, nullptr, 3));
  EXPECT_EQ(shownAlert(), alert);
  EXPECT_EQ(forensic_->errorCode(), 3u);
  // Dismissed: the code is forgotten, so the same code shows again later.
  alert->onButtonPressed(DDB_OK, nullptr, false);
  harness_->settle();
  EXPECT_EQ(shownAlert(), nullptr);
  EXPECT_EQ(forensic_->errorCode(), 0u);
  press(bar()->startButton.get());
  forensic_->onSearchResult(report(6, nullptr, 3));
  EXPECT_NE(shownAlert(), nullptr);

  // What a stopped search still sends is not counted for the camera shown now.
  press(bar()->startButton.get());
  press(bar()->stopButton.get());
  EXPECT_FALSE(forensic_->isSearching());
  forensic_->onSearchResult(report(2, &entries));
  // Zero shows two things: starting the search dropped the two earlier hits, and the two in the
  // late report were not taken.
  EXPECT_EQ(forensic_->results().count(), 0u);
}

TEST_F(ForensicControllerTest, TheTreeTakes1024HitsAndDropsTheRestOfThatReport) {
  show();
  open(0);
  sim_->setFaults([] {
    devicesim::Faults f;
    f.silentCommands = {devicesim::ForensicSearch::CMD_SEARCH};
    return f;
  }());
  const uint64_t t = *bar()->startField->time();
  const uint64_t from = t - 36000 * kSecond;
  bar()->startField->setTime(&from);
  press(bar()->startButton.get());
  std::vector<video::ForensicSearchResult> entries;
  // The hits last a second each, one after the other, and 1030 seconds lie well within the
  // ten-hour span. Only their number can turn any of them away.
  for (uint32_t i = 0; i < 1030; ++i) entries.push_back(hit(from + i * kSecond, from + i * kSecond + kSecond));
  forensic_->onSearchResult(report(2, &entries));
  EXPECT_EQ(forensic_->results().count(), 1024u);
  // The histogram counted the refused hit already, and nothing after it.
  EXPECT_EQ(forensic_->resultPanel()->histograms[0]->resultCount, 1025u);
  // The end flag of a report is still honoured when part of its hits was dropped.
  EXPECT_FALSE(forensic_->isSearching());
}

TEST_F(ForensicControllerTest, TheCriterionDecidesBetweenDrawingAndViewing) {
  show();
  open(0);
  // The rows alternate between viewing and drawing, so each press has to change the state left by
  // the one before. FIELD stands last because the step after the loop starts from drawing.
  const struct {
    size_t button;
    bool viewEnabled, viewToggled, editable, overlay;
  } cases[] = {
      {0, false, true, false, true},  // MOTION
      {1, true, false, true, false},  // LINE
      {3, false, true, false, true},  // FACE (a camera without it still takes the rule)
      {2, true, false, true, false},  // FIELD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    bar()->syncCriteria();
    // Enabled by hand after the sync, since the camera shown cannot search for faces and its FACE
    // button would be off.
    criterion(c.button)->setEnabled(true);
    press(criterion(c.button));
    EXPECT_EQ(forensic_->viewButton()->isEnabled(), c.viewEnabled);
    EXPECT_EQ(forensic_->viewButton()->isToggled(), c.viewToggled);
    EXPECT_EQ(forensic_->videoControl()->videoView()->isVcaDisplayEnabled(), c.overlay);
  }
  // VIEW while drawing a field: the overlay back, drawing off.
  forensic_->viewButton()->setToggled(true);
  press(forensic_->viewButton());
  EXPECT_TRUE(forensic_->videoControl()->videoView()->isVcaDisplayEnabled());
}

TEST_F(ForensicControllerTest, TheModeBorrowsTheWorkspacesVideosAndGivesThemBack) {
  ASSERT_TRUE(ready(2));
  auto pane = std::make_shared<app::UIVideoControl>(&services_, context_.get(), UIPoint{0, 0}, UISize{400, 300}, false);
  harness_->manager->getContentLayer()->addSubview(pane);
  context_->attachVideoControl(pane);
  const CameraKey shown = key(2);
  app::VideoSessionController* wall = context_->createVideoSession(pane, &shown, 0, nullptr);
  ASSERT_NE(wall, nullptr);
  // Waits for the wall's video, so there is something to borrow when the mode appears.
  ASSERT_TRUE(pumpUntil([&] { return wall->video() != nullptr; }));
  const uint32_t before = playback_->providerCount();

  show();
  EXPECT_TRUE(wall->isVideoLent());
  // The only session's camera opens in the mode, in a session of its own.
  ASSERT_NE(forensic_->videoSession(), nullptr);
  EXPECT_NE(forensic_->videoSession(), wall);
  EXPECT_EQ(forensic_->videoSession()->source().device, shown.device);
  EXPECT_EQ(context_->sessions().size(), 2u);
  // Two sessions but one row: the wall's row leaves the timeline with its lent video, and only the
  // mode's own remains.
  EXPECT_EQ(playback_->providerCount(), 1u);

  // Opening the shown camera again reconnects nothing.
  app::VideoSessionController* session = forensic_->videoSession();
  ASSERT_TRUE(pumpUntil([&] { return session->video() != nullptr; }));
  video::IVideo* video = session->video();
  forensic_->openCamera(shown, nullptr);
  EXPECT_EQ(forensic_->videoSession(), session);
  // The same video object as before shows that the connection was kept and not made anew.
  EXPECT_EQ(session->video(), video);

  // The mode's session ends here, so the session and video pointers taken above are not used after
  // this line.
  hide();
  EXPECT_FALSE(wall->isVideoLent());
  EXPECT_EQ(context_->sessions().size(), 1u);
  EXPECT_EQ(forensic_->videoSession(), nullptr);
  EXPECT_EQ(forensic_->timeline(), nullptr);
  EXPECT_EQ(playback_->providerCount(), before);
  EXPECT_TRUE(forensic_->resultPanel()->histograms.empty());
}

TEST_F(ForensicControllerTest, ACameraWithoutThePlaybackRightChangesNothing) {
  show();
  open(0);
  app::VideoSessionController* session = forensic_->videoSession();
  camera(1)->setPermissions(0, ~0u);
  // The camera is made ready first, so the refusal is due to the missing right and not to a
  // missing connection.
  ASSERT_TRUE(ready(1));
  forensic_->openCamera(key(1), nullptr);
  EXPECT_TRUE(harness_->manager->hasModal());  // "Access denied"
  EXPECT_EQ(forensic_->videoSession(), session);
  EXPECT_EQ(session->source().device, camera(0));
}

TEST_F(ForensicControllerTest, ADroppedTreeCameraOpensAndOtherPayloadsAreRefused) {
  show();
  ASSERT_TRUE(ready(0));
  app::UIVideoControl* control = forensic_->videoControl();
  UIDragAndDropData group;
  // A payload of the base type carries no device, and the handler answers false instead of
  // treating it as one.
  group.payload = std::make_shared<AnyData>();
  EXPECT_FALSE(control->getDropHandler()(&group));
  UIDragAndDropData drop;
  drop.payload = std::make_shared<DeviceDataDragWrapper>(item(0));
  EXPECT_TRUE(control->getDropHandler()(&drop));
  ASSERT_NE(forensic_->videoSession(), nullptr);
  EXPECT_EQ(forensic_->videoSession()->source().device, camera(0));
  // The context's requests come here while the mode shows.
  ASSERT_TRUE(ready(kFaceCamera));
  const CameraKey face = key(kFaceCamera);
  // The options may be null here: the camera opens with the key alone.
  ASSERT_TRUE(context_->openDeviceRequest_(&face, nullptr));
  EXPECT_EQ(forensic_->videoSession()->source().device, camera(kFaceCamera));
}


// A hit's thumbnail is cut to its object's region: a box over the whole frame asks for 32767
// units (1.0 saturated), never a wrapped value, and a box given right to left is ordered first.
TEST_F(ForensicControllerTest, AHitsThumbnailAsksTheCameraForItsRegion) {
  show();
  open(0);
  sim_->setFaults([] {
    devicesim::Faults f;
    f.silentCommands = {devicesim::ForensicSearch::CMD_SEARCH};
    return f;
  }());
  const uint64_t t = *bar()->startField->time();
  const uint64_t from = t - 600 * kSecond;
  bar()->startField->setTime(&from);
  press(bar()->startButton.get());
  // The second box runs from 192 back to 64 horizontally, so its request has to match the ordered
  // box 64, 64, 192, 192 checked at the end.
  std::vector<video::ForensicSearchResult> entries = {hit(from + kSecond, from + 2 * kSecond, {0, 0, 255, 255}),
                                                      hit(from + 5 * kSecond, from + 6 * kSecond, {192, 64, 64, 192})};
  forensic_->onSearchResult(report(2, &entries));
  ASSERT_EQ(forensic_->results().count(), 2u);
  // The camera's replay pictures are asked within its video session, once the camera gave it.
  ASSERT_TRUE(pumpUntil([&] {
    app::VideoSessionController* session = forensic_->videoSession();
    return session && session->video() && session->video()->getSessionId() != 0;
  }));
  // The callback captures nothing and so counts in a static, which is set to zero again because it
  // would keep its value if the test were repeated in one process.
  static int delivered = 0;
  delivered = 0;
  const int32_t handle = forensic_->registerThumbnailCallback(
      [](const video::ThumbnailData*, uint32_t, void*) { ++delivered; }, this);
  ASSERT_GE(handle, 0);
  for (uint64_t index = 0; index < 2; ++index) {
    // The shift binds tighter than the or, so the kind goes to the upper bits and the index to the
    // lower ones, as in the values of the tree's nodes.
    const uint64_t tag = Timeline::EVENT_KIND_FORENSIC_HIT << Timeline::EVENT_KIND_SHIFT | index;
    forensic_->requestThumbnail(handle, entries[index].start, 48, false, &tag);
  }
  // Each picture is asked without credentials first, then again with the answer to the challenge.
  const auto askedWithCredentials = [&] {
    // One copy serves the whole loop, so target and authorization at the same index belong
    // together even while more requests arrive.
    const devicesim::HttpStats stats = sim_->httpStats(0);
    std::vector<std::string> asked;
    for (size_t i = 0; i < stats.targets.size() && i < stats.authorizations.size(); ++i) {
      if (stats.targets[i].find("/replay.jpg") == 0 && stats.authorizations[i] == "Digest") {
        asked.push_back(stats.targets[i]);
      }
    }
    return asked;
  };
  ASSERT_TRUE(pumpUntil([&] { return askedWithCredentials().size() >= 2; }));
  const std::vector<std::string> replays = askedWithCredentials();
  ASSERT_GE(replays.size(), 2u);
  const auto has = [&](const std::string& part) {
    for (const std::string& r : replays) {
      if (r.find(part) != std::string::npos) return true;
    }
    return false;
  };
  // Builds the expected part of the address with the region functions of the application, so it
  // follows their rounding. The fixed text compared below keeps those functions themselves in
  // check.
  const auto query = [&](std::initializer_list<uint8_t> box) {
    uint8_t b[4];
    std::copy(box.begin(), box.end(), b);
    app::EventRegion region{};
    app::forensicResultRegion(b, 0, &region);
    int16_t units[4];
    app::forensicRegionUnits(region, units);
    return "hPos=" + std::to_string(units[0]) + "&vPos=" + std::to_string(units[1]) + "&hSize=" +
           std::to_string(units[2]) + "&vSize=" + std::to_string(units[3]);
  };
  // The centre is 0.5 of 32768, that is 16384. The full size would be 32768, one more than a
  // signed 16-bit number holds, and therefore stops at 32767.
  EXPECT_EQ(query({0, 0, 255, 255}), "hPos=16384&vPos=16384&hSize=32767&vSize=32767");
  EXPECT_TRUE(has(query({0, 0, 255, 255}))) << replays[0];
  EXPECT_TRUE(has(query({64, 64, 192, 192}))) << replays[1];
  forensic_->unregisterThumbnailCallback(static_cast<uint32_t>(handle));
}

}  // namespace

namespace {

// A camera removed from the site after its hits came in: its histogram stays with its bars and
// its title, and a tap on it or its late snapshot reaches no camera.
TEST_F(ForensicControllerTest, AHistogramOfACameraRemovedFromTheSiteOpensNothing) {
  show();
  open(0);
  press(bar()->startButton.get());
  ASSERT_TRUE(pumpUntil([&] { return !forensic_->isSearching(); }));
  app::ForensicSearchResultPanel* panel = forensic_->resultPanel();
  ASSERT_EQ(panel->histograms.size(), 1u);
  const uint32_t hits = panel->histograms[0]->resultCount;
  ASSERT_GT(hits, 0u);
  // The tree's release closes the camera's session, then the item and its device go.
  forensic_->videoControl()->detachSession(1);
  ASSERT_EQ(forensic_->videoSession(), nullptr);
  // Lives on the stack, so the model's delegate is set back to null right after the removal,
  // before this object goes out of scope.
  SilentTreeDelegate table;
  site_->treeDataModel()->setDelegate(&table);
  site_->treeDataModel()->removeItem(item(0));
  site_->treeDataModel()->setDelegate(nullptr);
  ASSERT_EQ(site_->treeDataModel()->findDeviceDataById(ids_[0]), nullptr);
  ASSERT_EQ(panel->histograms.size(), 1u);
  // The histogram's key loses its device pointer when the device goes, while the count and title
  // it holds stay.
  EXPECT_EQ(panel->histograms[0]->camera.device, nullptr);
  EXPECT_EQ(panel->histograms[0]->resultCount, hits);
  EXPECT_EQ(panel->histograms[0]->titleLabel->getText(), u"Camera 1");
  // Noted before the tap, so the check is that the tap adds no dialog, whatever was on screen
  // already.
  const bool modal = harness_->manager->hasModal();
  panel->onHistogramTapped(panel->histograms[0]->camera);
  EXPECT_EQ(forensic_->videoSession(), nullptr);
  EXPECT_EQ(harness_->manager->hasModal(), modal);  // no "Access denied"
  EXPECT_FALSE(forensic_->dropHint()->isHidden());
  // The condition never holds, so each call runs one round and its false result means nothing.
  // Forty rounds of 5 ms give a late snapshot at least 200 ms to arrive.
  for (int i = 0; i < 40; ++i) pumpUntil([] { return false; }, 1);
  // Another camera still opens from the tree, with a panel of its own.
  open(2);
  EXPECT_TRUE(panel->histograms.empty());
}

}  // namespace
