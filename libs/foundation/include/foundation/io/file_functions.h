#pragma once

#include <cstdint>
#include <cstdio>

namespace io {

// Paths are UTF-8 of at most 255 characters (the wide forms UTF-16 of at most 255 units); a
// longer path fails instead of being cut.
constexpr uint32_t MAX_PATH_CHARS = 255;

// fopen with a C mode text (at most 127 characters); the descriptor is not inherited by children.
FILE* openFile(const char* path, const char* mode);
FILE* openFileW(const char16_t* path, const char* mode);
// The C runtime's 64-bit seek (origin SEEK_SET, SEEK_CUR, SEEK_END; 0 on success) and tell.
int seekFile(FILE* file, int64_t offset, int origin);
int64_t tellFile(FILE* file);
// Creates or empties the file and gives it size bytes of zeros; does nothing when it cannot open it.
void truncateFile(const char* path, uint64_t size);
// Gives the existing file disk blocks for its first size bytes, so that writes through a mapping
// of it cannot fail; false when the disk lacks the room, and the file is emptied then.
bool reserveFileSpace(const char* path, uint64_t size);

// Writes a whole file so that a crash or a full disk never leaves it torn: the bytes go to a new
// temporary file in the same folder, which is flushed to disk and renamed over the old one. On
// failure the old file is untouched and the result is false. Any thread; concurrent writers of
// one path each leave a whole file (the last rename wins). New files are readable by the user only.
// A process that dies while writing leaves its temporary; removeStaleTemporaries clears it.
bool writeFileAtomically(const char* path, const void* data, uint64_t size);
bool writeFileAtomicallyW(const char16_t* path, const void* data, uint64_t size);
// The same for a file others may read: a new file gets the mode any new file of the user gets
// (0666 with the umask applied).
bool writeSharedFileAtomically(const char* path, const void* data, uint64_t size);

// Removes the temporaries that writers of path which no longer run left behind (they may hold
// content that later saves replaced); those of running writers stay. Returns how many went.
uint32_t removeStaleTemporaries(const char* path);
// The same for the temporaries of every file in the folder.
uint32_t removeStaleTemporariesInFolder(const char* folder);

// Flags of openMemoryMap and mapFileHandle.
enum MapFlags : uint32_t {
  MF_Read = 1,
  MF_Write = 2,
  MF_ShareRead = 4,   // accepted; Linux has no sharing modes
  MF_ShareWrite = 8,  // accepted; Linux has no sharing modes
};

// A mapped range of a file. The view starts at the offset rounded down to the page size; data
// points at the requested offset inside it.
struct MappedFile {
  int fd = -1;  // owned; -1 when none
  void* viewBase = nullptr;
  uint64_t viewSize = 0;
  void* data = nullptr;
  uint64_t dataSize = 0;
};

// Maps [offset, offset + size) of an existing file (size 0: to its end). The range must lie inside
// the file. Read-only unless both MF_Read and MF_Write are given. 0 on success, 1 on failure.
int openMemoryMap(MappedFile* out, const char* path, uint64_t offset, uint64_t size, uint32_t flags);
// The same over an open descriptor, which the record then owns (it is closed on failure too).
int mapFileHandle(MappedFile* out, int fd, uint64_t offset, uint64_t size, uint32_t flags);
// Unmaps the view, closes the descriptor and clears the record.
void closeMemoryMap(MappedFile* mapped);

}  // namespace io
