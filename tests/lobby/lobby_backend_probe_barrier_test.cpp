/*
 * Checks how the barrier asks a list of remote back-ends about one address and turns their answers
 * into a single result. The first yes gets a lobby and a login call; when all say no, one event
 * without a lobby gives the reason. The scripted back-ends record what is asked of them and answer
 * through the barrier, either from inside the probe call or later when the test tells them to.
 * Both the manager and the address must be set up before a round starts.
 */
#include "video/lobby/lobby_backend_probe_barrier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lobby_test_support.h"
#include "video/lobby/lobby_backend_remote.h"

namespace {

// A back-end whose probe answers at once (yes or no) or when the test says so.
class ScriptedBackend final : public lby::ILobbyBackendRemote {
 public:
  // With Later the probe stays open until the test calls answer() itself, which lets a test choose
  // the order of the answers.
  enum Answer { Yes, No, Later };
  explicit ScriptedBackend(Answer answer) : answer_(answer) {}

  // Only notes the call. The lobby is then in the test's hands, which has to give it back through
  // the manager.
  void login(lby::Lobby* lobby, const net::NetAddress& address) override {
    lobby_ = lobby;
    loginHost_ = address.hostname;
  }
  void cancel() override {}
  void probe(const net::NetAddress& address, lby::LobbyBackendProbeBarrier* barrier) override {
    ++probes_;
    probedHost_ = address.hostname;
    // Stored before answering, because answer() reports through it.
    barrier_ = barrier;
    // An immediate answer calls back into the barrier while startProbes is still running, so the
    // barrier may decide before it reaches the next back-end.
    if (answer_ != Later) answer(answer_ == Yes);
  }
  // Counts the call but does not silence the back-end, so a test can still send an answer from a
  // cancelled probe.
  void cancelProbe() override { ++cancels_; }

  // What the back-end's probe reports once it knows; the barrier's verdict on a yes.
  bool answer(bool yes) {
    // A no skips probeSucceeded and goes straight to probeFinished; a yes makes both calls, in
    // this order.
    const bool won = yes && barrier_->probeSucceeded(this);
    barrier_->probeFinished(this, yes ? lby::PF_Declined : failure_);
    return won;
  }

  uint32_t failure_ = lby::PF_Declined;  // why a no is a no

  Answer answer_;
  lby::LobbyBackendProbeBarrier* barrier_ = nullptr;
  lby::Lobby* lobby_ = nullptr;
  std::string probedHost_;
  std::string loginHost_;
  int probes_ = 0;
  int cancels_ = 0;
};

class ProbeBarrierTest : public lobbytest::LobbyEnvironment {
 protected:
  void SetUp() override {
    LobbyEnvironment::SetUp();
    startManager();
    barrier_.setManager(manager_);
    address_.init();
    address_.parseURL("https://10.0.0.9:8443/");
    ASSERT_STREQ(address_.hostname, "10.0.0.9");
    ASSERT_TRUE(address_.setCredentials("admin", "site-secret", true));
  }

  void TearDown() override {
    // Open probes are given up and queued events run while the manager still exists. The back-ends
    // are locals of the test bodies and are gone by now, so each test ends with its round decided
    // or reset.
    barrier_.reset();
    drain();
    LobbyEnvironment::TearDown();
  }

  size_t timeOuts() {
    // The event is delivered through the queue, so without this the count would miss one that was
    // just raised. It covers everything since events_ was last cleared.
    drain();
    size_t count = 0;
    for (const lby::LobbyEvent& e : events_) {
      if (e.kind == lby::LEK_TimedOut) {
        EXPECT_EQ(e.object, nullptr);
        ++count;
      }
    }
    return count;
  }

