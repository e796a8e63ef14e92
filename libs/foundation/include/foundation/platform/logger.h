#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/platform/mutex.h"
#include "foundation/utils/inline_vector.h"

namespace sys {

struct Thread;
class AutoResetEvent;

// Record flags: bits 0 to 3 carry the level, one bit each; the bits above name user categories.
constexpr uint32_t LOG_ERROR = 1u << 0;
constexpr uint32_t LOG_WARNING = 1u << 1;
constexpr uint32_t LOG_INFO = 1u << 2;
constexpr uint32_t LOG_DEBUG = 1u << 3;
constexpr uint32_t LOG_LEVEL_MASK = 0xfu;
constexpr uint32_t FIRST_USER_CATEGORY_BIT = 4;
constexpr uint32_t MAX_NUM_USER_CATS = 28;

// The process logger: records are copied into one of two 1 MiB buffers under the mutex "Logger"
// by any thread, and the thread "Logger" hands the other buffer to the sinks. One instance, made
// on first use and never destroyed; start and stop from the main thread.
class Logger {
 public:
  // Sinks run on the "Logger" thread with each record's text (NUL-terminated) and length.
  using SinkFn = void (*)(void* context, uint32_t flags, const char* text, uint32_t length);

  static constexpr uint32_t TEXT_CAPACITY = 1u << 20;
  static constexpr uint32_t MAX_SINKS = 16;

  static Logger* instance();
  static void start();
  static void stop();
  // The registered name of the lowest user category in flags; null when none is named.
  static const char* categoryName(Logger* logger, uint32_t flags);

  // The category's flag bit, or 0 when all MAX_NUM_USER_CATS are taken. The name must outlive the
  // logger (a literal).
  uint32_t registerCategory(const char* name);
  // Replaces the default sink (standard output).
  void setDefaultSink(SinkFn fn, void* context);
  bool addSink(SinkFn fn, void* context);
  void removeSink(SinkFn fn, void* context);
  // Copies the text; false when the write buffer has no room left for it.
  bool log(uint32_t flags, const char* text, uint32_t length);

 private:
  struct Record {
    uint32_t flags;
    const char* text;
    uint32_t length;
  };
  struct Sink {
    SinkFn fn;
    void* context;
  };
  struct RecordBuffer {
    char* text = nullptr;
    uint32_t used = 0;
    utils::InlineVector<Record, 1024> records;
  };

  Logger();
  static void threadMain(void* logger);
  void drain();

  Sink defaultSink_;                              // guarded by mutex_
  utils::InlineVector<Sink, MAX_SINKS> sinks_;    // guarded by mutex_
  Thread* thread_ = nullptr;                      // main thread only (start, stop)
  std::atomic<bool> running_{false};
  AutoResetEvent* wakeUp_;
  Mutex mutex_{"Logger"};
  RecordBuffer buffers_[2];
  uint32_t writing_ = 0;  // guarded by mutex_; the other buffer belongs to the "Logger" thread
  const char* categories_[MAX_NUM_USER_CATS] = {};  // guarded by mutex_
  uint32_t categoryCount_ = 0;                      // guarded by mutex_
};

}  // namespace sys
