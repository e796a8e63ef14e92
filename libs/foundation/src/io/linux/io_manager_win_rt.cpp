/*
 * Implements the I/O manager on Linux: it works out the user's folders once, stores each in UTF-8
 * and UTF-16, and builds paths and runs file operations on top. The constructor derives the
 * folders from the environment, the XDG settings and the executable's place, and setFolder stores
 * them. A folder that could not be found stays empty, and buildPath then refuses it. File
 * operations convert their paths to native form before any system call. removeTree works only
 * below the stored user folders, so its reach depends on what the constructor found.
 */
#include "io/linux/io_manager_win_rt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/utils/heap.h"
#include "foundation/utils/text_conversion.h"
#include "io/linux/io_path_enumerator_win_rt.h"
#include "io/linux/tree_removal.h"
#include "io/native_path.h"

namespace io {

using detail::NATIVE_PATH_BYTES;
namespace fs = std::filesystem;

namespace {

const char MAKER_FOLDER[] = "Tavik";

// A new file at to with from's bytes and the mode any new file of the user gets (0666 with the
// umask applied), not from's; a file at to is replaced.
bool copyFileAsNew(const char* from, const char* to) {
  const int source = ::open(from, O_RDONLY | O_CLOEXEC);
  if (source < 0) return false;
  int target = -1;
  // Unlinking first and creating with O_EXCL gives a new file, so an old one's mode does not
  // survive and a link at to is replaced, not written through. A missing file is no error. After
  // any other unlink failure target stays -1 and the loop is skipped.
  if (::unlink(to) == 0 || errno == ENOENT) target = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  bool ok = target >= 0;
  char buffer[16 * 1024];
  while (ok) {
    const ssize_t n = ::read(source, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // read returns 0 at the end of the file and -1 on an error, so only 0 is success.
      ok = n == 0;
      break;
    }
    // write may take fewer bytes than asked. If it takes 10000 of 16384, done becomes 10000 and
    // the next call sends the other 6384.
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(target, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += w;
    }
  }
  ::close(source);
  // close can report a write error that came late, so it counts too. A failed copy leaves its
  // partial file at to.
  if (target >= 0) ok = ::close(target) == 0 && ok;
  return ok;
}

// The tree's folders, files and links below to, made as new ones: folders and files get the
// modes new ones of the user get.
bool copyTreeAsNew(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to, error);
  if (error || !fs::is_directory(to, error)) return false;
  // A folder is visited before its contents, so the target's parent exists by the time an entry is
  // made. The iterator does not descend into linked folders by default; such a link is copied as a
  // link.
  for (fs::recursive_directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
    // With from "/a/b", the entry "/a/b/c/d" gives "c/d" and lands at to/c/d.
    const fs::path target = to / it->path().lexically_relative(from);
    const fs::file_status status = it->symlink_status(error);
    if (error) return false;
    if (fs::is_symlink(status)) {
      // copy_symlink fails when the target exists, so an old entry goes first. Removing a missing
      // one is no error.
      fs::remove(target, error);
      if (!error) fs::copy_symlink(it->path(), target, error);
    } else if (fs::is_directory(status)) {
      fs::create_directory(target, error);
    } else if (!fs::is_regular_file(status) ||
               !copyFileAsNew(it->path().c_str(), target.c_str())) {
      return false;
    }
  }
  return !error;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one are the same to the callers.
  return value ? value : "";
}

// An XDG base directory: the variable when it holds an absolute path, else $HOME + fallback.
std::string xdgBase(const char* variable, const char* homeRelative) {
  std::string value = environment(variable);
  if (!value.empty() && value[0] == '/') return value;
  const std::string home = environment("HOME");
  return home.empty() ? std::string() : home + "/" + homeRelative;
}

// A user folder of xdg-user-dirs ("XDG_DOCUMENTS_DIR"): its line in user-dirs.dirs, else the
// variable of that name, else $HOME + the usual English name.
std::string xdgUserDir(const char* key, const char* fallback) {
  const std::string home = environment("HOME");
  const std::string config = xdgBase("XDG_CONFIG_HOME", ".config");
  if (!config.empty()) {
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string(key) + "=\"";
    while (std::getline(file, line)) {
      // An empty line already fails the prefix test, so back() is never called on an empty string.
      if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != '"') continue;
      std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
      if (value.compare(0, 6, "$HOME/") == 0 || value == "$HOME") {
        if (home.empty()) return std::string();
        value = home + value.substr(5);
      }
      if (!value.empty() && value[0] == '/') return value;
    }
  }
  const std::string variable = environment(key);
  if (!variable.empty() && variable[0] == '/') return variable;
  return home.empty() ? std::string() : home + "/" + fallback;
}

