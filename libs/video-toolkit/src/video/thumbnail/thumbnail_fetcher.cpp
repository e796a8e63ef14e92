/*
 * Fetches JPEG thumbnails over one HTTP connection, decodes them on a worker thread and reports
 * them through a callback. Requests wait in the queued_ ring until dispatch() sends them;
 * onCompletion() matches the reply to its in-flight entry and queueResult() passes a copy to the
 * worker, which decodes it in deliver(). pendingMutex_ guards the in-flight state and
 * resultsMutex_ the results ring and stop flags; where both are held, pendingMutex_ is taken
 * first. requestThumbnail() touches queued_ without a lock, so it has to run on the same thread as
 * the tasks posted to queue_.
 */
#include "video/thumbnail/thumbnail_fetcher.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/graphics/jpeg/decoded_image.h"
#include "foundation/graphics/jpeg/jpeg_decode.h"
#include "foundation/net/http_connection.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/mutex.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"

namespace video {

namespace {
constexpr const char* SOURCE = "video/thumbnail/thumbnail_fetcher.cpp";
constexpr uint32_t DOWNLOADS = 4;
constexpr uint64_t TICKS_PER_SECOND = 90000;
constexpr uint64_t TICKS_PER_MS = 90;
constexpr uint64_t WORKER_STACK = 1 << 20;
}  // namespace

// A semaphore whose count is at most 1: releasing it twice wakes one wait.
class ThumbnailWorkSignal {
 public:
  void release() {
    std::lock_guard lock(mutex_);
    set_ = true;
    cv_.notify_one();
  }
  // Returns at once if a release came earlier, so a result queued between the worker's empty check
  // and its wait still wakes it.
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return set_; });
    set_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;   // guarded by mutex_
};

ThumbnailFetcher::ThumbnailFetcher(utils::IHeap* heap, sys::TaskQueueManaged* queue,
                                   const net::NetAddress& address, ThumbnailCallback callback,
                                   void* defaultContext)
    : heap_(heap), queue_(queue), address_(address), callback_(callback), defaultContext_(defaultContext) {
  address_.toURL(serverUrl_, sizeof serverUrl_, false);
  connection_ = net::createHTTPConnection(heap_, serverUrl_, nullptr, nullptr);
  credentials_ = net::createHTTPCredentials(heap_, address_.user, address_.password);
  // A missing connection is tolerated: dispatch() then reports each request it takes as failed.
  if (connection_ && credentials_) {
    connection_->setCredentials(credentials_);
  }
  pendingMutex_ = utils::heapNew<sys::Mutex>(heap_, "ThumbnailFetcher: pending queue");
  resultsMutex_ = utils::heapNew<sys::Mutex>(heap_, "ThumbnailFetcher Mutex");
  work_ = utils::heapNew<ThumbnailWorkSignal>(heap_);
  done_ = utils::heapNew<ThumbnailWorkSignal>(heap_);
  FATAL_ASSERT_AT(SOURCE, pendingMutex_ && resultsMutex_ && work_ && done_, "out of memory");
  // Started last, because work() uses the mutexes and signals right away.
  worker_ = sys::createThread("ThumbnailFetcher", &workerEntry, this, WORKER_STACK);
  FATAL_ASSERT_AT(SOURCE, worker_ != nullptr, "thread creation failed");
}

