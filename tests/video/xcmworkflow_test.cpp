/*
 * Runs the workflow engine against simulated devices and checks which handlers run, which events
 * come out and in what order. The fixture hands itself to the engine twice: as context of the
 * event callback, which fills events_, and as item user data, through which static builders and
 * handlers reach it. A builder fills a step's request list, the handler sees the replies, and its
 * StepResult steers the target. Groups and items are set up first, then one addTarget, then
 * startNextGroup; the test then pumps queue_ until the event it waits for has come. Separate death
 * tests pin the engine's fatal checks.
 */
#include "video/workflow/xcmworkflow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "device_test_site.h"
#include "xcmplus/xcm_header.h"
#include "xcmplus/xcm_input_stream.h"

using namespace xcmworkflow;

namespace {

constexpr uint32_t CMD_VERSION = 0x002f1030;
constexpr uint32_t CMD_MAC = 0x00bc0c30;
constexpr uint32_t CMD_NAME = 0x00241430;

// One handler call as record() saw it. target is the index within the workflow, and pending is the
// number of replies of the same step still due after this one.
struct HandlerCall {
  uint32_t target;
  std::string item;
  uint32_t command;
  uint32_t error;
  int32_t pending;
};

class WorkflowTest : public DeviceTestSite {
 protected:
  // The workflow stops before the base class takes the site down, so it no longer works on devices
  // that are going away. In the deadlock test the parent process never runs create(), so stop()
  // gets null there.
  void TearDown() override {
    stop(wf_);
    DeviceTestSite::TearDown();
  }

  // A timeout of 0 leaves the engine's own default in place. Passing this as context is what lets
  // onEvent find the fixture again.
  void create(uint32_t timeoutMs = 0) {
    wf_ = createWorkflow(utils::defaultHeap(), queue_, &onEvent, this, "test");
    if (timeoutMs) setDefaultTimeout(wf_, timeoutMs);
  }
  // Sets up the item a new group already has, so a chain starts here and grows through then().
  // retries counts the extra runs: with 1, a handler that keeps asking for a retry runs twice.
  Item* first(ItemGroup* group, RequestBuilder b, ReplyHandler h, const char* name, uint32_t retries = 1) {
    Item* item = getGroupFirstItem(group);
    initItem(item, b, h, nullptr, this, name, retries);
    return item;
  }
  // previous has to be the last item of its chain, since appending to an item that already has a
  // successor is fatal.
  Item* then(Item* previous, RequestBuilder b, ReplyHandler h, const char* name) {
    Item* item = appendItem(previous);
    initItem(item, b, h, nullptr, this, name, 1);
    return item;
  }
  // Describes a simulated device as a target. Address and port are read from the running
  // simulator, so it must have been started before.
  TargetInfo camera(size_t index, devicesim::Simulator& sim) {
    devicesim::DeviceInfo d = sim.device(index);
    TargetInfo t;
    std::memcpy(t.mac, d.mac, 6);
    std::snprintf(t.user, sizeof t.user, "service");
    std::snprintf(t.password, sizeof t.password, "service");
    std::snprintf(t.host, sizeof t.host, "%s", d.address.c_str());
    t.port = d.protocolPort;
    t.secure = 0;
    return t;
  }

  // Appends without a lock, and the tests read events_ without one too. This holds only as long as
  // events are delivered on the thread that pumps queue_.
  static void onEvent(void* context, Workflow*, const WorkflowEvent& e) {
    static_cast<WorkflowTest*>(context)->events_.push_back(e);
  }
  static WorkflowTest* self(Item* item) { return static_cast<WorkflowTest*>(getItemUserData(item)); }
  // Handlers may run on other threads than the test, so the entry is added under callsMutex_. Each
  // handler below records first and decides afterwards, so calls_ also shows the runs that end in
  // a failure or a retry.
  static void record(Item* item, Target* target, const xcmplus::XcmHeader& h, int32_t pending) {
    WorkflowTest* t = self(item);
    std::lock_guard lock(t->callsMutex_);
    t->calls_.push_back({getTargetIndex(getTargetWorkflow(target), target), getItemName(item),
                         h.command, h.errorCode, pending});
  }

