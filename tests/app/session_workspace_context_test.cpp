// The workspace's session context over devicesim's cameras under the real view manager: sessions
// made, lent, returned and ended with the common playback and timeline, the camera taps of maps and
// panes, the map panes' numbers and the stream limit.
#include "app/session/session_workspace_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/session/session_map_control.h"
#include "app/session/camera_pin_location.h"
#include "app/video/multi_view_playback_controller.h"
#include "app/video/single_view_playback_controller.h"
#include "app/video/ui_playback_view.h"
#include "ui/interaction_hint_view.h"
#include "ui/label.h"
#include "video_pane_kit.h"
#include "workspace_fixture.h"

namespace {

using app::SessionMapControl;
using app::VideoSessionController;

// Adds a map pane helper and two counters to the workspace fixture, which supplies the services,
// site, context and view harness used below. The tests drive the context directly and then read
// the result from three sides: its session list, the panes, and the rows of the common timeline.
class SessionWorkspaceContextTest : public wstest::WorkspaceFixture {
 protected:
  std::shared_ptr<SessionMapControl> map(UIPoint origin = {0, 0}) {
    // The pane takes the list's size before it is attached as its index, so the third pane is
    // built with 2 and titled "Map 3". Attaching first would shift every number by one.
    auto m = std::make_shared<SessionMapControl>(&services_, site_.get(), origin, UISize{400, 300},
                                                 context_->mapControls()->size());
    harness_->manager->getContentLayer()->addSubview(m);
    context_->attachMapControl(m);
    return m;
  }
  std::vector<UIInteractionHintView*> hints() { return panetest::findViews<UIInteractionHintView>(harness_->root.get()); }
  // Counts the rows on the common timeline, which can be fewer than the sessions: with 17 sessions
  // it stays at 16.
  uint32_t providers() { return (*context_->playbackView())->providerCount(); }
};

TEST_F(SessionWorkspaceContextTest, SessionsJoinTheCommonPlaybackAndTimelineAndLeaveThemAllAtOnce) {
  ASSERT_TRUE(allReady());
  auto first = pane();
  auto second = pane({400, 0});
  const app::CameraKey k0 = key(0), k1 = key(1);
  VideoSessionController* a = context_->createVideoSession(first, &k0, 2, nullptr);
  VideoSessionController* b = context_->createVideoSession(second, &k1, 2, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const auto& sessions = context_->sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].controller, a);
  EXPECT_EQ(sessions[0].videoControl, first);
  // Ids are handed out in order of creation, so two sessions made one after the other differ by
  // exactly one.
  EXPECT_EQ(sessions[1].id, sessions[0].id + 1);
  // While a session takes part in the common playback its handle is the controller itself; it
  // turns null when the video is lent.
  EXPECT_EQ(sessions[0].multiViewHandle, a);
  EXPECT_NE(sessions[0].multiViewVisualizer, nullptr);
  EXPECT_EQ(sessions[0].playbackController->session(), a);
  EXPECT_EQ(first->sessionController(), a);
  EXPECT_EQ(first->videoView()->video(), a->video());
  EXPECT_EQ(providers(), 2u);
  // The context's mode is 0: the session opened live.
  EXPECT_EQ(a->source().device, camera(0));

  int changes = 0;
  // The index is the entry's place in the session list, so b, made second, has to arrive as 1
  // together with the value given to setActiveSession.
  context_->activeSessionChanged_ = [&](app::SessionEntry* entry, int64_t index, uint64_t value) {
    ++changes;
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(entry ? entry->controller : nullptr, index == 1 ? b : nullptr);
  };
  context_->setActiveSession(b, 7);
  context_->setActiveSession(b, 7);  // unchanged: no call
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(context_->activeSession()->controller, b);
  // Taken off before the sessions end, because the handler insists on the value 7 and ending the
  // active session changes it to none.
  context_->activeSessionChanged_ = {};

  std::vector<const app::SessionEntry*> ending;
  context_->paneStateRequest_ = [&](const app::SessionEntry* entry) { ending.push_back(entry); };
  context_->closeAllSessions();
  // The request comes once for each session that ends, here for both.
  EXPECT_EQ(ending.size(), 2u);
  EXPECT_TRUE(context_->sessions().empty());
  EXPECT_EQ(context_->activeSession(), nullptr);
  EXPECT_EQ(providers(), 0u);
  // Ending a session also clears its pane: controller and video go, and the pane leaves its parent
  // view. The test's own shared pointers keep the pane objects alive for these checks.
  EXPECT_EQ(first->sessionController(), nullptr);
  EXPECT_EQ(first->videoView()->video(), nullptr);
  EXPECT_EQ(first->getParentView(), nullptr);
  EXPECT_EQ(context_->getMultiViewPlaybackController()->syncedSessionCount(), 0u);
}

