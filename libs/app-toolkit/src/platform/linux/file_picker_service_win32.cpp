/*
 * Runs a file chooser on its own thread, one request at a time, and delivers the result through
 * the main task queue. pickFile fills the arguments and starts dialogThread, which posts the
 * request id and path to completionTask; that calls the completion only if the id is still
 * pending. The dialog thread uses just its arguments and the stopper, so the pending id and
 * completion have no lock and belong to the thread that runs the main queue.
 */
#include "app/platform/file_picker_service_win32.h"

#include <cstring>

#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "platform/linux/scoped_temporary_heap.h"
#include "platform/linux/zenity_file_chooser.h"

namespace app {

namespace {

// The task payload: the request id, then the result the completion receives.
constexpr uint64_t ID_BYTES = sizeof(uint64_t);

uint32_t chooserKind(uint32_t mode) {
  switch (mode) {
    case 0:
      return ZCK_Save;
    case 1:
      return ZCK_Open;
    case 2:
      return ZCK_Folder;
    default:
      return ~0u;
  }
}

}  // namespace

FilePickerServiceWin32* FilePickerServiceWin32::create(utils::IHeap* heap) {
  return utils::heapNew<FilePickerServiceWin32>(heap, heap);
}

void FilePickerServiceWin32::destroy(FilePickerServiceWin32* service) {
  if (service) utils::heapDelete(service->heap_, service);
}

FilePickerServiceWin32::FilePickerServiceWin32(utils::IHeap* heap)
    : heap_(heap), stopper_(std::make_unique<ChooserStopper>()) {}

FilePickerServiceWin32::~FilePickerServiceWin32() {
  // The order matters: the chooser is told to stop before its thread is destroyed, and the thread
  // goes before the queue is emptied, or it could post another result afterwards.
  stopper_->stop();
  if (thread_) sys::destroyThread(thread_);
  // A result still queued must not reach a destroyed service.
  if (sys::TaskQueueManaged* queue = sys::getMainTaskQueue()) sys::cancelTasks(queue, this, nullptr);
}

// Zero means no request, so it is skipped when the counter wraps: after the largest 64-bit value
// comes 1.
uint64_t FilePickerServiceWin32::nextRequestId(uint64_t counter) {
  const uint64_t id = counter + 1;
  return id == 0 ? 1 : id;
}

uint64_t FilePickerServiceWin32::pickFile(const FilePickerRequest* request,
                                          FilePickerCompletion completion, void* context) {
  if (pendingId_ != 0) return 0;
  // A finished or cancelled request leaves its thread here. It is destroyed before the stopper is
  // reset and arguments_ is rewritten, since the thread reads both.
  if (thread_) {
    sys::destroyThread(thread_);  // its chooser was closed at the cancel, or by the user
    thread_ = nullptr;
  }
  stopper_->reset();
  const uint64_t id = nextRequestId(counter_);
  counter_ = id;
  arguments_ = {this, request->mode, id, request->filterName ? request->filterName : "",
                request->filterPatterns ? request->filterPatterns : ""};
  completion_ = completion;
  context_ = context;
  pendingId_ = id;
  thread_ = sys::createThread("file_picker", &FilePickerServiceWin32::dialogThread, &arguments_, 0);
  // Without this rollback the id would stay pending and every later pickFile would return 0.
  if (!thread_) {
    pendingId_ = 0;
    completion_ = nullptr;
    context_ = nullptr;
    return 0;
  }
  return id;
}

void FilePickerServiceWin32::cancel(uint64_t requestId) {
  // The zero test is needed because pendingId_ is itself 0 when idle.
  if (requestId == 0 || requestId != pendingId_) return;
  stopper_->stop();
  pendingId_ = 0;
  completion_ = nullptr;
  context_ = nullptr;
}

void FilePickerServiceWin32::dialogThread(void* argument) {
  const ThreadArguments arguments = *static_cast<const ThreadArguments*>(argument);
  ZenityFileChooser chooser(chooserKind(arguments.mode));
  chooser.setStopper(arguments.service->stopper_.get());
  if (!arguments.filterPatterns.empty()) chooser.setFilter(arguments.filterName, arguments.filterPatterns);
  std::string path;
  // A path that does not fit is never cut: it is delivered as nothing chosen.
  if (chooser.run(nullptr, nullptr) && chooser.path().size() <= MAX_PATH_BYTES) {
    path = chooser.path();
  }
  // The id, length and final NUL add 13 bytes to the path, so paths up to 2035 bytes fit inside
  // this object; longer ones use the parent heap.
  utils::ScopedTemporaryHeap<2048> heap;
  const uint32_t length = uint32_t(path.size());
  const uint64_t size = ID_BYTES + sizeof(uint32_t) + length + 1;
  auto* payload = static_cast<uint8_t*>(heap.allocate(size, 8));
  if (!payload) return;
  std::memcpy(payload, &arguments.requestId, ID_BYTES);
  std::memcpy(payload + ID_BYTES, &length, sizeof(length));
  std::memcpy(payload + ID_BYTES + sizeof(length), path.data(), length);
  payload[size - 1] = 0;
  if (sys::TaskQueueManaged* queue = sys::getMainTaskQueue()) {
    sys::postTask(queue, &FilePickerServiceWin32::completionTask, arguments.service, payload, size);
  }
  heap.deallocate(payload);
}

void FilePickerServiceWin32::completionTask(void* context, void* payload, uint64_t size) {
  auto* service = static_cast<FilePickerServiceWin32*>(context);
  if (!payload || size < ID_BYTES) return;
  uint64_t requestId = 0;
  std::memcpy(&requestId, payload, ID_BYTES);
  // The result of a cancelled request is dropped, also when another request is pending now.
  if (requestId != service->pendingId_) return;
  const FilePickerCompletion completion = service->completion_;
  void* completionContext = service->context_;
  // The request is cleared before the call, so the completion may itself start a new pickFile
  // without being refused or having its state wiped on return.
  service->pendingId_ = 0;
  service->completion_ = nullptr;
  service->context_ = nullptr;
  if (completion) {
    completion(completionContext, static_cast<uint8_t*>(payload) + ID_BYTES, size - ID_BYTES);
  }
}

}  // namespace app