  // With the list left empty there is nothing to send: the handler is called with error 0 and
  // pending 0, and the step needs no device.
  static void askNothing(Item*, Target*, XcmRequestList&) {}
  static void askVersion(Item*, Target*, XcmRequestList& list) { list.add().command = CMD_VERSION; }
  static void askThree(Item*, Target*, XcmRequestList& list) {
    for (uint32_t c : {CMD_VERSION, CMD_MAC, CMD_NAME}) list.add().command = c;
  }
  // The default StepResult goes on to the next item whatever the error code says. An error
  // therefore fails a target only if the handler asks for it.
  static StepResult next(Item* item, Target* target, const xcmplus::XcmHeader& h,
                         xcmplus::XcmInputStream&, int32_t pending) {
    record(item, target, h, pending);
    return {};
  }
  static StepResult failOnError(Item* item, Target* target, const xcmplus::XcmHeader& h,
                                xcmplus::XcmInputStream&, int32_t pending) {
    record(item, target, h, pending);
    StepResult r;
    r.action = h.errorCode ? XWA_Fail : XWA_Next;
    return r;
  }
  static StepResult failFirst(Item* item, Target* target, const xcmplus::XcmHeader& h,
                              xcmplus::XcmInputStream&, int32_t pending) {
    record(item, target, h, pending);
    StepResult r;
    r.action = XWA_Fail;
    return r;
  }
  // Never accepts an answer, so only the item's retry count can end the step.
  static StepResult retry(Item* item, Target* target, const xcmplus::XcmHeader& h,
                          xcmplus::XcmInputStream&, int32_t pending) {
    record(item, target, h, pending);
    StepResult r;
    r.action = XWA_Retry;
    return r;
  }
  // The action stays at its default, so the target does go on, but the next item has to wait for
  // the delay.
  static StepResult delayed(Item* item, Target* target, const xcmplus::XcmHeader& h,
                            xcmplus::XcmInputStream&, int32_t pending) {
    record(item, target, h, pending);
    StepResult r;
    r.delay = 300;
    return r;
  }
  // The target stops in front of the next item until resumeTarget is called. The code 129 comes
  // back in the XWE_TargetSuspended event.
  static StepResult suspend(Item* item, Target* target, const xcmplus::XcmHeader& h,
                            xcmplus::XcmInputStream&, int32_t pending) {
    record(item, target, h, pending);
    StepResult r;
    r.suspendCode = 129;
    return r;
  }

  // Run under the workflow's lock (from resumeTarget): a device message arrives and its callback
  // waits for the lock; then the target is pointed at its own address again.
  static void repointWhileAMessageWaits(Item* item, Target* target, XcmRequestList& list) {
    WorkflowTest* t = self(item);
    t->sim_->pushMessage(0, MSG_DEVICE_LOST, {});
    // Gives the message callback time to arrive and block on the lock this builder runs under.
    // Without the pause the address could change before the callback is waiting, and the test
    // would miss the case it is for.
    sys::sleepMs(300);
    setTargetUrl(target, t->repointHost_.c_str(), nullptr, nullptr);
    // The request goes out after the address was set, so a reply with error 0 shows that the
    // target can still talk to its device.
    list.add().command = CMD_VERSION;
  }

  // A target of -1 counts the events of that kind for the whole workflow. With an index, events
  // that carry no target never match.
  size_t count(uint32_t kind, int target = -1) const {
    size_t n = 0;
    for (const WorkflowEvent& e : events_) {
      if (e.kind == kind && (target < 0 || (e.target && getTargetIndex(wf_, e.target) == uint32_t(target)))) ++n;
    }
    return n;
  }
  bool done() const { return count(XWE_WorkflowDone) > 0; }
  // Returns a copy, so the caller can walk through it without the lock while handlers may still
  // add entries.
  std::vector<HandlerCall> calls() {
    std::lock_guard lock(callsMutex_);
    return calls_;
  }

