/*
 * Covers the picker service from request to callback. A request starts the scripted chooser and
 * returns an id at once; the result is later posted to the main task queue, and the callback runs
 * when the test processes that queue. The queue must therefore be installed before the first
 * request and outlive the service. One request can be pending at a time, and cancelling it frees
 * the place and silences its callback.
 */
#include "app/platform/file_picker_service_win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fake_zenity.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"

namespace {

// Passed as the callback's context, so it must live until the result is handled or the request
// cancelled. The call count tells an empty result, which is delivered, from no delivery at all.
struct Delivery {
  int calls = 0;
  std::string path;
  uint64_t size = 0;
  std::thread::id thread;
};

// The result is a 32-bit length, the path bytes and a NUL. "/tmp/a" has 6 bytes and gives a size
// of 4 + 6 + 1 = 11; an empty path gives 5.
void record(void* context, const void* result, uint64_t size) {
  auto* delivery = static_cast<Delivery*>(context);
  ++delivery->calls;
  uint32_t length = 0;
  std::memcpy(&length, result, sizeof(length));
  const char* text = static_cast<const char*>(result) + sizeof(length);
  delivery->path.assign(text, length);
  delivery->size = size;
  delivery->thread = std::this_thread::get_id();
  // The path is NUL-terminated inside the result.
  EXPECT_EQ(size, uint64_t(length) + 5);
  EXPECT_EQ(text[length], '\0');
}

class FilePickerServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), 1 << 20, 128, utils::defaultHeap());
    sys::setMainTaskQueue(queue_);
    service_ = app::FilePickerServiceWin32::create(utils::defaultHeap());
  }
  // The gate is opened first so that a chooser still held by a test can end. The service then goes
  // before the queue it posts to, and the queue is unset as the main one before it is destroyed.
  void TearDown() override {
    zenity_.open();
    app::FilePickerServiceWin32::destroy(service_);
    sys::setMainTaskQueue(nullptr);
    sys::destroyTaskQueueManaged(queue_);
  }
  // The request lives on this stack frame and is gone on return, while the delivery is used later.
  // The returned id is 0 when the request is refused.
  uint64_t pick(uint32_t mode, Delivery* delivery) {
    app::FilePickerRequest request;
    request.mode = mode;
    return service_->pickFile(&request, &record, delivery);
  }
  // Runs main tasks until the chooser's result was posted and handled.
  void runUntilPosted() {
    // Memory in use serves as the sign that a result was queued, which works only if the queue was
    // empty before. The wait ends after 2000 rounds of 5 ms, about ten seconds, and then the
    // assertion fails.
    for (int i = 0; i < 2000 && sys::taskMemoryInUse(queue_) == 0; ++i) sys::sleepMs(5);
    ASSERT_NE(sys::taskMemoryInUse(queue_), 0u);
    sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  }

  // Constructed with the fixture, so the scripted zenity is on the search path before SetUp
  // creates the service.
  FakeZenity zenity_;
  sys::TaskQueueManaged* queue_ = nullptr;
  app::FilePickerServiceWin32* service_ = nullptr;
};

// The numbering differs from FileDialog's: here 0 saves and 1 opens. Ids count from 1 in step with
// the fake's runs, so the id also picks the argument record.
TEST_F(FilePickerServiceTest, EachModeGivesItsArgumentsAndIdsCount) {
  const struct {
    uint32_t mode;
    std::vector<std::string> arguments;
  } cases[] = {
      {0, {"--file-selection", "--save", "--confirm-overwrite"}},
      {1, {"--file-selection"}},
      {2, {"--file-selection", "--directory"}},
  };
  uint64_t expectedId = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    zenity_.reply("/srv/video/export one\n", 0);
    Delivery delivery;
    EXPECT_EQ(pick(c.mode, &delivery), ++expectedId);
    runUntilPosted();
    EXPECT_EQ(delivery.calls, 1);
    EXPECT_EQ(delivery.path, "/srv/video/export one");
    EXPECT_EQ(delivery.thread, std::this_thread::get_id());
    EXPECT_EQ(zenity_.arguments(int(expectedId)), c.arguments);
  }
}

TEST_F(FilePickerServiceTest, IdsSkipZeroOnWrap) {
  EXPECT_EQ(app::FilePickerServiceWin32::nextRequestId(0), 1u);
  EXPECT_EQ(app::FilePickerServiceWin32::nextRequestId(41), 42u);
  // The plain successor would wrap to 0, which pickFile returns for a refusal, so counting goes on
  // at 1.
  EXPECT_EQ(app::FilePickerServiceWin32::nextRequestId(UINT64_MAX), 1u);
}