ThumbnailFetcher::~ThumbnailFetcher() {
  {
    sys::ScopedLock lock(*resultsMutex_);
    // The worker checks this before taking each result, so it finishes at most the one in hand and
    // leaves the rest to the code below.
    running_ = false;
  }
  work_->release();
  done_->wait();
  sys::joinThread(worker_);
  sys::destroyThread(worker_);

  // Completions that still arrive drop their results from here on.
  Result waiting[MAX_RESULTS];
  uint32_t count;
  {
    sys::ScopedLock lock(*resultsMutex_);
    stopping_ = true;
    count = resultsCount_;
    for (uint32_t i = 0; i < count; ++i) {
      waiting[i] = results_[(resultsHead_ + i) % MAX_RESULTS];
    }
    resultsCount_ = 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    report(waiting[i], nullptr, 0, 0, 0, 1.0f, PF_None);
    if (waiting[i].reply) heap_->deallocate(waiting[i].reply);
  }
  {
    sys::ScopedLock lock(*pendingMutex_);
    // Emptying the list makes a late completion find no entry. Requests still queued or in flight
    // end without a callback.
    inFlightCount_ = 0;
    inFlight_ = 0;
  }
  queuedCount_ = 0;
  if (connection_) {
    // The connection goes before the credentials it was given, and before the tasks are cancelled,
    // since a completion can post a new dispatch task until then.
    net::destroyHTTPConnection(connection_);   // its requests end without completions
  }
  if (credentials_) {
    net::destroyHTTPCredentials(credentials_);
  }
  if (queue_) {
    sys::cancelTasks(queue_, this, nullptr);
  }
  // The mutexes and signals go last: completions use them for as long as the connection exists.
  utils::heapDelete(heap_, work_);
  utils::heapDelete(heap_, done_);
  utils::heapDelete(heap_, pendingMutex_);
  utils::heapDelete(heap_, resultsMutex_);
}

// Takes times and requests as parallel arrays of count entries; times are in 90 kHz ticks. A
// sessionId of 0 drops the whole call without a callback. If count exceeds MAX_QUEUED, the call
// pushes out its own first entries.
void ThumbnailFetcher::requestThumbnail(uint32_t sessionId, const uint64_t* times,
                                        const ThumbnailRequest* requests, uint32_t count, void* context) {
  if (sessionId == 0) {
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (queuedCount_ == MAX_QUEUED) {
      // The oldest request makes room; its owner hears of it as a record without picture.
      Queued& oldest = queued_[queuedHead_];
      queuedHead_ = (queuedHead_ + 1) % MAX_QUEUED;
      --queuedCount_;
      // Must come before the store below: with the ring full, the freed slot is the very one the
      // new request overwrites, and oldest still refers to it.
      queueResult(oldest.request, oldest.time, oldest.context, nullptr, 0, PF_None);
    }
    queued_[(queuedHead_ + queuedCount_) % MAX_QUEUED] = Queued{sessionId, times[i], requests[i], context};
    ++queuedCount_;
  }
  dispatch();
}