  Workflow* wf_ = nullptr;
  // Holds "host:port" for repointWhileAMessageWaits. It is set before the group starts, since the
  // builder reads it later.
  std::string repointHost_;
  std::vector<WorkflowEvent> events_;
  std::mutex callsMutex_;
  std::vector<HandlerCall> calls_;   // guarded by callsMutex_
};

TEST_F(WorkflowTest, StepsWithoutRequestOrClientAnswerAtOnce) {
  // An item without requests sees error 0, a target without host sees 255; both go on.
  create();
  ItemGroup* g = createGroup(wf_);
  Item* a = first(g, &askNothing, &next, "empty");
  then(a, &askVersion, &next, "version");
  TargetInfo noHost;
  // The last argument is the size of a target's storage in bytes; the storage test below fills it
  // to the last byte.
  addTarget(wf_, &noHost, 1, 64);
  startNextGroup(wf_);
  ASSERT_TRUE(pumpUntil([&] { return done(); }));
  std::vector<HandlerCall> c = calls();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].item, "empty");
  EXPECT_EQ(c[0].error, 0u);
  EXPECT_EQ(c[0].pending, 0);
  EXPECT_EQ(c[1].item, "version");
  EXPECT_EQ(c[1].error, 255u);
  EXPECT_EQ(count(XWE_TargetDone), 1u);
  // Error 255 reached the handler, but next() went on all the same, so the target counts as done
  // and not as failed.
  EXPECT_EQ(count(XWE_TargetFailed), 0u);
  EXPECT_EQ(count(XWE_GroupDone), 1u);
}

TEST_F(WorkflowTest, ThreeRequestsCountDownAndAnEarlyFailureSkipsTheRest) {
  startSite(1);
  create();
  ItemGroup* g = createGroup(wf_);
  first(g, &askThree, &failFirst, "three");
  TargetInfo t = camera(0, *sim_);
  addTarget(wf_, &t, 1, 64);
  startNextGroup(wf_);
  ASSERT_TRUE(pumpUntil([&] { return done(); }));
  std::vector<HandlerCall> c = calls();
  ASSERT_EQ(c.size(), 1u);   // the later replies skip the handler
  EXPECT_EQ(c[0].pending, 2);
  EXPECT_EQ(count(XWE_TargetFailed), 1u);
  EXPECT_EQ(getTargetStatus(getTarget(wf_, 0)), -1);
  // All three requests had gone out before the first reply failed the target: the device saw the
  // last command too, although the handler ran only once.
  EXPECT_EQ(sim_->commandCount(0, CMD_NAME), 1u);
}

TEST_F(WorkflowTest, ThreeRepliesReachTheHandlerWithTwoOneZeroPending) {
  startSite(1);
  create();
  ItemGroup* g = createGroup(wf_);
  first(g, &askThree, &next, "three");
  TargetInfo t = camera(0, *sim_);
  addTarget(wf_, &t, 1, 64);
  startNextGroup(wf_);
  ASSERT_TRUE(pumpUntil([&] { return done(); }));
  std::vector<HandlerCall> c = calls();
  ASSERT_EQ(c.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // Three requests leave 2, 1 and 0 replies due. The index counts handler calls, so the check
    // does not depend on which command is answered first.
    EXPECT_EQ(c[i].pending, 2 - i);
    EXPECT_EQ(c[i].error, 0u);
  }
  EXPECT_EQ(count(XWE_TargetFailed), 0u);
  EXPECT_EQ(count(XWE_TargetDone), 1u);
}

TEST_F(WorkflowTest, RetryWithOneRetryRunsTwiceThenFails) {
  create();
  ItemGroup* g = createGroup(wf_);
  first(g, &askNothing, &retry, "retry", 1);
  TargetInfo noHost;
  addTarget(wf_, &noHost, 1, 64);
  startNextGroup(wf_);
  ASSERT_TRUE(pumpUntil([&] { return done(); }));
  // One first run and one retry.
  EXPECT_EQ(calls().size(), 2u);
  // Stops the test before events_[1] and events_[2] are read from a list that is too short.
  ASSERT_GE(events_.size(), 4u);
  std::vector<uint32_t> kinds;
  for (const WorkflowEvent& e : events_) kinds.push_back(e.kind);
  // A failed target reports XWE_TargetDone as well, right after XWE_TargetFailed. Whoever counts
  // finished targets must not add the two kinds together.
  EXPECT_EQ(kinds, (std::vector<uint32_t>{XWE_TargetStarted, XWE_TargetFailed, XWE_TargetDone,
                                          XWE_GroupDone, XWE_WorkflowDone}));
  // Retries used up are a failure like any other: both events carry the status -1.
  EXPECT_EQ(getTargetStatus(getTarget(wf_, 0)), -1);
  EXPECT_EQ(static_cast<int32_t>(events_[1].code), -1);
  EXPECT_EQ(static_cast<int32_t>(events_[2].code), -1);
}

