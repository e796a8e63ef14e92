/*
 * Checks the path of a log record from several writing threads to the registered sinks, plus the
 * limits on text length and on user categories. Writers call log, and between start and stop the
 * records are handed to collect on the logger's own thread, which stores them for the checks. All
 * tests share the one Logger instance, so sinks that point at local objects are removed again.
 */
#include "foundation/platform/logger.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The mutex guards both vectors, which grow in step: threads[i] names the thread that delivered
// records[i].
struct Collected {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, std::string>> records;
  std::vector<std::string> threads;
};

// Serves as the sink for both registrations; context tells which Collected to fill. The text is
// copied into a string, so the record does not depend on the logger's buffer after the call.
void collect(void* context, uint32_t flags, const char* text, uint32_t length) {
  auto* c = static_cast<Collected*>(context);
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  std::lock_guard<std::mutex> lock(c->mutex);
  EXPECT_EQ(text[length], '\0');
  c->records.emplace_back(flags, std::string(text, length));
  c->threads.push_back(name);
}

TEST(Logger, RecordsReachEverySinkInOrderOnTheLoggerThread) {
  sys::Logger* logger = sys::Logger::instance();
  Collected byDefault, added;
  logger->setDefaultSink(collect, &byDefault);
  ASSERT_TRUE(logger->addSink(collect, &added));
  sys::Logger::start();

  constexpr int WRITERS = 3, RECORDS = 200;
  std::vector<std::thread> writers;
  for (int w = 0; w < WRITERS; ++w) {
    writers.emplace_back([logger, w] {
      for (int i = 0; i < RECORDS; ++i) {
        std::string text = std::to_string(w) + ":" + std::to_string(i);
        ASSERT_TRUE(logger->log(sys::LOG_INFO, text.data(), uint32_t(text.size())));
      }
    });
  }
  for (auto& t : writers) t.join();
  // Delivery has to end before the sinks are removed and the vectors are read, because the checks
  // below take no lock.
  sys::Logger::stop();  // drains what is left
  logger->removeSink(collect, &added);
  logger->setDefaultSink(nullptr, nullptr);

  ASSERT_EQ(added.records.size(), size_t(WRITERS * RECORDS));
  EXPECT_EQ(byDefault.records, added.records);
  // next[w] is the number expected next from writer w. Writers may interleave freely, but each
  // one's records must keep their order: "1:0", "0:0", "1:1" passes, "1:1" before "1:0" fails.
  // Reading the writer from one digit needs WRITERS to stay at 10 or below.
  std::vector<int> next(WRITERS, 0);
  for (const auto& [flags, text] : added.records) {
    EXPECT_EQ(flags, sys::LOG_INFO);
    int writer = text[0] - '0';
    EXPECT_EQ(text, std::to_string(writer) + ":" + std::to_string(next[writer]++));
  }
  for (const std::string& name : added.threads) EXPECT_EQ(name, "Logger");
}

TEST(Logger, TextBeyondTheBufferIsRefused) {
  sys::Logger* logger = sys::Logger::instance();
  // A text of exactly TEXT_CAPACITY characters is already too long.
  std::string big(sys::Logger::TEXT_CAPACITY, 'x');
  EXPECT_FALSE(logger->log(sys::LOG_ERROR, big.data(), uint32_t(big.size())));
}

TEST(Logger, UserCategoriesAreLimitedTo28AndNamedByTheirBit) {
  sys::Logger* logger = sys::Logger::instance();
  static const char* const NAMES[] = {"c0",  "c1",  "c2",  "c3",  "c4",  "c5",  "c6",  "c7",  "c8",  "c9",
                                      "c10", "c11", "c12", "c13", "c14", "c15", "c16", "c17", "c18", "c19",
                                      "c20", "c21", "c22", "c23", "c24", "c25", "c26", "c27"};
  static_assert(sizeof(NAMES) / sizeof(NAMES[0]) == sys::MAX_NUM_USER_CATS);
  // Category n gets bit 4 + n, so 28 names fill bits 4 to 31 of the 32-bit flags. The first
  // expectation holds only if nothing registered a category on this instance earlier in the
  // process.
  std::vector<uint32_t> bits;
  for (const char* name : NAMES) bits.push_back(logger->registerCategory(name));
  EXPECT_EQ(bits.front(), 1u << 4);
  EXPECT_EQ(bits.back(), 1u << 31);
  EXPECT_EQ(logger->registerCategory("c3"), bits[3]);  // known names keep their bit
  EXPECT_EQ(logger->registerCategory("one too many"), 0u);
  EXPECT_STREQ(sys::Logger::categoryName(logger, bits[5] | sys::LOG_WARNING), "c5");
  // With several category bits set the lowest one names the record: bits 13 and 6 give "c2". Level
  // bits are ignored, so flags without a category give null.
  EXPECT_STREQ(sys::Logger::categoryName(logger, bits[9] | bits[2]), "c2");
  EXPECT_EQ(sys::Logger::categoryName(logger, sys::LOG_LEVEL_MASK), nullptr);
}

}  // namespace
