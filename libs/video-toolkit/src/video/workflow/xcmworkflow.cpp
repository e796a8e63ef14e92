/*
 * Runs chains of request steps against several devices at once. Groups run one after another;
 * within a group each target walks the items at its own pace, with runItem sending an item's
 * requests and onItemReply collecting the answers and choosing what follows. The last target to
 * let go of a group starts the next one. Replies, scan answers and timers come in on library
 * threads, so one mutex guards the shared state and a generation number filters out what belongs
 * to an earlier run. Progress reaches the listener as events through a task queue. Set up groups
 * and items, add the targets once, call startNextGroup, and end with stop, which frees everything.
 */
#include "video/workflow/xcmworkflow.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/mutex.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "xcmplus/exception.h"
#include "xcmplus/network_scanner.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_header.h"
#include "xcmplus/xcm_input_stream.h"

namespace xcmworkflow {

namespace {
constexpr const char* SOURCE = "video/workflow/xcmworkflow.cpp";
constexpr uint32_t SCAN_MAGIC = 0x9939a427;
// Not sent by a device: runItem makes it up when an item has requests but the target has no
// client.
constexpr uint32_t ERROR_NO_CLIENT = 255;
// Marks the end of a scan without a matching answer, and is handed on to the item's handler in
// that case.
constexpr uint32_t ERROR_NO_ANSWER = 257;
// Three 32-bit words precede the data of each storage entry: key, size and type.
constexpr uint32_t STORAGE_HEADER = 12;
}  // namespace

// One step of a chain. The builder fills the request list, the handler sees the replies one by
// one, and the completion step runs once after the last. Items are shared by all targets, so
// progress is kept in Target and not here.
struct Item {
  RequestBuilder builder = nullptr;
  ReplyHandler handler = nullptr;
  CompletionStep completion = nullptr;
  Item* nextItemInChain = nullptr;
  ItemGroup* group = nullptr;
  uint32_t retries = 1;
  void* userData = nullptr;
  const char* name = nullptr;
};

// The items live inside the group, so pointers to them stay valid until stop deletes it.
struct ItemGroup {
  Item* firstItem = nullptr;
  Item items[MAX_ITEMS];
  uint32_t itemCount = 0;
  Workflow* workflow = nullptr;
  int32_t pending = 0;   // targets holding the group open; guarded by the workflow's mutex
};

// One device and its position in the chain. Its address is the context of the library callbacks,
// so a target must not move in memory while any are registered.
struct Target {
  xcmplus::XcmClient* client = nullptr;
  TargetInfo info;
  // The host the present client was built for. setTargetCredentials builds the new client from it.
  char currentHost[TARGET_HOST_BYTES] = {};
  uint8_t* storage = nullptr;
  uint32_t storageCapacity = 0;
  uint32_t storageWrite = 0;   // bytes in use
  Item* currentItemInWorkflow = nullptr;
  int32_t retriesLeft = 1;
  // Answers the current item still waits for. At zero, onItemReply ignores anything that arrives.
  int32_t repliesPending = 0;
  // Carried from one reply of an item to the next, and cleared before the next item.
  StepResult lastResult;
  uint32_t targetState = XWTS_TargetRunning;
  // Nonzero means the item has failed. A handler may set its own code through setTargetStatus;
  // otherwise -1 is used.
  int32_t status = 0;
  Workflow* workflow = nullptr;
  bool holdsGroup = false;     // counted in the current group's pending count
  uint64_t generation = 1;     // replies and timers of an earlier run carry an older value
  uint16_t scanId = 0;         // the scan the current item waits for; 0: none
};

// Keeps the target along with the client, because the message callback was registered for that
// pair and has to be removed with it.
struct RetiredClient {
  xcmplus::XcmClient* client;
  Target* target;
  RetiredClient* next;
};

struct Workflow {
  explicit Workflow(utils::IHeap* h) : heap(h) {}
  utils::IHeap* heap;
  WorkflowListener listener = nullptr;
  void* listenerContext = nullptr;
  ItemGroup* groups[MAX_GROUPS] = {};
  uint32_t groupCount = 0;
  uint32_t groupCursor = 0;
  ItemGroup* currentGroup = nullptr;
  Target* targets = nullptr;   // MAX_TARGETS, constructed up to targetCount
  uint32_t targetCount = 0;
  uint8_t* targetWorkflowStorage = nullptr;
  sys::TaskQueueManaged* queue = nullptr;
  uint32_t defaultTimeout = 0;
  char name[65] = {};
  // Serialises every callback and main-thread operation of the workflow: the group counts are
  // shared by all targets, whose replies arrive on several library threads. Taken through
  // WorkflowLock only.
  sys::Mutex mutex{"XcmWorkflow"};
  bool stopping = false;   // guarded by mutex
  uint32_t lockDepth = 0;  // guarded by mutex: nesting of the holder's WorkflowLocks
  // Clients replaced under the lock, destroyed when the outermost lock is released. Guarded by
  // mutex.
  RetiredClient* retired = nullptr;
};

namespace {

// Travels through the timer as raw bytes, so it has to stay trivially copyable.
struct TimerPayload {
  Item* item;
  uint64_t generation;
};

void onDeviceMessage(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream&);

// The client was constructed in place on the workflow's heap, so it is destroyed by an explicit
// destructor call before the memory goes back.
void destroyClient(utils::IHeap* heap, xcmplus::XcmClient* client, Target* target) {
  client->unsubscribeMessageCallback(&onDeviceMessage, target);
  client->~XcmClient();
  heap->deallocate(client);
}

// The workflow's mutex for a scope. Destroying a client waits for its running callbacks, and
// they wait for this mutex: so clients retired under the lock are destroyed only after the
// outermost lock of the holder is released.
class WorkflowLock {
 public:
  // Locks nest on one thread, for example when onScanReply calls onItemReply, so the mutex has to
  // allow repeated locking by its holder.
  explicit WorkflowLock(Workflow* wf) : wf_(wf) {
    wf_->mutex.lock();
    ++wf_->lockDepth;
  }
  ~WorkflowLock() {
    RetiredClient* retired = nullptr;
    // The list is detached while the mutex is held and worked off after the unlock. The heap is
    // copied first, so the workflow is not touched once the mutex is free.
    if (--wf_->lockDepth == 0) {
      retired = wf_->retired;
      wf_->retired = nullptr;
    }
    utils::IHeap* heap = wf_->heap;
    wf_->mutex.unlock();
    while (retired) {
      RetiredClient* next = retired->next;
      destroyClient(heap, retired->client, retired->target);
      utils::heapDelete(heap, retired);
      retired = next;
    }
  }
  WorkflowLock(const WorkflowLock&) = delete;
  WorkflowLock& operator=(const WorkflowLock&) = delete;