std::string programDataFolder() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::string();
  // An executable "/opt/app/bin/tool" gives "/opt/app/data". The ".." is resolved in the text
  // alone, without looking at the disk.
  return (executable.parent_path() / ".." / "data").lexically_normal().string();
}

// The part of path below folder ("" when path is not strictly inside it); no "." or ".." parts.
std::string pathBelow(const char* folder, const char* path) {
  const size_t folderLength = std::strlen(folder);
  // The slash test keeps neighbours apart: "/home/u/Docs2" is not inside "/home/u/Docs". An empty
  // folder has to be refused, as it would match every absolute path.
  if (folderLength == 0 || std::strncmp(path, folder, folderLength) != 0 || path[folderLength] != '/') {
    return std::string();
  }
  std::string relative;
  for (const fs::path& part : fs::path(path + folderLength + 1)) {
    const std::string text = part.string();
    // One ".." rejects the whole path, even where it would still end inside the folder.
    if (text == "..") return std::string();
    // A trailing slash shows up as an empty part, so "a/./b/" becomes "a/b".
    if (text.empty() || text == ".") continue;
    relative += relative.empty() ? text : "/" + text;
  }
  return relative;
}

// A name for buildPath stays inside its folder: relative, without ".." components.
template <typename Char>
bool isNameInsideFolder(const Char* name) {
  if (!name || name[0] == Char('/')) return false;
  for (const Char* part = name; *part;) {
    const Char* end = part;
    while (*end && *end != Char('/')) ++end;
    // Only a whole component counts: "a/../b" is refused, "a/..b" passes. An empty name passes as
    // well and gives the folder with a slash behind it.
    if (end - part == 2 && part[0] == Char('.') && part[1] == Char('.')) return false;
    part = *end ? end + 1 : end;
  }
  return true;
}

}  // namespace

IOManagerWinRT::IOManagerWinRT(utils::IHeap* heap, const char* applicationName,
                               const char* displayName)
    : heap_(heap) {
  setFolder(FID_ProgramData, programDataFolder().c_str());

  struct KnownFolder {
    uint32_t id;
    std::string base;
    bool underMaker;
  };
  const KnownFolder known[] = {
      {FID_ApplicationData, xdgBase("XDG_DATA_HOME", ".local/share"), true},
      {FID_Documents, xdgUserDir("XDG_DOCUMENTS_DIR", "Documents"), true},
      {FID_Videos, xdgUserDir("XDG_VIDEOS_DIR", "Videos"), false},
      {FID_Pictures, xdgUserDir("XDG_PICTURES_DIR", "Pictures"), false},
  };
  for (const KnownFolder& folder : known) {
    // Without $HOME or a usable XDG setting there is no base. The folder then stays empty, which
    // keeps buildPath and removeTree away from it.
    if (folder.base.empty()) continue;
    const std::string path = folder.underMaker
                                 ? folder.base + "/" + MAKER_FOLDER + "/" + applicationName
                                 : folder.base + "/" + displayName;
    setFolder(folder.id, path.c_str());
    // setFolder stores nothing when the path is too long or does not convert, and then there is
    // nothing to create.
    if (!folders_[folder.id][0]) continue;
    std::error_code error;
    if (folder.underMaker) {
      fs::create_directories(folders_[folder.id], error);
      // The data folder lists every site's id beside the keychain: the user's alone.
      if (folder.id == FID_ApplicationData && !error) {
        // This runs at each start, so a folder that existed with wider rights is narrowed too.
        fs::permissions(folders_[folder.id], fs::perms::owner_all, fs::perm_options::replace,
                        error);
      }
    } else {
      // Unlike create_directories above, this makes the last level alone: a missing Videos or
      // Pictures folder is not created for the user.
      fs::create_directory(folders_[folder.id], error);
    }
  }
}

void IOManagerWinRT::setFolder(uint32_t folderId, const char* path) {
  // A folder that does not fit stays empty rather than naming another, shorter path.
  const uint64_t bytes = std::strlen(path);
  char16_t wide[FOLDER_CAPACITY];
  int error = 0;
  // Two bytes are held back for the terminator. The result counts bytes, hence the halving below:
  // "/home/é" has 8 bytes in UTF-8 and 14 in UTF-16, so the terminator goes to index 7.
  const uint64_t wideBytes = utils::utf8ToUtf16(path, bytes, wide, sizeof(wide) - 2, &error);
  // Both forms are checked before either is stored, so the narrow and the wide folder cannot name
  // different places.
  if (bytes >= FOLDER_CAPACITY || error != utils::TE_None) return;
  std::memcpy(folders_[folderId], path, bytes + 1);
  std::memcpy(foldersW_[folderId], wide, wideBytes);
  foldersW_[folderId][wideBytes / 2] = 0;
}

