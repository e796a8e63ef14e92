/*
 * Checks the byte format of the saved export list and the behaviour of the list that keeps it. The
 * format tests build files tag by tag, compare them with the writer's output and feed whole and
 * damaged ones to the reader. The list tests open a SessionExportsDataProvider on a temporary
 * folder and report job states through the fixture's job(); the fake manager passes each report
 * straight to the listener the list registered. What comes out is then checked in the records, in
 * the events the fixture collects, in the calls the fake noted and in the file on disk.
 */
#include "app/session/session_exports_data_provider.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/session/export_sitedata_file.h"
#include "fake_pin_devices.h"
#include "foundation/io/buffer_rw_stream.h"
#include "video/export/device_export_manager.h"
#include "video/export/export_event.h"
#include "video/export/export_job_info.h"

namespace {

using app::ExportListEvent;
using app::ExportRecord;
using Bytes = std::vector<uint8_t>;

// An export manager that only records the calls the list makes and hands its events to it.
class FakeExportManager : public video::DeviceExportManager {
 public:
  // The assignment is also the result: the handle is cleared and 0 returned, so no job starts
  // through the fake.
  uint32_t startDeviceExport(uint32_t& handle, video::Device*, uint32_t, uint32_t, const uint32_t*) override {
    return handle = 0;
  }
  uint32_t addLocalExportJob(uint32_t& handle, video::Device*, uint32_t, uint32_t, const char*,
                             const sys::UUID&) override {
    return handle = 0;
  }
  void addJob(video::LiveExportResult& result, video::Device*, const char*, const sys::UUID&) override {
    result = {video::LES_Refused, 0};
  }
  void findJobId(uint32_t& id, const video::Device*) const override { id = 0; }
  bool removeJob(uint32_t handle) override {
    calls.push_back("remove " + std::to_string(handle));
    return true;
  }
  // The call is noted even when cancels makes it fail, so a test can follow what the list tries
  // next.
  bool cancelJob(uint32_t handle) override {
    calls.push_back("cancel " + std::to_string(handle));
    return cancels;
  }
  bool pauseJob(uint32_t handle) override { return handle != 0; }
  bool resumeJob(uint32_t handle) override { return handle != 0; }
  uint32_t jobState(uint32_t) const override { return 0; }
  void pauseAllJobs() override {}
  void stopDeviceJobs() override { calls.push_back("stop"); }
  // There is room for one listener; a second registration would replace the first.
  bool addListener(utils::CallbackList::Function callback, void* context) override {
    listener = callback;
    listenerContext = context;
    return true;
  }
  // The context alone decides. Afterwards listener is null and send() does nothing.
  void removeListener(utils::CallbackList::Function, void* context) override {
    if (context == listenerContext) listener = nullptr;
  }
  void requestUpdate() override {}
  bool saveJobs(io::Archiver&) const override { return true; }
  bool loadJobs(io::Unarchiver&) override { return true; }
  void refreshDeviceJobs() override {}
  // Set by the test and independent of the jobs it reports, so that a count taken from here can be
  // told from the list's own record count.
  uint64_t jobCount() const override { return jobs; }
  uint64_t activeLiveJobCount() const override { return 0; }
  void allocateJobHandle(uint32_t& handle, uint8_t) override { handle = 0; }
  uint32_t beginBatch(const sys::UUID&, char*, uint64_t) override { return 0; }
  void setBatchJobCount(const sys::UUID&, uint32_t) override {}
  uint32_t createExportFolder(char*, uint64_t) override { return 0; }
  void updateBatches(const video::ExportEvent&) override {}
  bool hasJobs() const override { return false; }