  lby::LobbyBackendProbeBarrier barrier_;
  net::NetAddress address_{};
};

TEST_F(ProbeBarrierTest, TheFirstYesLogsInAndOnlyAllNoTimesOut) {
  using B = ScriptedBackend;
  struct Case {
    const char* name;
    B::Answer first, second;
    int winner;  // -1: none
    size_t timeOuts;
    int secondProbes;
  };
  // In "no, then yes" the second back-end is asked only after the first declined, and wins as
  // index 1. After an immediate yes the second is never asked, so its own answer makes no
  // difference.
  const Case cases[] = {
      {"no, then yes", B::No, B::Yes, 1, 0, 1},
      {"both no", B::No, B::No, -1, 1, 1},
      {"yes at once: the second is not asked", B::Yes, B::Yes, 0, 0, 0},
      {"yes, then no", B::Yes, B::No, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    B backends[2] = {B(c.first), B(c.second)};
    // The list ends with a null pointer; no length is passed.
    lby::ILobbyBackendRemote* list[] = {&backends[0], &backends[1], nullptr};
    barrier_.startProbes(address_, list);
    EXPECT_EQ(backends[0].probes_, 1);
    EXPECT_EQ(backends[0].probedHost_, "10.0.0.9");
    EXPECT_EQ(backends[1].probes_, c.secondProbes);
    EXPECT_EQ(timeOuts(), c.timeOuts);
    for (int i = 0; i < 2; ++i) {
      if (i != c.winner) {
        EXPECT_EQ(backends[i].lobby_, nullptr);
        continue;
      }
      ASSERT_NE(backends[i].lobby_, nullptr);
      EXPECT_EQ(backends[i].loginHost_, "10.0.0.9");
      // The lobby is keyed with the password given with the address.
      EXPECT_STREQ(backends[i].lobby_->getPassword(), "site-secret");
      manager_->destroyLobby(backends[i].lobby_);
    }
  }
}

// When every back-end says no, the event tells why as far as they agree.
TEST_F(ProbeBarrierTest, AllNoReportsTheSharedReason) {
  using B = ScriptedBackend;
  struct Case {
    uint32_t first, second;
    uint32_t kind;
  };
  // Equal reasons keep their meaning, and a mix of refused and host not found becomes
  // LEK_NotReachable. As soon as one back-end merely declined, the result is LEK_TimedOut,
  // whatever the other one said.
  const Case cases[] = {
      {lby::PF_HostNotFound, lby::PF_HostNotFound, lby::LEK_DnsFailed},
      {lby::PF_Refused, lby::PF_Refused, lby::LEK_NotReachable},
      {lby::PF_Refused, lby::PF_HostNotFound, lby::LEK_NotReachable},
      {lby::PF_Refused, lby::PF_Declined, lby::LEK_TimedOut},
      {lby::PF_HostNotFound, lby::PF_Declined, lby::LEK_TimedOut},
      {lby::PF_Declined, lby::PF_Declined, lby::LEK_TimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " " << c.second);
    events_.clear();
    B backends[2] = {B(B::No), B(B::No)};
    // Set before the round starts, since these back-ends answer from inside startProbes.
    backends[0].failure_ = c.first;
    backends[1].failure_ = c.second;
    lby::ILobbyBackendRemote* list[] = {&backends[0], &backends[1], nullptr};
    barrier_.startProbes(address_, list);
    drain();
    std::vector<uint32_t> kinds;
    for (const lby::LobbyEvent& e : events_) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, std::vector<uint32_t>{c.kind});
    EXPECT_NE(lby::lobbyEventText(c.kind), nullptr);
  }
}

TEST_F(ProbeBarrierTest, AnswersArrivingLaterDecideOnceAndCancelledOnesAreIgnored) {
  using B = ScriptedBackend;
  B first(B::Later), second(B::Later);
  lby::ILobbyBackendRemote* list[] = {&first, &second, nullptr};

  // Both say yes: only the first to answer wins and the other's probe is cancelled.
  barrier_.startProbes(address_, list);
  // The second in the list answers first and wins: with open probes the order of the answers
  // counts, not that of the list.
  EXPECT_TRUE(second.answer(true));
  EXPECT_EQ(first.cancels_, 1);
  EXPECT_FALSE(first.answer(true));
  EXPECT_EQ(first.lobby_, nullptr);
  ASSERT_NE(second.lobby_, nullptr);
  manager_->destroyLobby(second.lobby_);
  EXPECT_EQ(timeOuts(), 0u);

  // A new round forgets the old one; a no that arrives twice counts once.
  barrier_.startProbes(address_, list);
  first.answer(false);
  first.answer(false);
  EXPECT_EQ(timeOuts(), 0u);
  second.answer(false);
  EXPECT_EQ(timeOuts(), 1u);

  // After a reset, answers of the cancelled probes change nothing.
  events_.clear();
  // The counter runs on over the rounds, so the effect of the reset is measured against its value
  // here.
  const int cancels = first.cancels_;
  barrier_.startProbes(address_, list);
  barrier_.reset();
  EXPECT_EQ(first.cancels_, cancels + 1);
  EXPECT_FALSE(first.answer(true));
  second.answer(false);
  EXPECT_EQ(first.lobby_, nullptr);
  EXPECT_EQ(timeOuts(), 0u);
}

}  // namespace
