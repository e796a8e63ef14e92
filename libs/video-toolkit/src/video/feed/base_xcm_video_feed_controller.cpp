/*
 * Brings a device from one stream mode to another with a chain of commands, sending each after the
 * reply to the one before. Two slots hold requests, one running and one waiting. requestStreamMode
 * fills a slot, startRequest and continueChain pick the next command, and onReply advances the
 * chain or ends it through finish, which then starts the waiting request. A slot's generation goes
 * out with each command and comes back in the reply, so replies to an abandoned request are
 * dropped.
 */
#include "base_xcm_video_feed_controller.h"

#include "video/session/xcm_client_adapter.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace video {

namespace {

constexpr uint32_t LEVEL_THRESHOLD = 200;

// Any mode but these two gets side 2, so a change into them from another or an unknown mode
// differs from both sides and sends the threshold command.
uint32_t sideOf(const StreamMode& m, uint32_t level) {
  if (m.mode == StreamMode::Mode_2 || m.mode == StreamMode::Mode_4) return level >= LEVEL_THRESHOLD ? 1 : 0;
  return 2;
}

StreamMode unknownMode() {
  StreamMode m;
  m.tweakParam = -1.0f;
  return m;
}

}  // namespace

BaseXcmVideoFeedController::BaseXcmVideoFeedController(utils::IHeap* heap, VideoFrameScheduler* scheduler,
                                                       IXcmClient* client)
    : heap_(heap), scheduler_(scheduler), client_(client), current_(unknownMode()) {
  for (Slot& s : slots_) s.owner = this;
}

// A reply still out carries a slot as its context: nothing may reach the slots once they are gone.
// The slots are cleared first, so that a reply being delivered now ends its chain without sending.
BaseXcmVideoFeedController::~BaseXcmVideoFeedController() {
  {
    sys::ScopedLock lock(mutex_);
    closing_ = true;
  }
  clearSlots();
  for (Slot& s : slots_) client_->unregisterCallback(&BaseXcmVideoFeedController::onReply, &s);
}

// Gives 10 for s = 0, 126 for 0.3, 232 for 0.4 and 2000 for 1. It also gives 10 for -1, the mark
// of an unknown mode, so levels alone cannot tell unknown from 0.
uint32_t BaseXcmVideoFeedController::levelOf(float s) {
  return static_cast<uint32_t>((s * s * s + s * s) / 2.0f * 1990.0f + 10.0f);
}

uint32_t BaseXcmVideoFeedController::gradeOf(uint32_t level) {
  if (level < 20) return 4;
  if (level < 50) return 3;
  if (level < 100) return 2;
  return 1;
}

// Raising the generation makes onReply drop replies still on their way. Completions are discarded
// uncalled, and owner stays because onReply reads it first.
void BaseXcmVideoFeedController::clearSlots() {
  sys::ScopedLock lock(mutex_);
  for (Slot& s : slots_) {
    s.requested = StreamMode{};
    s.completion = nullptr;
    s.context = nullptr;
    s.step = Step_None;
    ++s.generation;
  }
  currentSlot_ = 0;
}

void BaseXcmVideoFeedController::onSessionStarted(const StreamSetting&, IVideoSession* session) {
  state_ = 2;
  session_ = session;
  clearSlots();
}

void BaseXcmVideoFeedController::onSessionStopped() {
  session_ = nullptr;
  state_ = 2;
}

void BaseXcmVideoFeedController::onSessionStateChanged(const VideoSessionInfo& info, uint32_t connection) {
  state_ = info.state;
  if (connection != SC_Connecting) return;
  // Connecting anew forgets the device's mode, and a queryState_ of -1 makes the next request
  // begin with CMD_QUERY.
  sessionId_ = 0;
  {
    sys::ScopedLock lock(mutex_);
    current_ = unknownMode();
  }
  speed_ = info.state == 0 ? 1 : 0;
  queryState_ = -1;
  clearSlots();
}

void BaseXcmVideoFeedController::getStreamMode(StreamMode* out) {
  sys::ScopedLock lock(mutex_);
  *out = current_;
}

bool BaseXcmVideoFeedController::requestStreamMode(const StreamMode& mode, StreamModeCompletion completion,
                                                   void* context) {
  if (mode.mode == StreamMode::Mode_8000) {
    StreamMode applied = mode;
    applied.tweakParam = 1.0f;
    applied.flags |= StreamMode::Flag_2;
    {
      sys::ScopedLock lock(mutex_);
      current_ = applied;
    }
    if (completion) completion(context, applied, 1);
    return true;
  }
  if (mode.mode == StreamMode::Mode_Jpeg || (mode.mode == StreamMode::Mode_2 && mode.tweakParam < 0)) {
    if (completion) completion(context, mode, 1);
    return true;
  }
  if (mode.mode != StreamMode::Mode_2 && mode.mode != StreamMode::Mode_4) return false;
  uint32_t index;
  {
    sys::ScopedLock lock(mutex_);
    index = currentSlot_;
    const bool startNow = slots_[index].requested.mode == 0;
    // With the current slot busy, the request goes to the other one, overwriting any that waits
    // there. False then means queued, and finish starts it later.
    if (!startNow) index ^= 1;
    Slot& s = slots_[index];
    s.requested = mode;
    s.completion = completion;
    s.context = context;
    s.step = Step_None;
    ++s.generation;
    if (!startNow) return false;
  }
  startRequest(index);
  return true;
}