  // The listener runs inside this call, so the list has dealt with the event when send() returns
  // and tests can check right after it without draining a queue.
  void send(const video::ExportEvent& event) {
    utils::CallbackList::Entry entry{};
    if (listener) listener(listenerContext, &event, entry);
  }
  void job(const video::ExportJobInfo& info) {
    video::ExportEvent event;
    event.kind = video::EEK_JobChanged;
    // The event borrows the caller's info, which has to live until send() returns.
    event.value.job = &info;
    event.key.recordCount = 1;
    send(event);
  }
  void gone(uint32_t handle) {
    video::ExportEvent event;
    // A job that is gone is told by its handle alone, with no state; the list must decide from its
    // own record how the export ended.
    event.kind = video::EEK_JobGone;
    event.value.jobId = handle;
    send(event);
  }

  utils::CallbackList::Function listener = nullptr;
  void* listenerContext = nullptr;
  std::vector<std::string> calls;
  bool cancels = true;
  uint64_t jobs = 0;
};

// The handle of local job n (handle kind 2).
uint32_t handleOf(uint32_t serial) { return serial << 8 | 2; }

// Tag bytes as the archive writes them.
void tag(Bytes* out, const char* key, uint8_t type, const Bytes& payload) {
  // A tag has nine bytes ahead of its payload: four of key, four of length with the lowest byte
  // first, and one of type. The length counts the payload alone, so a tag with a 4-byte payload
  // takes 13 bytes.
  out->insert(out->end(), key, key + 4);
  const uint32_t length = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(length >> (8 * i)));
  out->push_back(type);
  out->insert(out->end(), payload.begin(), payload.end());
}
// Lowest byte first whatever the machine: 800'000'000 is 0x2FAF0800 and gives 00 08 AF 2F.
Bytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// Two bytes for each UTF-16 unit, the low one first, with neither count nor terminator: "A" gives
// 41 00, and an empty string an empty payload.
Bytes wide(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  return b;
}
// Takes exactly four characters and drops the terminator, so s must hold at least four.
Bytes text(const char* s) { return Bytes(s, s + 4); }
// Twelve bytes: four letters, then two 32-bit numbers with the lowest byte first.
Bytes header() { return {'e', 'x', 'd', 'a', 1, 0, 0, 0, 12, 0, 0, 0}; }

// One row describes a record for both sides: recordBytes() turns it into the expected bytes,
// recordOf() into the record given to the writer. The kind, state and error are the four-letter
// codes of the file.
struct Fields {
  std::u16string title, subtitle;
  uint32_t start, end;
  const char* kind;
  const char* state;
  const char* error;
  std::vector<std::string> paths;
  uint8_t live;
};

// The order of the tags matters, because the writer's output is compared with these bytes as a
// whole.
Bytes recordBytes(const Fields& f) {
  Bytes r;
  tag(&r, "eitl", 4, wide(f.title));
  tag(&r, "eisu", 4, wide(f.subtitle));
  tag(&r, "eist", 7, u32(f.start));
  tag(&r, "eiet", 7, u32(f.end));
  // This flag is 1 in each expected record, whatever the state code, also for pending and active
  // ones.
  tag(&r, "eifi", 5, {1});
  tag(&r, "eity", 1, text(f.kind));
  tag(&r, "eies", 1, text(f.state));
  tag(&r, "eier", 1, text(f.error));
  // The payload is a count followed by 256 bytes for each path, filled up with zeros: two paths
  // take 4 + 512 = 516 bytes. A path may have 255 characters at most to keep its terminator.
  Bytes paths = u32(static_cast<uint32_t>(f.paths.size()));
  for (const std::string& p : f.paths) {
    Bytes entry(256, 0);
    std::memcpy(entry.data(), p.data(), p.size());
    paths.insert(paths.end(), entry.begin(), entry.end());
  }
  // 0x81 is type 1 with the array flag 0x80, which says that the payload starts with a count.
  tag(&r, "eiul", 0x81, paths);
  tag(&r, "ecne", 5, {f.live});
  return r;
}