TEST_F(WorkflowTest, ADelayKeepsTheGroupOpenUntilTheNextItemRan) {
  create();
  ItemGroup* g = createGroup(wf_);
  Item* a = first(g, &askNothing, &delayed, "wait");
  then(a, &askNothing, &next, "after");
  TargetInfo noHost;
  addTarget(wf_, &noHost, 1, 64);
  startNextGroup(wf_);
  // Waits for the end of the group and not of the workflow: a group that closed during the delay
  // would be caught here with only one handler call recorded.
  ASSERT_TRUE(pumpUntil([&] { return count(XWE_GroupDone) > 0; }));
  // The group ended only after the delayed item ran.
  std::vector<HandlerCall> c = calls();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1].item, "after");
}

TEST_F(WorkflowTest, ASuspendedTargetHoldsTheGroupUntilResumed) {
  create();
  ItemGroup* g = createGroup(wf_);
  Item* a = first(g, &askNothing, &suspend, "ask");
  then(a, &askNothing, &next, "after");
  TargetInfo noHost;
  addTarget(wf_, &noHost, 1, 64);
  startNextGroup(wf_);
  ASSERT_TRUE(pumpUntil([&] { return count(XWE_TargetSuspended) > 0; }));
  for (const WorkflowEvent& e : events_) {
    if (e.kind == XWE_TargetSuspended) {
      EXPECT_EQ(e.code, 129u);
      // The event names the item that will run after the resume, not "ask", whose handler asked
      // for the pause.
      EXPECT_STREQ(getItemName(e.item), "after");
    }
  }
  Target* t = getTarget(wf_, 0);
  EXPECT_TRUE(isTargetSuspended(t));
  // Runs what is still queued, so that a group wrongly closed during the suspension would show in
  // the next check.
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(count(XWE_GroupDone), 0u);
  EXPECT_TRUE(resumeTarget(t));
  ASSERT_TRUE(pumpUntil([&] { return done(); }));
  EXPECT_EQ(count(XWE_TargetResumed), 1u);
  EXPECT_EQ(calls().back().item, "after");
  EXPECT_EQ(count(XWE_GroupDone), 1u);
}

