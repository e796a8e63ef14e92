#pragma once

#include <cstdint>

#include "foundation/platform/mutex.h"
#include "foundation/utils/inline_vector.h"

namespace utils {
class IHeap;
}

namespace sys {

// Event types the application posts.
enum AppStateEventType : uint32_t {
  APP_STATE_STARTED = 0,       // once, at the end of start-up
  APP_STATE_WANTS_CLOSE = 1,   // the window is asked to close; data: AppStateWantsCloseData
  APP_STATE_TERMINATING = 2,   // before the services are torn down
  APP_STATE_MINIMIZING = 3,    // 3 then 4 when the window is minimised
  APP_STATE_MINIMIZED = 4,
  APP_STATE_RESTORING = 5,     // 5 then 6 when it is restored
  APP_STATE_RESTORED = 6,
};

// A subscriber that must keep the program open (an export in progress) sets veto and a reason.
struct AppStateWantsCloseData {
  bool veto;
  const char* reason;
};

struct AppStateEvent {
  uint32_t type;
  struct AppStateWantsCloseData AppStateWantsCloseData;  // type 1 only
};

// The application state hub: subscribers hear of start-up, close requests, termination and
// minimising. Posting on the main thread; subscribing and unsubscribing from any thread, also
// from inside a subscriber. Owned by the application's services; made with its heap.
class AppState {
 public:
  using Fn = void (*)(AppState* appState, void* context, AppStateEvent* event);

  explicit AppState(utils::IHeap* heap);

  // Adds the subscriber, or replaces the fn of a context already subscribed.
  static void subscribe(AppState* appState, void* context, Fn fn);
  // Removes the subscriber; a context that is not subscribed is a fatal assertion.
  static void unsubscribe(AppState* appState, void* context);
  // Calls every subscriber in order. For a close request the veto and reason are settled after
  // all have run: a veto without a reason, or no veto, gives the reason "Default".
  static void postEvent(AppState* appState, AppStateEvent* event);
  static void postEventType(AppState* appState, uint32_t type);

  size_t subscriberCount();
  utils::IHeap* heap() const { return heap_; }

 private:
  struct Subscription {
    void* context;
    Fn fn;  // null while a removal waits for the dispatch to end
  };
  void eraseRemoved();

  utils::IHeap* heap_;
  utils::InlineVector<Subscription, 128> subscriptions_;  // guarded by mutex_
  Mutex mutex_{"AppState mutex"};
  uint32_t dispatchDepth_ = 0;  // guarded by mutex_
  bool removalsPending_ = false;  // guarded by mutex_
};

AppState* createAppState(utils::IHeap* heap);
void destroyAppState(AppState* appState);

}  // namespace sys