void BaseXcmVideoFeedController::startRequest(uint32_t index) {
  if (queryState_.load() == -1) {
    if (!send(index, Step_Query, CMD_QUERY, 1)) finish(index, -1);
    return;
  }
  if (!continueChain(index, Step_None)) finish(index, 0);
}

bool BaseXcmVideoFeedController::continueChain(uint32_t index, uint32_t after) {
  StreamMode current, requested;
  {
    sys::ScopedLock lock(mutex_);
    current = current_;
    requested = slots_[index].requested;
  }
  const uint32_t currentLevel = levelOf(current.tweakParam);
  const uint32_t requestedLevel = levelOf(requested.tweakParam);
  const bool unknown = current.tweakParam < 0;
  auto threshold = [&] {
    if (sideOf(current, currentLevel) == sideOf(requested, requestedLevel)) return false;
    return send(index, Step_Threshold, CMD_THRESHOLD, requestedLevel >= LEVEL_THRESHOLD ? 3 : 1);
  };
  auto level = [&] {
    const uint32_t diff = currentLevel > requestedLevel ? currentLevel - requestedLevel : requestedLevel - currentLevel;
    if (diff < 1 && !unknown) return false;
    return send(index, Step_Level, CMD_LEVEL, requestedLevel);
  };
  auto grade = [&] {
    if (gradeOf(currentLevel) == gradeOf(requestedLevel) && !unknown) return false;
    return send(index, Step_Grade, CMD_GRADE, gradeOf(requestedLevel));
  };
  auto commit = [&] { return send(index, Step_Commit, CMD_COMMIT, 0); };
  // With 0.3 current and 0.4 requested, both in Mode_2, levels 126 and 232 lie on either side of
  // 200: Threshold 3, Level 232, then Commit, as both have grade 1. From 0.1 to 0.3 the side
  // stays, but the level goes from 20 to 126 and the grade from 3 to 1: Level, Grade, Commit.
  switch (after) {
    case Step_None:
    case Step_Query:
      return threshold() || level();
    case Step_Threshold:
      return level() || commit();
    case Step_Level:
      return grade() || commit();
    case Step_Grade:
      return commit();
    default:
      return false;
  }
}

bool BaseXcmVideoFeedController::send(uint32_t index, uint32_t step, uint32_t command, uint32_t value) {
  uint32_t generation;
  {
    sys::ScopedLock lock(mutex_);
    if (closing_) return false;
    // The step is recorded before sending, because the reply may be delivered on another thread
    // before the call returns.
    slots_[index].step = step;
    generation = slots_[index].generation;
  }
  xcmplus::XcmOutputStream out;
  out.writeU32(value);
  return client_->sendRequestOnLine(0, command, 0, out, &BaseXcmVideoFeedController::onReply, &slots_[index],
                                    generation) != 0;
}

void BaseXcmVideoFeedController::onReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream&) {
  auto* slot = static_cast<Slot*>(context);
  BaseXcmVideoFeedController* self = slot->owner;
  const uint32_t index = static_cast<uint32_t>(slot - self->slots_);
  uint32_t step;
  {
    sys::ScopedLock lock(self->mutex_);
    if (slot->generation != header.user || slot->requested.mode == 0) return;   // cleared since
    step = slot->step;
  }
  if (header.errorCode != 0) {
    self->finish(index, header.errorCode == xcmplus::protocol::ERROR_MODE_REFUSED ? -2 : -1);
    return;
  }
  if (step == Step_Query) {
    self->queryState_ = 1;
    if (!self->continueChain(index, Step_Query)) self->finish(index, 1);
    return;
  }
  if (step == Step_Commit) {
    {
      sys::ScopedLock lock(self->mutex_);
      // current_ changes once the commit is answered, so a chain that fails leaves the last
      // committed mode as the basis for the next comparison.
      self->current_ = slot->requested;
    }
    self->finish(index, 1);
    return;
  }
  if (!self->continueChain(index, step)) self->finish(index, -1);
}

void BaseXcmVideoFeedController::finish(uint32_t index, int32_t result) {
  Slot copy;
  bool startWaiting = false;
  uint32_t next = index ^ 1;
  {
    sys::ScopedLock lock(mutex_);
    // The slot is copied and freed before the completion runs outside the lock, so that the
    // completion may itself request a mode. startWaiting is settled under the lock, so a request
    // made there, which starts itself, is not started twice.
    copy = slots_[index];
    slots_[index].requested = StreamMode{};
    slots_[index].completion = nullptr;
    slots_[index].step = Step_None;
    ++slots_[index].generation;
    if (currentSlot_ == index) {
      currentSlot_ = next;
      // Also after a failure: the waiting request is the newest the user asked for, and left
      // unsent it would hold every later request behind it.
      startWaiting = slots_[next].requested.mode != 0;
    }
  }
  // Results 0 and -1 end without a call. A refusal, -2, is reported with a tweakParam of -1.
  if ((result == 1 || result == -2) && copy.completion) {
    StreamMode reported = copy.requested;
    if (result == -2) reported.tweakParam = -1.0f;
    copy.completion(copy.context, reported, result);
  }
  if (startWaiting) startRequest(next);
}

}  // namespace video
