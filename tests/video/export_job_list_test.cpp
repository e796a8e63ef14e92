/*
 * Checks the stored form of the export queue from both sides. Round trips go through write() and
 * read(), while the damage cases build archive bytes by hand with tag(), counted(), job() and
 * group(), so they can hold what the writer would not produce. The reader hands over jobs one at a
 * time through a callback, and read() collects them beside the overall result. The cases separate
 * damage that fails the whole list from damage that costs a single job.
 */
#include "video/export/export_job_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/io/archive_types.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"

namespace {

using video::ExportJobListEntry;
using Bytes = std::vector<uint8_t>;

// Start, resume position and file number are given different values, so that a mix-up of fields in
// the archive shows in the comparison.
ExportJobListEntry entry(uint8_t camera, uint32_t start, uint32_t end, const char* folder) {
  ExportJobListEntry e{};
  e.cameraId.bytes[0] = camera;
  e.start = start;
  e.end = end;
  e.resumePosition = start + 5;
  e.fileNumber = camera;
  std::snprintf(e.folder, sizeof(e.folder), "%s", folder);
  return e;
}

Bytes write(const std::vector<ExportJobListEntry>& entries) {
  io::DynamicBufferRWStream stream;
  io::TaggedArchiver archiver(&stream);
  EXPECT_TRUE(video::writeExportJobList(archiver, entries.data(), entries.size()));
  return Bytes(stream.data(), stream.data() + stream.size());
}

struct ReadResult {
  bool ok = false;
  std::vector<ExportJobListEntry> entries;
};

// Entries are kept even when the read fails, which lets a test check that a refused list delivered
// none.
ReadResult read(const Bytes& bytes) {
  ReadResult r;
  io::BufferRWStream stream(static_cast<const void*>(bytes.data()), bytes.size());
  io::TaggedUnarchiver unarchiver(&stream);
  r.ok = video::readExportJobList(
      unarchiver,
      [](void* context, const ExportJobListEntry& e) {
        static_cast<ReadResult*>(context)->entries.push_back(e);
      },
      &r);
  return r;
}

// A tag as the archive stores it.
void tag(Bytes& out, const char (&key)[5], const Bytes& payload, uint8_t type) {
  // The header has 9 bytes: key and payload length, each 4 bytes with the lowest first, then the
  // type. A "vers" tag with a 4-byte value therefore takes 13 bytes.
  const uint32_t k = io::fourCC(key), n = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(k >> (8 * i)));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  out.push_back(type);
  out.insert(out.end(), payload.begin(), payload.end());
}
Bytes join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// The count is written as given and not checked against the members, so a case can claim more jobs
// than it stores.
Bytes counted(uint32_t count, const Bytes& members) {
  Bytes b = u32(count);
  b.insert(b.end(), members.begin(), members.end());
  return b;
}

// One stored job with each value given (empty: left out).
Bytes job(const Bytes& camera, const Bytes& start, const Bytes& end,
          const Bytes& folder = {'/', 'v'}) {
  // The creation order of the tags is fixed; with a 16-byte camera and the default folder a job
  // takes 88 bytes. The folder is stored by length, without a terminating zero.
  Bytes b;
  if (!camera.empty()) tag(b, "cmid", camera, io::ADT_Raw);
  if (!start.empty()) tag(b, "strt", start, io::ADT_Integer);
  if (!end.empty()) tag(b, "endt", end, io::ADT_Integer);
  tag(b, "crtm", u32(7), io::ADT_Integer);
  tag(b, "cfno", u32(1), io::ADT_Integer);
  tag(b, "expp", folder, io::ADT_String8);
  return b;
}

// "lexp" with the group count, the version payload and "pjbs" with its count and members.
Bytes group(uint32_t groupCount, const Bytes& version, uint32_t jobCount, const Bytes& jobs) {
  Bytes inner;
  tag(inner, "vers", version, io::ADT_Integer);
  tag(inner, "pjbs", counted(jobCount, jobs), io::ADT_Object | io::ADT_Counted);
  Bytes out;
  // A single group is stored as a plain object without a count. The job object, in contrast, is
  // written in the counted form here even for one job.
  tag(out, "lexp", groupCount > 1 ? counted(groupCount, inner) : inner,
      groupCount > 1 ? io::ADT_Object | io::ADT_Counted : io::ADT_Object);
  return out;
}

