/*
 * Stores the export manager's job list in one file in the application data folder and reads it
 * back. The file is a 12-byte header of magic, version and header size, followed by the tagged
 * archive that the manager writes and parses itself. Saving builds everything in memory first, and
 * loading checks the header before the manager gets any data.
 */
#include "video/export/export_jobs_file.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/file_functions.h"
#include "foundation/io/io_manager.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "video/export/device_export_manager.h"

namespace video {

namespace {

constexpr char FILE_NAME[] = "user.exportjobs";
constexpr char MAGIC[4] = {'r', 'x', 'e', 'j'};
constexpr uint32_t VERSION = 1;
constexpr uint32_t HEADER_SIZE = 12;
constexpr uint64_t MAX_FILE_SIZE = 4u << 20;

// Shifting byte by byte makes the file little-endian on every host: 12 is stored as 0C 00 00 00.
void putU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getU32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

bool pathOf(io::IOManager* io, char (&path)[io::MAX_PATH_CHARS + 1]) {
  return io->buildPath(io::FID_ApplicationData, FILE_NAME, path, sizeof path);
}

}  // namespace

bool saveExportJobsFile(io::IOManager* io, const DeviceExportManager& exports) {
  char path[io::MAX_PATH_CHARS + 1];
  if (!pathOf(io, path)) return false;
  io::DynamicBufferRWStream out(nullptr, 0, 4096);
  uint8_t header[HEADER_SIZE];
  std::memcpy(header, MAGIC, sizeof MAGIC);
  putU32(header + 4, VERSION);
  putU32(header + 8, HEADER_SIZE);
  if (out.write(header, sizeof header) != sizeof header) return false;
  io::TaggedArchiver archiver(&out);
  if (!exports.saveJobs(archiver)) return false;
  // Up to here the stored file is untouched, so a failed saveJobs keeps the previous list.
  io::removeStaleTemporaries(path);
  return io::writeFileAtomically(path, out.data(), out.tell());
}

bool loadExportJobsFile(io::IOManager* io, DeviceExportManager& exports) {
  char path[io::MAX_PATH_CHARS + 1];
  if (!pathOf(io, path)) return false;
  FILE* file = io::openFile(path, "rb");
  if (!file) return false;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  // Reading ends with the chunk that passes the limit, so an oversized file is not read to its
  // end.
  for (size_t n; bytes.size() <= MAX_FILE_SIZE && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  std::fclose(file);
  // The size tests come first because the magic and version checks read the header bytes.
  if (bytes.size() > MAX_FILE_SIZE || bytes.size() < HEADER_SIZE || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0 ||
      getU32(bytes.data() + 4) != VERSION) {
    return false;
  }
  const uint32_t skip = getU32(bytes.data() + 8);
  // A stored size above 12 is accepted and skipped whole, but it may not reach past the data read.
  if (skip < HEADER_SIZE || skip > bytes.size()) return false;
  io::BufferRWStream stream(static_cast<const void*>(bytes.data() + skip), bytes.size() - skip);
  io::TaggedUnarchiver unarchiver(&stream);
  return exports.loadJobs(unarchiver);
}

}  // namespace video
