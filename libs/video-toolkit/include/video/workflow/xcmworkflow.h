#pragma once

#include <cstddef>
#include <cstdint>

#include "xcmplus/xcm_output_stream.h"

namespace sys {
struct TaskQueueManaged;
}
namespace utils {
class IHeap;
}
namespace xcmplus {
class XcmInputStream;
struct XcmHeader;
}  // namespace xcmplus

// Runs one multi-step protocol conversation with many devices at once: groups of chained items,
// run by every target in parallel; the next group starts when every target has left the current
// one. Step functions run on the protocol library's threads, serialised per workflow; events reach
// the listener on the main thread through the task queue.
namespace xcmworkflow {

struct Workflow;
struct ItemGroup;
struct Item;
struct Target;

constexpr uint32_t MAX_GROUPS = 16;
constexpr uint32_t MAX_ITEMS = 128;
constexpr uint32_t MAX_TARGETS = 128;
constexpr uint32_t MAX_REQUESTS = 16;

// Not sent: stands for a network scan that finds the target by its MAC.
constexpr uint32_t CMD_SCAN = 0xfff00031;
constexpr uint32_t MSG_DEVICE_LOST = 0x00140020;

struct XcmRequest {
  uint32_t command = 0;
  xcmplus::XcmOutputStream payload;
  uint32_t timeout = 0;   // ms; 0 = the workflow's default
  uint16_t line = 0;
};

// The requests one item sends to one target.
class XcmRequestList {
 public:
  // Fatal beyond MAX_REQUESTS: a step asking for more is a programming error.
  XcmRequest& add();
  uint32_t size() const { return count_; }
  uint32_t capacity() const { return MAX_REQUESTS; }
  XcmRequest& operator[](uint32_t index) { return requests_[index]; }

 private:
  XcmRequest requests_[MAX_REQUESTS];
  uint32_t count_ = 0;
};

enum StepAction : uint32_t {
  XWA_Next = 0,
  XWA_Insert = 1,
  XWA_Jump = 2,
  XWA_Retry = 3,
  XWA_Repeat = 4,
  XWA_Finish = 5,
  XWA_Fail = 6,
};

struct StepResult {
  uint32_t action = XWA_Next;
  Item* item = nullptr;
  uint32_t delay = 0;         // ms before the next item runs
  uint32_t suspendCode = 0;   // not 0: the target waits for resumeTarget
};

enum WorkflowEventKind : uint32_t {
  XWE_WorkflowDone = 0,
  XWE_GroupDone = 1,
  XWE_TargetStarted = 2,
  XWE_TargetDone = 3,
  XWE_TargetSuspended = 4,
  XWE_TargetResumed = 5,
  XWE_TargetFailed = 6,
  XWE_DeviceMessage = 7,
  XWE_User = 1000,            // and above: posted by step functions
};

// XWE_TargetFailed and XWE_TargetDone carry the target's status as their code.
struct WorkflowEvent {
  uint32_t kind = 0;
  ItemGroup* group = nullptr;
  Item* item = nullptr;
  Target* target = nullptr;
  uint32_t code = 0;
};

enum TargetState : uint32_t { XWTS_TargetRunning = 0, XWTS_TargetSuspended = 1 };

enum StorageType : uint32_t { XWST_Flag = 1, XWST_StringUTF8 = 3, XWST_Binary = 5 };

struct StorageData {
  const void* data = nullptr;
  uint32_t dataSize = 0;
  uint32_t type = 0;
};

// A host name of 127 characters, a colon and a port of 5 digits, with the terminator.
constexpr uint32_t TARGET_HOST_BYTES = 134;

// The caller's description of one device; copied into its target.
struct TargetInfo {
  uint8_t mac[6] = {};
  char user[64] = "service";
  char password[44] = {};
  char host[TARGET_HOST_BYTES] = {};   // may end in ":port"
  uint16_t port = 0;          // 0: none
  uint8_t secure = 1;         // https when set
  void* userData = nullptr;
  uint16_t line = 0;
};

using WorkflowListener = void (*)(void* context, Workflow* workflow, const WorkflowEvent& event);
using RequestBuilder = void (*)(Item* item, Target* target, XcmRequestList& requests);
using ReplyHandler = StepResult (*)(Item* item, Target* target, const xcmplus::XcmHeader& header,
                                    xcmplus::XcmInputStream& payload, int32_t repliesPending);
using CompletionStep = void (*)(Item* item, Target* target, StepResult& result);

Workflow* createWorkflow(utils::IHeap* heap, sys::TaskQueueManaged* queue, WorkflowListener listener,
                         void* listenerContext, const char* name);
void setDefaultTimeout(Workflow* workflow, uint32_t milliseconds);
// Cancels everything; no callback and no event of the workflow runs afterwards. Main thread.
void stop(Workflow* workflow);

ItemGroup* createGroup(Workflow* workflow);
Item* getGroupFirstItem(ItemGroup* group);
// Null when the group holds MAX_ITEMS items.
Item* createItem(ItemGroup* group);
Item* appendItem(Item* predecessor);
void initItem(Item* item, RequestBuilder builder, ReplyHandler handler, CompletionStep completion,
              void* userData, const char* name, uint32_t retries);
ItemGroup* getItemGroup(const Item* item);
void* getItemUserData(const Item* item);
const char* getItemName(const Item* item);
Workflow* getGroupWorkflow(const ItemGroup* group);

// Once per workflow, at most MAX_TARGETS targets.
void addTarget(Workflow* workflow, const TargetInfo* infos, uint32_t count, uint32_t storageBytes);
void startNextGroup(Workflow* workflow);

Target* getTarget(Workflow* workflow, uint32_t index);
uint32_t getTargetCount(const Workflow* workflow);
uint32_t getTargetIndex(const Workflow* workflow, const Target* target);
void* getTargetUserData(const Target* target);
const TargetInfo& getTargetInfo(const Target* target);
Workflow* getTargetWorkflow(const Target* target);
int32_t getTargetStatus(const Target* target);
void setTargetStatus(Target* target, int32_t status);
// none 0, live 1, user 2, service 3
uint32_t getTargetPrivilege(const Target* target);
bool checkUserLevel(const Target* target, const char* levelName);
bool isTargetSuspended(const Target* target);
bool resumeTarget(Target* target);
void restartTarget(Workflow* workflow, Target* target, bool resetRetries);
void setTargetUrl(Target* target, const char* host, const char* user, const char* password);
void setTargetCredentials(Target* target, const char* user, const char* password);
// Fills group, item and target of the event and posts it.
void postEvent(Item* item, Target* target, WorkflowEvent event);

// A write under an existing key with another type or size replaces the entry; false when the
// storage cannot hold it.
bool writeStorage(Target* target, uint32_t key, uint32_t type, const void* data, uint32_t size);
bool writeStorageFlag(Target* target, uint32_t key, uint8_t value);
bool writeStorageBinary(Target* target, uint32_t key, const void* data, uint32_t size);
bool writeStorageString(Target* target, uint32_t key, const char* text);
StorageData findStorage(const Target* target, uint32_t key);
const void* getStorageData(const Target* target, uint32_t key, uint32_t size);
bool getStorageFlag(const Target* target, uint32_t key);
const char* getStorageString(const StorageData& data);
// The 4-byte value under the key, false when it is missing or of another size.
bool getStorageU32(const Target* target, uint32_t key, uint32_t& out);

}  // namespace xcmworkflow