TEST(ExportJobList, RoundTripInQueueOrder) {
  // The second job has equal start and end and no folder: both are valid and must come back,
  // unlike a start after the end.
  const std::vector<ExportJobListEntry> jobs = {entry(1, 100, 200, "/home/u/Videos/Export_a/videos"),
                                                entry(2, 300, 300, "")};
  const ReadResult r = read(write(jobs));
  ASSERT_TRUE(r.ok);
  // Stops the test here on a wrong count, since the loop below indexes both entries.
  ASSERT_EQ(r.entries.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.entries[i].cameraId, jobs[i].cameraId);
    EXPECT_EQ(r.entries[i].start, jobs[i].start);
    EXPECT_EQ(r.entries[i].end, jobs[i].end);
    EXPECT_EQ(r.entries[i].resumePosition, jobs[i].resumePosition);
    EXPECT_EQ(r.entries[i].fileNumber, jobs[i].fileNumber);
    EXPECT_STREQ(r.entries[i].folder, jobs[i].folder);
  }
}

TEST(ExportJobList, EmptyQueueWritesVersionAndNoJobs) {
  const Bytes bytes = write({});
  const ReadResult r = read(bytes);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.entries.empty());
  // The expected bytes are built by hand to pin the format itself, which a round trip cannot do.
  // An empty queue still has its job object, without payload and without the counted flag: 13 + 9
  // bytes inside a 9-byte header, 31 in all.
  Bytes inner;
  tag(inner, "vers", u32(1), io::ADT_Integer);
  tag(inner, "pjbs", {}, io::ADT_Object);
  Bytes expected;
  tag(expected, "lexp", inner, io::ADT_Object);
  EXPECT_EQ(bytes, expected);
}

TEST(ExportJobList, StoredFormsAndDamage) {
  const Bytes camera(16, 0x11);
  const Bytes good = job(camera, u32(10), u32(20));
  // Long enough that two stored entries leave room for more minimal ones.
  const Bytes longFolder = job(camera, u32(10), u32(20), Bytes(100, 'f'));
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
    size_t entries;
  };
  // A wrong version, group count or outer length fails the read. A job with a missing value, a
  // value of the wrong size or a start after its end is skipped, and the read still succeeds. A
  // missing job object counts as an empty queue. The job count is only an upper bound: with 3
  // claimed and 2 stored, the two are delivered and the read ends well. The last case loses 5
  // bytes, the folder's 2 and part of its header, so the outer lengths reach past the data.
  const Case cases[] = {
      {"version 1", group(1, u32(1), 1, good), true, 1},
      {"version 2 reads like 1", group(1, u32(2), 1, good), true, 1},
      {"version 0", group(1, u32(0), 1, good), false, 0},
      {"version of 2 bytes", group(1, Bytes{1, 0}, 1, good), false, 0},
      {"group count 2", group(2, u32(1), 1, good), false, 0},
      {"no group", Bytes{}, false, 0},
      {"no job object", [] { Bytes b; Bytes in; tag(in, "vers", u32(1), io::ADT_Integer); tag(b, "lexp", in, io::ADT_Object); return b; }(), true, 0},
      {"start after end skipped", group(1, u32(1), 2, join(job(camera, u32(30), u32(20)), good)), true, 1},
      {"camera of 15 bytes skipped", group(1, u32(1), 1, job(Bytes(15, 1), u32(1), u32(2))), true, 0},
      {"integer of 8 bytes skipped", group(1, u32(1), 1, job(camera, Bytes(8, 0), u32(2))), true, 0},
      {"missing end skipped", group(1, u32(1), 1, job(camera, u32(1), {})), true, 0},
      {"huge count", group(1, u32(1), 0xFFFFFFFF, join(good, good)), true, 2},
      {"count one above the stored entries", group(1, u32(1), 3, join(good, good)), true, 2},
      {"count one above stored entries with long folders",
       group(1, u32(1), 3, join(longFolder, longFolder)), true, 2},
      {"count two above stored entries with long folders",
       group(1, u32(1), 4, join(longFolder, longFolder)), true, 2},
      {"cut short", [&] { Bytes b = group(1, u32(1), 1, good); b.resize(b.size() - 5); return b; }(), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult r = read(c.bytes);
    EXPECT_EQ(r.ok, c.ok);
    // Checked for failed reads too: no job may be delivered from a list that is then refused.
    EXPECT_EQ(r.entries.size(), c.entries);
  }
}

}  // namespace