// The limit is 1020 bytes, not characters: a slash, 1018 letters and one two-byte character make
// 1020 characters but 1021 bytes. A path over it is dropped whole, not cut. Each of these cases
// still brings exactly one callback, with an empty path where nothing usable was chosen.
TEST_F(FilePickerServiceTest, ResultsByPathLengthAndStatus) {
  const struct {
    const char* name;
    std::string reply;
    int status;
    std::string expected;
  } cases[] = {
      {"cancel", "/tmp/ignored\n", 1, ""},
      {"failure", "/tmp/ignored\n", 5, ""},
      {"1020 bytes", "/" + std::string(1019, 'a') + "\n", 0, "/" + std::string(1019, 'a')},
      {"1021 bytes", "/" + std::string(1020, 'a') + "\n", 0, ""},
      {"multi-byte over the limit", "/" + std::string(1018, 'a') + "\xC3\xBC\n", 0, ""},
      // Only zenity's own line end goes: a name may end in a line break or a carriage return.
      {"name ending in a line break", "/tmp/a\n\n", 0, "/tmp/a\n"},
      {"name ending in a carriage return", "/tmp/a\r\n", 0, "/tmp/a\r"},
      {"line break inside the name", "/tmp/a\nb\n", 0, "/tmp/a\nb"},
      // A name that is not UTF-8 would reach the caller as another name.
      {"not UTF-8", "/tmp/K\xFC" "che\n", 0, ""},
      {"cut sequence", "/tmp/K\xC3\n", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zenity_.reply(c.reply, c.status);
    Delivery delivery;
    ASSERT_NE(pick(1, &delivery), 0u);
    runUntilPosted();
    EXPECT_EQ(delivery.calls, 1);
    EXPECT_EQ(delivery.path, c.expected);
  }
}

TEST_F(FilePickerServiceTest, SecondRequestWhilePendingIsRefused) {
  zenity_.hold();
  Delivery first, second;
  EXPECT_EQ(pick(1, &first), 1u);
  EXPECT_EQ(pick(1, &second), 0u);
  // Can be set after the request started, because the fake reads its reply only once the gate is
  // open.
  zenity_.reply("/tmp/a\n", 0);
  zenity_.open();
  runUntilPosted();
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 0);
  // The refused request used up no id, so this one gets 2.
  EXPECT_EQ(pick(1, &second), 2u);
  runUntilPosted();
  EXPECT_EQ(second.calls, 1);
}

TEST_F(FilePickerServiceTest, CancelledResultGoesNowhere) {
  zenity_.reply("/tmp/first\n", 0);
  Delivery first, second;
  const uint64_t id = pick(1, &first);
  // The first result is queued before it is cancelled and a second request starts.
  for (int i = 0; i < 2000 && sys::taskMemoryInUse(queue_) == 0; ++i) sys::sleepMs(5);
  service_->cancel(id + 7);
  service_->cancel(id);
  // Holding the second chooser ensures that the only result in the queue below is the cancelled
  // first one.
  zenity_.hold();
  EXPECT_EQ(pick(1, &second), id + 1);
  // The stale result is handled while the second request is pending; it must reach neither its own
  // callback nor the newer one.
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.calls, 0);
  zenity_.reply("/tmp/second\n", 0);
  zenity_.open();
  runUntilPosted();
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(second.path, "/tmp/second");
}

// A chooser whose request was cancelled (its dialog went) is closed with it: neither the next
// request nor the service's end waits on the main thread for the user to close it.
TEST_F(FilePickerServiceTest, ACancelledChooserIsClosedAndNothingWaitsForIt) {
  using namespace std::chrono;
  zenity_.hold();
  // Only this would close the held choosers, late.
  std::atomic<bool> done{false};
  // Opens the gate after about four seconds, well past the 1500 ms limits below. A service that
  // waits for the chooser then fails on time and does not hang the test.
  std::thread user([this, &done] {
    for (int i = 0; i < 400 && !done; ++i) sys::sleepMs(10);
    zenity_.open();
  });
  Delivery first, second;
  const uint64_t id = pick(1, &first);
  ASSERT_NE(id, 0u);
  // Gives the chooser time to start, so that the cancel meets a running program.
  sys::sleepMs(100);
  service_->cancel(id);
  auto start = steady_clock::now();
  EXPECT_EQ(pick(1, &second), id + 1);
  EXPECT_LT(steady_clock::now() - start, milliseconds(1500)) << "the next request waited for the old chooser";

  sys::sleepMs(100);
  start = steady_clock::now();
  app::FilePickerServiceWin32::destroy(service_);
  // A new service takes the old one's place so that TearDown has one to destroy.
  service_ = app::FilePickerServiceWin32::create(utils::defaultHeap());
  EXPECT_LT(steady_clock::now() - start, milliseconds(1500)) << "the end waited for the open chooser";
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.calls, 0);
  // Ends the helper's wait early; it must be joined before the fixture goes, because it uses
  // zenity_.
  done = true;
  user.join();
}

}  // namespace