const char16_t* IOManagerWinRT::folderPathW(uint32_t folderId) const {
  return folderId < FID_Count ? foldersW_[folderId] : nullptr;
}

const char* IOManagerWinRT::folderPath(uint32_t folderId) const {
  return folderId < FID_Count ? folders_[folderId] : nullptr;
}

bool IOManagerWinRT::buildPath(uint32_t folderId, const char* name, char* destination,
                               uint64_t capacityBytes) const {
  if (folderId >= FID_Count || !folders_[folderId][0] || !isNameInsideFolder(name) ||
      capacityBytes == 0) {
    return false;
  }
  const uint64_t folderBytes = std::strlen(folders_[folderId]);
  const uint64_t nameBytes = std::strlen(name);
  // The sum leaves out the terminator, hence >=. A folder of 10 bytes and a name of 5 need 17 with
  // slash and terminator: a capacity of 16 is refused, 17 is enough.
  if (folderBytes + 1 + nameBytes >= capacityBytes) return false;
  std::memcpy(destination, folders_[folderId], folderBytes);
  destination[folderBytes] = '/';
  std::memcpy(destination + folderBytes + 1, name, nameBytes + 1);
  return true;
}

bool IOManagerWinRT::buildPathW(uint32_t folderId, const char16_t* name, char16_t* destination,
                                uint64_t capacityUnits) const {
  if (folderId >= FID_Count || !foldersW_[folderId][0] || !isNameInsideFolder(name) ||
      capacityUnits == 0) {
    return false;
  }
  const uint64_t folderUnits = utils::wideLength(foldersW_[folderId]);
  const uint64_t nameUnits = utils::wideLength(name);
  // Capacity and lengths count UTF-16 units here, not bytes, so the copies below double them.
  if (folderUnits + 1 + nameUnits >= capacityUnits) return false;
  std::memcpy(destination, foldersW_[folderId], 2 * folderUnits);
  destination[folderUnits] = u'/';
  std::memcpy(destination + folderUnits + 1, name, 2 * (nameUnits + 1));
  return true;
}

IOPathEnumerator* IOManagerWinRT::createPathEnumerator(const char* directory) {
  return utils::heapNew<IOPathEnumeratorWinRT>(heap_, directory);
}

IOPathEnumerator* IOManagerWinRT::createPathEnumeratorW(const char16_t* directory) {
  char native[NATIVE_PATH_BYTES] = {};
  detail::nativePathW(directory, native);
  return utils::heapNew<IOPathEnumeratorWinRT>(heap_, native);
}

void IOManagerWinRT::destroyPathEnumerator(IOPathEnumerator* enumerator) {
  // The enumerator must come from this manager's create functions, because it is given back to
  // heap_.
  utils::heapDelete(heap_, enumerator);
}

bool IOManagerWinRT::deleteFile(const char* path) {
  char native[NATIVE_PATH_BYTES];
  // unlink does not remove folders; removeDirectory is for those.
  return detail::nativePath(path, native) && ::unlink(native) == 0;
}

bool IOManagerWinRT::deleteFileW(const char16_t* path) {
  char native[NATIVE_PATH_BYTES];
  return detail::nativePathW(path, native) && ::unlink(native) == 0;
}

bool IOManagerWinRT::copyFile(const char* source, const char* destination) {
  char from[NATIVE_PATH_BYTES];
  char to[NATIVE_PATH_BYTES];
  if (!detail::nativePath(source, from) || !detail::nativePath(destination, to)) return false;
  std::error_code error;
  // Unlike copyFileAsNew, this carries the source's permissions over to the copy.
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && !error;
}

bool IOManagerWinRT::copyFileW(const char16_t* source, const char16_t* destination) {
  char from[NATIVE_PATH_BYTES];
  char to[NATIVE_PATH_BYTES];
  // copyFile converts the paths once more, so this relies on nativePath accepting a path that is
  // already native.
  return detail::nativePathW(source, from) && detail::nativePathW(destination, to) &&
         copyFile(from, to);
}

