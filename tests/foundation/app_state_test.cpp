/*
 * Checks how sys::AppState hands events to its subscribers: their order, replacement and removal,
 * even in the middle of a dispatch, and the veto on a close request. Each subscriber is a Listener
 * whose address is the context that identifies the subscription. The callbacks append the
 * listener's name and the event's number to the shared calls_ log, which the tests compare as
 * text. The fixture gives each test a fresh AppState.
 */
#include "foundation/platform/app_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/utils/heap.h"

namespace {

struct Listener {
  std::vector<std::string>* calls;
  std::string name;
  sys::AppState* unsubscribeOnCall = nullptr;  // removes itself when called
  void* alsoRemove = nullptr;                  // removes that other context too
  const char* vetoReason = nullptr;
  bool vetoWithoutReason = false;
};

void listen(sys::AppState* appState, void* context, sys::AppStateEvent* event) {
  auto* l = static_cast<Listener*>(context);
  l->calls->push_back(l->name + ":" + std::to_string(event->type));
  if (l->unsubscribeOnCall) sys::AppState::unsubscribe(appState, l);
  if (l->alsoRemove) sys::AppState::unsubscribe(appState, l->alsoRemove);
  // Only a close request carries veto data, so a listener set to veto merely logs the other
  // events.
  if (event->type == sys::APP_STATE_WANTS_CLOSE && (l->vetoReason || l->vetoWithoutReason)) {
    event->AppStateWantsCloseData.veto = true;
    event->AppStateWantsCloseData.reason = l->vetoReason;
  }
}

void listenOther(sys::AppState* appState, void* context, sys::AppStateEvent* event) {
  auto* l = static_cast<Listener*>(context);
  // The apostrophe in place of the colon shows in the log which of the two functions ran, as in
  // a'3 against a:3.
  l->calls->push_back(l->name + "'" + std::to_string(event->type));
}

class AppStateTest : public ::testing::Test {
 protected:
  void SetUp() override { appState_ = sys::createAppState(utils::defaultHeap()); }
  void TearDown() override { sys::destroyAppState(appState_); }

  sys::AppState* appState_ = nullptr;
  std::vector<std::string> calls_;
};

TEST_F(AppStateTest, SubscribersHearEventsInOrderAndResubscribingReplacesTheFn) {
  Listener a{&calls_, "a"}, b{&calls_, "b"};
  sys::AppState::subscribe(appState_, &a, listen);
  sys::AppState::subscribe(appState_, &b, listen);
  // The same context again swaps the function but adds no entry, and a keeps its place ahead of b.
  sys::AppState::subscribe(appState_, &a, listenOther);
  EXPECT_EQ(appState_->subscriberCount(), 2u);
  for (uint32_t type : {sys::APP_STATE_STARTED, sys::APP_STATE_MINIMIZING, sys::APP_STATE_MINIMIZED})
    sys::AppState::postEventType(appState_, type);
  EXPECT_EQ(calls_, (std::vector<std::string>{"a'0", "b:0", "a'3", "b:3", "a'4", "b:4"}));
  sys::AppState::unsubscribe(appState_, &a);
  calls_.clear();
  sys::AppState::postEventType(appState_, sys::APP_STATE_TERMINATING);
  EXPECT_EQ(calls_, (std::vector<std::string>{"b:2"}));
}

TEST_F(AppStateTest, SubscribersMayLeaveDuringADispatch) {
  Listener a{&calls_, "a"}, b{&calls_, "b"}, c{&calls_, "c"};
  a.unsubscribeOnCall = appState_;
  a.alsoRemove = &b;  // b comes later in this dispatch and must not be called
  for (Listener* l : {&a, &b, &c}) sys::AppState::subscribe(appState_, l, listen);
  sys::AppState::postEventType(appState_, sys::APP_STATE_RESTORING);
  // Removing a and b while a is being called must neither reach b nor skip c.
  EXPECT_EQ(calls_, (std::vector<std::string>{"a:5", "c:5"}));
  EXPECT_EQ(appState_->subscriberCount(), 1u);
  sys::AppState::postEventType(appState_, sys::APP_STATE_RESTORED);
  EXPECT_EQ(calls_.back(), "c:6");
  EXPECT_EQ(calls_.size(), 3u);
}

TEST_F(AppStateTest, CloseRequestCarriesAVetoWithItsReasonOrDefault) {
  Listener quiet{&calls_, "q"}, exporter{&calls_, "e"};
  sys::AppState::subscribe(appState_, &quiet, listen);
  // The event starts with a veto and a reason left over; since the quiet listener touches neither,
  // posting itself has to reset both.
  sys::AppStateEvent event{sys::APP_STATE_WANTS_CLOSE, {true, "stale"}};
  sys::AppState::postEvent(appState_, &event);
  EXPECT_FALSE(event.AppStateWantsCloseData.veto);
  EXPECT_STREQ(event.AppStateWantsCloseData.reason, "Default");

  exporter.vetoReason = "Export in progress";
  sys::AppState::subscribe(appState_, &exporter, listen);
  sys::AppState::postEvent(appState_, &event);
  EXPECT_TRUE(event.AppStateWantsCloseData.veto);
  EXPECT_STREQ(event.AppStateWantsCloseData.reason, "Export in progress");

  // A veto that names no reason stands, with the default reason.
  sys::AppState::unsubscribe(appState_, &exporter);
  Listener vetoer{&calls_, "v"};
  vetoer.vetoWithoutReason = true;
  sys::AppState::subscribe(appState_, &vetoer, listen);
  // The event still holds the export's reason from the last post, and this listener sets a null
  // one, so the default must replace it.
  sys::AppState::postEvent(appState_, &event);
  EXPECT_TRUE(event.AppStateWantsCloseData.veto);
  EXPECT_STREQ(event.AppStateWantsCloseData.reason, "Default");
}

TEST_F(AppStateTest, GrowsPastItsInlineEntries) {
  // The vector gets its full size at once because the elements' addresses serve as contexts and
  // must not move.
  std::vector<Listener> listeners(300, Listener{&calls_, "x"});
  for (Listener& l : listeners) sys::AppState::subscribe(appState_, &l, listen);
  sys::AppState::postEventType(appState_, sys::APP_STATE_STARTED);
  EXPECT_EQ(calls_.size(), 300u);
}

TEST_F(AppStateTest, UnknownUnsubscribeIsFatal) {
  Listener never{&calls_, "n"};
  // The death check runs the statement in a child process, so appState_ stays usable here. The
  // text is a regular expression, hence the escaped dots and brackets.
  EXPECT_DEATH(sys::AppState::unsubscribe(appState_, &never),
               "Condition \"it != appState->subscriptions\\.end\\(\\)\" failed!\nSubscription not found!");
  // A context that was once subscribed is as unknown after its removal as one that never was.
  Listener gone{&calls_, "g"};
  sys::AppState::subscribe(appState_, &gone, listen);
  sys::AppState::unsubscribe(appState_, &gone);
  EXPECT_DEATH(sys::AppState::unsubscribe(appState_, &gone), "Subscription not found!");

}

}  // namespace
