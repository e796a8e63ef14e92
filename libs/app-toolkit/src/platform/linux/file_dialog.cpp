/*
 * Shows a file chooser through ZenityFileChooser and converts text at the border: callers use
 * UTF-16, the chooser UTF-8. Filter and folder go straight to the chooser kept in the record, so
 * they are set before show runs it. After a successful show getPath returns the chosen path, in a
 * string that the next show clears.
 */
#include "app/platform/file_dialog.h"

#include <sys/stat.h>

#include "foundation/utils/text_conversion.h"
#include "platform/linux/zenity_file_chooser.h"

namespace {

std::string toUtf8(const char16_t* text) {
  std::string out;
  if (!text) return out;
  // Sizes are in bytes, two per UTF-16 unit. The first call has no output and only measures; the
  // second fills the string.
  const uint64_t bytes = utils::wideLength(text) * 2;
  out.resize(utils::utf16ToUtf8(text, bytes, nullptr, 0, nullptr));
  utils::utf16ToUtf8(text, bytes, out.data(), out.size(), nullptr);
  return out;
}

std::u16string toWide(const std::string& text) {
  std::u16string out;
  out.resize(utils::utf8ToUtf16(text.data(), text.size(), nullptr, 0, nullptr) / 2);
  utils::utf8ToUtf16(text.data(), text.size(), out.data(), out.size() * 2, nullptr);
  return out;
}

void runIdleFrame(void* context) {
  const auto* owner = static_cast<const FileDialogOwner*>(context);
  owner->onIdleFrame(owner->context);
}

}  // namespace

struct FileDialog::Record {
  explicit Record(uint32_t mode) : chooser(mode) {}
  ZenityFileChooser chooser;
  std::u16string path;
};

FileDialog::FileDialog(uint32_t mode) : record_(new Record(mode)) {}

FileDialog::~FileDialog() { delete record_; }

void FileDialog::setFilter(const char16_t* name, const char16_t* pattern) {
  record_->chooser.setFilter(toUtf8(name), toUtf8(pattern));
}

bool FileDialog::setFolder(const char16_t* path) {
  const std::string folder = toUtf8(path);
  struct stat info;
  if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  record_->chooser.setFolder(folder);
  return true;
}

bool FileDialog::show(const FileDialogOwner* owner) {
  // Cleared first, so a show that returns false leaves getPath empty instead of holding the
  // earlier choice.
  record_->path.clear();
  const bool idle = owner && owner->onIdleFrame;
  if (!record_->chooser.run(idle ? &runIdleFrame : nullptr, const_cast<FileDialogOwner*>(owner))) {
    return false;
  }
  record_->path = toWide(record_->chooser.path());
  return true;
}

const std::u16string& FileDialog::getPath() const { return record_->path; }
