#include "foundation/platform/app_state.h"

#include <algorithm>

#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"

namespace sys {

AppState::AppState(utils::IHeap* heap) : heap_(heap), subscriptions_(heap) {}

AppState* createAppState(utils::IHeap* heap) { return utils::heapNew<AppState>(heap, heap); }

void destroyAppState(AppState* appState) {
  if (appState) utils::heapDelete(appState->heap(), appState);
}

void AppState::subscribe(AppState* appState, void* context, Fn fn) {
  FATAL_ASSERT(fn);
  ScopedLock lock(appState->mutex_);
  for (Subscription& s : appState->subscriptions_) {
    if (s.context == context && s.fn) {
      s.fn = fn;
      return;
    }
  }
  FATAL_ASSERT(appState->subscriptions_.push_back(Subscription{context, fn}));
}

void AppState::unsubscribe(AppState* appState, void* context) {
  ScopedLock lock(appState->mutex_);
  Subscription* it = std::find_if(appState->subscriptions_.begin(), appState->subscriptions_.end(),
                                  [context](const Subscription& s) { return s.context == context && s.fn; });
  if (it == appState->subscriptions_.end()) {
    fatalAssert(__FILE__, __LINE__, "it != appState->subscriptions.end()", "Subscription not found!");
  }
  size_t index = size_t(it - appState->subscriptions_.begin());
  if (appState->dispatchDepth_ > 0) {
    // A subscriber leaving from inside a dispatch: the entry goes when the dispatch ends.
    appState->subscriptions_[index].fn = nullptr;
    appState->removalsPending_ = true;
  } else {
    appState->subscriptions_.erase(index);
  }
}

void AppState::postEvent(AppState* appState, AppStateEvent* event) {
  AppStateEvent& evt = *event;
  if (evt.type == APP_STATE_WANTS_CLOSE) evt.AppStateWantsCloseData = {false, nullptr};
  {
    ScopedLock lock(appState->mutex_);
    ++appState->dispatchDepth_;
    // Entries subscribed during the dispatch are first called by the next one.
    size_t count = appState->subscriptions_.size();
    for (size_t i = 0; i < count; ++i) {
      Subscription s = appState->subscriptions_[i];
      if (s.fn) s.fn(appState, s.context, event);
    }
    if (--appState->dispatchDepth_ == 0) appState->eraseRemoved();
  }
  // A veto without a reason, or no veto, asks the default question. The reason comes from a
  // listener of any library, so its absence is no broken invariant of ours.
  if (evt.type == APP_STATE_WANTS_CLOSE && !(evt.AppStateWantsCloseData.veto && evt.AppStateWantsCloseData.reason)) {
    evt.AppStateWantsCloseData.reason = "Default";
  }
}

void AppState::postEventType(AppState* appState, uint32_t type) {
  AppStateEvent event{type, {false, nullptr}};
  postEvent(appState, &event);
}

size_t AppState::subscriberCount() {
  ScopedLock lock(mutex_);
  size_t count = 0;
  for (const Subscription& s : subscriptions_) count += s.fn != nullptr;
  return count;
}

void AppState::eraseRemoved() {
  if (!removalsPending_) return;
  size_t kept = 0;
  for (size_t i = 0; i < subscriptions_.size(); ++i) {
    if (subscriptions_[i].fn) subscriptions_[kept++] = subscriptions_[i];
  }
  while (subscriptions_.size() > kept) subscriptions_.pop_back();
  removalsPending_ = false;
}

}  // namespace sys