// Sends as many waiting requests as the current stage allows. With ten queued and all going well,
// the first call sends one, the call after its completion sends four, and from then on a
// completion that leaves three running lets one more go.
void ThumbnailFetcher::dispatch() {
  sys::ScopedLock lock(*pendingMutex_);
  uint32_t allowed;
  if (started_ == 0) {
    allowed = inFlight_ == 0 ? 1 : 0;   // the first request settles the connection alone
  } else if (started_ == 1) {
    allowed = inFlight_ == 0 ? DOWNLOADS : 0;
  } else {
    allowed = inFlight_ < DOWNLOADS ? DOWNLOADS - inFlight_ : 0;
  }
  // The list can hold more or fewer entries than the stage allows, so its free room caps the
  // number too.
  const uint32_t free = MAX_IN_FLIGHT - inFlightCount_;
  allowed = allowed < free ? allowed : free;
  // From here a completion may post the next dispatch task.
  dispatchPosted_ = 0;
  for (uint32_t n = 0; n < allowed && queuedCount_ > 0; ++n) {
    Queued q = queued_[queuedHead_];
    queuedHead_ = (queuedHead_ + 1) % MAX_QUEUED;
    --queuedCount_;
    // Whole seconds and the remaining milliseconds go out separately: 9045000 ticks give sec=100
    // and, if asked for, ms=500.
    const uint64_t seconds = q.time / TICKS_PER_SECOND;
    char path[256];
    int length = std::snprintf(path, sizeof path, "/replay.jpg?sessionid=%u&sec=%u&height=%d&quality=0",
                               q.sessionId, static_cast<unsigned>(seconds), static_cast<int>(q.request.height));
    if (q.request.flags & TRF_Region) {
      // With 32-bit fields at their widest the complete path takes 153 characters, so length stays
      // inside the buffer and the remaining size cannot wrap.
      length += std::snprintf(path + length, sizeof path - length, "&hPos=%d&vPos=%d&hSize=%d&vSize=%d",
                              q.request.regionX, q.request.regionY, q.request.regionWidth,
                              q.request.regionHeight);
    }
    if (q.request.flags & TRF_Milliseconds) {
      std::snprintf(path + length, sizeof path - length, "&ms=%d",
                    static_cast<int>(q.time / TICKS_PER_MS - seconds * 1000));
    }
    // Counted before the request is created. On failure inFlight_ is taken back but started_ is
    // not, so a failed first attempt also ends the single-request stage.
    ++inFlight_;
    ++started_;
    net::HTTPRequestDesc desc{};
    desc.verb = net::HV_Get;
    desc.completion = &onCompletion;
    desc.context1 = reinterpret_cast<uint64_t>(this);
    desc.context2 = q.time;
    net::HTTPRequest* request = connection_ ? connection_->createRequest(path, &desc) : nullptr;
    if (!request) {
      --inFlight_;
      queueResult(q.request, q.time, q.context, nullptr, 0, q.request.pixelFormat);
      continue;
    }
    // The completion looks the entry up under this lock, so it cannot miss it.
    inFlightList_[inFlightCount_++] = InFlight{request, q.time, q.request, q.context};
  }
}

// Finds the entry by request pointer and turns it into a result. info must not be null, as
// context1 carries the fetcher.
void ThumbnailFetcher::onCompletion(net::HTTPRequest* request, net::HTTPResult result,
                                    net::HTTPResponseInfo* info) {
  auto* self = reinterpret_cast<ThumbnailFetcher*>(info->context1);
  {
    sys::ScopedLock lock(*self->pendingMutex_);
    for (uint32_t i = 0; i < self->inFlightCount_; ++i) {
      if (self->inFlightList_[i].request != request) {
        continue;
      }
      InFlight entry = self->inFlightList_[i];
      // The last entry fills the gap, so the list keeps no order.
      self->inFlightList_[i] = self->inFlightList_[--self->inFlightCount_];
      const bool body = result == net::HR_Success && info->body && info->bodySize > 0;
      self->queueResult(entry.description, entry.time, entry.context, body ? info->body : nullptr,
                        body ? info->bodySize : 0, entry.description.pixelFormat);
      break;
    }
    // The destructor may already have reset the counter; decrementing it then would wrap.
    if (self->inFlight_ > 0) {
      --self->inFlight_;
    }
    // Posted rather than called, because dispatch() reads queued_, which belongs to the requesting
    // thread. The flag keeps several completions from posting more than one task.
    if (!self->dispatchPosted_ && self->queue_) {
      self->dispatchPosted_ = 1;
      sys::postTask(self->queue_, &onDispatchTask, self, nullptr, 0);
    }
  }
  // Released at the very end, since info->body is read until queueResult() has copied it.
  net::HTTPRequest::release(request);
}

void ThumbnailFetcher::onDispatchTask(void* context, void*, uint64_t) {
  static_cast<ThumbnailFetcher*>(context)->dispatch();
}

