/*
 * Converts a list of export records to and from the bytes of a site-data file. Writing puts a
 * fixed header first, then two nested objects under the same key, the inner one counting the
 * records, and in it ten tagged fields a record. Reading walks the same structure with a single
 * RecordReader, whose last stream position carries over from record to record and exposes a
 * missing field. Enum values pass through code tables in both directions, so the numbers
 * themselves are not stored. writeRecord and RecordReader::read must keep the same field order, as
 * the reader accepts forward movement only.
 */
#include "app/session/export_sitedata_file.h"

#include <algorithm>
#include <cstring>

#include "foundation/io/archive_types.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"

namespace app {

namespace {

constexpr char kMagic[4] = {'e', 'x', 'd', 'a'};
constexpr uint32_t kList = io::fourCC("ssei");
constexpr uint32_t kTitle = io::fourCC("eitl");
constexpr uint32_t kSubtitle = io::fourCC("eisu");
constexpr uint32_t kStart = io::fourCC("eist");
constexpr uint32_t kEnd = io::fourCC("eiet");
constexpr uint32_t kFinished = io::fourCC("eifi");
constexpr uint32_t kKind = io::fourCC("eity");
constexpr uint32_t kState = io::fourCC("eies");
constexpr uint32_t kError = io::fourCC("eier");
constexpr uint32_t kPaths = io::fourCC("eiul");
constexpr uint32_t kLive = io::fourCC("ecne");
// The smallest record: ten tags and the payloads of the fixed fields and the path count.
constexpr uint64_t kMinRecordBytes = 10 * io::TAG_HEADER_SIZE + 4 + 4 + 1 + 4 + 4 + 4 + 4 + 1;

// The index in each of the three tables is the enum value, so the order must follow the enums:
// ERS_Suspended is 3 and has the fourth entry. Moving an entry without its enum value would make
// existing files read back as other values.
constexpr uint32_t kStateCodes[] = {io::fourCC("sinv"), io::fourCC("spen"), io::fourCC("sact"), io::fourCC("ssus"),
                                    io::fourCC("sfin"), io::fourCC("scan"), io::fourCC("sfai")};
constexpr uint32_t kErrorCodes[] = {io::fourCC("enon"), io::fourCC("eemp"), io::fourCC("econ"),
                                    io::fourCC("eacc"), io::fourCC("eio_"), io::fourCC("eood")};
constexpr uint32_t kKindCodes[] = {io::fourCC("invl"), io::fourCC("locl"), io::fourCC("ftp_"), io::fourCC("dbox")};

template <size_t N>
uint32_t codeOf(const uint32_t (&codes)[N], uint32_t value) {
  // A value past the table is written as entry 0: state 9, for example, gets the code of
  // ERS_Invalid.
  return value < N ? codes[value] : codes[0];
}

template <size_t N>
uint32_t valueOf(const uint32_t (&codes)[N], uint32_t code) {
  for (uint32_t i = 0; i < N; ++i) {
    if (codes[i] == code) return i;
  }
  // Entry 0 doubles as the answer for an unlisted code, so a caller cannot tell the two apart and
  // reading goes on with the record.
  return 0;
}

void putU32(uint8_t* out, uint32_t v) {
  // Lowest byte first whatever the machine's own order: 12 becomes 0c 00 00 00. readCode puts the
  // bytes together in the same order.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A code field: four bytes exactly.
bool readCode(io::TaggedUnarchiver& reader, uint32_t key, uint32_t* code) {
  uint8_t bytes[4];
  uint64_t size = 0;
  // The size is compared too, because a shorter payload would leave part of bytes unset.
  if (!reader.readData(key, bytes, sizeof(bytes), &size) || size != sizeof(bytes)) return false;
  *code = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
          static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

bool readPaths(io::TaggedUnarchiver& reader, std::vector<ExportPath>* paths) {
  uint32_t length = 0;
  uint8_t type = 0;
  uint32_t count = 0;
  if (!reader.findTag(kPaths, &length, &type, &count) || !(type & io::ADT_Counted)) return false;
  // The cap comes before the allocation, so a file can ask for at most 64 entries of 256 bytes,
  // 16384 bytes in all.
  if (count > ExportSiteDataFile::kMaxPaths) return false;
  const uint64_t expected = static_cast<uint64_t>(count) * sizeof(ExportPath);
  // The length must match the count exactly, 768 bytes for 3 paths, so that the raw read below
  // stays within this tag's payload.
  if (length != expected) return false;
  paths->assign(count, ExportPath{});
  // The tag just found is at its entries: read them in place, not by searching the key again.
  if (count > 0 && !reader.readRaw(paths->data(), expected, 0)) return false;
  // The bytes come from the file, so the last one is overwritten to end each text within its
  // array.
  for (ExportPath& path : *paths) path.text[sizeof(path.text) - 1] = 0;
  return true;
}

// The reader finds a key anywhere in the list, also in an earlier record: every field of a
// record must lie past the field read before it, or the record is damaged (a key it lacks would
// otherwise be taken from a record already read).
class RecordReader {
 public:
  RecordReader(io::TaggedUnarchiver& reader, io::IReadStream& stream) : reader_(reader), stream_(stream) {}

  // The chain stops at the first field that fails or does not move forward, leaving the record
  // partly filled for the caller to drop. The comma expressions store the decoded value and yield
  // true, because a decoded 0 such as ERE_None must not end the chain.
  bool read(ExportRecord* record) {
    uint32_t code = 0;
    return step(reader_.readWString(kTitle, record->title, ExportRecord::kTextUnits)) &&
           step(reader_.readWString(kSubtitle, record->subtitle, ExportRecord::kTextUnits)) &&
           step(reader_.read(kStart, &record->startTime)) && step(reader_.read(kEnd, &record->endTime)) &&
           step(reader_.read(kFinished, &record->finished)) &&
           step(readCode(reader_, kKind, &code)) && (record->kind = ExportSiteDataFile::kindOf(code), true) &&
           step(readCode(reader_, kState, &code)) && (record->state = ExportSiteDataFile::stateOf(code), true) &&
           step(readCode(reader_, kError, &code)) && (record->error = ExportSiteDataFile::errorOf(code), true) &&
           step(readPaths(reader_, &record->paths)) && step(reader_.read(kLive, &record->live));
  }

 private:
  // Takes the result of the read just made and compares the stream's position with the one after
  // the previous field. With last_ at 500, a key found in an earlier record leaves the position
  // at, say, 300, and the step fails.
  bool step(bool ok) {
    if (!ok) return false;
    const uint64_t at = stream_.tell();
    if (at <= last_) return false;
    last_ = at;
    return true;
  }

  io::TaggedUnarchiver& reader_;
  io::IReadStream& stream_;
  // Kept across calls of read, so the first field of a record is also checked against the last
  // field of the record before it.
  uint64_t last_ = 0;
};

bool writeCode(io::TaggedArchiver& writer, uint32_t key, uint32_t code) {
  uint8_t bytes[4];
  putU32(bytes, code);
  return writer.writeData(key, bytes, sizeof(bytes), io::ADT_Raw);
}

bool writeRecord(io::TaggedArchiver& writer, const ExportRecord& r) {
  const uint64_t pathBytes = static_cast<uint64_t>(r.paths.size()) * sizeof(ExportPath);
  return writer.writeWString(kTitle, r.title) && writer.writeWString(kSubtitle, r.subtitle) &&
         writer.writeData(kStart, &r.startTime, 4, io::ADT_Integer) &&
         writer.writeData(kEnd, &r.endTime, 4, io::ADT_Integer) &&
         writer.writeData(kFinished, &r.finished, 1, io::ADT_Byte) &&
         writeCode(writer, kKind, ExportSiteDataFile::kindCode(r.kind)) &&
         writeCode(writer, kState, ExportSiteDataFile::stateCode(r.state)) &&
         writeCode(writer, kError, ExportSiteDataFile::errorCode(r.error)) &&
         writer.writeArray(kPaths, static_cast<uint32_t>(r.paths.size()), r.paths.data(), pathBytes, io::ADT_Raw) &&
         writer.writeData(kLive, &r.live, 1, io::ADT_Byte);
}

}  // namespace

uint32_t ExportSiteDataFile::stateCode(uint32_t state) { return codeOf(kStateCodes, state); }
uint32_t ExportSiteDataFile::errorCode(uint32_t error) { return codeOf(kErrorCodes, error); }
uint32_t ExportSiteDataFile::kindCode(uint32_t kind) { return codeOf(kKindCodes, kind); }
uint32_t ExportSiteDataFile::stateOf(uint32_t code) { return valueOf(kStateCodes, code); }
uint32_t ExportSiteDataFile::errorOf(uint32_t code) { return valueOf(kErrorCodes, code); }
uint32_t ExportSiteDataFile::kindOf(uint32_t code) { return valueOf(kKindCodes, code); }

bool ExportSiteDataFile::read(const uint8_t* data, uint64_t size, std::vector<ExportRecord>* out) {
  // The version and header size may hold anything.
  if (size < kHeaderSize || std::memcmp(data, kMagic, sizeof(kMagic)) != 0) return false;
  io::BufferRWStream stream(static_cast<const void*>(data + kHeaderSize), size - kHeaderSize);
  io::TaggedUnarchiver reader(&stream);
  uint32_t outer = 0;
  if (!reader.beginObject(kList, &outer)) return false;
  // The outer object holds the list as its single element; a count of 0 is let through as well.
  if (outer > 1) {
    reader.endObject();
    return false;
  }
  uint32_t count = 0;
  if (!reader.beginObject(kList, &count)) {
    reader.endObject();
    return false;
  }
  // The stored count cannot ask for more records than the bytes left could hold.
  const uint64_t fit = (size - kHeaderSize) / kMinRecordBytes;
  // The lowest limit wins: a stored count of 1000 in bytes that fit 40 records gives n = 40, and
  // the result is false even if all 40 read well.
  const uint64_t n = std::min<uint64_t>({count, fit, kMaxRecords});
  bool complete = n == count;
  RecordReader records(reader, stream);
  for (uint64_t i = 0; i < n; ++i) {
    ExportRecord record;
    if (!records.read(&record)) {
      complete = false;
      break;
    }
    out->push_back(std::move(record));
  }
  reader.endObject();
  reader.endObject();
  return complete;
}

bool ExportSiteDataFile::write(const std::vector<ExportRecord>& records, io::IReadWriteStream* stream) {
  uint8_t header[kHeaderSize];
  std::memcpy(header, kMagic, sizeof(kMagic));
  putU32(header + 4, kVersion);
  putU32(header + 8, kHeaderSize);
  if (stream->write(header, kHeaderSize) != kHeaderSize) return false;
  io::TaggedArchiver writer(stream);
  // Objects are closed whatever failed: the writer must end balanced. The caller drops the bytes
  // of a failed write.
  bool ok = writer.beginObject(kList, 1);
  // The call stands left of && so that it is made even when ok is already false. The same holds
  // for both endObject calls, while the loop stops at the first failed record.
  ok = writer.beginObject(kList, static_cast<uint32_t>(records.size())) && ok;
  for (size_t i = 0; ok && i < records.size(); ++i) ok = writeRecord(writer, records[i]);
  ok = writer.endObject() && ok;
  return writer.endObject() && ok;
}

}  // namespace app