 private:
  Workflow* wf_;
};

void runItem(Target* target, Item* item);
void onItemReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);

// Null becomes an empty string, and text that is too long is cut off with its terminator kept.
void copyText(char* destination, size_t capacity, const char* text) {
  std::snprintf(destination, capacity, "%s", text ? text : "");
}

// Runs from the task queue, so the listener is called without the workflow's lock being taken for
// it. A payload of another size is ignored.
void dispatchEvent(void* context, void* payload, uint64_t size) {
  auto* wf = static_cast<Workflow*>(context);
  if (payload && size == sizeof(WorkflowEvent) && wf->listener) {
    wf->listener(wf->listenerContext, wf, *static_cast<const WorkflowEvent*>(payload));
  }
}

// Without a listener or a queue, events are dropped and the workflow still runs.
void post(Workflow* wf, const WorkflowEvent& event) {
  if (wf->listener && wf->queue) {
    sys::postTask(wf->queue, &dispatchEvent, wf, &event, sizeof event);
  }
}

void post(Workflow* wf, uint32_t kind, ItemGroup* group, Item* item, Target* target,
          uint32_t code = 0) {
  WorkflowEvent e;
  e.kind = kind;
  e.group = group;
  e.item = item;
  e.target = target;
  e.code = code;
  post(wf, e);
}

// Userinfo characters other than unreserved ones are percent-encoded, so that a password
// holding '@', ':' or '/' cannot change the host that receives it.
void appendEncoded(std::string& out, const char* text) {
  static const char HEX[] = "0123456789ABCDEF";
  // Read as unsigned, so a byte such as 0xC3 gives the digits C and 3 and not a negative index. An
  // '@' comes out as %40.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
}

// Just reports the lost device. The target's step goes on and ends through its own replies.
void onDeviceMessage(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream&) {
  auto* target = static_cast<Target*>(context);
  Workflow* wf = target->workflow;
  WorkflowLock lock(wf);
  if (wf->stopping || header.command != MSG_DEVICE_LOST) {
    return;
  }
  Item* item = target->currentItemInWorkflow;
  post(wf, XWE_DeviceMessage, item ? item->group : wf->currentGroup, item, target);
}

// Called with the workflow's lock held: the client goes when the lock is released.
void retireClient(Target* target) {
  if (target->client) {
    Workflow* wf = target->workflow;
    // The entry goes to the front of a list hanging off the workflow, where the destructor of the
    // outermost WorkflowLock picks it up.
    auto* entry = utils::heapNew<RetiredClient>(wf->heap, RetiredClient{target->client, target, wf->retired});
    FATAL_ASSERT_AT(SOURCE, entry != nullptr, "out of memory");
    wf->retired = entry;
    target->client = nullptr;
  }
}

// The URL holds the credentials for the library only; it is never printed.
void buildClient(Target* target, uint16_t port) {
  // An empty user name leaves out the password as well, since it would have no place in the URL.
  std::string url = target->info.secure ? "https://" : "http://";
  if (target->info.user[0]) {
    appendEncoded(url, target->info.user);
    if (target->info.password[0]) {
      url += ':';
      appendEncoded(url, target->info.password);
    }
    url += '@';
  }
  url += target->currentHost;
  // Port 0 adds no port to the URL; setTargetUrl and setTargetCredentials rely on that.
  if (port) {
    url += ':' + std::to_string(port);
  }
  void* memory = target->workflow->heap->allocate(sizeof(xcmplus::XcmClient),
                                                  alignof(xcmplus::XcmClient));
  FATAL_ASSERT_AT(SOURCE, memory != nullptr, "out of memory");
  target->client = new (memory) xcmplus::XcmClient(url.c_str(), 0, target->info.line);
  const uint32_t ids[] = {MSG_DEVICE_LOST};
  // The target itself is the context, so destroyClient has to be given the same one to remove the
  // subscription.
  target->client->subscribeMessageCallback(&onDeviceMessage, target, ids, 1, nullptr);
}

// The flag makes this idempotent: a target counts once however many items it runs, or however
// often it is restarted.
void holdGroup(Target* target, ItemGroup* group) {
  if (!target->holdsGroup) {
    target->holdsGroup = true;
    ++group->pending;
  }
}

// Only the release that brings the count to zero ends the group. A target without a hold changes
// nothing, so a second release cannot end a group early.
void releaseGroup(Workflow* wf, Target* target, ItemGroup* group) {
  if (!target->holdsGroup) {
    return;
  }
  target->holdsGroup = false;
  if (--group->pending == 0) {
    post(wf, XWE_GroupDone, group, nullptr, nullptr);
    startNextGroup(wf);
  }
}

void onScanReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload) {
  auto* target = static_cast<Target*>(context);
  Workflow* wf = target->workflow;
  WorkflowLock lock(wf);
  // Only the scan the item waits for, until its answer or the end of its window. Its registration
  // is not removed here: that would wait, under the lock, for the other of its callbacks, which
  // may be running and waiting for the lock. It ends with its window.
  if (wf->stopping || target->scanId == 0 || header.requestId != target->scanId) {
    return;
  }
  // The scan window closed without a match. The header is made up with the current generation,
  // because onItemReply would drop it otherwise.
  if (header.errorCode == ERROR_NO_ANSWER || payload.unread() == 0) {
    target->scanId = 0;
    xcmplus::XcmHeader made;
    made.command = CMD_SCAN;
    made.errorCode = ERROR_NO_ANSWER;
    made.user = target->generation;
    xcmplus::XcmInputStream empty;
    onItemReply(target, made, empty);
    return;
  }
  // Errors and short packets end nothing: the scan goes on, and another device's answer may still
  // be the right one.
  if (header.errorCode != 0 || payload.unread() < 20) {
    return;
  }
  const uint8_t* p = payload.current();
  // Assembled from the most significant byte down, so the check does not depend on the machine's
  // byte order.
  uint32_t magic = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  // Every device on the network may answer. Bytes 8 to 13 have to equal the target's MAC address,
  // or the answer is for someone else.
  if (magic != SCAN_MAGIC || std::memcmp(p + 8, target->info.mac, 6) != 0) {
    return;
  }
  // The handler receives 20 bytes: the four from offset 16 of the answer, then zeros.
  uint8_t found[20] = {};
  std::memcpy(found, p + 16, 4);
  // Cleared before the result is passed on, so further answers to the same scan are ignored.
  target->scanId = 0;
  xcmplus::XcmHeader made = header;
  made.command = CMD_SCAN;
  made.user = target->generation;
  xcmplus::XcmInputStream in(found, sizeof found);
  onItemReply(target, made, in);
}

