/*
 * Runs searches over a client session and hands their outcome to one callback on the main queue. A
 * search enters running_ with id 0 and is sent at once when connected, else its request waits in
 * pending_ until the session connects. Replies and notifications arrive in static callbacks, are
 * decoded into a report and posted; deliver then gives the oldest waiting search its id, works out
 * the progress and calls the callback. pendingMutex_ guards the state and both lists, resultMutex_
 * the callback with its context. A report owns its results array, which deliver, discard or a
 * failed post frees.
 */
#include "video/vca/xcm_vca_search_controller.h"

#include <algorithm>
#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "video/vca/vca_search_client.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace video {

namespace {

constexpr uint32_t STATE_DISCONNECTED = 0;
constexpr uint32_t STATE_CONNECTED = 1;
constexpr uint32_t STATE_STOPPED = 2;
constexpr uint32_t ERROR_WITH_CODE = 240;
constexpr uint32_t FAILURE_CODE = 255;
constexpr uint8_t NOTICE_RESULTS = 0;
constexpr uint8_t NOTICE_PROGRESS = 1;
constexpr uint8_t CLASS_NONE = 255;
// Sum of the fixed fields read in onNotification: 4 + 2 + 1 + 1 + 4 + 1 + 1 + 2 bytes.
constexpr size_t NOTICE_HEADER = 16;
// Sum of the reads for one result: 4 + 2 + 1 + 1 + 4 + 4 + 4 bytes.
constexpr size_t RESULT_ENTRY = 20;

}  // namespace

// The heap is passed twice: it allocates the controller and is kept in heap_, which destroy needs
// to free it.
XcmVcaSearchController* XcmVcaSearchController::create(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                                       IVcaSearchClient* client) {
  return utils::heapNew<XcmVcaSearchController>(heap, heap, mainQueue, client);
}

void XcmVcaSearchController::destroy(XcmVcaSearchController* controller) {
  if (controller) {
    utils::heapDelete(controller->heap_, controller);
  }
}

XcmVcaSearchController::XcmVcaSearchController(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                               IVcaSearchClient* client)
    : heap_(heap), mainQueue_(mainQueue), client_(client), running_(heap), pending_(heap) {}

XcmVcaSearchController::~XcmVcaSearchController() {
  // No reply or notification may reach the controller once it is gone.
  client_->unregisterCallback(&XcmVcaSearchController::onReply, this);
  client_->unsubscribeMessages(this);
  // Comes last, because the callbacks removed above are what post tasks. discard frees the results
  // of a report that is still queued.
  sys::cancelTasks(mainQueue_, this, &XcmVcaSearchController::discard);
}

// Both values change under one lock, so deliver cannot pair a new callback with an old context.
void XcmVcaSearchController::setResultCallback(ForensicSearchCallback callback, void* context) {
  sys::ScopedLock lock(resultMutex_);
  callback_ = callback;
  callbackContext_ = context;
}

// The two times may come in either order, and null criteria count as empty. Text beyond
// MAX_CRITERIA characters is cut off.
void XcmVcaSearchController::startSearch(uint32_t time1, uint32_t time2, const char* criteria) {
  const uint32_t start = std::min(time1, time2);
  const uint32_t end = std::max(time1, time2);
  const char* text = criteria ? criteria : "";
  const size_t length = strnlen(text, MAX_CRITERIA);
  sys::ScopedLock lock(pendingMutex_);
  // Id 0 marks a search whose reply has not been delivered yet. The entry is made for a queued
  // request too, so running_ and the requests keep the same order.
  running_.push_back({0, start, end});
  if (state_ == STATE_CONNECTED) {
    sendSearch(start, end, text, length);
    return;
  }
  PendingRequest request{};
  std::memcpy(request.criteria, text, length);
  request.start = start;
  request.end = end;
  pending_.push_back(request);
}

// Both callers hold pendingMutex_, so requests leave in the order of running_, on which deliver
// relies when it assigns ids.
void XcmVcaSearchController::sendSearch(uint32_t start, uint32_t end, const char* criteria, size_t length) {
  xcmplus::XcmOutputStream payload;
  payload.writeU32(start).writeU32(end);
  payload.writeU32(0);
  // The length counts the terminating zero, but empty criteria send neither text nor zero: "abc"
  // gives 4, an empty string 0.
  payload.writeU16(static_cast<uint16_t>(length ? length + 1 : 0));
  payload.writeU8(1).writeU8(0).writeU8(0).writeU8(0).writeU16(0);
  if (length) {
    payload.writeBytes(criteria, length).writeU8(0);
  }
  client_->sendSessionRequest(0, CMD_SEARCH, payload, &XcmVcaSearchController::onReply, this, 0);
}

