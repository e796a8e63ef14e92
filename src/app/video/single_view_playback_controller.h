#pragma once

#include <cstdint>

#include "app/video/i_playback_controller.h"
#include "app/video/i_playback_controller_delegate.h"

namespace app {

class IPlaybackClock;

// Drives the replay of one pane's session from the playback bar and reports the video's time
// and the play state back. After a seek at normal or zero speed the bar shows paused until the
// video has arrived: within half a second of the request, past it (an overshoot over a gap or to
// a key frame), or 5 s after the request. Main thread only; made per pane by the workspace.
class SingleViewPlaybackController : public IPlaybackController, public IPlaybackControllerDelegate {
 public:
  static constexpr uint64_t ARRIVAL_TICKS = 45000;
  static constexpr uint64_t ARRIVAL_TIMEOUT_MS = 5000;

  // clock null: the system's.
  explicit SingleViewPlaybackController(IPlaybackClock* clock = nullptr);
  ~SingleViewPlaybackController() override = default;

  // IPlaybackController
  VideoSessionController* addSession(VideoSessionController* session) override;
  bool removeSession(VideoSessionController* session) override;
  void update(uint32_t elapsedMs) override;
  void setViewDelegate(IPlaybackControllerViewDelegate* delegate) override;

  // IPlaybackControllerDelegate
  void setPlaybackSpeed(bool fast, float position) override;
  void seek(uint64_t time, const PlaybackSeekOptions* options) override;
  void stepFrame(int32_t direction) override;

  void play();
  void setPlaying(bool playing);
  bool isPlaying() const { return playing_ != 0; }
  bool isFollowing() const { return followState_ == 1; }
  int32_t speedCode() const { return speedCode_; }
  VideoSessionController* session() const { return session_; }

 protected:
  IPlaybackClock* clock_;
  VideoSessionController* session_ = nullptr;
  int32_t speedCode_ = 100;
  int32_t followState_ = 0;
  uint64_t requestedTime_ = 0;
  uint8_t playing_ = 0;
  int32_t lastDirection_ = 0;    // 0: no comparison since the seek
  uint64_t seekCounter_ = 0;     // performance counter at the seek
};

}  // namespace app