// Starts the item whose delay has run out. If the target was restarted meanwhile, the generation
// in the payload is older and the timer has no effect.
void onTimer(void* context, const xcmplus::XcmHeader&, xcmplus::XcmInputStream& payload) {
  auto* target = static_cast<Target*>(context);
  Workflow* wf = target->workflow;
  WorkflowLock lock(wf);
  TimerPayload t{};
  if (wf->stopping || payload.unread() != sizeof t) {
    return;
  }
  payload.readBytes(&t, sizeof t);
  if (t.generation != target->generation) {
    return;
  }
  runItem(target, t.item);
}

// Called with the workflow's mutex held.
void runItem(Target* target, Item* item) {
  // Starts one item for one target: the builder lists the requests, they are sent, and onItemReply
  // takes over. The group is held first, so it cannot end while the item is under way.
  Workflow* wf = target->workflow;
  holdGroup(target, item->group);
  target->currentItemInWorkflow = item;
  // An item without a builder parks the target here. It keeps holding the group, so the group
  // stays open until something else moves the target on.
  if (!item->builder) {
    return;
  }
  // Failure belongs to a single item, so a retry or a following item starts without it.
  target->status = 0;
  auto* list = utils::heapNew<XcmRequestList>(wf->heap);
  FATAL_ASSERT_AT(SOURCE, list != nullptr, "out of memory");
  item->builder(item, target, *list);
  if (target->client && list->size() > 0) {
    // Set before the first request goes out, since onItemReply counts down from it.
    target->repliesPending = static_cast<int32_t>(list->size());
    for (uint32_t i = 0; i < list->size(); ++i) {
      XcmRequest& r = (*list)[i];
      if (r.command == CMD_SCAN) {
        // The id is stored while the caller still holds the lock. An answer on another thread has
        // to wait for that lock, so it finds the id in place.
        target->scanId = xcmplus::NetworkScanner::triggerScan(21, 255, 0, &onScanReply, target);
      } else {
        // A timeout of 0 in the request stands for the workflow's default. The generation comes
        // back in header.user and lets onItemReply recognise late replies.
        target->client->sendRequest(r.timeout ? r.timeout : wf->defaultTimeout, r.command,
                                    target->client->getSessionId(), r.line, r.payload,
                                    &onItemReply, target, target->generation);
      }
    }
  } else {
    // With nothing to send, one made-up reply keeps the flow uniform, so handler and completion
    // run as usual. An empty list counts as success, which allows purely local steps; a list
    // without a client gives ERROR_NO_CLIENT. As onItemReply may run the next item directly, a
    // chain of such steps nests its calls.
    target->repliesPending = 1;
    xcmplus::XcmHeader made;
    made.errorCode = list->size() > 0 ? ERROR_NO_CLIENT : 0;
    made.user = target->generation;
    xcmplus::XcmInputStream empty;
    onItemReply(target, made, empty);
  }
  utils::heapDelete(wf->heap, list);
}