void XcmVcaSearchController::stopSearch() {
  sys::ScopedLock lock(pendingMutex_);
  for (const RunningSearch& s : running_) {
    xcmplus::XcmOutputStream payload;
    payload.writeU32(s.searchId);
    client_->sendSessionRequest(0, CMD_STOP, payload, nullptr, nullptr, 0);
  }
  running_.clear();
  pending_.clear();
}

// Counts the tracked searches, including those still queued or waiting for an id, not the results
// found.
uint32_t XcmVcaSearchController::getResultCount() {
  sys::ScopedLock lock(pendingMutex_);
  return static_cast<uint32_t>(running_.size());
}

void XcmVcaSearchController::onSessionStateChanged(const VideoSessionInfo&, uint32_t connection) {
  onSessionStateChanged(SESSION_TYPE_DEVICE, connection);
}

void XcmVcaSearchController::onSessionStateChanged(uint32_t sessionType, uint32_t state) {
  {
    sys::ScopedLock lock(pendingMutex_);
    state_ = state;
    if (sessionType != SESSION_TYPE_DEVICE) {
      return;
    }
    if (state == STATE_DISCONNECTED || state == STATE_STOPPED) {
      // A queued request goes with its entry: sent later, its search would not be tracked.
      running_.clear();
      pending_.clear();
    }
    if (state == STATE_CONNECTED) {
      // Oldest first, to match the order of the entries that startSearch made in running_.
      for (const PendingRequest& r : pending_) {
        sendSearch(r.start, r.end, r.criteria, strnlen(r.criteria, MAX_CRITERIA));
      }
      pending_.clear();
    }
  }
  // Reached for the device session alone, with pendingMutex_ released. The subscription is made in
  // the disconnected state, so it is in place before a connection.
  if (state == STATE_STOPPED) {
    client_->unsubscribeMessages(this);
  } else if (state == STATE_DISCONNECTED) {
    client_->subscribeMessages(&XcmVcaSearchController::onNotification, this, &MSG_RESULTS, 1);
  }
}

// A queued report hands its results to deliver or discard; if posting fails, neither will run and
// the array is freed here.
void XcmVcaSearchController::post(ForensicSearchEventReport& report) {
  if (sys::postTask(mainQueue_, &XcmVcaSearchController::deliver, this, &report, sizeof report) != 0) {
    heap_->deallocate(report.results);
  }
}

void XcmVcaSearchController::onReply(void* context, const xcmplus::XcmHeader& header,
                                     xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<XcmVcaSearchController*>(context);
  ForensicSearchEventReport report{};
  if (header.errorCode != 0) {
    report.type = ForensicSearchEventReport::TYPE_FAILURE;
    // The detail byte is read for ERROR_WITH_CODE alone, and only if the payload has one; other
    // failures report FAILURE_CODE.
    report.code = header.errorCode == ERROR_WITH_CODE && payload.unread() >= 1 ? payload.readU8() : FAILURE_CODE;
  } else {
    report.type = ForensicSearchEventReport::TYPE_ACCEPTED;
    report.searchId = payload.unread() >= 4 ? payload.readU32() : 0;
  }
  self->post(report);
}