// The whole file: the header, the outer list (count 1) and the inner list of the records.
Bytes fileBytes(const std::vector<Bytes>& records) {
  Bytes inner;
  // A count is written from two records on, together with the array flag in the tag's type. A
  // single record is the bare payload, and with none the payload is empty, which makes the empty
  // file 12 + 9 + 9 = 30 bytes.
  if (records.size() >= 2) inner = u32(static_cast<uint32_t>(records.size()));
  for (const Bytes& r : records) inner.insert(inner.end(), r.begin(), r.end());
  Bytes innerTag;
  tag(&innerTag, "ssei", records.size() >= 2 ? 0x82 : 2, inner);
  Bytes out = header();
  tag(&out, "ssei", 2, innerTag);
  return out;
}

ExportRecord recordOf(const Fields& f) {
  ExportRecord r;
  // Copies no terminator: the rest of the title has to be zero already, as expectSame() reads it
  // up to the first zero.
  std::copy(f.title.begin(), f.title.end(), r.title);
  std::copy(f.subtitle.begin(), f.subtitle.end(), r.subtitle);
  r.startTime = f.start;
  r.endTime = f.end;
  // The four letters are read as one number in memory order, the form in which kindOf, stateOf and
  // errorOf take a code.
  r.kind = app::ExportSiteDataFile::kindOf(*reinterpret_cast<const uint32_t*>(f.kind));
  r.state = app::ExportSiteDataFile::stateOf(*reinterpret_cast<const uint32_t*>(f.state));
  r.error = app::ExportSiteDataFile::errorOf(*reinterpret_cast<const uint32_t*>(f.error));
  for (const std::string& p : f.paths) {
    // Zeroed first, so the shorter text copied into it ends in a zero.
    app::ExportPath path{};
    std::memcpy(path.text, p.data(), p.size());
    r.paths.push_back(path);
  }
  r.live = f.live;
  return r;
}

void expectSame(const ExportRecord& a, const ExportRecord& b) {
  EXPECT_EQ(std::u16string(a.title), std::u16string(b.title));
  EXPECT_EQ(std::u16string(a.subtitle), std::u16string(b.subtitle));
  EXPECT_EQ(a.startTime, b.startTime);
  EXPECT_EQ(a.endTime, b.endTime);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.error, b.error);
  EXPECT_EQ(a.live, b.live);
  // Stops here when the sizes differ, as the loop indexes both lists; being in a helper, it ends
  // the helper and not the test.
  ASSERT_EQ(a.paths.size(), b.paths.size());
  for (size_t i = 0; i < a.paths.size(); ++i) EXPECT_STREQ(a.paths[i].text, b.paths[i].text);
}

Bytes written(const std::vector<ExportRecord>& records) {
  io::DynamicBufferRWStream stream;
  EXPECT_TRUE(app::ExportSiteDataFile::write(records, &stream));
  return Bytes(stream.data(), stream.data() + stream.size());
}

// The table is checked both ways: the written bytes must equal the ones built by hand, and reading
// them must give the records back. A mistake made alike in writer and reader would pass the second
// check but not the first.
TEST(ExportSiteDataFileTest, TheEmptyListAndATableOfRecordsHaveTheirBytesAndReadBackEqual) {
  EXPECT_EQ(written({}), fileBytes({}));
  std::vector<ExportRecord> empty;
  const Bytes none = fileBytes({});
  EXPECT_TRUE(app::ExportSiteDataFile::read(none.data(), none.size(), &empty));
  EXPECT_TRUE(empty.empty());

  // The rows vary the codes and also bring an empty subtitle, a title beyond ASCII and lists of
  // none, one and two paths.
  const std::vector<Fields> table = {
      {u"Entrance", u"01.05.2025 - 10:30", 800'000'000, 0, "locl", "sfin", "enon", {"/home/a/Videos/one.mp4"}, 0},
      {u"Yard", u"", 0, 7, "ftp_", "sfai", "eemp", {}, 1},
      {u"Gate \u00e4", u"x", 1, 2, "dbox", "scan", "econ", {"/a", "/b/c.mp4"}, 0},
      {u"Hall", u"y", 3, 4, "invl", "sinv", "eacc", {}, 0},
      {u"Hall 2", u"y", 3, 4, "locl", "spen", "eio_", {}, 0},
      {u"Hall 3", u"y", 3, 4, "locl", "sact", "eood", {}, 0},
      {u"Hall 4", u"y", 3, 4, "locl", "ssus", "enon", {}, 0},
  };
  std::vector<ExportRecord> records;
  std::vector<Bytes> expected;
  for (const Fields& f : table) {
    records.push_back(recordOf(f));
    expected.push_back(recordBytes(f));
  }
  const Bytes bytes = written(records);
  EXPECT_EQ(bytes, fileBytes(expected));
  std::vector<ExportRecord> back;
  ASSERT_TRUE(app::ExportSiteDataFile::read(bytes.data(), bytes.size(), &back));
  ASSERT_EQ(back.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    expectSame(back[i], records[i]);
  }
  // Unknown numbers are written as the invalid codes; unknown codes read as 0.
  EXPECT_EQ(app::ExportSiteDataFile::stateCode(99), app::ExportSiteDataFile::stateCode(0));
  EXPECT_EQ(app::ExportSiteDataFile::kindOf(0x12345678), 0u);
}

