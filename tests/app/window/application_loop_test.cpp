/*
 * Drives the application's main loop by hand. Each test pushes SDL events or posts tasks, runs
 * single passes through runPass or updateIdleMainLoop, and checks what was handled. The result of
 * runPass tells whether the loop goes on (true) or ends (false). Callbacks write their results
 * into locals of the test through a context pointer or a captured reference.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app_window_fixture.h"
#include "foundation/platform/app_state.h"
#include "foundation/platform/task_queue.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/core/view/ui_modal_mode.h"

namespace {

using apptest::AppWindowTest;

// With a null buffer and SDL_PEEKEVENT, SDL only counts the matching events and leaves them
// queued.
int queuedUserEvents() { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT); }

TEST_F(AppWindowTest, APassTakesAtMost32Events) {
  // Events left over from the window's creation would use up part of the pass's 32 and shift the
  // counts below.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  for (int i = 0; i < 40; ++i) {
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    e.user.code = i;
    push(e);
  }
  app_->runPass();
  // 40 pushed less 32 taken leaves 8, which the second pass clears.
  EXPECT_EQ(queuedUserEvents(), 8);
  app_->runPass();
  EXPECT_EQ(queuedUserEvents(), 0);
}

struct SlowTasks {
  int run = 0;
};

// Each task takes longer than the pass's budget, so a budgeted run takes exactly one.
void slowTask(void* context, void*, uint64_t) {
  ++static_cast<SlowTasks*>(context)->run;
  ::usleep(20000);
}

TEST_F(AppWindowTest, ABacklogGetsRunsWithoutBudgetUntilABudgetedRunEmptiesTheQueue) {
  SlowTasks tasks;
  for (int i = 0; i < 10; ++i) sys::postTask(app_->getServices()->mainTaskQueue, slowTask, &tasks, nullptr, 0);
  // ran is the running total, not the tasks of one pass. Two budgeted passes take one task each;
  // the third takes the remaining eight at once, yet the backlog still rises to 3. Only the fourth
  // pass, finding the queue empty, brings it back to 0.
  const struct {
    int ran;
    uint32_t backlog;
  } passes[] = {{1, 1}, {2, 2}, {10, 3}, {10, 0}};
  for (const auto& pass : passes) {
    app_->runPass();
    EXPECT_EQ(tasks.run, pass.ran);
    EXPECT_EQ(app_->taskBacklog(), pass.backlog);
  }
}

struct CloseLog {
  std::vector<std::string> reasons;
  const char* veto = nullptr;  // set: the listener vetoes
  bool vetoWithoutReason = false;
  bool quitInHandler = false;
};

void vetoListener(sys::AppState*, void* context, sys::AppStateEvent* event) {
  auto* log = static_cast<CloseLog*>(context);
  if (event->type == sys::APP_STATE_WANTS_CLOSE && log->veto) {
    // The listener only fills in the event; the question itself reaches the test through the close
    // handler.
    event->AppStateWantsCloseData.veto = true;
    event->AppStateWantsCloseData.reason = log->vetoWithoutReason ? nullptr : log->veto;
  }
}

TEST_F(AppWindowTest, CloseRequestsGoToTheListenersAndTheHandler) {
  CloseLog log;
  sys::AppState* state = app_->getServices()->appState;
  sys::AppState::subscribe(state, &log, vetoListener);
  app_->setCloseRequestHandler([&log](app::Application& application, const char* reason) {
    // Copied into a std::string, so the reason must not be null: a veto without one has to arrive
    // as "Default".
    log.reasons.push_back(reason);
    if (log.quitInHandler) application.requestQuit(true);
  });
  SDL_Event quit{};
  quit.type = SDL_WINDOWEVENT;
  quit.window.event = SDL_WINDOWEVENT_CLOSE;

  // Two closes before the loop asks: the second is ignored.
  push(quit);
  push(quit);
  EXPECT_TRUE(app_->runPass());
  EXPECT_EQ(log.reasons, std::vector<std::string>{"Default"});
  push(quit);
  EXPECT_TRUE(app_->runPass());
  EXPECT_EQ(log.reasons.size(), 1u) << "no close is accepted until the handler re-arms it";

  // Re-armed: an export in progress vetoes with its reason.
  app_->requestQuit(false);
  log.veto = "Videos are exported";
  push(quit);
  EXPECT_TRUE(app_->runPass());
  ASSERT_EQ(log.reasons.size(), 2u);
  EXPECT_EQ(log.reasons[1], "Videos are exported");

  // A listener that vetoes without naming a reason gets the default question.
  app_->requestQuit(false);
  log.veto = "";
  // The listener now hands over a null reason whatever text veto holds; veto only has to be
  // non-null for it to veto at all.
  log.vetoWithoutReason = true;
  push(quit);
  EXPECT_TRUE(app_->runPass());
  ASSERT_EQ(log.reasons.size(), 3u);
  EXPECT_EQ(log.reasons[2], "Default");

  // A handler that quits with force: the loop ends after the next pass.
  app_->requestQuit(false);
  log.veto = nullptr;
  log.vetoWithoutReason = false;
  log.quitInHandler = true;
  push(quit);
  // The handler's forced quit falls inside this pass, which still returns true; the next one
  // returns false.
  EXPECT_TRUE(app_->runPass());
  EXPECT_EQ(log.reasons.back(), "Default");
  EXPECT_FALSE(app_->runPass());
  // The log is a local of this test, while the application lives on until TearDown, so its
  // subscription ends here.
  sys::AppState::unsubscribe(state, &log);
}

TEST_F(AppWindowTest, ATerminationRequestEndsTheLoopWithoutAsking) {
  int asked = 0;
  app_->setCloseRequestHandler([&asked](app::Application&, const char*) { ++asked; });
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  push(close);
  EXPECT_TRUE(app_->runPass());
  EXPECT_EQ(asked, 1);
  // While the close question waits, SIGTERM or Ctrl+C (SDL's quit) ends the loop all the same.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);
  EXPECT_FALSE(app_->runPass());
  EXPECT_EQ(asked, 1);
}

TEST_F(AppWindowTest, WithoutAHandlerACloseEndsTheLoop) {
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  push(close);
  EXPECT_FALSE(app_->runPass());
}

TEST_F(AppWindowTest, AnIdleFrameWithin16MsNeedsForce) {
  int ran = 0;
  app_->updateIdleMainLoop(true);  // a frame now
  sys::postTask(
      app_->getServices()->mainTaskQueue, [](void* context, void*, uint64_t) { ++*static_cast<int*>(context); }, &ran,
      nullptr, 0);
  // Comes right after the forced frame, so it is skipped and the task stays queued for the next
  // forced one.
  app_->updateIdleMainLoop(false);
  EXPECT_EQ(ran, 0);
  app_->updateIdleMainLoop(true);
  EXPECT_EQ(ran, 1);
}

// The window closes while a dimmed modal fades in or out; the teardown that follows meets the
// modal's animations half-way.
TEST_F(AppWindowTest, AWindowClosedWhileAModalAnimatesShutsDownCleanly) {
  for (const bool dismissing : {false, true}) {
    SCOPED_TRACE(dismissing ? "dismissing" : "presenting");
    std::shared_ptr<UIViewController> modal = std::make_shared<UIViewController>();
    window_->viewManager()->presentModal(modal, nullptr, MM_Dimmed, nullptr);
    app_->runPass();
    if (dismissing) {
      // Forced, so the frames run back to back instead of being dropped by the 16 ms limit.
      for (int i = 0; i < 40; ++i) app_->updateIdleMainLoop(true);
      window_->viewManager()->dismissModal(1);
      app_->runPass();
    }
    // Gives up the test's own reference, so that it does not keep the controller alive past the
    // shutdown.
    modal.reset();
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    push(close);
    EXPECT_FALSE(app_->runPass());
    app::WindowsApp::shutdown(app_);
    // TearDown shuts down any non-null application, so the pointer is cleared to avoid a second
    // shutdown.
    app_ = nullptr;
    if (!dismissing) {
      app_ = app::WindowsApp::initialize(utils::defaultHeap(), desc_, nullptr);
      ASSERT_NE(app_, nullptr);
      // The old window went with the first application; the second round needs the new one's.
      window_ = app_->window();
      settle();
    }
  }
}

}  // namespace
