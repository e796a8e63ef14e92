#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/platform/file_picker_service.h"

class ChooserStopper;

namespace sys {
struct Thread;
}
namespace utils {
class IHeap;
}

namespace app {

// Shows the desktop's chooser on its own thread "file_picker" and posts the chosen path to the
// main task queue, tagged with its request id. One request at a time. A cancelled request's
// chooser is closed, and so is an open one at the end. Main thread only; made with create,
// destroyed with destroy.
class FilePickerServiceWin32 final : public FilePickerService {
 public:
  static FilePickerServiceWin32* create(utils::IHeap* heap);
  static void destroy(FilePickerServiceWin32* service);
  // The id after counter: counter + 1, skipping 0.
  static uint64_t nextRequestId(uint64_t counter);
  // Paths longer than this many bytes of UTF-8 are delivered as nothing chosen.
  static constexpr uint64_t MAX_PATH_BYTES = 1020;

  uint64_t pickFile(const FilePickerRequest* request, FilePickerCompletion completion,
                    void* context) override;
  void cancel(uint64_t requestId) override;

  explicit FilePickerServiceWin32(utils::IHeap* heap);
  ~FilePickerServiceWin32() override;

 private:
  struct ThreadArguments {
    FilePickerServiceWin32* service;
    uint32_t mode;
    uint64_t requestId;
    std::string filterName;
    std::string filterPatterns;
  };
  static void dialogThread(void* argument);
  static void completionTask(void* context, void* payload, uint64_t size);

  utils::IHeap* heap_;
  sys::Thread* thread_ = nullptr;
  std::unique_ptr<ChooserStopper> stopper_;  // closes the thread's chooser
  ThreadArguments arguments_ = {};  // written before the thread starts, read by it only
  uint64_t counter_ = 0;
  uint64_t pendingId_ = 0;
  FilePickerCompletion completion_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace app