TEST(ExportSiteDataFileTest, DamagedFilesKeepTheRecordsBeforeTheDamage) {
  const Fields good{u"A", u"s", 5, 0, "locl", "sfin", "enon", {"/p"}, 0};
  const Bytes record = recordBytes(good);
  // The undamaged record comes first. A result of 1 then means that reading stopped at the second
  // record, and 2 that the second was kept as well.
  const auto withRecord = [&](const Bytes& second) { return fileBytes({record, second}); };
  const auto replace = [](Bytes b, const char* key, const Bytes& payload, uint8_t type) {
    // The record's tag of that key with another payload.
    Bytes out;
    size_t at = 0;
    // Walks from tag to tag by 9 + length and goes on only while a whole tag head is left; if the
    // key is not found, the record comes back unchanged.
    while (at + 9 <= b.size()) {
      uint32_t length;
      std::memcpy(&length, b.data() + at + 4, 4);
      if (std::memcmp(b.data() + at, key, 4) == 0) {
        out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(at));
        tag(&out, key, type, payload);
        // Goes on behind the old payload, so the tags after the replaced one keep their bytes and
        // order.
        out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 9 + length), b.end());
        return out;
      }
      at += 9 + length;
    }
    return b;
  };
  // 2^24 paths of 256 bytes make 2^32, which is 0 in 32 bits: a size check in that width would
  // find this payload of four bytes long enough.
  Bytes counted = u32(1 << 24);
  // One path that fills its 256 bytes with no zero. The record is to be kept, with the last byte
  // of the path set to 0.
  Bytes noTerminator = u32(1);
  noTerminator.insert(noTerminator.end(), 256, 'x');
  Bytes outerTwo = header();
  {
    Bytes inner;
    tag(&inner, "ssei", 2, record);
    // The outer list claims two entries but holds one; it is refused as a whole, although the
    // record inside is good.
    Bytes payload = u32(2);
    payload.insert(payload.end(), inner.begin(), inner.end());
    tag(&outerTwo, "ssei", 0x82, payload);
  }
  Bytes hugeCount = header();
  {
    Bytes inner;
    // The count promises far more records than follow, so the reader must stop at the end of the
    // data and keep the one it found.
    Bytes payload = u32(0xFFFFFFFFu);
    payload.insert(payload.end(), record.begin(), record.end());
    tag(&inner, "ssei", 0x82, payload);
    tag(&hugeCount, "ssei", 2, inner);
  }
  Bytes short11 = fileBytes({});
  // One byte short of the header.
  short11.resize(11);
  Bytes wrongMagic = fileBytes({record});
  wrongMagic[0] = 'X';
  Bytes missingLive = record;
  // The last tag, ecne, takes ten bytes, nine of head and one of payload, so this cuts it off
  // exactly and leaves the tags before it whole.
  missingLive.resize(record.size() - 10);
  struct Case {
    const char* name;
    Bytes bytes;
    size_t records;
    bool terminated;
  } cases[] = {
      {"wrong magic", wrongMagic, 0, true},
      {"11 bytes", short11, 0, true},
      {"outer count 2", outerTwo, 0, true},
      {"N of 2^32 - 1", hugeCount, 1, true},
      {"paths count 2^24 whose length wraps", withRecord(replace(record, "eiul", counted, 0x81)), 1, true},
      {"path without terminator", withRecord(replace(record, "eiul", noTerminator, 0x81)), 2, true},
      {"paths without the array flag", withRecord(replace(record, "eiul", u32(0), 1)), 1, true},
      {"eist of 3 bytes", withRecord(replace(record, "eist", {1, 2, 3}, 7)), 1, true},
      {"missing ecne", fileBytes({record, missingLive}), 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ExportRecord> out;
    // The result of read() is not looked at here; what counts is how many records were kept.
    app::ExportSiteDataFile::read(c.bytes.data(), c.bytes.size(), &out);
    EXPECT_EQ(out.size(), c.records);
    for (const ExportRecord& r : out) {
      for (const app::ExportPath& p : r.paths) EXPECT_EQ(p.text[255], 0);
    }
  }
}

class SessionExportsDataProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/exportlist_XXXXXX";
    folder_ = mkdtemp(pattern);
    // The list gets the address of manager_, which is declared before it and therefore outlives
    // it.
    list_ = std::make_unique<app::SessionExportsDataProvider>(nullptr, &manager_);
    list_->addListener(&SessionExportsDataProviderTest::record, this);
  }
  void TearDown() override {
    // The list goes first, while its manager and its folder are still there.
    list_.reset();
    std::filesystem::remove_all(folder_);
  }
  static void record(void* context, const ExportListEvent& event) {
    static_cast<SessionExportsDataProviderTest*>(context)->events_.push_back(event);
  }
  Bytes fileContent() const {
    // A file that does not exist reads as no bytes, which differs from the 30 bytes of a saved
    // empty list.
    std::ifstream in(folder_ + "/export.sitedata", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // A report of local job n of the camera.
  void job(uint32_t serial, uint32_t state, uint32_t percent, uint32_t error = 0, const char* file = nullptr) {
    video::ExportJobInfo info;
    info.id = handleOf(serial);
    info.device = &camera_;
    info.state = state;
    info.progress = percent;
    info.error = error;
    info.start = 800'000'000;
    if (file) {
      // Files are added only when a name is given; a longer name would be cut to the room and stay
      // terminated.
      video::ExportFileName name{};
      std::snprintf(name.text, sizeof(name.text), "%s", file);
      info.files.push_back(name);
    }
    manager_.job(info);
  }
  std::vector<ExportListEvent> progressEvents() const {
    std::vector<ExportListEvent> out;
    for (const ExportListEvent& e : events_) {
      // One report can bring other events too, such as ELE_Added for a new record, so these are
      // picked out by type.
      if (e.type == app::ELE_Progress) out.push_back(e);
    }
    return out;
  }

  std::string folder_;
  FakeExportManager manager_;
  pintest::FakeDevice camera_{1};
  std::unique_ptr<app::SessionExportsDataProvider> list_;
  std::vector<ExportListEvent> events_;
};

TEST_F(SessionExportsDataProviderTest, OverallProgressCountsLiveJobsAndEndedOnesAsComplete) {
  ASSERT_TRUE(list_->openSite(folder_.c_str()));
  job(1, app::ERS_Active, 10);
  job(2, app::ERS_Active, 10);
  job(1, app::ERS_Active, 50);
  job(2, app::ERS_Active, 50);
  ASSERT_EQ(list_->recordCount(), 2);
  auto p = progressEvents();
  ASSERT_FALSE(p.empty());
  // Two exports at 50 percent: (0.5 + 0.5) / 2.
  EXPECT_FLOAT_EQ(p.back().progress, 0.5f);
  EXPECT_EQ(p.back().count, 2u);
  job(1, app::ERS_Finished, 100);
  p = progressEvents();
  // The finished export counts as 1 while the other still runs: (1 + 0.5) / 2. The count stays at
  // 2.
  EXPECT_FLOAT_EQ(p.back().progress, 0.75f);
  EXPECT_EQ(p.back().count, 2u);
  job(2, app::ERS_Finished, 100);
  p = progressEvents();
  EXPECT_FLOAT_EQ(p.back().progress, 0.0f);
  EXPECT_EQ(p.back().count, 0u);
  // With nothing running the mark falls back to 0, so the next export starts from its own
  // progress. It is read from the class, not from list_, and the end of this test relies on it
  // outlasting closeSite().
  EXPECT_EQ(app::SessionExportsDataProvider::activeHighWater(), 0u);
  // Kind 3 reports 0 without changing the stored progress.
  job(3, app::ERS_Active, 40);
  video::ExportEvent stopped;
  stopped.kind = video::EEK_AllStopped;
  events_.clear();
  manager_.send(stopped);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].progress, 0.0f);
  EXPECT_EQ(events_[0].count, 0u);
  // Job 3 runs alone after the mark was reset, so the overall progress is its own 40 percent.
  EXPECT_FLOAT_EQ(list_->overallProgress(), 0.4f);
  // A suspended export read back from the file has no job and does not count: with the
  // high-water mark of 2 left from the two exports before, one export at 0.2 gives 0.6.
  list_->removeRecord(-1);
  job(4, app::ERS_Suspended, 10);
  EXPECT_EQ(app::SessionExportsDataProvider::activeHighWater(), 2u);
  list_->closeSite();
  ASSERT_TRUE(list_->openSite(folder_.c_str()));
  ASSERT_EQ(list_->recordCount(), 1);
  EXPECT_EQ(list_->recordAt(0).state, app::ERS_Suspended);
  events_.clear();
  job(5, app::ERS_Active, 20);
  // The mark is 2 but one export is live, so the other place counts as complete: (1 + 0.2) / 2.
  EXPECT_FLOAT_EQ(progressEvents().back().progress, 0.6f);
  EXPECT_EQ(progressEvents().back().count, 2u);
}

