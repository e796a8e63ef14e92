#pragma once

#include <cstdint>

#include "app/video/playback_seek_options.h"
#include "app/video/single_view_playback_controller.h"
#include "foundation/utils/callback.h"
#include "foundation/utils/inline_vector.h"

namespace Timeline {
class EventTree;
struct EventNode;
}  // namespace Timeline
namespace utils {
class IHeap;
}

namespace app {

class IPlaybackDataProvider;

// Keeps every synchronised pane on a common playback time. With exactly one synchronised session
// that session is the master and drives the time like a single view; otherwise a virtual clock
// runs from the performance counter, every synchronised session is positioned against it, and
// the clock jumps over gaps that all of them share. Main thread only; update allocates nothing.
// Embedded in the workspace's session context.
class MultiViewPlaybackController final : public SingleViewPlaybackController {
 public:
  static constexpr uint64_t GAP_SEEK_TICKS = 135000;
  static constexpr uint64_t LATE_MS = 5000;
  static constexpr uint32_t MAX_DELAY_SAMPLES = 1000;
  static constexpr uint64_t TIME_MASK = 0x7ffffffffffffull;

  enum EntryState : uint32_t {
    Entry_Idle = 0, Entry_New = 1, Entry_Waiting = 2, Entry_Seeking = 3, Entry_Landed = 4, Entry_Lagging = 5,
    Entry_Playing = 6,
  };
  enum ClockState : uint32_t { Clock_Relocate = 0, Clock_Held = 1, Clock_Running = 2 };
  enum RunState : uint32_t { Run_Running = 0, Run_SeekRequested = 1, Run_Held = 2 };

  // clock null: the system's; heap null: the default heap (for the session entries).
  explicit MultiViewPlaybackController(IPlaybackClock* clock = nullptr, utils::IHeap* heap = nullptr);
  ~MultiViewPlaybackController() override;

  // Called when the fast flag changes.
  utils::Callback<void(MultiViewPlaybackController*, bool fast, float position)> fastModeCallback_;

  // IPlaybackController
  VideoSessionController* addSession(VideoSessionController* session) override;
  bool removeSession(VideoSessionController* session) override;
  void update(uint32_t elapsedMs) override;
  void resyncClock(int32_t mode) override;

  // IPlaybackControllerDelegate
  void setPlaybackSpeed(bool fast, float position) override;
  void seek(uint64_t time, const PlaybackSeekOptions* options) override;
  void stepFrame(int32_t direction) override;

  void setSessionSynchronized(VideoSessionController* session, bool on);
  uint32_t syncedSessionCount() const;
  float sliderPosition() const { return sliderPosition_; }
  bool isFastMode() const { return fastFlag_ != 0; }
  void currentTime(uint64_t* out) const { *out = commonTime_; }
  void startAt(VideoSessionController* session, uint64_t time);
  void resetClock();

  bool hasMaster() const { return hasMaster_ != 0; }
  float speedFactor() const { return speedFactor_; }
  uint32_t clockState() const { return clockState_; }
  uint32_t runState() const { return runState_; }
  // The entry's state, or Entry_Idle for a session not held.
  uint32_t entryState(const VideoSessionController* session) const;
  // The speed code the offset coding gives a factor.
  static int32_t speedCodeOf(float factor);

 private:
  struct SessionEntry {
    Timeline::EventNode* slice;
    uint32_t state;
    uint32_t frameCounterAtSeek;
    uint64_t pendingTarget;
    uint64_t lateMs;
    uint64_t frameTimeAtSeek;
    uint64_t halfDistance;
    uint64_t lateTicks;
    uint32_t delayCount;
    uint64_t delaySum;
    uint64_t delayAverage;
    VideoSessionController* session;
    float lastSpeed;
  };

  SessionEntry* find(const VideoSessionController* session);
  void chooseMaster();
  void syncMaster();
  uint32_t drive(SessionEntry& e, uint32_t elapsedMs);
  void seekEntry(SessionEntry& e, uint64_t target, uint64_t current, const PlaybackSeekOptions* options);
  void applySpeed(SessionEntry& e, float factor);
  static void restartDelays(SessionEntry& e);
  static void onSliceReset(IPlaybackDataProvider* provider, Timeline::EventTree* slices, void* context);

  utils::InlineVector<SessionEntry, 4> sessions_;
  uint8_t firstStartPending_ = 1;
  uint32_t clockState_ = Clock_Held;
  float speedFactor_ = 1.0f;
  PlaybackSeekOptions seekOptions_{nullptr, 3};
  uint64_t clockBase_ = 0;
  uint64_t commonTime_ = 0;
  uint32_t runState_ = Run_Running;
  uint8_t fastFlag_ = 1;
  float sliderPosition_ = 0.0f;
  float recoilFactor_ = 0.0f;
  uint8_t hasMaster_ = 0;
};

}  // namespace app
