/*
 * Keeps a playback's listeners in two parallel arrays, callback and context under the same index,
 * and calls them in the order they were added.
 */
#include "video/session/playback_controller.h"

namespace video {

IPlaybackController::ListenerHandle IPlaybackController::addListener(PlaybackListener callback, void* context) {
  if (count_ >= MAX_LISTENERS) return nullptr;
  callbacks_[count_] = callback;
  contexts_[count_] = context;
  return &callbacks_[count_++];
}

void IPlaybackController::removeListener(ListenerHandle handle) {
  for (uint32_t i = 0; i < count_; ++i) {
    if (&callbacks_[i] != handle) continue;
    for (uint32_t j = i + 1; j < count_; ++j) {
      callbacks_[j - 1] = callbacks_[j];
      contexts_[j - 1] = contexts_[j];
    }
    --count_;
    callbacks_[count_] = nullptr;
    contexts_[count_] = nullptr;
    return;
  }
}

void IPlaybackController::notifyListeners(uint32_t kind, int64_t value, uint32_t fromDevice) {
  const PlaybackEvent event{kind, fromDevice, value};
  // The count is read again on each turn, so a listener added from inside a callback also hears
  // the current event.
  for (uint32_t i = 0; i < count_; ++i) callbacks_[i](contexts_[i], this, event);
}

}  // namespace video