TEST_F(SessionExportsDataProviderTest, JobsMakeUpdateFinishAndEraseRecords) {
  ASSERT_TRUE(list_->openSite(folder_.c_str()));
  // Differs from the single record made below, so the count in the first event shows that it comes
  // from the manager.
  manager_.jobs = 3;
  job(1, app::ERS_Pending, 0);
  ASSERT_EQ(list_->recordCount(), 1);
  EXPECT_EQ(list_->recordAt(0).finished, 0);
  EXPECT_EQ(std::u16string(list_->recordAt(0).title), u"Camera");
  // The text depends on the locale, so it is only checked to be there.
  EXPECT_NE(list_->recordAt(0).subtitle[0], 0);
  EXPECT_EQ(list_->recordAt(0).kind, app::ETK_Local);
  EXPECT_EQ(events_[0].type, app::ELE_Added);
  EXPECT_EQ(events_[0].count, 3u);
  // Not written while running; written once finished, with its paths.
  list_->saveExports();
  // The file exists and holds an empty list, though the list has a pending record.
  EXPECT_EQ(fileContent(), fileBytes({}));
  job(1, app::ERS_Finished, 100, 0, "/tmp/clip.mp4");
  EXPECT_EQ(list_->recordAt(0).finished, 1);
  ASSERT_EQ(list_->recordPaths(0).size(), 1u);
  EXPECT_STREQ(list_->recordPaths(0)[0].text, "/tmp/clip.mp4");
  // A cancelled job erases its record and leaves the manager in the same step.
  job(2, app::ERS_Active, 10);
  ASSERT_EQ(list_->recordCount(), 2);
  job(2, app::ERS_Cancelled, 10);
  EXPECT_EQ(list_->recordCount(), 1);
  EXPECT_EQ(manager_.calls.back(), "remove " + std::to_string(handleOf(2)));
  // A job first seen suspended is finished and written.
  job(3, app::ERS_Suspended, 10);
  // The newest record is at index 0, so this is job 3 and not the finished job 1.
  EXPECT_EQ(list_->recordAt(0).finished, 1);
}

