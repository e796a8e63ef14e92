/*
 * Keeps several replaying sessions on one common time in 90 kHz ticks. When exactly one session is
 * synchronised it becomes the master: the base class drives it and the common time follows its
 * video. Otherwise update advances the time from the counter and has drive bring each controlled
 * session to it by seeking, waiting in gaps or playing. After a seek the clock stands until the
 * sessions that count have landed or wait in a gap. chooseMaster has to run after a change of
 * membership or control, because hasMaster_ decides which of the two ways later calls take.
 */
#include "app/video/multi_view_playback_controller.h"

#include <cmath>

#include "app/video/i_playback_controller_view_delegate.h"
#include "app/video/playback_clock.h"
#include "app/video/video_session_controller.h"
#include "foundation/platform/counter.h"
#include "foundation/utils/heap.h"
#include "timeline/event_tree.h"
#include "video/decode/decoded_video_frame.h"
#include "video/session/playback_controller.h"
#include "video/video_manager/speed_codes.h"
#include "video/video_manager/video.h"

namespace app {

namespace {

constexpr uint64_t HALF_SECOND = 45000;
constexpr uint64_t TICKS_PER_SECOND = 90000;

// Both ends belong to the slice.
bool holds(const Timeline::EventNode* slice, uint64_t t) { return slice->start <= t && t <= slice->endTime(); }

// The times are unsigned, so the smaller is taken from the larger to avoid wrapping.
uint64_t distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// The displayed frame's delay in 90 kHz ticks: from its arrival to its display.
uint64_t delaySampleOf(const video::DecodedVideoFrame& frame) {
  // Without an arrival time, or with a display before it, the sample is 0; the unsigned difference
  // would wrap and ruin the average.
  if (!frame.arrivalTime || frame.displayTime < frame.arrivalTime) return 0;
  return sys::counterTo90kHz(frame.displayTime - frame.arrivalTime);
}

void seekVideo(video::IVideo* video, uint64_t target, const PlaybackSeekOptions* options) {
  if (options) {
    video::SeekOptions passed{};
    passed.bits = options->bits;
    video->seek(target, &passed);
  } else {
    video->seek(target, nullptr);
  }
}

}  // namespace

MultiViewPlaybackController::MultiViewPlaybackController(IPlaybackClock* clock, utils::IHeap* heap)
    : SingleViewPlaybackController(clock), sessions_(heap ? heap : utils::defaultHeap(), 8) {
  resetClock();
}

MultiViewPlaybackController::~MultiViewPlaybackController() {
  // The sessions are not owned and live on. Each holds onSliceReset with this object as context,
  // which must be withdrawn before the object goes.
  for (SessionEntry& e : sessions_) e.session->setPlaybackController(nullptr, nullptr);
}

// Near normal speed and at 0 the code is the plain hundredths, elsewhere they are offset by a
// million with the sign of the factor: 1.0 gives 100, 2.0 gives 1000200, -2.0 gives -1000200 and
// 0.5 gives 1000050.
int32_t MultiViewPlaybackController::speedCodeOf(float factor) {
  // The code counts hundredths; the guard keeps 1.05 at 105 in spite of its binary form.
  const double hundredths = static_cast<double>(factor) * 100.0;
  if ((factor >= 0.9f && factor <= 1.1f) || factor == 0.0f) {
    return static_cast<int32_t>(std::trunc(hundredths + (hundredths >= 0 ? 1e-4 : -1e-4)));
  }
  if (factor < 0) return -1000000 - static_cast<int32_t>(std::trunc(-hundredths + 1e-4));
  return 1000000 + static_cast<int32_t>(std::trunc(hundredths + 1e-4));
}

MultiViewPlaybackController::SessionEntry* MultiViewPlaybackController::find(const VideoSessionController* session) {
  for (SessionEntry& e : sessions_) {
    if (e.session == session) return &e;
  }
  return nullptr;
}

uint32_t MultiViewPlaybackController::entryState(const VideoSessionController* session) const {
  for (const SessionEntry& e : sessions_) {
    if (e.session == session) return e.state;
  }
  return Entry_Idle;
}

// A member of the list may be uncontrolled; it is neither counted here nor driven by update.
uint32_t MultiViewPlaybackController::syncedSessionCount() const {
  uint32_t n = 0;
  for (const SessionEntry& e : sessions_) n += e.session->isControlledBy(this) ? 1 : 0;
  return n;
}

void MultiViewPlaybackController::chooseMaster() {
  VideoSessionController* master = nullptr;
  uint32_t count = 0;
  for (SessionEntry& e : sessions_) {
    if (e.session->isControlledBy(this)) {
      ++count;
      master = e.session;
    }
  }
  // With several controlled sessions master holds just the last one found, so it is used only when
  // the count is exactly 1.
  hasMaster_ = count == 1 ? 1 : 0;
  session_ = hasMaster_ ? master : nullptr;
  if (viewDelegate_) viewDelegate_->playbackStateChanged(this, true);
  // While a master led, clockBase_ stood still; without this the next update could add all that
  // time in one jump.
  if (!hasMaster_) clockBase_ = clock_->counterNow();
}

// Brings the master to the common time, or without one has update place all sessions anew. The
// base versions of seek and setPlaybackSpeed are named explicitly, since the overrides would also
// change the shared clock's state.
void MultiViewPlaybackController::syncMaster() {
  if (!hasMaster_) {
    clockState_ = Clock_Relocate;
    runState_ = Run_SeekRequested;
    return;
  }
  if (session_->connectionState() != VideoSessionController::State_Playback) return;
  if (session_->isVideoActive()) {
    seekOptions_.bits |= PlaybackSeekOptions::Bit_KeepPosition;
  } else {
    seekOptions_.bits &= static_cast<uint16_t>(~PlaybackSeekOptions::Bit_KeepPosition);
  }
  SingleViewPlaybackController::seek(commonTime_, &seekOptions_);
  SingleViewPlaybackController::setPlaybackSpeed(fastFlag_ != 0, sliderPosition_);
  // The bit is meant for this one seek; seekOptions_ is used again by drive.
  seekOptions_.bits &= static_cast<uint16_t>(~PlaybackSeekOptions::Bit_KeepPosition);
}

void MultiViewPlaybackController::setPlaybackSpeed(bool fast, float position) {
  const float s = position >= 0.0f ? 1.0f : -1.0f;
  // Called only when the mode changes, and before the new mode is stored.
  if (fast != (fastFlag_ != 0) && fastModeCallback_) fastModeCallback_(this, fast, position);
  fastFlag_ = fast ? 1 : 0;
  sliderPosition_ = position;
  float f;
  if (fast) {
    const float p2 = position * position;
    // The fourth power gives fine control near the middle: position 0 gives 1, 0.5 gives 4.9375
    // and 1 gives 64; negative positions run backwards.
    f = s * (1.0f + 63.0f * p2 * p2);
    // Starts the recoil that update applies: the time first runs against the chosen direction,
    // with a factor halved at each step.
    recoilFactor_ = f;
  } else {
    // Slow speeds come in whole hundredths: position 0.5 gives trunc(0.6 * 90) / 100 = 0.54, and 0
    // stands still.
    f = position == 0.0f ? 0.0f : std::trunc((position + 0.1f * s) * 90.0f) / 100.0f;
  }
  speedFactor_ = f;
  // The factors above are kept up even under a master, so they hold when a further session ends
  // its lead.
  if (hasMaster_) SingleViewPlaybackController::setPlaybackSpeed(fast, position);
}

void MultiViewPlaybackController::seek(uint64_t time, const PlaybackSeekOptions* options) {
  // Only the bits are kept and the pointer member stays null, so nothing of the caller's options
  // is referred to after the call.
  seekOptions_ = options ? PlaybackSeekOptions{nullptr, options->bits} : PlaybackSeekOptions{nullptr, 3};
  commonTime_ = time;
  clockState_ = Clock_Relocate;
  runState_ = Run_SeekRequested;
  if (hasMaster_) SingleViewPlaybackController::seek(time, options);
}

void MultiViewPlaybackController::stepFrame(int32_t direction) {
  if (hasMaster_) {
    SingleViewPlaybackController::stepFrame(direction);
    return;
  }
  for (SessionEntry& e : sessions_) {
    if (e.session->isControlledBy(this)) e.session->stepFrame(direction);
  }
}

// --- Membership ----------------------------------------------------------------------------------

void MultiViewPlaybackController::onSliceReset(IPlaybackDataProvider* provider, Timeline::EventTree*, void* context) {
  auto* self = static_cast<MultiViewPlaybackController*>(context);
  for (SessionEntry& e : self->sessions_) {
    // The slice is a node of the tree about to be emptied, so the pointer must be dropped before
    // drive uses it again.
    if (static_cast<IPlaybackDataProvider*>(e.session) == provider) e.slice = nullptr;
  }
}

VideoSessionController* MultiViewPlaybackController::addSession(VideoSessionController* session) {
  if (!session) return nullptr;
  const bool wasEmpty = sessions_.empty();
  SessionEntry entry{};
  entry.state = Entry_New;
  entry.session = session;
  if (!sessions_.push_back(entry)) return nullptr;
  clockState_ = Clock_Relocate;
  runState_ = Run_Held;
  // A session that already has a controller keeps it; it joins the list but is not driven until it
  // is synchronised with this one.
  if (!session->controller()) session->setController(this);
  session->setPlaybackController(onSliceReset, this);
  chooseMaster();
  // When a second session ends the lead of the first, neither condition holds; the states set
  // above already make update place both.
  if (hasMaster_ || wasEmpty) syncMaster();
  if (hasMaster_) play();
  return session;
}

bool MultiViewPlaybackController::removeSession(VideoSessionController* session) {
  SessionEntry* e = session ? find(session) : nullptr;
  if (!e) return false;
  session->setPlaybackController(nullptr, nullptr);
  const size_t index = static_cast<size_t>(e - sessions_.begin());
  for (size_t i = index + 1; i < sessions_.size(); ++i) sessions_[i - 1] = sessions_[i];
  sessions_.pop_back();
  const uint8_t hadMaster = hasMaster_;
  chooseMaster();
  // Going from three sessions to two changes nothing for the rest. Going from two to one makes the
  // remaining session the master, which must be brought to the common time.
  if (hasMaster_ != hadMaster) syncMaster();
  return true;
}

void MultiViewPlaybackController::setSessionSynchronized(VideoSessionController* session, bool on) {
  SessionEntry* e = find(session);
  if (!e) return;
  const uint8_t hadMaster = hasMaster_;
  session->setController(on ? this : nullptr);
  chooseMaster();
  if (on && (hadMaster || hasMaster_)) syncMaster();
  e = find(session);
  // Entry_New makes the next drive send the session to the common time, and without a slice the
  // search starts afresh.
  e->state = Entry_New;
  e->slice = nullptr;
}

void MultiViewPlaybackController::startAt(VideoSessionController*, uint64_t time) {
  // Only the first start sets the common time; later sessions join the time already in use.
  // resetClock arms this again.
  if (!firstStartPending_) return;
  firstStartPending_ = 0;
  commonTime_ = time;
  clockBase_ = clock_->counterNow();
  clockState_ = Clock_Relocate;
  runState_ = Run_Held;
  if (hasMaster_) syncMaster();
}

void MultiViewPlaybackController::resyncClock(int32_t mode) {
  if (mode == 1) {
    clockState_ = Clock_Relocate;
    runState_ = Run_Held;
  }
  // Moving the base to now drops the time since the last update, in every mode.
  clockBase_ = clock_->counterNow();
}

void MultiViewPlaybackController::resetClock() {
  // Factor 1 matches the fast mode at slider position 0 set below, as setPlaybackSpeed would
  // compute it.
  speedFactor_ = 1.0f;
  clockState_ = Clock_Held;
  seekOptions_ = {nullptr, 3};
  sliderPosition_ = 0.0f;
  recoilFactor_ = 0.0f;
  runState_ = Run_Running;
  fastFlag_ = 1;
  firstStartPending_ = 1;
  clockBase_ = clock_->counterNow();
  commonTime_ = clock_->localTimeNow() & TIME_MASK;
}

// --- The clock -----------------------------------------------------------------------------------

void MultiViewPlaybackController::update(uint32_t elapsedMs) {
  if (hasMaster_) {
    SingleViewPlaybackController::update(elapsedMs);
    if (session_ && session_->isVideoActive()) {
      uint64_t t = 0;
      session_->currentTime(&t);
      // A time of 0 is not taken over, so the common time keeps its last value.
      if (t) commonTime_ = t;
    }
    return;
  }
  if (runState_ == Run_Running) {
    const uint64_t now = clock_->counterNow();
    // Elapsed time in ticks: 40 ms are 3600, which at factor 2 move the common time by 7200.
    const double dt = static_cast<double>(sys::counterTo90kHz(now - clockBase_));
    clockBase_ = now;
    double t = static_cast<double>(commonTime_);
    if (recoilFactor_ == 0.0f) {
      t += static_cast<double>(speedFactor_) * dt;
    } else {
      // The recoil runs against the speed and fades: from 4.9375 it goes to 2.47 and 1.23, and the
      // next half is below 1 and ends it, so three updates run the other way.
      t -= static_cast<double>(recoilFactor_) * dt;
      recoilFactor_ *= 0.5f;
      if (std::fabs(recoilFactor_) < 1.0f) recoilFactor_ = 0.0f;
    }
    // Converting a negative double to an unsigned type is undefined, so the time stops at 0.
    commonTime_ = t > 0 ? static_cast<uint64_t>(t) : 0;
  }
  uint32_t counted = 0, waiting = 0;
  bool allSettled = true;
  bool haveTarget = false;
  uint64_t target = 0;
  for (SessionEntry& e : sessions_) {
    if (!e.session->isControlledBy(this)) continue;
    const uint32_t state = drive(e, elapsedMs);
    // Idle sessions have nothing to play here and must not hold up the others.
    if (state == Entry_Idle) continue;
    ++counted;
    if (state != Entry_Waiting && state != Entry_Landed) allSettled = false;
    if (state != Entry_Waiting) continue;
    ++waiting;
    if (!e.slice) continue;
    const uint64_t value = speedFactor_ >= 0 ? e.slice->start : e.slice->endTime();
    if (value == 0) continue;
    // The nearest continuation wins: playing forward, with slices starting at 120 s and 150 s, the
    // target is 120 s; backwards it is the latest end.
    if (!haveTarget || (speedFactor_ >= 0 ? value < target : value > target)) target = value;
    haveTarget = true;
  }
  if (counted == 0) {
    // With nobody to follow it the clock stops, and sessions that count again are placed anew.
    if (runState_ != Run_Held) {
      clockState_ = Clock_Relocate;
      runState_ = Run_Held;
    }
  } else {
    if (allSettled) {
      if (runState_ == Run_Running && waiting == counted && target != 0) {
        // Every session waits in a gap: the clock jumps to where the first of them goes on.
        commonTime_ = target;
        clockState_ = Clock_Relocate;
        runState_ = Run_Held;
        if (viewDelegate_) viewDelegate_->playbackTimeChanged(this, target);
        return;
      }
      if (runState_ != Run_Running) {
        // The time spent standing must not be added when the clock starts.
        clockBase_ = clock_->counterNow();
        runState_ = Run_Running;
      }
    }
    // Ends the relocation, as each controlled session has been through drive once. Landed sessions
    // see Clock_Running in the next update and start to play then.
    clockState_ = runState_ != Run_Running ? Clock_Held : Clock_Running;
  }
  if (viewDelegate_) viewDelegate_->playbackTimeChanged(this, commonTime_);
}

void MultiViewPlaybackController::restartDelays(SessionEntry& e) {
  // The half second serves as a first sample, so the average is defined before any frame was
  // measured.
  e.delayCount = 1;
  e.delaySum = HALF_SECOND;
  e.delayAverage = HALF_SECOND;
}

void MultiViewPlaybackController::seekEntry(SessionEntry& e, uint64_t target, uint64_t current,
                                            const PlaybackSeekOptions* options) {
  video::IVideo* video = e.session->video();
  if (!video) return;
  if (e.state == Entry_Seeking) {
    // A seek is still under way: only the newest target is remembered, and drive sends it when the
    // current seek has finished.
    e.pendingTarget = target;
    return;
  }
  const video::DecodedVideoFrame* frame = video->getCurrentFrame();
  e.frameTimeAtSeek = current;
  // Half the way and the frame's number let drive recognise a picture from the new place: after a
  // seek from 100 s to 160 s the picture must have moved more than 30 s.
  e.halfDistance = distance(target, current) / 2;
  e.frameCounterAtSeek = frame ? static_cast<uint32_t>(frame->id) : 0;
  e.state = Entry_Seeking;
  e.session->sendPlaybackNotice({PlaybackNotice::Kind_Seeking, 0.0f});
  seekVideo(video, target, options);
  e.pendingTarget = 0;
  e.lateTicks = 0;
}

void MultiViewPlaybackController::applySpeed(SessionEntry& e, float factor) {
  video::IVideo* video = e.session->video();
  if (!video) return;
  const int32_t code = speedCodeOf(factor);
  video->setPlaybackSpeed(code);
  // The code goes to the video each time, but the notice only when a playing session's speed
  // changes; lastSpeed is therefore updated last.
  if (e.state == Entry_Playing && factor != e.lastSpeed) {
    e.session->sendPlaybackNotice({PlaybackNotice::Kind_Playing, video::decodeSpeedValue(code)});
  }
  e.lastSpeed = factor;
}

// Positions one session against the common time; returns its state (0: not counted).
uint32_t MultiViewPlaybackController::drive(SessionEntry& e, uint32_t elapsedMs) {
  // Works in stages: a new session is sent to the common time, then the slice for that time is
  // looked up, then gaps are handled, and last the shown frame is compared with the common time.
  VideoSessionController* s = e.session;
  video::IVideo* video = s->video();
  Timeline::EventTree* tree = s->getSliceTree();
  if (!video || s->connectionState() != VideoSessionController::State_Playback || tree->nodeCount() == 0) {
    return Entry_Idle;
  }
  const uint64_t T = commonTime_;
  const float f = speedFactor_;
  const video::DecodedVideoFrame* frame = video->getCurrentFrame();
  const uint64_t cur = frame ? frame->time90k : 0;
  const double k = std::fabs(static_cast<double>(f)) * 3.0;

  if (e.state == Entry_New) {
    seekEntry(e, T, cur, &seekOptions_);
    applySpeed(e, f);
    // Replaces the Entry_Seeking set by seekEntry, so the next seek is sent at once and not kept
    // as pending. The returned Entry_New still counts the session and keeps the clock from
    // starting in this update.
    e.state = Entry_Idle;
    return Entry_New;
  }
  // Relocating looks the slice up in the tree; otherwise the search walks on from the last one. An
  // idle session at standstill relocates too, as it has no direction to walk in.
  const bool relocate = clockState_ == Clock_Relocate || (e.state == Entry_Idle && f == 0.0f);
  bool found = false;
  bool seekNeeded = relocate;
  if (relocate) {
    if (e.slice && holds(e.slice, T)) {
      found = true;
    } else {
      Timeline::EventNode* hit = nullptr;
      const Timeline::EventNode* root = tree->root();
      if (tree->queryRange(T, &hit, 1, 0) == 1) {
        e.slice = hit;
        found = true;
      } else if (root->start <= T && T <= root->endTime()) {
        e.slice = f >= 0 ? tree->findNext(T) : tree->findPrevious(T);
      } else {
        // Outside every recording.
        e.state = Entry_Idle;
        e.slice = nullptr;
        // Counts as found although there is no slice, so the session is sent to the common time
        // and does not wait for a recording.
        found = true;
      }
    }
  } else if (e.slice && holds(e.slice, T)) {
    found = true;
  } else {
    const bool forward = f > 0;
    // Normally the walk starts at the last slice and takes few steps; without one it starts at the
    // end where play in this direction begins.
    Timeline::EventNode* from = e.slice ? e.slice : (forward ? tree->first() : tree->last());
    Timeline::EventNode* n = from;
    if (forward) {
      while (n && n->endTime() < T) n = n->next();
    } else {
      while (n && n->start > T) n = n->previous();
    }
    if (n && holds(n, T)) {
      const uint64_t gap = forward ? n->start - from->endTime() : from->start - n->endTime();
      // A wide gap needs a seek to get across, a narrower one is left to the running video.
      if (gap > GAP_SEEK_TICKS) seekNeeded = true;
      e.slice = n;
      found = true;
    } else {
      // In a gap: the slice ahead in the direction of play, none past the end.
      e.slice = n;
    }
  }
  if (!found && !e.slice) {
    PlaybackSessionInfo info;
    s->getSessionInfo(&info);
    // Time inside the span the device still reports counts as recorded even without a slice. The
    // product is taken in 64 bits because 32 would overflow after 47721 seconds.
    if (info.pendingLast > info.pendingFirst && uint64_t{info.pendingFirst} * TICKS_PER_SECOND <= T &&
        T <= uint64_t{info.pendingLast} * TICKS_PER_SECOND) {
      found = true;
    }
  }
  if (!found) {
    if (e.state == Entry_Waiting || f == 0.0f) applySpeed(e, 0.0f);
    if (e.slice && (e.state != Entry_Waiting || seekNeeded)) {
      // Puts the video where play will go on after the gap: at the start of the slice ahead, or at
      // its end when running backwards.
      video->seek(f >= 0 ? e.slice->start : e.slice->endTime(), nullptr);
    }
    if (e.state != Entry_Waiting) {
      e.state = Entry_Waiting;
      s->sendPlaybackNotice({PlaybackNotice::Kind_NoRecording, 0.0f});
    }
    if (e.lateMs <= LATE_MS) return Entry_Waiting;
    seekNeeded = true;
  } else if (e.state == Entry_Waiting) {
    // The speed was set to 0 during the wait, so it is restored before the session is sent to the
    // common time.
    applySpeed(e, f);
    seekNeeded = true;
  }
  if (seekNeeded || e.lateMs > LATE_MS) {
    const bool late = e.lateMs > LATE_MS;
    e.lateMs = 0;
    if (late) {
      // The seek took too long and is given up. The state must leave Entry_Seeking, or seekEntry
      // would merely store the new target.
      e.pendingTarget = 0;
      e.state = Entry_Idle;
    }
    seekEntry(e, T, cur, &seekOptions_);
    return e.state;
  }
  if (e.state == Entry_Landed) {
    // A landed session waits for the others: it plays only once update has started the clock.
    if (clockState_ == Clock_Running) {
      e.state = Entry_Playing;
      s->sendPlaybackNotice({PlaybackNotice::Kind_Playing, e.lastSpeed});
      applySpeed(e, f);
      restartDelays(e);
    } else if (f == 0.0f) {
      applySpeed(e, 0.0f);
    } else {
      video->setPlaybackSpeed(1);   // crawl until the clock starts
    }
    return e.state;
  }
  if (e.state == Entry_Playing && e.delayCount < MAX_DELAY_SAMPLES && frame) {
    // Each sample carries half a second of margin: after the first sample of 45000, a delay of
    // 9000 makes the sum 99000 and the average 49500.
    e.delaySum += delaySampleOf(*frame) + HALF_SECOND;
    ++e.delayCount;
    e.delayAverage = e.delaySum / e.delayCount;
  }
  // The allowed deviation grows with delay and speed: an average of 45000 at factor 1 gives 135000
  // ticks or 1.5 s. At standstill the product is 0 and the next line gives (45000 + 15000) * 3 =
  // 180000, or 2 s.
  uint64_t window = static_cast<uint64_t>(static_cast<double>(e.delayAverage) * k);
  if (window < HALF_SECOND) window = (e.delayAverage + 15000) * 3;
  // Written as sums, because a difference of unsigned times could wrap.
  const bool inSync = T + window >= cur && T <= cur + window;
  if (inSync) {
    if (e.state == Entry_Seeking) {
      e.state = Entry_Landed;
    } else if (e.state == Entry_Playing) {
      applySpeed(e, f);
    } else if (e.state != Entry_Waiting) {
      e.state = Entry_Playing;
      s->sendPlaybackNotice({PlaybackNotice::Kind_Playing, e.lastSpeed});
      restartDelays(e);
      applySpeed(e, f);
    }
    return e.state;
  }
  if (e.state == Entry_Seeking) {
    e.lateMs += elapsedMs;
    // The same wait in ticks, 90 to the millisecond; a later catch-up seek uses it as an estimate
    // of how long seeking takes.
    e.lateTicks += uint64_t{elapsedMs} * 90;
    const uint64_t d = distance(e.frameTimeAtSeek, cur);
    const uint32_t counter = frame ? static_cast<uint32_t>(frame->id) : 0;
    if (counter > e.frameCounterAtSeek || e.pendingTarget) {
      // A short seek cannot be recognised by distance, so below half a second a newer frame is
      // enough.
      if (d > e.halfDistance || e.halfDistance < HALF_SECOND || f == 0.0f) {
        e.state = Entry_Idle;
        if (e.pendingTarget) {
          seekEntry(e, e.pendingTarget, cur, nullptr);
        } else {
          // Landed even outside the window, so a seek that ends somewhat off does not keep the
          // clock standing.
          e.state = Entry_Landed;
        }
      }
    }
  } else if (e.state == Entry_Playing) {
    // One update of grace: if the session is back in the window next time it plays on, otherwise
    // the branch below seeks.
    e.state = Entry_Lagging;
    s->sendPlaybackNotice({PlaybackNotice::Kind_Synchronising, 0.0f});
  } else if (e.state == Entry_Lagging) {
    uint64_t aim = T;
    // Aims ahead by the last seek's duration plus the window, as the clock runs on meanwhile: at
    // 200 s with the picture at 190 s, 1 s of seeking and a window of 1.5 s give 202.5 s. A
    // picture ahead of the clock is corrected the other way, down to 0 at the least.
    if (f != 0.0f) aim = T > cur ? T + e.lateTicks + window : (T > e.lateTicks + window ? T - e.lateTicks - window : 0);
    seekEntry(e, aim, cur, nullptr);
  }
  return e.state;
}

}  // namespace app
