/*
 * Passes the playback bar's speed, seek and step commands to one session and reports the video's
 * time and the play state to a view delegate. While it follows, update() forwards the session's
 * time. After a seek at code 100 or 0 it shows paused and compares the video's time with the
 * request until the video has arrived. play() returns to following at once, whereas setPlaying()
 * changes only the shown state and leaves the wait alone.
 */
#include "app/video/single_view_playback_controller.h"

#include "app/video/i_playback_controller_view_delegate.h"
#include "app/video/playback_clock.h"
#include "app/video/video_session_controller.h"
#include "foundation/platform/counter.h"
#include "video/video_manager/speed_codes.h"

namespace app {

SingleViewPlaybackController::SingleViewPlaybackController(IPlaybackClock* clock)
    : clock_(clock ? clock : systemPlaybackClock()) {
  play();
}

VideoSessionController* SingleViewPlaybackController::addSession(VideoSessionController* session) {
  if (session_) return nullptr;
  session_ = session;
  return session;
}

bool SingleViewPlaybackController::removeSession(VideoSessionController* session) {
  if (!session || session != session_) return false;
  if (session->isControlledBy(this)) session->setController(nullptr);
  session_ = nullptr;
  return true;
}

void SingleViewPlaybackController::setViewDelegate(IPlaybackControllerViewDelegate* delegate) {
  if (delegate == viewDelegate_) return;
  // The old delegate gets its last report while it is still registered. If playback already counts
  // as playing, this call only resumes following.
  if (viewDelegate_) play();
  viewDelegate_ = delegate;
  if (delegate) play();
}

void SingleViewPlaybackController::play() {
  if (playing_) {
    followState_ = 1;
    return;
  }
  if (session_) session_->sendPlaybackNotice({PlaybackNotice::Kind_Playing, video::decodeSpeedValue(speedCode_)});
  playing_ = 1;
  if (viewDelegate_) viewDelegate_->playbackStateChanged(this, true);
  followState_ = 1;
}

void SingleViewPlaybackController::setPlaying(bool playing) {
  if (playing == (playing_ != 0)) return;
  if (session_) {
    session_->sendPlaybackNotice(playing ? PlaybackNotice{PlaybackNotice::Kind_Playing, video::decodeSpeedValue(speedCode_)}
                                         : PlaybackNotice{PlaybackNotice::Kind_Seeking, 0.0f});
  }
  playing_ = playing ? 1 : 0;
  if (viewDelegate_) viewDelegate_->playbackStateChanged(this, playing);
}

void SingleViewPlaybackController::setPlaybackSpeed(bool fast, float position) {
  if (!session_) return;
  const bool changed = session_->setController(this);
  const int32_t code = fast ? video::encodeSpeedValue(position) : video::speedSliderStep(position);
  session_->setSpeed(code);
  if (code == speedCode_ && !changed) return;
  session_->sendPlaybackNotice({PlaybackNotice::Kind_Playing, video::decodeSpeedValue(code)});
  speedCode_ = code;
  // At code 100 or 0 a wait begun by seek() goes on; at another speed following resumes at once.
  if (code != 100 && code != 0) play();
}

void SingleViewPlaybackController::seek(uint64_t time, const PlaybackSeekOptions* options) {
  if (!session_) return;
  session_->setController(this);
  session_->seek(time, options);
  // lastDirection_ is cleared so that the first comparison after this seek cannot count as an
  // overshoot.
  if (speedCode_ == 100 || speedCode_ == 0) {
    followState_ = 0;
    lastDirection_ = 0;
    seekCounter_ = clock_->counterNow();
  } else {
    play();
  }
  requestedTime_ = time;
}

void SingleViewPlaybackController::stepFrame(int32_t direction) {
  if (session_) session_->stepFrame(direction);
}

void SingleViewPlaybackController::update(uint32_t) {
  if (session_ && session_->isVideoActive()) {
    uint64_t t = 0;
    session_->currentTime(&t);
    if (t == 0) return;
    if (followState_ == 1) {
      if (viewDelegate_) {
        setPlaying(true);
        viewDelegate_->playbackTimeChanged(this, t);
      }
      return;
    }
    if (playing_) setPlaying(false);
    // The larger value comes first because the times are unsigned. With a request of 1,000,000, a
    // time of 900,000 gives direction 1; a later 1,050,000 is still 50,000 away, but direction -1
    // ends the wait.
    const uint64_t distance = requestedTime_ > t ? requestedTime_ - t : t - requestedTime_;
    const int32_t direction = requestedTime_ > t ? 1 : -1;
    if (distance < ARRIVAL_TICKS) {
      followState_ = 1;
    } else if (lastDirection_ != 0 && direction != lastDirection_) {
      followState_ = 1;   // the video passed the request
    } else if (sys::counterToMs(clock_->counterNow() - seekCounter_) >= ARRIVAL_TIMEOUT_MS) {
      followState_ = 1;   // it will not come closer
    }
    lastDirection_ = direction;
    return;
  }
  if (!playing_ && session_ && session_->isVideoLent()) play();
}

}  // namespace app
