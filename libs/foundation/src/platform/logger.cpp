/*
 * Collects log records from any thread in one of two buffers and hands them to the sinks on a
 * thread of its own, so that writers never wait for output. log copies the text under the mutex
 * and signals the thread, which swaps the buffers and calls the sinks outside the lock. The same
 * mutex guards the categories and the sink list. Stopping joins the thread after a last drain.
 */
#include "foundation/platform/logger.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "platform/auto_reset_event.h"

namespace sys {

namespace {
void printToStandardOutput(void*, uint32_t, const char* text, uint32_t) {
  // The "%s" keeps percent signs in a record from being read as a format.
  std::printf("%s", text);
  std::fflush(stdout);
}
}  // namespace

Logger::Logger() : defaultSink_{printToStandardOutput, nullptr} {
  wakeUp_ = utils::heapNew<AutoResetEvent>(utils::defaultHeap());
  for (RecordBuffer& buffer : buffers_) {
    buffer.text = static_cast<char*>(utils::defaultHeap()->allocate(TEXT_CAPACITY, 16));
    FATAL_ASSERT(buffer.text);
  }
}

Logger* Logger::instance() {
  // Never destroyed: records may be written until the very end of the process.
  static Logger* logger = new (utils::defaultHeap()->allocate(sizeof(Logger), alignof(Logger))) Logger();
  return logger;
}

void Logger::start() {
  Logger* logger = instance();
  if (logger->thread_) return;
  // Set before the thread exists; otherwise threadMain could see false and leave its loop at once.
  logger->running_.store(true);
  logger->thread_ = createThread("Logger", threadMain, logger, 0);
}

void Logger::stop() {
  Logger* logger = instance();
  if (!logger->thread_) return;
  // Cleared before the signal, so that the woken thread finds it false. destroyThread then waits
  // for the last drain, and the null pointer lets start run again.
  logger->running_.store(false);
  logger->wakeUp_->signal();
  destroyThread(logger->thread_);
  logger->thread_ = nullptr;
}

// If several user bits are set, the category registered first wins; null when none matches.
const char* Logger::categoryName(Logger* logger, uint32_t flags) {
  ScopedLock lock(logger->mutex_);
  for (uint32_t i = 0; i < logger->categoryCount_; ++i) {
    if (flags & (1u << (FIRST_USER_CATEGORY_BIT + i))) return logger->categories_[i];
  }
  return nullptr;
}

// Returns the flag bit for the name, the same one when it is registered again, or 0 when the table
// is full. Only the pointer is kept, so the string must live as long as the logger.
uint32_t Logger::registerCategory(const char* name) {
  ScopedLock lock(mutex_);
  for (uint32_t i = 0; i < categoryCount_; ++i) {
    if (std::strcmp(categories_[i], name) == 0) return 1u << (FIRST_USER_CATEGORY_BIT + i);
  }
  if (categoryCount_ == MAX_NUM_USER_CATS) return 0;
  categories_[categoryCount_] = name;
  return 1u << (FIRST_USER_CATEGORY_BIT + categoryCount_++);
}

void Logger::setDefaultSink(SinkFn fn, void* context) {
  ScopedLock lock(mutex_);
  defaultSink_ = Sink{fn, context};
}

// Adding the same function and context twice succeeds without a second entry; false means the list
// is full.
bool Logger::addSink(SinkFn fn, void* context) {
  ScopedLock lock(mutex_);
  for (const Sink& sink : sinks_) {
    if (sink.fn == fn && sink.context == context) return true;
  }
  return sinks_.size() < MAX_SINKS && sinks_.push_back(Sink{fn, context});
}

void Logger::removeSink(SinkFn fn, void* context) {
  ScopedLock lock(mutex_);
  for (size_t i = 0; i < sinks_.size(); ++i) {
    if (sinks_[i].fn == fn && sinks_[i].context == context) {
      sinks_.erase(i);
      return;
    }
  }
}

bool Logger::log(uint32_t flags, const char* text, uint32_t length) {
  {
    ScopedLock lock(mutex_);
    RecordBuffer& buffer = buffers_[writing_];
    // Equality is refused too, because the terminator takes a byte: with 10 bytes left, a length
    // of 9 fits and 10 does not. A false result means the record is dropped.
    if (length >= TEXT_CAPACITY - buffer.used) return false;
    char* copy = buffer.text + buffer.used;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    // used has not moved yet, so if the record list is full the next text overwrites this copy.
    if (!buffer.records.push_back(Record{flags, copy, length})) return false;
    buffer.used += length + 1;
  }
  // Signalled after the lock is released, so the woken thread does not run straight into it.
  wakeUp_->signal();
  return true;
}

void Logger::threadMain(void* argument) {
  auto* logger = static_cast<Logger*>(argument);
  while (logger->running_.load()) {
    logger->wakeUp_->wait(AutoResetEvent::INFINITE_WAIT);
    logger->drain();
    sleepMs(0);
  }
  // Records written between the last exchange and stop.
  logger->drain();
}

// Needs a single consumer: the drained buffer is read without the lock, and a second drain would
// swap it back to the writers.
void Logger::drain() {
  Sink defaultSink;
  utils::InlineVector<Sink, MAX_SINKS> sinks;
  RecordBuffer* drained;
  {
    ScopedLock lock(mutex_);
    drained = &buffers_[writing_];
    writing_ ^= 1;
    RecordBuffer& next = buffers_[writing_];
    next.records.clear();
    next.used = 0;
    // Sinks are called from copies, so a sink may itself log or change the sink list without a
    // deadlock.
    defaultSink = defaultSink_;
    for (const Sink& sink : sinks_) sinks.push_back(sink);
  }
  for (const Record& record : drained->records) {
    if (defaultSink.fn) defaultSink.fn(defaultSink.context, record.flags, record.text, record.length);
    for (const Sink& sink : sinks) sink.fn(sink.context, record.flags, record.text, record.length);
  }
  drained->records.clear();
  drained->used = 0;
}

}  // namespace sys