TEST_F(SessionExportsDataProviderTest, ATitleCutAtItsLimitKeepsWholeCharacters) {
  ASSERT_TRUE(list_->openSite(folder_.c_str()));
  manager_.jobs = 2;
  // 64 units fit: a name of 63 and a pair is cut before the pair, one of 62 and a pair is whole.
  camera_.name_ = std::u16string(63, u'a') + u"\U0001F4F7";
  // 63 units and a pair make 65; a plain cut at 64 would leave half of the pair at the end.
  job(1, app::ERS_Pending, 0);
  camera_.name_ = std::u16string(62, u'b') + u"\U0001F4F7";
  job(2, app::ERS_Pending, 0);
  ASSERT_EQ(list_->recordCount(), 2);
  std::vector<std::u16string> titles{list_->recordAt(0).title, list_->recordAt(1).title};
  // Sorted so that the check does not depend on the order in which the list keeps the two.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles[0], std::u16string(63, u'a'));
  EXPECT_EQ(titles[1], std::u16string(62, u'b') + u"\U0001F4F7");
}

TEST_F(SessionExportsDataProviderTest, ADroppedJobKeepsItsLastEnd) {
  ASSERT_TRUE(list_->openSite(folder_.c_str()));
  struct Case {
    uint32_t told;
    uint32_t after;
  } cases[] = {{app::ERS_Finished, app::ERS_Finished},
               {app::ERS_Failed, app::ERS_Failed},
               {app::ERS_Active, app::ERS_Cancelled}};
  uint32_t serial = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    // Each case gets a new serial, hence a new record, which lands at index 0 and leaves the
    // earlier ones alone.
    job(++serial, c.told, 30);
    manager_.gone(handleOf(serial));
    EXPECT_EQ(list_->recordAt(0).state, c.after);
    EXPECT_EQ(list_->recordAt(0).finished, 1);
  }
}

TEST_F(SessionExportsDataProviderTest, RemovingAllKeepsUnfinishedRecordsUnlessTheyHadNoRecordings) {
  ASSERT_TRUE(list_->openSite(folder_.c_str()));
  job(1, app::ERS_Finished, 100);
  job(2, app::ERS_Active, 10);
  job(3, app::ERS_Pending, 0);
  // A second report for the same job: still active, but with the error that lets the removal take
  // it.
  job(3, app::ERS_Active, 0, app::ERE_NoRecordings);
  ASSERT_EQ(list_->recordCount(), 3);
  events_.clear();
  list_->removeRecord(-1);
  ASSERT_EQ(list_->recordCount(), 1);
  EXPECT_EQ(list_->recordAt(0).handle, handleOf(2));
  // From the last to the first.
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_[0].type, app::ELE_Removed);
  // The records stand as 3, 2, 1. Job 1 at index 2 goes first, job 2 is passed over, job 3 at
  // index 0 follows; going backwards, no removal shifts an index still to be visited.
  EXPECT_EQ(events_[0].index, 2u);
  EXPECT_EQ(events_[1].index, 0u);
  // Cancel: the manager's cancel, else its removal.
  manager_.cancels = false;
  // The result is that of the refused cancel, even though the fake's removeJob, called next,
  // returned true.
  EXPECT_FALSE(list_->cancelRecord(0));
  EXPECT_EQ(manager_.calls.back(), "remove " + std::to_string(handleOf(2)));
  // Index 5 is past the one record left.
  EXPECT_FALSE(list_->cancelRecord(5));
}