TEST_F(SessionWorkspaceContextTest, ALentVideoLeavesTheCommonPlaybackAndComesBackWhenReturned) {
  ASSERT_TRUE(ready(0));
  auto p = pane();
  const app::CameraKey k = key(0);
  VideoSessionController* session = context_->createVideoSession(p, &k, 2, nullptr);
  ASSERT_NE(session, nullptr);
  app::MultiViewPlaybackController* common = context_->getMultiViewPlaybackController();
  ASSERT_NE(common->entryState(session), app::MultiViewPlaybackController::Entry_Idle);
  // Only the address matters here. It names the borrower, and the same address is handed in again
  // when the video is returned.
  int borrower = 0;
  ASSERT_TRUE(session->lendVideo(&borrower));
  // The entry stays in the list during the loan, so index 0 is still valid. Just its handle is
  // cleared, its playback entry goes idle and the pane shows no video.
  EXPECT_EQ(context_->sessions()[0].multiViewHandle, nullptr);
  EXPECT_EQ(common->entryState(session), app::MultiViewPlaybackController::Entry_Idle);
  EXPECT_EQ(p->videoView()->video(), nullptr);
  ASSERT_TRUE(session->returnVideo(&borrower));
  EXPECT_EQ(context_->sessions()[0].multiViewHandle, session);
  EXPECT_NE(common->entryState(session), app::MultiViewPlaybackController::Entry_Idle);
  EXPECT_EQ(p->videoView()->video(), session->video());
  // The pane gives its session up: the context ends it.
  p->detachSession(0);
  EXPECT_TRUE(context_->sessions().empty());
  EXPECT_EQ(providers(), 0u);
}

TEST_F(SessionWorkspaceContextTest, APlaybackBarHeldPastItsContextDrivesNoController) {
  // A copy of the shared pointer, not a reference into the context, so the bar outlives the reset
  // below.
  const std::shared_ptr<app::UIPlaybackView> bar = *context_->playbackView();
  ASSERT_NE(bar->playbackController(), nullptr);
  context_.reset();
  EXPECT_EQ(bar->playbackController(), nullptr);
  // The speed control would have called the controller that went with the context.
  bar->setReplaySpeedPosition(true, 0.5f, true);
}