// Takes one reply, and after the last one decides how the target goes on. Replies of an earlier
// run, replies nobody waits for and those arriving during stop are dropped.
void onItemReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload) {
  auto* target = static_cast<Target*>(context);
  Workflow* wf = target->workflow;
  WorkflowLock lock(wf);
  Item* item = target->currentItemInWorkflow;
  if (wf->stopping || header.user != target->generation || !item || target->repliesPending <= 0) {
    return;
  }
  // Lowered before the handler runs, so the handler is told how many are still to come and sees 0
  // at the last.
  --target->repliesPending;
  StepResult result = target->lastResult;
  // After a failure the remaining replies are still counted but no longer shown to the handler.
  if (target->status == 0 && item->handler) {
    try {
      result = item->handler(item, target, header, payload, target->repliesPending);
    } catch (const xcmplus::Exception&) {
      result = StepResult{};   // a reply shorter than its reader expects
      result.action = XWA_Fail;
    }
    target->lastResult = result;
  }
  // Keeps a code the handler has set itself and fills in -1 if there is none.
  if (result.action == XWA_Fail && target->status == 0) {
    target->status = -1;
  }
  if (target->repliesPending > 0) {
    return;
  }
  // A nonzero status outweighs whatever action the handler chose last.
  if (target->status != 0) {
    result.action = XWA_Fail;
  }
  if (item->completion) {
    item->completion(item, target, result);
  }
  // Cleared before the next item may start below, so the old action cannot leak into it.
  target->lastResult = StepResult{};
  ItemGroup* group = item->group;
  Item* next = nullptr;
  bool failed = false;
  switch (result.action) {
    case XWA_Next:
      next = item->nextItemInChain;
      break;
    case XWA_Insert:
      next = result.item;
      if (next) {
        // The inserted item is linked to the current item's successor and then rejoins the chain.
        // The current item's own link stays, so other targets still follow the original order.
        next->nextItemInChain = item->nextItemInChain;
      }
      break;
    case XWA_Jump:
      next = result.item;
      break;
    // With retries = 1, the first retry leaves 0 and runs; the second leaves -1 and fails. So the
    // value is the number of extra runs.
    case XWA_Retry:
      --target->retriesLeft;
      next = item;
      failed = target->retriesLeft < 0;
      break;
    // Unlike a retry, a repeat uses up nothing, and the budget is refilled below. It suits steps
    // that poll until something is ready.
    case XWA_Repeat:
      next = item;
      failed = target->retriesLeft < 0;
      break;
    case XWA_Fail:
      failed = true;
      break;
    // Any other action leaves next empty without a failure, so the target finishes the group early
    // and counts as done.
    default:
      break;
  }
  if (failed) {
    // Retries used up, or a completion step that failed the item, are failures like XWA_Fail.
    if (target->status == 0) {
      target->status = -1;
    }
    // The status travels as an unsigned value, so -1 arrives as 4294967295 and the listener has to
    // convert it back.
    post(wf, XWE_TargetFailed, group, item, target, static_cast<uint32_t>(target->status));
    next = nullptr;
  }
  if (next) {
    if (result.action == XWA_Repeat) {
      target->retriesLeft = static_cast<int32_t>(item->retries);
    } else if (result.action != XWA_Retry) {
      target->retriesLeft = static_cast<int32_t>(next->retries);
    }
    // The target stops in front of the next item and still holds the group. resumeTarget starts
    // the stored item. Suspension takes precedence over a delay.
    if (result.suspendCode != 0) {
      target->currentItemInWorkflow = next;
      target->targetState = XWTS_TargetSuspended;
      post(wf, XWE_TargetSuspended, next->group, next, target, result.suspendCode);
    } else if (result.delay != 0) {
      target->currentItemInWorkflow = next;
      xcmplus::XcmOutputStream timer;
      // The generation of this moment goes along, so a restart before the timer fires makes it
      // void.
      TimerPayload t{next, target->generation};
      timer.writeBytes(&t, sizeof t);
      xcmplus::System::setTimer(result.delay, 0, &onTimer, target, timer);
    } else {
      runItem(target, next);
    }
    return;
  }
  target->currentItemInWorkflow = nullptr;
  // Posted after a failure too, so the listener gets one closing event per run and can read the
  // outcome from the code.
  post(wf, XWE_TargetDone, group, nullptr, target, static_cast<uint32_t>(target->status));
  // Has to come last: it may start the next group, which puts this same target to work again.
  releaseGroup(wf, target, group);
}

