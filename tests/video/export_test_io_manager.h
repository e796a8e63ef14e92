#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "foundation/io/io_manager.h"
#include "foundation/utils/heap.h"

namespace video_test {

// The real file-system service for export tests. Its program data folder is dataFolder when one
// is given, and an existing folder has freeSpace bytes free, by default room for an export (a
// writer refuses a file with 1150 MiB or less free, which a shared build disk does not always
// have); a folder that is not there has none, as with the real one.
class ExportTestIOManager : public io::IOManager {
 public:
  explicit ExportTestIOManager(std::filesystem::path dataFolder = {})
      : dataFolder_(std::move(dataFolder)), real_(io::createIOManager(utils::defaultHeap(), "VireskaTest", "VireskaTest")) {}
  ~ExportTestIOManager() override { io::destroyIOManager(real_); }
  const char16_t* folderPathW(uint32_t id) const override { return real_->folderPathW(id); }
  const char* folderPath(uint32_t id) const override { return real_->folderPath(id); }
  bool buildPathW(uint32_t id, const char16_t* n, char16_t* d, uint64_t c) const override { return real_->buildPathW(id, n, d, c); }
  bool buildPath(uint32_t id, const char* n, char* d, uint64_t c) const override {
    if (id != io::FID_ProgramData || dataFolder_.empty()) return real_->buildPath(id, n, d, c);
    const std::string path = (dataFolder_ / n).lexically_normal().string();
    if (path.size() + 1 > c) return false;
    std::memcpy(d, path.c_str(), path.size() + 1);
    return true;
  }
  io::IOPathEnumerator* createPathEnumerator(const char* d) override { return real_->createPathEnumerator(d); }
  io::IOPathEnumerator* createPathEnumeratorW(const char16_t* d) override { return real_->createPathEnumeratorW(d); }
  void destroyPathEnumerator(io::IOPathEnumerator* e) override { real_->destroyPathEnumerator(e); }
  bool deleteFile(const char* p) override { return real_->deleteFile(p); }
  bool deleteFileW(const char16_t* p) override { return real_->deleteFileW(p); }
  bool copyFile(const char* s, const char* d) override { return real_->copyFile(s, d); }
  bool copyFileW(const char16_t* s, const char16_t* d) override { return real_->copyFileW(s, d); }
  bool moveFile(const char* s, const char* d) override { return real_->moveFile(s, d); }
  bool moveFileW(const char16_t* s, const char16_t* d) override { return real_->moveFileW(s, d); }
  io::CreateDirectoryResult createDirectory(const char* p) override { return real_->createDirectory(p); }
  bool isDirectory(const char* p) override { return real_->isDirectory(p); }
  bool removeDirectory(const char* p) override { return real_->removeDirectory(p); }
  bool removeTree(const char* p) override { return real_->removeTree(p); }
  bool copyTree(const char* s, const char* d) override { return real_->copyTree(s, d); }
  bool moveTree(const char* s, const char* d) override { return real_->moveTree(s, d); }
  uint64_t freeDiskSpace(const char* p) override { return real_->isDirectory(p) ? freeSpace : 0; }
  bool hasRestrictedFileAccess() const override { return false; }

  uint64_t freeSpace = uint64_t{64} << 30;

 private:
  std::filesystem::path dataFolder_;
  io::IOManager* real_;
};

}  // namespace video_test