TEST_F(SessionWorkspaceContextTest, AStreamOf255OrMoreOpensNothing) {
  ASSERT_TRUE(ready(0));
  // The limit lies between 254 and 255. The larger values guard against a check made after
  // narrowing to 8 bits: 256 would become 0 and pass as a valid stream.
  const struct {
    uint32_t stream;
    bool opens;
  } cases[] = {{0, true}, {254, true}, {255, false}, {256, false}, {0xffff, false}, {0xffffffffu, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    auto p = pane();
    const app::CameraKey k{camera(0), 1, c.stream};
    VideoSessionController* session = context_->createVideoSession(p, &k, 2, nullptr);
    EXPECT_EQ(session != nullptr, c.opens);
    EXPECT_EQ(context_->sessions().size(), c.opens ? 1u : 0u);
    // One comparison covers both outcomes: an opened pane holds the new session, and a refused one
    // holds null just as the call returned null.
    EXPECT_EQ(p->sessionController(), session);
    EXPECT_EQ(providers(), c.opens ? 1u : 0u);
    // Every round starts from no sessions and no rows, otherwise the expected counts of 1 and 0
    // would add up over the cases.
    context_->closeAllSessions();
    p->removeFromParent(true);
  }
  // From the device manager by identifier, as a favorite opens a camera.
  auto p = pane();
  app::DeviceOpenRequest request;
  request.deviceId = *camera(0)->getId();
  request.preferredStream = 255;
  EXPECT_FALSE(context_->openDeviceInVideoControl(p, request));
  request.preferredStream = 1;
  EXPECT_TRUE(context_->openDeviceInVideoControl(p, request));
  // Changes the identifier to one the site does not have, while the stream stays at the accepted
  // 1, so the refusal comes from the lookup and not from the stream limit.
  request.deviceId.bytes[3] ^= 0xff;
  EXPECT_FALSE(context_->openDeviceInVideoControl(pane(), request));
}

TEST_F(SessionWorkspaceContextTest, TapsOnAShownCameraFocusItsPaneAndOthersAskTheWorkspace) {
  ASSERT_TRUE(allReady());
  auto p = pane();
  const app::CameraKey k = key(0);
  ASSERT_NE(context_->createVideoSession(p, &k, 2, nullptr), nullptr);
  std::vector<std::string> requests;
  context_->openDeviceRequest_ = [&](const app::CameraKey* key, const app::CameraOpenOptions* options) {
    const tree::DeviceData* item = site_->treeDataModel()->findDeviceDataById(*key->device->getId());
    EXPECT_EQ(options->dropPoint.x, -1.0f);
    EXPECT_EQ(options->dropPoint.y, -1.0f);
    // Compares addresses, not contents: the options point at the tree item's own fields, so the
    // item has to stay alive while the request is handled.
    EXPECT_EQ(options->viewLayout, &item->viewLayout);
    EXPECT_EQ(options->showVca, &item->showVca);
    EXPECT_EQ(options->streamMode, nullptr);
    requests.push_back(std::to_string(key->line) + "/" + std::to_string(key->preferredStream) + " " +
                       (key->device == camera(1) ? "camera 2" : "other"));
    return true;
  };
  std::shared_ptr<SessionMapControl> m = map({400, 0});
  layout();
  // Hints are counted relative to this number, since views already on screen may bring some of
  // their own.
  const size_t hintsBefore = hints().size();

  app::CameraPinLocation pin;
  pin.id = *camera(0)->getId();
  m->onCameraTapped(pin);  // shown: its pane is pointed at, nothing opens
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(hints().size(), hintsBefore + 1);
  pin.id = *camera(1)->getId();
  m->onCameraTapped(pin);
  EXPECT_EQ(requests, std::vector<std::string>{"1/1 camera 2"});
  // A pin whose tree item is gone (the tree being rebuilt) does nothing.
  pin.id.bytes[2] ^= 0x55;
  m->onCameraTapped(pin);
  EXPECT_EQ(requests.size(), 1u);

  // An analytics object tapped in a pane: the camera whose connection matches the device and the
  // selector (the site's cameras are of type 2).
  p->vcaObjectTappedCallback_(camera(0), 2);
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(hints().size(), hintsBefore + 2);
  p->vcaObjectTappedCallback_(camera(1), 1);
  EXPECT_EQ(requests.size(), 1u);
  p->vcaObjectTappedCallback_(camera(1), 2);
  EXPECT_EQ(requests.size(), 2u);

  EXPECT_TRUE(context_->focusSessionByDeviceId(*camera(0)->getId()));
  EXPECT_FALSE(context_->focusSessionByDeviceId(*camera(2)->getId()));
  app::CameraKey found;
  // This camera has no session, so the connection comes from the open site; once the site is
  // closed the same call fails.
  ASSERT_TRUE(context_->connectionForDevice(camera(2), 2, &found));
  EXPECT_EQ(found.device, camera(2));
  EXPECT_EQ(found.line, 1u);
  EXPECT_EQ(found.preferredStream, 1u);
  context_->closeSite();
  EXPECT_FALSE(context_->connectionForDevice(camera(2), 2, &found));
  // Opens the site again, so the test leaves the context with a site as it found it.
  context_->openSite(site_.get());
}

TEST_F(SessionWorkspaceContextTest, MapPanesAreListedAndNumberedInOrderAndCloseRenumbersTheRest) {
  // Elements of a braced list are evaluated from left to right, which gives the panes the indices
  // 0, 1 and 2 in the order written.
  std::vector<std::shared_ptr<SessionMapControl>> maps = {map(), map({0, 300}), map({400, 300})};
  EXPECT_EQ(maps[2]->titleLabel()->getText(), u"Map 3");
  auto p = pane();
  std::vector<std::shared_ptr<UILabel>> labels;
  p->collectMapsCallback_(p.get(), &labels);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[1], maps[1]->titleLabel());

  int panelRequests = 0;
  context_->showMapPanelRequest_ = [&] { ++panelRequests; };
  app::VideoSourceInfo source{};
  p->showOnMapCallback_(source, 1);
  p->showOnMapCallback_(source, 7);  // past the list: nothing
  EXPECT_EQ(panelRequests, 0);

  // The vector still owns the closed pane, so only the context's list shrinks. The pane that had
  // index 1 moves to 0 and its title changes from "Map 2" to "Map 1".
  maps[0]->close(true);
  ASSERT_EQ(context_->mapControls()->size(), 2u);
  EXPECT_EQ((*context_->mapControls())[0], maps[1]);
  EXPECT_EQ(maps[1]->titleLabel()->getText(), u"Map 1");
  EXPECT_EQ(maps[2]->titleLabel()->getText(), u"Map 2");
  maps[1]->close(true);
  maps[2]->close(true);
  EXPECT_TRUE(context_->mapControls()->empty());
  // Without a map pane the sidebar map is asked for first.
  p->showOnMapCallback_(source, -1);
  EXPECT_EQ(panelRequests, 1);
}