// The library's level numbers are not in order of power. Here level 3 ranks lowest, then 1, then
// 2, and 0 stands for no known level, so ranks can be compared with >=.
uint32_t rankOfLevel(uint32_t level) {
  switch (level) {
    case 1:
      return 2;
    case 2:
      return 3;
    case 3:
      return 1;
    default:
      return 0;
  }
}

// Offset of the first entry with the key, or -1.
int64_t findEntry(const Target* target, uint32_t key) {
  // Entries lie back to back, each a 12-byte header followed by its data. An entry with 4 bytes of
  // data at offset 0 puts the next one at 16. Sizes are not rounded up, so headers may be
  // unaligned and are copied out instead of read in place.
  uint32_t at = 0;
  while (at + STORAGE_HEADER <= target->storageWrite) {
    uint32_t header[3];
    std::memcpy(header, target->storage + at, sizeof header);
    if (header[0] == key) {
      return at;
    }
    at += STORAGE_HEADER + header[1];
  }
  return -1;
}

}  // namespace

// Hands out the next cleared request for the builder to fill in. The capacity is fixed, and
// exceeding it is fatal.
XcmRequest& XcmRequestList::add() {
  if (count_ >= MAX_REQUESTS) {
    sys::fatalAssert(SOURCE, __LINE__, "xcmRequests.size() < xcmRequests.capacity()", "XCM+ request buffer exceeded!");
  }
  XcmRequest& r = requests_[count_++];
  r = XcmRequest{};
  return r;
}

// The heap has to outlive the workflow, which uses it for everything it allocates. A name longer
// than 64 characters is cut off.
Workflow* createWorkflow(utils::IHeap* heap, sys::TaskQueueManaged* queue, WorkflowListener listener,
                         void* listenerContext, const char* name) {
  Workflow* wf = utils::heapNew<Workflow>(heap, heap);
  FATAL_ASSERT_AT(SOURCE, wf != nullptr, "out of memory");
  wf->queue = queue;
  wf->listener = listener;
  wf->listenerContext = listenerContext;
  copyText(wf->name, sizeof wf->name, name);
  return wf;
}

void setDefaultTimeout(Workflow* workflow, uint32_t milliseconds) {
  workflow->defaultTimeout = milliseconds;
}

// Groups run in the order they are created here.
ItemGroup* createGroup(Workflow* workflow) {
  FATAL_ASSERT_AT(SOURCE, workflow->groupCount < MAX_GROUPS, "too many workflow groups");
  ItemGroup* group = utils::heapNew<ItemGroup>(workflow->heap);
  FATAL_ASSERT_AT(SOURCE, group != nullptr, "out of memory");
  group->workflow = workflow;
  workflow->groups[workflow->groupCount++] = group;
  return group;
}

// Creates the first item on demand. Nothing else sets it, so an item from createItem is never the
// start of the chain by itself.
Item* getGroupFirstItem(ItemGroup* group) {
  if (!group->firstItem) {
    group->firstItem = createItem(group);
  }
  return group->firstItem;
}

// The new item belongs to the group but to no chain; it is reached through appendItem or as the
// target of an insert or jump. A full group gives null.
Item* createItem(ItemGroup* group) {
  if (group->itemCount == MAX_ITEMS) {
    return nullptr;
  }
  Item* item = &group->items[group->itemCount++];
  *item = Item{};
  item->group = group;
  return item;
}

// Works at the end of a chain only: a predecessor that already has a successor is a fatal error,
// since linking would cut off the rest.
Item* appendItem(Item* predecessor) {
  FATAL_ASSERT_AT(SOURCE, predecessor != NULL, nullptr);
  FATAL_ASSERT_AT(SOURCE, predecessor->nextItemInChain == NULL, nullptr);
  FATAL_ASSERT_AT(SOURCE, predecessor->group != NULL, nullptr);
  Item* item = createItem(predecessor->group);
  FATAL_ASSERT_AT(SOURCE, item != nullptr, "workflow group is full");
  predecessor->nextItemInChain = item;
  return item;
}