bool IOManagerWinRT::moveFile(const char* source, const char* destination) {
  char from[NATIVE_PATH_BYTES];
  char to[NATIVE_PATH_BYTES];
  // rename replaces an existing file in one step but fails across file systems. moveTree has a
  // fallback for that; this does not.
  return detail::nativePath(source, from) && detail::nativePath(destination, to) &&
         ::rename(from, to) == 0;
}

bool IOManagerWinRT::moveFileW(const char16_t* source, const char16_t* destination) {
  char from[NATIVE_PATH_BYTES];
  char to[NATIVE_PATH_BYTES];
  return detail::nativePathW(source, from) && detail::nativePathW(destination, to) &&
         ::rename(from, to) == 0;
}

CreateDirectoryResult IOManagerWinRT::createDirectory(const char* path) {
  char native[NATIVE_PATH_BYTES];
  if (!detail::nativePath(path, native) || !native[0]) return CDR_Failed;
  std::error_code error;
  // is_directory follows links, so a link to a folder counts as existing.
  if (fs::is_directory(native, error)) return CDR_Exists;
  return fs::create_directories(native, error) && !error ? CDR_Created : CDR_Failed;
}

bool IOManagerWinRT::isDirectory(const char* path) {
  char native[NATIVE_PATH_BYTES];
  struct stat st;
  return detail::nativePath(path, native) && ::stat(native, &st) == 0 && S_ISDIR(st.st_mode);
}

bool IOManagerWinRT::removeDirectory(const char* path) {
  char native[NATIVE_PATH_BYTES];
  // rmdir takes only an empty folder; removeTree handles full ones.
  return detail::nativePath(path, native) && ::rmdir(native) == 0;
}

bool IOManagerWinRT::removeTree(const char* path) {
  char native[NATIVE_PATH_BYTES];
  if (!detail::nativePath(path, native)) return false;
  // Only trees inside the user folders the manager owns; never a folder itself.
  for (uint32_t id : {FID_ApplicationData, FID_Documents, FID_Pictures, FID_Videos}) {
    // pathBelow gives an empty string for the folder itself, for a path with "..", and for a
    // folder that was never set, so none of these gets as far as the removal. The program's data
    // folder is not in the list.
    const std::string relative = pathBelow(folders_[id], native);
    if (!relative.empty()) return detail::removeTreeNoFollow(folders_[id], relative.c_str());
  }
  return false;
}

bool IOManagerWinRT::copyTree(const char* source, const char* destination) {
  char from[NATIVE_PATH_BYTES];
  char to[NATIVE_PATH_BYTES];
  if (!detail::nativePath(source, from) || !detail::nativePath(destination, to)) return false;
  std::error_code error;
  // symlink_status looks at the link itself, so a link to a folder is not accepted as the source.
  if (!fs::is_directory(fs::symlink_status(from, error))) return false;
  return copyTreeAsNew(from, to);
}

bool IOManagerWinRT::moveTree(const char* source, const char* destination) {
  char from[NATIVE_PATH_BYTES];
  char to[NATIVE_PATH_BYTES];
  if (!detail::nativePath(source, from) || !detail::nativePath(destination, to)) return false;
  // On one file system this moves the whole tree in one step. A folder already at the destination
  // is replaced only when it is empty.
  if (::rename(from, to) == 0) return true;
  // Across file systems: copy with the modes kept, then remove the source only when the copy is
  // complete.
  if (errno != EXDEV) return false;
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(from, error))) return false;
  fs::copy(from, to,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks |
               fs::copy_options::overwrite_existing,
           error);
  // removeTree accepts only sources below the user folders. For any other source the copy stays,
  // the source remains and the result is false.
  return !error && removeTree(from);
}

uint64_t IOManagerWinRT::freeDiskSpace(const char* path) {
  char native[NATIVE_PATH_BYTES];
  struct statvfs info;
  if (!detail::nativePath(path, native) || ::statvfs(native, &info) != 0) return 0;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
  // give 4096000 bytes. The cast comes first so that the product has 64 bits. A result of 0 can
  // also mean that the query failed.
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

IOManager* createIOManager(utils::IHeap* heap, const char* applicationName, const char* displayName) {
  // The first heap is where the manager is placed, the second is the one it keeps for its
  // enumerators and for destroyIOManager.
  return utils::heapNew<IOManagerWinRT>(heap, heap, applicationName, displayName);
}

void destroyIOManager(IOManager* manager) {
  if (!manager) return;
  // The cast is unchecked, so manager must come from createIOManager.
  auto* impl = static_cast<IOManagerWinRT*>(manager);
  utils::heapDelete(impl->heap(), impl);
}

}  // namespace io
