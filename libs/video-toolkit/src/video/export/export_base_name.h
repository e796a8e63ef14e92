#pragma once

#include <cstddef>
#include <cstdint>

namespace video {

// Makes a name usable as a file name in place: the characters \ / : * ? " < > | ; , control
// bytes, DEL, a leading '.' and a leading '#' (a playlist's comment) become '-'.
void sanitizeFileName(char* text);

// The base name of an export's files: the sanitised camera name, "_" and the span as UTC calendar
// fields of seconds since 2000-01-01 ("live_" and the start for a live export), cut at 128 bytes
// on a character boundary. capacity must be at least 129.
void makeExportBaseName(char* out, size_t capacity, const char* cameraName, uint32_t start, uint32_t end,
                        bool live);

// The base name with "-n" appended, cut on a character boundary so that the whole takes at most
// maxLength bytes: a second export of one name into one folder. capacity must be at least 129.
void makeNumberedBaseName(char* out, size_t capacity, const char* baseName, uint32_t n, size_t maxLength);

// The longest ending of an export file name after its base name: "_", a file number and ".mp4".
constexpr size_t MAX_EXPORT_FILE_SUFFIX = 15;
// The shortest base name: a live export of a camera without a name.
constexpr size_t MIN_EXPORT_BASE_NAME = 25;
// The longest path of an export file in bytes.
constexpr size_t MAX_EXPORT_PATH = 255;

// Whether every file an export with a base name of that length may write in the folder has a
// path of at most MAX_EXPORT_PATH bytes.
bool exportFilesFit(const char* folder, size_t baseNameLength);

}  // namespace video