// Leaves the group and the chain link alone, so an item may be set up before or after it is
// linked. The name is kept as a pointer and has to stay valid as long as the item is used.
void initItem(Item* item, RequestBuilder builder, ReplyHandler handler, CompletionStep completion,
              void* userData, const char* name, uint32_t retries) {
  item->builder = builder;
  item->handler = handler;
  item->completion = completion;
  item->userData = userData;
  item->name = name;
  item->retries = retries;
}

ItemGroup* getItemGroup(const Item* item) { return item->group; }
void* getItemUserData(const Item* item) { return item->userData; }
const char* getItemName(const Item* item) { return item->name ? item->name : ""; }
Workflow* getGroupWorkflow(const ItemGroup* group) { return group->workflow; }

// May be called once per workflow, as the first assertion enforces. All targets share one storage
// block, in which target i owns the part starting at i * storageBytes.
void addTarget(Workflow* workflow, const TargetInfo* infos, uint32_t count, uint32_t storageBytes) {
  const Workflow* wf = workflow;
  FATAL_ASSERT_AT(SOURCE, wf->targetWorkflowStorage == NULL, nullptr);
  FATAL_ASSERT_AT(SOURCE, count <= MAX_TARGETS, "too many workflow targets");
  WorkflowLock lock(workflow);
  // Multiplied in 64 bits, as the product of two 32-bit values may not fit in 32. A total of zero
  // still allocates one byte.
  uint64_t total = uint64_t(count) * storageBytes;
  workflow->targetWorkflowStorage =
      static_cast<uint8_t*>(workflow->heap->allocate(total ? total : 1, 8));
  FATAL_ASSERT_AT(SOURCE, workflow->targetWorkflowStorage != nullptr, "out of memory");
  workflow->targets = static_cast<Target*>(
      workflow->heap->allocate(sizeof(Target) * (count ? count : 1), alignof(Target)));
  FATAL_ASSERT_AT(SOURCE, workflow->targets != nullptr, "out of memory");
  for (uint32_t i = 0; i < count; ++i) {
    Target* t = new (&workflow->targets[i]) Target();
    // Raised along with each construction, so the count covers just those targets that exist.
    workflow->targetCount = i + 1;
    t->workflow = workflow;
    t->info = infos[i];
    // A target without a host gets no client for now. setTargetUrl can supply one, for instance
    // after a scan has found the address.
    if (t->info.host[0]) {
      copyText(t->currentHost, sizeof t->currentHost, t->info.host);
      buildClient(t, t->info.port);
    }
    t->storage = workflow->targetWorkflowStorage + uint64_t(i) * storageBytes;
    t->storageCapacity = storageBytes;
  }
  workflow->groupCursor = 0;
  workflow->currentGroup = workflow->groupCount ? workflow->groups[0] : nullptr;
}

// Starts the next group on all targets, or reports the workflow as done if none is left. Called
// once from outside to begin; after that, the end of each group calls it.
void startNextGroup(Workflow* workflow) {
  WorkflowLock lock(workflow);
  if (workflow->stopping) {
    return;
  }
  if (workflow->groupCursor >= workflow->groupCount) {
    post(workflow, XWE_WorkflowDone, nullptr, nullptr, nullptr);
    return;
  }
  ItemGroup* group = workflow->groups[workflow->groupCursor++];
  workflow->currentGroup = group;
  // The start holds the group open, so that targets that finish at once cannot end it before
  // the others have started.
  group->pending = 1;
  Item* first = getGroupFirstItem(group);
  for (uint32_t i = 0; i < workflow->targetCount; ++i) {
    Target* t = &workflow->targets[i];
    // A fresh retry budget, since the last group may have used it up.
    t->retriesLeft = static_cast<int32_t>(first->retries);
    t->targetState = XWTS_TargetRunning;
    post(workflow, XWE_TargetStarted, group, first, t);
    runItem(t, first);
  }
  // Drops the start's own hold. With two targets the count rises to at most 3; if both have
  // finished by now, this is the last release and the next group starts here. Without targets
  // every group ends this way.
  if (--group->pending == 0) {
    post(workflow, XWE_GroupDone, group, nullptr, nullptr);
    startNextGroup(workflow);
  }
}

Target* getTarget(Workflow* workflow, uint32_t index) {
  return index < workflow->targetCount ? &workflow->targets[index] : nullptr;
}
uint32_t getTargetCount(const Workflow* workflow) { return workflow->targetCount; }
// Pointer arithmetic in the target array, so the target has to belong to this workflow.
uint32_t getTargetIndex(const Workflow* workflow, const Target* target) {
  return static_cast<uint32_t>(target - workflow->targets);
}
void* getTargetUserData(const Target* target) { return target->info.userData; }
const TargetInfo& getTargetInfo(const Target* target) { return target->info; }
Workflow* getTargetWorkflow(const Target* target) { return target->workflow; }
int32_t getTargetStatus(const Target* target) { return target->status; }
void setTargetStatus(Target* target, int32_t status) { target->status = status; }