TEST_F(SessionWorkspaceContextTest, PlaybackLeavesACameraWithoutThePlaybackRightLive) {
  ASSERT_TRUE(allReady());
  app::MultiViewPlaybackController* common = context_->getMultiViewPlaybackController();
  std::vector<VideoSessionController*> sessions;
  for (size_t i = 0; i < 2; ++i) {
    auto p = pane({400.0f * static_cast<float>(i), 0});
    const app::CameraKey k = key(i);
    sessions.push_back(context_->createVideoSession(p, &k, 2, nullptr));
    ASSERT_NE(sessions.back(), nullptr);
    sessions.back()->setController(common);
  }
  camera(0)->setPermissions(~0u, ~0u);
  // These arguments leave the second camera without the playback right, while all bits set in
  // both, as for the first camera, grant it.
  camera(1)->setPermissions(0, app::SessionWorkspaceContext::kPlaybackRight);
  // The result is the number of cameras refused, not a success flag. One refusal does not hold
  // back the mode, which getMode reports as changed.
  EXPECT_EQ(context_->setMode(1), 1u);
  EXPECT_EQ(context_->getMode(), 1u);
  // Back to live nothing is refused.
  EXPECT_EQ(context_->setMode(0), 0u);
  camera(1)->setPermissions(~0u, ~0u);
  EXPECT_EQ(context_->setMode(1), 0u);
}

}  // namespace

TEST_F(SessionWorkspaceContextTest, ASeventeenthCameraPlaysWithoutARowOnTheFullCommonTimeline) {
  ASSERT_TRUE(ready(0));
  // The wall holds up to 35 panes; the common timeline shows 16 sessions.
  std::vector<std::shared_ptr<app::UIVideoControl>> panes;
  std::vector<VideoSessionController*> sessions;
  // All seventeen sessions show the same camera, so a single ready device is enough and each
  // session still counts on its own.
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(i);
    panes.push_back(pane());
    const app::CameraKey k = key(0);
    sessions.push_back(context_->createVideoSession(panes.back(), &k, 2, nullptr));
    ASSERT_NE(sessions.back(), nullptr);
  }
  const auto& entries = context_->sessions();
  ASSERT_EQ(entries.size(), 17u);
  // Rows go to the first sixteen in order of creation: index 15 is the last with a visualizer, and
  // index 16 has none.
  EXPECT_EQ(providers(), 16u);
  EXPECT_NE(entries[15].multiViewVisualizer, nullptr);
  EXPECT_EQ(entries[16].multiViewVisualizer, nullptr);
  EXPECT_EQ(panes[16]->sessionController(), sessions[16]);
  app::MultiViewPlaybackController* common = context_->getMultiViewPlaybackController();
  // The limit concerns rows only; the seventeenth session is in the common playback like the
  // others.
  EXPECT_NE(common->entryState(sessions[16]), app::MultiViewPlaybackController::Entry_Idle);
  // Shown again all at once (as after a search), the first sixteen get the rows.
  context_->attachAllVisualizers();
  EXPECT_EQ(providers(), 16u);
  EXPECT_EQ(context_->sessions()[16].multiViewVisualizer, nullptr);
  // The one without a row ends as any other; a row given up leaves room for the next camera.
  panes[16]->detachSession(0);
  // 17 sessions less these two leave 15. The first detach frees no row, the second frees one, so
  // the rows drop from 16 to 15 and the next camera can take the free one.
  panes[0]->detachSession(0);
  EXPECT_EQ(context_->sessions().size(), 15u);
  EXPECT_EQ(providers(), 15u);
  const app::CameraKey k = key(0);
  ASSERT_NE(context_->createVideoSession(pane(), &k, 2, nullptr), nullptr);
  EXPECT_NE(context_->sessions().back().multiViewVisualizer, nullptr);
  EXPECT_EQ(providers(), 16u);
  context_->closeAllSessions();
  EXPECT_EQ(providers(), 0u);
}
