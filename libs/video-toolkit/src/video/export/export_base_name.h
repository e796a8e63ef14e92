#pragma once

#include <cstddef>
#include <cstdint>

namespace video {

// Makes a name usable as a file name in place: the characters \ / : * ? " < > | ; , control
// bytes, DEL and a leading '.' become '-'.
void sanitizeFileName(char* text);

// The base name of an export's files: the sanitised camera name, "_" and the span as UTC calendar
// fields of seconds since 2000-01-01 ("live_" and the start for a live export), cut at 128 bytes
// on a character boundary. capacity must be at least 129.
void makeExportBaseName(char* out, size_t capacity, const char* cameraName, uint32_t start, uint32_t end,
                        bool live);

}  // namespace video