uint32_t getTargetPrivilege(const Target* target) {
  return target->client ? rankOfLevel(target->client->getPrivilegeLevel()) : 0;
}

// Higher ranks include the lower ones: service needs 3, user 2, live 1. Without a client, or with
// a level that has no rank, the answer is false.
bool checkUserLevel(const Target* target, const char* levelName) {
  uint32_t needed = 0;
  if (std::strcmp(levelName, "service") == 0) {
    needed = 3;
  } else if (std::strcmp(levelName, "user") == 0) {
    needed = 2;
  } else if (std::strcmp(levelName, "live") == 0) {
    needed = 1;
  }
  uint32_t rank = getTargetPrivilege(target);
  return target->client && rank != 0 && rank >= needed;
}

bool isTargetSuspended(const Target* target) { return target->targetState == XWTS_TargetSuspended; }

// Runs the item that onItemReply stored when it suspended the target. Calling it for a target that
// is not suspended is a fatal error; during stop it returns false and does nothing.
bool resumeTarget(Target* target) {
  FATAL_ASSERT_AT(SOURCE, target, nullptr);
  Workflow* wf = target->workflow;
  WorkflowLock lock(wf);
  FATAL_ASSERT_AT(SOURCE, target->currentItemInWorkflow, nullptr);
  FATAL_ASSERT_AT(SOURCE, target->targetState == XWTS_TargetSuspended, nullptr);
  if (wf->stopping) {
    return false;
  }
  Item* item = target->currentItemInWorkflow;
  target->targetState = XWTS_TargetRunning;
  target->retriesLeft = static_cast<int32_t>(item->retries);
  post(wf, XWE_TargetResumed, item->group, item, target);
  runItem(target, item);
  return true;
}

void restartTarget(Workflow* workflow, Target* target, bool resetRetries) {
  // Removing the callbacks waits for one that runs; it must happen before the lock is taken.
  if (target->client) {
    target->client->unregisterCallback(&onItemReply, target);
  }
  xcmplus::System::unregisterCallback(&onScanReply, target);
  xcmplus::System::unregisterCallback(&onTimer, target);
  WorkflowLock lock(workflow);
  // A target that had already finished takes a new hold in runItem, so the group waits for it
  // again.
  ItemGroup* group = workflow->currentGroup;
  if (workflow->stopping || !group) {
    return;
  }
  // From here on, replies and timers of the former run no longer match and are dropped, even if
  // they were already waiting for the lock.
  ++target->generation;
  target->scanId = 0;
  target->repliesPending = 0;
  target->lastResult = StepResult{};
  target->targetState = XWTS_TargetRunning;
  Item* first = getGroupFirstItem(group);
  if (resetRetries) {
    target->retriesLeft = static_cast<int32_t>(first->retries);
  }
  post(workflow, XWE_TargetStarted, group, first, target);
  // A target that still holds the group keeps holding it through the new run.
  runItem(target, first);
}

// Null leaves the stored value as it is, while an empty string replaces it. A client is built anew
// whenever a host is known, even if nothing has changed.
void setTargetUrl(Target* target, const char* host, const char* user, const char* password) {
  WorkflowLock lock(target->workflow);
  if (host) {
    copyText(target->info.host, sizeof target->info.host, host);
  }
  if (user) {
    copyText(target->info.user, sizeof target->info.user, user);
  }
  if (password) {
    copyText(target->info.password, sizeof target->info.password, password);
  }
  if (target->info.host[0]) {
    // Has to come before buildClient, which overwrites the client pointer.
    retireClient(target);
    copyText(target->currentHost, sizeof target->currentHost, target->info.host);
    buildClient(target, 0);
  }
}

void setTargetCredentials(Target* target, const char* user, const char* password) {
  WorkflowLock lock(target->workflow);
  if (user) {
    copyText(target->info.user, sizeof target->info.user, user);
  }
  if (password) {
    copyText(target->info.password, sizeof target->info.password, password);
  }
  // The credentials are part of the client's URL, so a change needs a new client. The host stays
  // the one in use.
  retireClient(target);
  if (target->currentHost[0]) {
    buildClient(target, 0);
  }
}

// Group, item and target in the event are overwritten here; the caller supplies the rest.
void postEvent(Item* item, Target* target, WorkflowEvent event) {
  event.group = item ? item->group : nullptr;
  event.item = item;
  event.target = target;
  post(target->workflow, event);
}