// Copies the reply and hands it to the worker. An empty reply or a failed allocation gives a
// result without data, which deliver() reports as a failure.
void ThumbnailFetcher::queueResult(const ThumbnailRequest& request, uint64_t time, void* context,
                                   const uint8_t* reply, uint64_t size, uint32_t pixelFormat) {
  uint8_t* copy = nullptr;
  if (reply && size) {
    copy = static_cast<uint8_t*>(heap_->allocate(size, 16));
    if (copy) std::memcpy(copy, reply, size);
  }
  Result r{copy ? size : 0, copy, time, request.height, pixelFormat, request.userWord, context};
  bool overflow = false;
  {
    sys::ScopedLock lock(*resultsMutex_);
    if (stopping_) {
      if (copy) heap_->deallocate(copy);
      return;
    }
    if (resultsCount_ == MAX_RESULTS) {
      overflow = true;
    } else {
      results_[(resultsHead_ + resultsCount_) % MAX_RESULTS] = r;
      ++resultsCount_;
    }
  }
  if (overflow) {
    // Reported on the calling thread, outside resultsMutex_; when called from dispatch() or
    // onCompletion(), pendingMutex_ is still held during the callback.
    report(r, nullptr, 0, 0, 0, 1.0f, PF_None);
    if (copy) heap_->deallocate(copy);
    return;
  }
  work_->release();
}

// The record lives on the stack and the pixels are freed after the callback returns, so the
// receiver must copy what it keeps.
void ThumbnailFetcher::report(const Result& r, uint8_t* pixels, uint32_t stride, uint32_t width,
                              uint32_t height, float scale, uint32_t pixelFormat) {
  ThumbnailData data{r.time, stride, width, height, scale, pixelFormat, pixels, r.userWord};
  callback_(&data, 1, r.context ? r.context : defaultContext_);
}

void ThumbnailFetcher::deliver(const Result& r) {
  // Two empty answers differ: a dropped request has PF_None and scale 1, a failed download or
  // decode keeps its format and has scale 0. PF_None is tested first, so its reply is not decoded.
  if (r.pixelFormat == PF_None) {
    report(r, nullptr, 0, 0, 0, 1.0f, PF_None);
    return;
  }
  if (!r.reply) {
    report(r, nullptr, 0, 0, 0, 0.0f, r.pixelFormat);
    return;
  }
  uint32_t format = gfx::CS_Invalid;
  switch (r.pixelFormat) {
    case PF_RGB8:
      format = gfx::CS_RGB;
      break;
    case PF_RGBA8:
      format = gfx::CS_RGBA;
      break;
    case PF_BGRA8:
      format = gfx::CS_BGRA;
      break;
    default:
      break;
  }
  if (format == gfx::CS_Invalid) {
    sys::fatalAssert(SOURCE, __LINE__, "outputFmt != gfx::DecodedImage::CS_Invalid", nullptr);
  }
  gfx::DecodedImage image{};
  gfx::decodeJpeg(&image, heap_, r.reply, r.replySize, format, true);
  if (image.pixels && image.format != gfx::CS_Invalid) {
    // Ratio of delivered to requested height: 120 rows for a requested 100 give 1.2. A requested
    // height of 0 gives 0.
    const float scale = r.height ? static_cast<float>(image.height) / static_cast<float>(r.height) : 0.0f;
    report(r, image.pixels, image.stride, image.width, image.height, scale, r.pixelFormat);
  } else {
    report(r, nullptr, 0, 0, 0, 0.0f, r.pixelFormat);
  }
  gfx::releaseDecodedImage(&image);
}

void ThumbnailFetcher::workerEntry(void* argument) { static_cast<ThumbnailFetcher*>(argument)->work(); }

void ThumbnailFetcher::work() {
  for (;;) {
    Result r{};
    bool have = false;
    {
      // Held just while one result is taken, so decoding and the callback do not block
      // queueResult().
      sys::ScopedLock lock(*resultsMutex_);
      if (!running_) {
        break;
      }
      if (resultsCount_ > 0) {
        r = results_[resultsHead_];
        resultsHead_ = (resultsHead_ + 1) % MAX_RESULTS;
        --resultsCount_;
        have = true;
      }
    }
    if (have) {
      deliver(r);
      if (r.reply) heap_->deallocate(r.reply);
    } else {
      // Waits only after finding the ring empty, so several releases merged into one signal lose
      // no result.
      work_->wait();
    }
  }
  done_->release();
}

}  // namespace video