// The old client is destroyed only once the lock is released: its destruction waits for the
// device message callback, which waits for the lock. Held, the two would wait for ever.
TEST_F(WorkflowTest, RepointingATargetWhileItsDeviceMessageWaitsDoesNotDeadlock) {
  // The child process starts the test binary afresh instead of forking this one, which matters
  // because the scenario depends on several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A deadlock cannot be reported from inside the process that hangs, so the scenario runs in a
  // child. After 20 seconds the alarm kills it by signal, which is not an exit with code 0. Exit
  // code 2 means the target never got suspended, 3 that the workflow or the device message never
  // arrived, and 4 that a target failed or the last reply had an error. std::_Exit leaves at once,
  // without destructors or TearDown.
  EXPECT_EXIT(
      {
        alarm(20);
        startSite(1);
        create();
        ItemGroup* g = createGroup(wf_);
        Item* a = first(g, &askVersion, &suspend, "connect");
        then(a, &repointWhileAMessageWaits, &next, "repoint");
        TargetInfo t = camera(0, *sim_);
        repointHost_ = std::string(t.host) + ":" + std::to_string(t.port);
        addTarget(wf_, &t, 1, 64);
        startNextGroup(wf_);
        if (!pumpUntil([&] { return count(XWE_TargetSuspended) > 0; })) std::_Exit(2);
        resumeTarget(getTarget(wf_, 0));
        if (!pumpUntil([&] { return done() && count(XWE_DeviceMessage) > 0; })) std::_Exit(3);
        std::_Exit(count(XWE_TargetFailed) == 0 && calls().back().error == 0 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WorkflowTest, StorageOverwritesReplacesAndRefuses) {
  create();
  createGroup(wf_);
  TargetInfo noHost;
  // 49 bytes are exactly what the three entries written below need, so each overwrite has to reuse
  // or give back its space.
  addTarget(wf_, &noHost, 1, 49);
  Target* t = getTarget(wf_, 0);
  EXPECT_EQ(getTarget(wf_, 1), nullptr);
  const uint32_t a = 7, b = 9;
  EXPECT_TRUE(writeStorageBinary(t, 1, &a, 4));
  EXPECT_TRUE(writeStorageBinary(t, 1, &b, 4));   // same type and size: in place
  uint32_t out = 0;
  EXPECT_TRUE(getStorageU32(t, 1, out));
  EXPECT_EQ(out, 9u);
  // Key 1 exists, so null here means that the entry does not match the third argument.
  EXPECT_EQ(getStorageData(t, 1, 2), nullptr);
  EXPECT_TRUE(writeStorageString(t, 2, "ab"));
  EXPECT_TRUE(writeStorageString(t, 2, "abcd"));   // another size replaces the entry
  EXPECT_STREQ(getStorageString(findStorage(t, 2)), "abcd");
  // Replacing the entry of key 2 must leave its neighbour as it was.
  EXPECT_TRUE(getStorageU32(t, 1, out));
  EXPECT_EQ(out, 9u);
  // Fits only because the shorter string "ab" gave its bytes back and the second write to key 1
  // took no new ones. No byte is left for key 4.
  EXPECT_TRUE(writeStorageFlag(t, 3, 1));   // 16 + 17 + 16 = 49 bytes: full
  EXPECT_FALSE(writeStorageFlag(t, 4, 1));
  EXPECT_TRUE(getStorageFlag(t, 3));
  // A missing flag reads as false, just like one stored as 0, so the result of the write is the
  // only sign of a refusal.
  EXPECT_FALSE(getStorageFlag(t, 4));
  StorageData missing = findStorage(t, 99);
  EXPECT_EQ(missing.data, nullptr);
  EXPECT_EQ(missing.dataSize, 0u);
  EXPECT_EQ(missing.type, 0u);
}

// The list holds 16 requests and does not grow. The check comes before the insertion, so the
// seventeenth add() finds 16 < 16 false. The expected text is a regular expression, hence the
// escaped dots, brackets and plus sign.
TEST(XcmRequestListDeathTest, TheSeventeenthRequestIsFatal) {
  EXPECT_DEATH(
      {
        XcmRequestList list;
        for (int i = 0; i < 17; ++i) list.add();
      },
      "Condition \"xcmRequests\\.size\\(\\) < xcmRequests\\.capacity\\(\\)\" failed!\n"
      "XCM\\+ request buffer exceeded!\n");
}

// The box shows each broken invariant of the engine by its own condition, with no message.
class WorkflowDeathTest : public ::testing::Test {
 protected:
  // The child of each death test runs SetUp and the test body again up to the fatal statement, so
  // whatever was prepared before it exists there too. The workflow has no event callback, and no
  // group is ever started.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    wf_ = createWorkflow(utils::defaultHeap(), sys::getMainTaskQueue(), nullptr, nullptr, "death");
  }
  void TearDown() override { stop(wf_); }
  // Turns a condition into a pattern for EXPECT_DEATH by putting a backslash before each character
  // with a special meaning, so "data.type" becomes "data\.type".
  static std::string shown(const char* condition) {
    std::string pattern = "Condition \"";
    for (const char* c = condition; *c; ++c) {
      if (std::strchr("()[]{}.*+?^$|\\", *c)) pattern += '\\';
      pattern += *c;
    }
    // The closing quote ends the condition, so "target" does not also match
    // "target->currentItemInWorkflow". The empty lines stand where a message would be, so a check
    // that prints one does not match.
    return pattern + "\" failed!\n\n\nFile: \tvideo/workflow/xcmworkflow\\.cpp";
  }
  Workflow* wf_ = nullptr;
};

TEST_F(WorkflowDeathTest, AppendingToAMissingOrLinkedItemIsFatal) {
  EXPECT_DEATH(appendItem(nullptr), shown("predecessor != NULL"));
  Item* item = getGroupFirstItem(createGroup(wf_));
  // This first append is legal and gives the item its successor; the second one below then breaks
  // the rule.
  appendItem(item);
  EXPECT_DEATH(appendItem(item), shown("predecessor->nextItemInChain == NULL"));
}

TEST_F(WorkflowDeathTest, ASecondAddTargetIsFatal) {
  TargetInfo info;
  // Sets up the target storage of the workflow, which happens once. All targets therefore have to
  // come in a single call, as the tests with several devices do.
  addTarget(wf_, &info, 1, 16);
  EXPECT_DEATH(addTarget(wf_, &info, 1, 16), shown("wf->targetWorkflowStorage == NULL"));
}

TEST_F(WorkflowDeathTest, ResumingATargetThatWaitsForNothingIsFatal) {
  EXPECT_DEATH(resumeTarget(nullptr), shown("target"));
  TargetInfo info;
  addTarget(wf_, &info, 1, 16);
  // The target exists, but no group was started, so it has no current item to resume.
  EXPECT_DEATH(resumeTarget(getTarget(wf_, 0)), shown("target->currentItemInWorkflow"));
}

TEST_F(WorkflowDeathTest, ReadingAStringFromAnotherEntryIsFatal) {
  // An empty StorageData is also what findStorage returns for an unknown key, so a caller has to
  // check the entry before reading it as a string.
  EXPECT_DEATH(getStorageString(StorageData{}),
               shown("(data.type == XWST_StringUTF8) && (data.data != 0) && (data.dataSize > 0)"));
}

// Many devices, one that never answers and one that refuses the second step: each target ends
// as its device decides, and every group and the workflow end once.
struct Scale {
  // Counts only the devices without faults. The silent and the refusing one are added, so 32 gives
  // 34 targets.
  uint32_t cameras;
  uint32_t groups;
};

class WorkflowScaleTest : public WorkflowTest, public ::testing::WithParamInterface<Scale> {};

TEST_P(WorkflowScaleTest, EveryTargetEndsOnceAndEveryGroupOnce) {
  const Scale s = GetParam();
  // The silent device never answers the first step, so its target runs into the timeout. The
  // refusing one passes the first step and answers the second with error 64.
  devicesim::Faults silent;
  silent.silentCommands = {CMD_VERSION};
  devicesim::Faults refusing;
  refusing.errorCommands[CMD_MAC] = 64;
  // Faults apply to a whole simulator, so each faulty device gets one of its own, with its own
  // address prefix.
  auto makeSim = [](const char* prefix, uint32_t cameras, const devicesim::Faults& f) {
    devicesim::SimulatorOptions o;
    o.cameras = cameras;
    o.addressPrefix = prefix;
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.faults = f;
    auto sim = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    EXPECT_TRUE(sim->start(&error)) << error;
    return sim;
  };
  startSite(s.cameras);
  auto silentSim = makeSim("127.0.2.", 1, silent);
  auto refusingSim = makeSim("127.0.3.", 1, refusing);
  // The silent target holds its group open until its request times out, so a short timeout keeps
  // the test short.
  create(1500);
  for (uint32_t i = 0; i < s.groups; ++i) {
    ItemGroup* g = createGroup(wf_);
    Item* a = first(g, &askVersion, &failOnError, "version");
    then(a, [](Item*, Target*, XcmRequestList& l) { l.add().command = CMD_MAC; }, &failOnError, "mac");
  }
  std::vector<TargetInfo> targets;
  for (uint32_t i = 0; i < s.cameras; ++i) targets.push_back(camera(i, *sim_));
  targets.push_back(camera(0, *silentSim));
  targets.push_back(camera(0, *refusingSim));
  addTarget(wf_, targets.data(), static_cast<uint32_t>(targets.size()), 256);
  // One call is enough for several groups: the engine starts the next one itself when a group
  // ends.
  startNextGroup(wf_);
  ASSERT_TRUE(pumpUntil([&] { return done(); }));
  // Delivers what is still queued after the end of the workflow, so that an event sent twice would
  // be counted.
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(count(XWE_GroupDone), s.groups);
  EXPECT_EQ(count(XWE_WorkflowDone), 1u);
  const uint32_t n = static_cast<uint32_t>(targets.size());
  for (uint32_t i = 0; i < n; ++i) {
    bool bad = i >= s.cameras;
    // Failing in one group does not take a target out of the next. With 2 groups, a faulty target
    // fails twice and is done twice.
    EXPECT_EQ(count(XWE_TargetDone, int(i)), s.groups) << i;
    EXPECT_EQ(count(XWE_TargetFailed, int(i)), bad ? s.groups : 0u) << i;
  }
  for (const HandlerCall& c : calls()) {
    // The faulty targets were added last: the silent one has index n - 2 and sees the timeout
    // error 257, the refusing one has n - 1 and sees 64, but only in the "mac" step.
    uint32_t expected = c.target == n - 2 ? 257u : (c.target == n - 1 && c.item == "mac") ? 64u : 0u;
    EXPECT_EQ(c.error, expected) << c.target << " " << c.item;
  }
  // The failed first step ended the target's run through the group, so the second request was
  // never sent.
  EXPECT_EQ(silentSim->commandCount(0, CMD_MAC), 0u);
}

// The suffix makes the test names 34Targets and 128Targets.
INSTANTIATE_TEST_SUITE_P(Sizes, WorkflowScaleTest,
                         ::testing::Values(Scale{32, 2}, Scale{126, 1}),
                         [](const auto& info) { return std::to_string(info.param.cameras + 2) + "Targets"; });

}  // namespace

namespace {

// Scans whose window ends as their device answers: the answer and the end of the window may reach
// the target at once, on two threads. Each scan ends the item once, and nothing waits for ever.
TEST_F(WorkflowTest, AScanAnsweredAsItsWindowEndsEndsOnce) {
  constexpr int ROUNDS = 400;
  // The handler has to be a plain function pointer, so its lambda cannot capture anything and the
  // counters are static. They are atomic because handlers of different targets may run at the same
  // time.
  static std::atomic<int> runs[4];
  // Static counters outlive the test, so a repeated run in the same process has to start from 0
  // again.
  for (auto& r : runs) r = 0;
  startSite(4);
  // This setting belongs to System and not to the workflow, so it would also affect later tests;
  // the last line sets it to 400.
  xcmplus::System::setScanWindow(1);
  create(1500);
  ItemGroup* g = createGroup(wf_);
  first(
      g, [](Item*, Target*, XcmRequestList& l) { l.add().command = CMD_SCAN; },
      [](Item* item, Target* target, const xcmplus::XcmHeader& h, xcmplus::XcmInputStream&, int32_t pending) {
        record(item, target, h, pending);
        const uint32_t index = getTargetIndex(getTargetWorkflow(target), target);
        StepResult r;
        // A repeat does not use up retries: the item was set up with one retry and still runs 400
        // times. The counter reaches 399 on the last repeat, and the 400th run goes on.
        r.action = ++runs[index] < ROUNDS ? XWA_Repeat : XWA_Next;
        return r;
      },
      "scan");
  std::vector<TargetInfo> targets;
  for (size_t i = 0; i < 4; ++i) targets.push_back(camera(i, *sim_));
  addTarget(wf_, targets.data(), static_cast<uint32_t>(targets.size()), 256);
  startNextGroup(wf_);
  ASSERT_TRUE(pumpUntil([&] { return done(); }));
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(count(XWE_TargetDone, int(i)), 1u) << i;
  // Four targets with 400 runs make 1600 calls. A scan ended by both its answer and its window
  // after the last round would add to that.
  EXPECT_EQ(calls().size(), 4u * ROUNDS);
  xcmplus::System::setScanWindow(400);
}

}  // namespace