// A listener that, when called, takes itself and its neighbour in the array off the list while the
// list is still calling its listeners.
struct Remover {
  app::SessionExportsDataProvider* list;
  int calls = 0;
  static void onEvent(void* context, const ExportListEvent&) {
    auto* self = static_cast<Remover*>(context);
    ++self->calls;
    // No function is given, so the context must be enough to find the entry.
    self->list->removeListener(nullptr, self);
    // For the last element this is the address just past the array; it serves as a context to
    // compare and is not read.
    self->list->removeListener(nullptr, self + 1);
  }
};

TEST_F(SessionExportsDataProviderTest, ListenersRemovedDuringADispatchAreNotCalledAgain) {
  Remover removers[2] = {{list_.get()}, {list_.get()}};
  ASSERT_TRUE(list_->addListener(&Remover::onEvent, &removers[0]));
  ASSERT_TRUE(list_->addListener(&Remover::onEvent, &removers[1]));
  job(1, app::ERS_Active, 10);
  EXPECT_EQ(removers[0].calls, 1);
  // It was registered when the dispatch began but removed before its turn, so it must not be
  // called even once.
  EXPECT_EQ(removers[1].calls, 0);
  job(1, app::ERS_Active, 20);
  EXPECT_EQ(removers[0].calls, 1);
  // The fixture's own listener, registered before both, still gets its events.
  EXPECT_FALSE(events_.empty());
  // 32 listeners at most.
  int contexts[40];
  // Starts at 1 for the fixture's listener, the only one left. Of the 40 contexts 31 are accepted,
  // which makes 32.
  int accepted = 1;
  for (int& c : contexts) accepted += list_->addListener(&SessionExportsDataProviderTest::record, &c) ? 1 : 0;
  EXPECT_EQ(accepted, 32);
}

TEST_F(SessionExportsDataProviderTest, FilesAreWrittenWholeOnChangeAndAtCloseAndALongPathIsRefused) {
  ASSERT_TRUE(list_->openSite(folder_.c_str()));
  job(1, app::ERS_Finished, 100);
  list_->update(10'000);
  const Bytes first = fileContent();
  ASSERT_GT(first.size(), 12u);
  // Within a second of the last write nothing is written; after it, the change is.
  job(2, app::ERS_Finished, 100);
  list_->update(10'500);
  EXPECT_EQ(fileContent(), first);
  // Exactly 1000 ms after the write at 10'000, which is already enough.
  list_->update(11'000);
  EXPECT_NE(fileContent(), first);
  // A failing write keeps the old file.
  const Bytes second = fileContent();
  // Stands for a disk that refuses the write; the list must report it and leave the file alone.
  list_->setFileWriter([](const char*, const void*, uint64_t) { return false; });
  job(3, app::ERS_Finished, 100);
  EXPECT_FALSE(list_->saveExports());
  EXPECT_EQ(fileContent(), second);
  list_->setFileWriter(nullptr);
  // A site folder whose file path would not fit: nothing is read or written.
  const std::string longFolder = folder_ + "/" + std::string(240, 'd');
  // The folder alone has 22 + 1 + 240 = 263 characters, and the file name adds 16. The failed open
  // also leaves the list without the records of the site before.
  EXPECT_FALSE(list_->openSite(longFolder.c_str()));
  EXPECT_EQ(list_->recordCount(), 0);
  EXPECT_FALSE(list_->saveExports());
  // Reopened: the records of the file, finished, with the start in the current locale.
  ASSERT_TRUE(list_->openSite(folder_.c_str()));
  // Jobs 1 and 2; job 3 never reached the file, as its write failed.
  ASSERT_EQ(list_->recordCount(), 2);
  EXPECT_NE(list_->recordAt(0).subtitle[0], 0);
  // A record read from the file belongs to no job of the manager.
  EXPECT_EQ(list_->recordAt(0).handle, 0u);
  list_->closeSite();
  // Closing the site stops the manager's device jobs, and that is the last call it gets.
  EXPECT_EQ(manager_.calls.back(), "stop");
}

}  // namespace