void XcmVcaSearchController::onNotification(void* context, const xcmplus::XcmHeader& header,
                                            xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<XcmVcaSearchController*>(context);
  // Notices of another session are dropped, and the length check covers all the fixed fields read
  // below.
  if (header.errorCode != 0 || header.sessionId != self->client_->getSessionId() ||
      payload.unread() < NOTICE_HEADER) {
    return;
  }
  ForensicSearchEventReport report{};
  report.searchId = payload.readU32();
  payload.skip(2);
  const uint8_t count = payload.readU8();
  const uint8_t final = payload.readU8();
  report.deviceTime = payload.readU32();
  // A signed count of quarter hours turned into seconds: -4 gives -3600.
  report.zoneOffset = static_cast<int8_t>(payload.readU8()) * 900;
  const uint8_t kind = payload.readU8();
  payload.skip(2);
  if (kind == NOTICE_PROGRESS) {
    if (payload.unread() < 1) {
      return;
    }
    const uint8_t code = payload.readU8();
    if (code < 1 || code > 8) {
      return;
    }
    report.type = ForensicSearchEventReport::TYPE_PROGRESS;
    report.code = code;
  } else if (kind == NOTICE_RESULTS) {
    report.type = final ? ForensicSearchEventReport::TYPE_LAST_RESULTS : ForensicSearchEventReport::TYPE_RESULTS;
    if (count > 0) {
      report.results = static_cast<ForensicSearchResult*>(
          self->heap_->allocate(count * sizeof(ForensicSearchResult), alignof(ForensicSearchResult)));
    }
    // The count is only announced, so the loop also ends when the payload runs short or the
    // allocation failed.
    for (uint32_t i = 0; i < count && report.results && payload.unread() >= RESULT_ENTRY; ++i) {
      const uint32_t seconds = payload.readU32();
      const uint16_t milliseconds = payload.readU16();
      const uint8_t classId = payload.readU8();
      const uint8_t resultKind = payload.readU8();
      const uint32_t duration = payload.readU32();
      ForensicSearchResult r{};
      r.value = payload.readU32();
      payload.readBytes(r.data, 4);
      // The entry has been read in full by now, so skipping it leaves the stream at the next one.
      // resultCount can therefore end below count.
      if (classId == CLASS_NONE) {
        continue;
      }
      // Milliseconds to 90 kHz ticks: 10 s and 500 ms give 10500 * 90 = 945000.
      r.start = (uint64_t{seconds} * 1000 + milliseconds) * 90;
      r.end = r.start + uint64_t{duration} * 90;   // the duration counts milliseconds
      // The low four bits hold the kind, and 0 is reported as 1.
      r.kind = (resultKind & 15) ? (resultKind & 15) : 1;
      r.classId = classId;
      report.results[report.resultCount++] = r;
    }
    // A notice without usable entries is still posted, with null results.
    if (report.resultCount == 0) {
      self->heap_->deallocate(report.results);
      report.results = nullptr;
    }
  } else {
    return;
  }
  self->post(report);
}

void XcmVcaSearchController::deliver(void* context, void* data, uint64_t dataSize) {
  FATAL_ASSERT_MSG(sizeof(ForensicSearchEventReport) == dataSize, "Task Data Size mismatch");
  auto* self = static_cast<XcmVcaSearchController*>(context);
  ForensicSearchEventReport report;
  std::memcpy(&report, data, sizeof report);
  {
    sys::ScopedLock lock(self->pendingMutex_);
    if (report.type & ForensicSearchEventReport::ID_ASSIGNED) {
      // The oldest search still waiting for its id: replies come in the order of the requests.
      for (RunningSearch& s : self->running_) {
        if (s.searchId == 0) {
          s.searchId = report.searchId;
          break;
        }
      }
    }
    for (size_t i = 0; i < self->running_.size(); ++i) {
      const RunningSearch& s = self->running_[i];
      if (s.searchId != report.searchId) {
        continue;
      }
      // An empty range would divide by zero below, so it counts as complete.
      if (s.end <= s.start) {
        report.progress = 1.0f;
      } else if (report.deviceTime >= s.start) {
        // With start 1000, end 2000 and device time 1250 the progress is 0.25. A device time
        // before the start leaves the progress as it was.
        report.progress = static_cast<float>(double(report.deviceTime - s.start) / double(s.end - s.start));
      }
      if (report.type & ForensicSearchEventReport::ENDED) {
        report.progress = 1.0f;
        // Erasing invalidates s and shifts the later entries, so the loop must end here.
        self->running_.erase(i);
      }
      break;
    }
  }
  ForensicSearchCallback callback;
  void* callbackContext;
  {
    // The pair is copied out and both locks are released before the call, so the callback may
    // start or stop searches.
    sys::ScopedLock lock(self->resultMutex_);
    callback = self->callback_;
    callbackContext = self->callbackContext_;
  }
  // The callback may close the session and destroy this controller with it.
  utils::IHeap* heap = self->heap_;
  if (callback) {
    callback(callbackContext, report);
  }
  // The results are valid only during the callback; a receiver that needs them longer must copy
  // them.
  heap->deallocate(report.results);
}

void XcmVcaSearchController::discard(void* context, void* data, uint64_t dataSize) {
  if (data && dataSize == sizeof(ForensicSearchEventReport)) {
    ForensicSearchEventReport report;
    std::memcpy(&report, data, sizeof report);
    static_cast<XcmVcaSearchController*>(context)->heap_->deallocate(report.results);
  }
}

}  // namespace video