// Stores a value under a key, replacing an earlier one. The same type and size are overwritten in
// place; otherwise the old entry is cut out and the new one appended. The result is false if it
// does not fit, and the old value is then still there.
bool writeStorage(Target* target, uint32_t key, uint32_t type, const void* data, uint32_t size) {
  int64_t at = findEntry(target, key);
  if (at >= 0) {
    uint32_t header[3];
    std::memcpy(header, target->storage + at, sizeof header);
    if (header[2] == type && header[1] == size) {
      std::memcpy(target->storage + at + STORAGE_HEADER, data, size);
      return true;
    }
    // Another type or size: the entry is replaced when the rest of the storage can take it.
    uint32_t oldBytes = STORAGE_HEADER + header[1];
    // The size is widened to 64 bits so that a huge value cannot wrap the sum round. With 40 bytes
    // in use, replacing 8 data bytes by 20 gives 40 - 20 + 32 = 52, which a capacity of 64 can
    // hold.
    if (target->storageWrite - oldBytes + STORAGE_HEADER + uint64_t(size) > target->storageCapacity) {
      return false;
    }
    uint32_t end = static_cast<uint32_t>(at) + oldBytes;
    // Closes the gap by moving the later entries down. Pointers obtained earlier from findStorage
    // may then point at other data.
    std::memmove(target->storage + at, target->storage + end, target->storageWrite - end);
    target->storageWrite -= oldBytes;
  } else if (target->storageWrite + STORAGE_HEADER + uint64_t(size) > target->storageCapacity) {
    return false;
  }
  uint32_t header[3] = {key, size, type};
  std::memcpy(target->storage + target->storageWrite, header, sizeof header);
  if (size) {
    std::memcpy(target->storage + target->storageWrite + STORAGE_HEADER, data, size);
  }
  target->storageWrite += STORAGE_HEADER + size;
  return true;
}

// Widened to 32 bits because getStorageFlag reads the value through getStorageU32, which insists
// on four bytes.
bool writeStorageFlag(Target* target, uint32_t key, uint8_t value) {
  uint32_t word = value;
  return writeStorage(target, key, XWST_Flag, &word, sizeof word);
}

bool writeStorageBinary(Target* target, uint32_t key, const void* data, uint32_t size) {
  return writeStorage(target, key, XWST_Binary, data, size);
}

bool writeStorageString(Target* target, uint32_t key, const char* text) {
  // The terminator is stored as well, so getStorageString can return the data directly as a C
  // string.
  return writeStorage(target, key, XWST_StringUTF8, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

// The result points into the target's storage and is not a copy, so it is good until a write moves
// the entries.
StorageData findStorage(const Target* target, uint32_t key) {
  StorageData d;
  int64_t at = findEntry(target, key);
  if (at >= 0) {
    uint32_t header[3];
    std::memcpy(header, target->storage + at, sizeof header);
    d.data = target->storage + at + STORAGE_HEADER;
    d.dataSize = header[1];
    d.type = header[2];
  }
  return d;
}

// A size other than the expected one counts as missing, so callers cannot read past a shorter
// entry.
const void* getStorageData(const Target* target, uint32_t key, uint32_t size) {
  StorageData d = findStorage(target, key);
  return d.data && d.dataSize == size ? d.data : nullptr;
}

bool getStorageFlag(const Target* target, uint32_t key) {
  uint32_t value = 0;
  return getStorageU32(target, key, value) && value != 0;
}

bool getStorageU32(const Target* target, uint32_t key, uint32_t& out) {
  const void* data = getStorageData(target, key, 4);
  if (!data) {
    return false;
  }
  // Copied because the entry may lie at an unaligned address. On failure, out keeps its former
  // value.
  std::memcpy(&out, data, 4);
  return true;
}

const char* getStorageString(const StorageData& data) {
  FATAL_ASSERT_AT(SOURCE, (data.type == XWST_StringUTF8) && (data.data != 0) && (data.dataSize > 0), nullptr);
  return static_cast<const char*>(data.data);
}

// Ends the workflow and frees it with its groups, items and targets; pointers to any of them are
// invalid afterwards. It must not be called from one of the workflow's own library callbacks, as
// it waits for those to return.
void stop(Workflow* workflow) {
  if (!workflow) {
    return;
  }
  {
    // Taking the lock waits for the callback that holds it. Those that follow see the flag and
    // return without starting anything new.
    WorkflowLock lock(workflow);
    workflow->stopping = true;
  }
  // Without the lock: removing callbacks waits for one that runs, and that one takes the lock.
  for (uint32_t i = 0; i < workflow->targetCount; ++i) {
    Target* t = &workflow->targets[i];
    if (t->client) {
      t->client->unregisterCallback(nullptr, t);
    }
    xcmplus::System::unregisterCallback(nullptr, t);
  }
  if (workflow->queue) {
    // Queued events carry the workflow as their context, so they have to go before it is freed.
    sys::cancelTasks(workflow->queue, workflow, nullptr);
  }
  workflow->heap->deallocate(workflow->targetWorkflowStorage);
  for (uint32_t i = 0; i < workflow->targetCount; ++i) {
    Target* t = &workflow->targets[i];
    if (t->client) {
      destroyClient(workflow->heap, t->client, t);
    }
    // The targets were constructed in place in one raw block, so each is destroyed by hand before
    // the block is released.
    t->~Target();
  }
  workflow->heap->deallocate(workflow->targets);
  for (uint32_t g = 0; g < workflow->groupCount; ++g) {
    utils::heapDelete(workflow->heap, workflow->groups[g]);
  }
  utils::heapDelete(workflow->heap, workflow);
}

}  // namespace xcmworkflow
