#pragma once

#include <cstdint>

namespace app {

// Modes: 0 save a file, 1 open a file, 2 pick a folder. The optional file-type filter is UTF-8:
// its name and its patterns separated by ";" ("*.png;*.jpg"); the service copies both.
struct FilePickerRequest {
  uint32_t mode = 0;
  const char* filterName = nullptr;
  const char* filterPatterns = nullptr;
};

// Called on the main thread with the result {u32 byte length, UTF-8 path, NUL}; the length is 0
// when nothing was chosen.
using FilePickerCompletion = void (*)(void* context, const void* result, uint64_t size);

// Lets the user choose a file or folder without stopping the main thread. Main thread only.
class FilePickerService {
 public:
  virtual ~FilePickerService() = default;
  // The request's id, or 0 while another request is pending.
  virtual uint64_t pickFile(const FilePickerRequest* request, FilePickerCompletion completion,
                            void* context) = 0;
  // The pending request's result is not delivered; the dialog stays open.
  virtual void cancel(uint64_t requestId) = 0;
};

}  // namespace app
