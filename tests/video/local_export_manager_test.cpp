#include "video/export/local_export_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "device_test_site.h"
#include "export_test_io_manager.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/io_manager.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/utils/text_conversion.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/export/export_event.h"
#include "video/export/export_job_info.h"
#include "video/export/export_job_list.h"
#include "video/export/export_base_name.h"
#include "video/export/local_export_manager_impl.h"
#include "mp4_file_check.h"

namespace {

namespace fs = std::filesystem;
using namespace video;

// NTP seconds at 2000-01-01, where the recording seconds begin.
constexpr uint32_t NTP_AT_2000 = 3155673600u;
constexpr uint8_t METADATA_UUID[16] = {0x40, 0xf7, 0x16, 0x6b, 0xb9, 0x5d, 0x47, 0x46,
                                       0xac, 0xdc, 0x01, 0x32, 0xad, 0x67, 0x85, 0xe2};

// What libavformat finds in a file: its video stream and the packets' times and bytes.
struct Probe {
  bool opened = false;
  int streams = 0;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  std::vector<int64_t> pts;       // 90 kHz, in presentation order
  std::vector<uint8_t> firstPacket;
  int decodedFrames = 0;       // what a player shows
  double durationSeconds = 0;  // the container's
  bool indexFirst = false;     // "moov" before "mdat"
};

Probe probe(const fs::path& path) {
  Probe p;
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) return p;
  if (avformat_find_stream_info(ctx, nullptr) >= 0) {
    p.opened = true;
    p.streams = static_cast<int>(ctx->nb_streams);
    const AVStream* stream = ctx->streams[0];
    p.codec = stream->codecpar->codec_id;
    p.width = stream->codecpar->width;
    p.height = stream->codecpar->height;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(ctx, packet) == 0) {
      if (p.firstPacket.empty()) p.firstPacket.assign(packet->data, packet->data + packet->size);
      p.pts.push_back(av_rescale_q(packet->pts, stream->time_base, AVRational{1, 90000}));
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    std::sort(p.pts.begin(), p.pts.end());
  }
  avformat_close_input(&ctx);
  const Mp4Playback played = playMp4(path.c_str());
  p.decodedFrames = played.decodedFrames;
  p.durationSeconds = played.durationSeconds;
  p.indexFirst = indexBeforeMedia(played);
  return p;
}

// The recording second the simulated camera stamped into a picture (its metadata SEI), 0 without.
uint32_t pictureSecond(const std::vector<uint8_t>& sample) {
  std::vector<uint8_t> bytes;
  int zeros = 0;
  for (uint8_t b : sample) {  // emulation prevention bytes out
    if (zeros == 2 && b == 3) {
      zeros = 0;
      continue;
    }
    bytes.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  auto it = std::search(bytes.begin(), bytes.end(), std::begin(METADATA_UUID), std::end(METADATA_UUID));
  if (it == bytes.end() || bytes.end() - it < 16 + 8) return 0;
  const uint8_t* item = &*it + 16 + 4;  // tag and length of the time item
  const uint32_t ntp = uint32_t{item[0]} << 24 | uint32_t{item[1]} << 16 | uint32_t{item[2]} << 8 | item[3];
  return ntp - NTP_AT_2000;
}

std::vector<std::string> lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

uint32_t nextHandle(void* context) { return ++*static_cast<uint32_t*>(context) << 8 | 2; }

// The fields of a job record the tests look at, as a listener saw them.
struct JobRecord {
  uint32_t id, flags, start, end, progress, state, error, fileCount;
  std::string fileBaseName;
  ExportLensRecord lens;
};

struct Listener {
  std::vector<JobRecord> records;
  std::vector<uint32_t> gone;
  static void callback(void* context, const void* event, const utils::CallbackList::Entry&) {
    auto* self = static_cast<Listener*>(context);
    const auto* e = static_cast<const ExportEvent*>(event);
    if (e->kind == EEK_JobChanged) {
      const ExportJobInfo& j = *e->value.job;
      self->records.push_back(
          JobRecord{j.id, j.flags, j.start, j.end, j.progress, j.state, j.error, j.fileCount, j.fileBaseName, j.lens});
    } else if (e->kind == EEK_JobGone) {
      self->gone.push_back(e->value.jobId);
    }
  }
  const JobRecord* last(uint32_t id) const {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (it->id == id) return &*it;
    }
    return nullptr;
  }
  std::vector<uint32_t> progressOf(uint32_t id) const {
    std::vector<uint32_t> out;
    for (const JobRecord& r : records) {
      if (r.id == id && r.state == EJS_Running) out.push_back(r.progress);
    }
    return out;
  }
};

// One simulated H.264 camera (320 x 180, 25 fps) with its recording, a manager exporting into a
// scratch folder, and the main task queue the test pumps.
class LocalExportTest : public DeviceTestSite {
 protected:
  void SetUp() override {
    DeviceTestSite::SetUp();
    sys::setMainTaskQueue(queue_);
    char pattern[] = "/tmp/localexport-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ioManager_ = std::make_unique<video_test::ExportTestIOManager>();
    io_ = ioManager_.get();
  }
  void TearDown() override {
    if (exports_) utils::heapDelete(utils::defaultHeap(), exports_);
    if (devices_) destroyDeviceManager(devices_);
    io_ = nullptr;
    ioManager_.reset();
    sys::setMainTaskQueue(nullptr);
    DeviceTestSite::TearDown();
    fs::remove_all(root_);
  }

  void start(const devicesim::ExportReplayOptions& replay = {}, const char16_t* name = u"Entrance",
             bool fisheye = false) {
    devicesim::SimulatorOptions o;
    o.fisheyeCamera = fisheye ? 1 : 0;
    o.cameras = 1;
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = loopFrames_;
    o.profiles = {{devicesim::Codec::H264, 320, 180, 25}};
    o.exportReplay = replay;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    devices_ = createDeviceManager(utils::defaultHeap(), queue_, nullptr, 200);

    const devicesim::DeviceInfo info = sim_->device(0);
    NetworkAccess access;
    access.init();
    access.localIPv4 = ipv4Of(info.address);
    access.localHttpPort = info.protocolPort;
    std::snprintf(access.user, sizeof access.user, "live");
    std::snprintf(access.password, sizeof access.password, "live");
    DeviceDesc desc;
    desc.deviceId.bytes[7] = 1;
    desc.networkAccess = &access;
    std::memcpy(desc.expectedMac, info.mac, 6);
    desc.line = 1;
    desc.expectedType = 1;
    std::copy(name, name + std::char_traits<char16_t>::length(name), desc.name);
    camera_ = devices_->createDevice(desc);
    camera_->setPermissions(~0u, ~0u);
    devices_->addDevice(camera_);
    ASSERT_TRUE(pumpUntil([&] { return camera_->getState() == DS_Ready; }));

    exports_ = LocalExportManagerImpl::create(utils::defaultHeap(), queue_, io_, devices_,
                                              LocalExportHandleAllocator{&nextHandle, &handles_});
    ASSERT_TRUE(exports_->addListener(&Listener::callback, &listener_));
  }

  // The running segment of the camera's recording starts here (seconds of the device).
  uint32_t recordingStart() const { return sim_->recording(0).back().start; }
  // The camera's clock: its running recording ends now.
  uint32_t now() const { return sim_->recording(0).back().end; }

  uint32_t add(uint32_t startTime, uint32_t endTime, const fs::path& folder) {
    const uint32_t id = nextHandle(&handles_);
    LocalExportJobDesc desc;
    desc.startTime = startTime;
    desc.endTime = endTime;
    desc.device = camera_;
    const std::string path = folder.string();
    desc.path = path.c_str();
    EXPECT_TRUE(exports_->addJob(id, desc));
    return id;
  }
  bool finished(uint32_t id) {
    const JobRecord* r = listener_.last(id);
    return r && r->state == EJS_Finished;
  }
  std::string baseName(uint32_t start, uint32_t end, bool live = false, const char* camera = "Entrance") {
    char name[ExportJobInfo::BASE_NAME_CAPACITY];
    makeExportBaseName(name, sizeof name, camera, start, end, live);
    return name;
  }

  fs::path root_;
  uint32_t loopFrames_ = 25;  // the camera's pictures, one key frame each loop
  std::unique_ptr<video_test::ExportTestIOManager> ioManager_;
  io::IOManager* io_ = nullptr;
  DeviceManager* devices_ = nullptr;
  Device* camera_ = nullptr;
  LocalExportManagerImpl* exports_ = nullptr;
  uint32_t handles_ = 0;
  Listener listener_;
};

TEST_F(LocalExportTest, TenSecondsOfRecordingBecomeOneFileOfTheSpan) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t from = now() - 120;
  const std::time_t realFrom = std::time(nullptr) - 120;
  const uint32_t id = add(from, from + 10, root_);
  ASSERT_TRUE(pumpUntil([&] { return finished(id); }));

  const std::string base = baseName(from, from + 10);
  // The name reads the span's date on the calendar: the camera's clock and the export agree.
  std::vector<std::string> written;
  for (std::time_t t = realFrom - 1; t <= realFrom + 1; ++t) {
    char a[32], b[32];
    std::tm fields{};
    std::strftime(a, sizeof a, "%Y-%m-%dT%H-%M-%S", gmtime_r(&t, &fields));
    const std::time_t e = t + 10;
    std::strftime(b, sizeof b, "%Y-%m-%dT%H-%M-%S", gmtime_r(&e, &fields));
    written.push_back(std::string("Entrance_") + a + "_" + b);
  }
  EXPECT_NE(std::find(written.begin(), written.end(), base), written.end())
      << base << " is not " << written[1];
  const Probe p = probe(root_ / (base + ".mp4"));
  ASSERT_TRUE(p.opened);
  EXPECT_EQ(p.streams, 1);
  EXPECT_EQ(p.codec, AV_CODEC_ID_H264);
  EXPECT_EQ(p.width, 320);
  EXPECT_EQ(p.height, 180);
  EXPECT_EQ(p.decodedFrames, 250);
  EXPECT_NEAR(p.durationSeconds, 10.0, 0.04);
  EXPECT_TRUE(p.indexFirst);
  EXPECT_EQ(pictureSecond(p.firstPacket), from);
  EXPECT_EQ(lines(root_ / (base + ".m3u")), (std::vector<std::string>{"#EXTM3U", base + ".mp4"}));

  const std::vector<uint32_t> progress = listener_.progressOf(id);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(listener_.last(id)->progress, 100u);
  EXPECT_EQ(listener_.last(id)->fileCount, 1u);
  EXPECT_EQ(listener_.last(id)->fileBaseName, base);
  EXPECT_EQ(exports_->jobCount(), 0u);
  EXPECT_EQ(exports_->jobState(id), 0u);
}

TEST_F(LocalExportTest, SpanBeforeTheRecordingIsMeasuredFromTheRecordingsStart) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t recorded = recordingStart();
  const uint32_t id = add(recorded - 5, recorded + 5, root_);
  ASSERT_TRUE(pumpUntil([&] { return finished(id); }));

  const Probe p = probe(root_ / (baseName(recorded - 5, recorded + 5) + ".mp4"));
  ASSERT_TRUE(p.opened);
  EXPECT_EQ(pictureSecond(p.firstPacket), recorded);
  EXPECT_EQ(p.decodedFrames, 125);
  EXPECT_EQ(listener_.progressOf(id).front(), 0u);
}

TEST_F(LocalExportTest, RecordedJobsRunOneAtATimeWhileLiveOnesStartAtOnce) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The first job lasts 6 s at a hundred times real time: on a busy machine the live job must
  // find it still running.
  const uint32_t from = now() - 900;
  const uint32_t first = add(from, from + 600, root_);
  const uint32_t second = add(from + 600, from + 610, root_);
  const uint32_t live = add(LIVE_EXPORT_TIME, LIVE_EXPORT_TIME, root_);
  ASSERT_TRUE(pumpUntil([&] { return exports_->jobState(first) == EJS_Running && exports_->jobState(live) == EJS_Running; }));
  EXPECT_EQ(exports_->jobState(second), EJS_Waiting);
  EXPECT_EQ(exports_->activeLiveJobCount(), 1u);
  uint32_t found = 0;
  exports_->findJobId(found, camera_);
  EXPECT_EQ(found, live);

  const JobRecord* liveRecord = listener_.last(live);
  ASSERT_NE(liveRecord, nullptr);
  const std::string liveBase = liveRecord->fileBaseName;
  EXPECT_EQ(liveBase, baseName(liveRecord->start, LIVE_EXPORT_TIME, true));
  EXPECT_EQ(liveBase.rfind("Entrance_live_", 0), 0u);
  // Enough of the live stream for a file.
  sys::sleepMs(1500);
  EXPECT_TRUE(exports_->cancelJob(live));
  EXPECT_EQ(listener_.last(live)->state, EJS_Finished);
  exports_->findJobId(found, camera_);
  EXPECT_EQ(found, 0u);
  const Probe liveFile = probe(root_ / (liveBase + ".mp4"));
  EXPECT_TRUE(liveFile.opened);
  EXPECT_GT(liveFile.pts.size(), 0u);

  ASSERT_TRUE(pumpUntil([&] { return exports_->jobState(second) == EJS_Running || finished(second); }));
  EXPECT_TRUE(finished(first));
  ASSERT_TRUE(pumpUntil([&] { return finished(second); }));
}

TEST_F(LocalExportTest, DroppedConnectionFailsTheJobAndResumeGoesOnInTheNextFile) {
  // Long enough (8 s at a hundred times real time) that the drop finds it running on a busy
  // machine.
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t from = now() - 900;
  const uint32_t id = add(from, from + 800, root_);
  ASSERT_TRUE(pumpUntil([&] { return exports_->jobState(id) == EJS_Running && listener_.last(id)->progress > 0; }));
  sim_->dropConnections(0);
  ASSERT_TRUE(pumpUntil([&] { return exports_->jobState(id) == EJS_Failed; }));
  EXPECT_EQ(listener_.last(id)->error, EJE_Connection);
  EXPECT_FALSE(exports_->resumeJob(id + 0x100));
  // It waits, paused: nothing starts it again by itself.
  for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(exports_->jobState(id), EJS_Failed);

  ASSERT_TRUE(pumpUntil([&] { return camera_->getState() == DS_Ready; }));
  EXPECT_TRUE(exports_->resumeJob(id));
  EXPECT_FALSE(exports_->resumeJob(id));
  ASSERT_TRUE(pumpUntil([&] { return finished(id); }));

  const std::string base = baseName(from, from + 800);
  EXPECT_EQ(lines(root_ / (base + ".m3u")),
            (std::vector<std::string>{"#EXTM3U", base + ".mp4", base + "_1.mp4"}));
  const Probe a = probe(root_ / (base + ".mp4"));
  const Probe b = probe(root_ / (base + "_1.mp4"));
  ASSERT_TRUE(a.opened && b.opened);
  // The second file begins where the first one's replay was last reported.
  EXPECT_GT(pictureSecond(b.firstPacket), from);
}

TEST_F(LocalExportTest, TimestampsAcrossTheWrapAndAPauseOfTenSeconds) {
  struct Case {
    const char* what;
    devicesim::ExportReplayOptions replay;
    size_t frames;
    int64_t longestStep;  // 90 kHz
  };
  const Case cases[] = {
      {"timestamps that wrap", {0xFFFFFFFFu - 90000, 0}, 250, 3600},
      {"a pause after 4 s", {0, 4}, 250, 360000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(start(c.replay));
    const uint32_t from = now() - 120;
    const uint32_t id = add(from, from + 10, root_);
    ASSERT_TRUE(pumpUntil([&] { return finished(id); }));
    const Probe p = probe(root_ / (baseName(from, from + 10) + ".mp4"));
    ASSERT_TRUE(p.opened);
    EXPECT_EQ(p.decodedFrames, static_cast<int>(c.frames));
    int64_t longest = 0;
    for (size_t i = 1; i < p.pts.size(); ++i) {
      ASSERT_GT(p.pts[i], p.pts[i - 1]);
      longest = std::max(longest, p.pts[i] - p.pts[i - 1]);
    }
    EXPECT_EQ(longest, c.longestStep);
    utils::heapDelete(utils::defaultHeap(), exports_);
    exports_ = nullptr;
    destroyDeviceManager(devices_);
    devices_ = nullptr;
    sim_.reset();
    fs::remove_all(root_);
    fs::create_directory(root_);
  }
}

TEST_F(LocalExportTest, FisheyeLensOfTheFramesReachesTheJobRecord) {
  struct Case {
    const char* what;
    bool fisheye;
  };
  for (const Case& c : {Case{"fisheye", true}, Case{"ordinary camera", false}}) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(start({}, u"Entrance", c.fisheye));
    const uint32_t from = now() - 120;
    const uint32_t id = add(from, from + 2, root_);
    ASSERT_TRUE(pumpUntil([&] { return finished(id); }));
    const ExportLensRecord lens = listener_.last(id)->lens;
    EXPECT_EQ(lens.valid, c.fisheye ? 1u : 0u);
    if (c.fisheye) {
      // The image circle's radius is half the picture height, in units of its diagonal.
      EXPECT_NEAR(lens.radius, 90.0 / std::hypot(320.0, 180.0), 1e-4);
      EXPECT_FLOAT_EQ(lens.offsetX, 0);
      EXPECT_FLOAT_EQ(lens.offsetY, 0);
      EXPECT_EQ(lens.mounting, 2u);  // ceiling
    }
    utils::heapDelete(utils::defaultHeap(), exports_);
    exports_ = nullptr;
    destroyDeviceManager(devices_);
    devices_ = nullptr;
    sim_.reset();
    listener_ = Listener{};
  }
}

// A listener that ends a job on its first record, which a cancel or a remove in the turn the
// job was added gives: the call that gave the record does not touch the job again.
TEST_F(LocalExportTest, ListenerEndingTheJobOnItsFirstRecord) {
  ASSERT_NO_FATAL_FAILURE(start());
  struct Ender {
    LocalExportManagerImpl* exports;
    uint32_t id;
    int records = 0;
    static void callback(void* context, const void* event, const utils::CallbackList::Entry&) {
      auto* self = static_cast<Ender*>(context);
      const auto* e = static_cast<const ExportEvent*>(event);
      if (e->kind == EEK_JobChanged && e->value.job->id == self->id && self->records++ == 0) {
        EXPECT_TRUE(self->exports->removeJob(self->id));
      }
    }
  };
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "removed");
    const uint32_t from = now() - 120;
    Ender ender{exports_, add(from, from + 10, root_)};
    ASSERT_TRUE(exports_->addListener(&Ender::callback, &ender));
    EXPECT_TRUE(cancel ? exports_->cancelJob(ender.id) : exports_->removeJob(ender.id));
    EXPECT_EQ(ender.records, 1);
    EXPECT_EQ(exports_->jobState(ender.id), 0u);
    EXPECT_EQ(exports_->jobCount(), 0u);
    for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    exports_->removeListener(&Ender::callback, &ender);
  }
}

// A listener that removes or cancels its job on the record of its end: the job ends once.
TEST_F(LocalExportTest, ListenerEndingTheJobOnItsFinishedRecord) {
  ASSERT_NO_FATAL_FAILURE(start());
  struct Ender {
    LocalExportManagerImpl* exports;
    bool cancel;
    uint32_t id = 0;
    int finished = 0;
    static void callback(void* context, const void* event, const utils::CallbackList::Entry&) {
      auto* self = static_cast<Ender*>(context);
      const auto* e = static_cast<const ExportEvent*>(event);
      if (e->kind != EEK_JobChanged || e->value.job->id != self->id ||
          e->value.job->state != EJS_Finished || self->finished++ != 0) {
        return;
      }
      if (self->cancel) {
        self->exports->cancelJob(self->id);
      } else {
        self->exports->removeJob(self->id);
      }
    }
  };
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "removed");
    Ender ender{exports_, cancel};
    ASSERT_TRUE(exports_->addListener(&Ender::callback, &ender));
    const uint32_t from = now() - 120;
    ender.id = add(from, from + 2, root_ / (cancel ? "c" : "r"));
    ASSERT_TRUE(pumpUntil([&] { return finished(ender.id); }));
    for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    EXPECT_EQ(ender.finished, 1);
    EXPECT_EQ(exports_->jobState(ender.id), 0u);
    EXPECT_EQ(exports_->jobCount(), 0u);
    exports_->removeListener(&Ender::callback, &ender);
  }
}

// Removing a job while its packets stream in: the session's callbacks end before its writer goes.
TEST_F(LocalExportTest, JobRemovedWhilePacketsArrive) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t from = now() - 1200;
  for (int round = 0; round < 3; ++round) {
    const fs::path folder = root_ / std::to_string(round);
    const uint32_t id = add(from, from + 900, folder);
    ASSERT_TRUE(pumpUntil([&] { return listener_.last(id) && listener_.last(id)->progress > 0; }));
    EXPECT_TRUE(exports_->removeJob(id));
    EXPECT_EQ(exports_->jobCount(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return std::find(listener_.gone.begin(), listener_.gone.end(), id) != listener_.gone.end(); }));
    const Probe p = probe(folder / (baseName(from, from + 900) + ".mp4"));
    EXPECT_TRUE(p.opened);
    EXPECT_GT(p.pts.size(), 25u);
  }
}

// A disk that takes the frames into the file's buffer but not the end of the file: the export
// that completes, the live one that is cancelled and the one that is paused end failed with the
// writer's error, not finished or paused.
TEST_F(LocalExportTest, FileTheDiskCannotTakeFailsTheJob) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  enum class End { Complete, CancelLive, Pause };
  for (const End end : {End::Complete, End::CancelLive, End::Pause}) {
    SCOPED_TRACE(static_cast<int>(end));
    // In a child of its own: the limit holds for the whole process. Exit code: state, error.
    auto run = [&] {
      start();
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{1024, 1024};
      setrlimit(RLIMIT_FSIZE, &limit);
      const uint32_t from = now() - 900;
      const uint32_t id = end == End::CancelLive  ? add(LIVE_EXPORT_TIME, LIVE_EXPORT_TIME, root_)
                          : end == End::Complete ? add(from, from + 2, root_)
                                                 : add(from, from + 800, root_);
      auto state = [&] { return listener_.last(id) ? listener_.last(id)->state : EJS_None; };
      if (end == End::Complete) {
        pumpUntil([&] { return state() >= EJS_Finished; });
        // The device tells of the span's end twice, the second time after the job failed; the
        // same completion once more, after the first was handled, leaves the job failed.
        exports_->onSessionEvent(LocalExportEvent{LEK_Complete, id, 0, 0, {}});
        for (int i = 0; i < 5; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      } else {
        // Running, and the live one with a file begun (its first key frame came); or failed
        // already, when the frames filled the file's buffer before this thread got its turn.
        pumpUntil([&] {
          const JobRecord* r = listener_.last(id);
          return state() == EJS_Failed ||
                 (state() == EJS_Running &&
                  (end == End::CancelLive ? fs::exists(root_ / (r->fileBaseName + ".mp4")) : r->progress > 0));
        });
        end == End::CancelLive ? exports_->cancelJob(id) : exports_->pauseJob(id);
        pumpUntil([&] { return state() >= EJS_Paused; });
      }
      const JobRecord* r = listener_.last(id);
      return r ? static_cast<int>(r->state << 4 | r->error) : 0;
    };
    EXPECT_EXIT(_exit(run()), ::testing::ExitedWithCode(EJS_Failed << 4 | EJE_Writer), "");
  }
}

// A camera taken out of the site while its exports run or wait: its jobs go (their files stay),
// and none of them reads the camera again.
TEST_F(LocalExportTest, JobsOfACameraThatIsDestroyedGo) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t from = now() - 1200;
  const uint32_t running = add(from, from + 900, root_);
  const uint32_t waiting = add(from + 900, from + 910, root_);
  const uint32_t live = add(LIVE_EXPORT_TIME, LIVE_EXPORT_TIME, root_);
  ASSERT_TRUE(pumpUntil([&] { return listener_.last(running) && listener_.last(running)->progress > 0; }));
  ASSERT_EQ(exports_->jobState(waiting), EJS_Waiting);

  devices_->destroyDevice(camera_, false);
  camera_ = nullptr;
  EXPECT_EQ(exports_->jobCount(), 0u);
  // Before, the job behind the first one started then, on the destroyed camera.
  EXPECT_FALSE(exports_->cancelJob(running));
  uint32_t found = 1;
  exports_->findJobId(found, nullptr);
  EXPECT_EQ(found, 0u);
  auto gone = [&](uint32_t id) { return std::find(listener_.gone.begin(), listener_.gone.end(), id) != listener_.gone.end(); };
  ASSERT_TRUE(pumpUntil([&] { return gone(running) && gone(waiting) && gone(live); }));
  EXPECT_TRUE(probe(root_ / (baseName(from, from + 900) + ".mp4")).opened);
}

// A span that lies in a gap of the recording has nothing to export: the job fails as one whose
// recording search found nothing, instead of finishing without a file.
TEST_F(LocalExportTest, SpanInAGapOfTheRecordingFindsNoRecording) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::vector<devicesim::RecordedSegment> segments = sim_->recording(0);
  ASSERT_GE(segments.size(), 2u);
  const uint32_t gapStart = segments[0].end, gapEnd = segments[1].start;
  ASSERT_GT(gapEnd - gapStart, 20u);
  const uint32_t id = add(gapStart + 5, gapEnd - 5, root_);
  ASSERT_TRUE(pumpUntil([&] { const JobRecord* r = listener_.last(id); return r && r->state >= EJS_Finished; }));
  EXPECT_EQ(listener_.last(id)->state, EJS_Failed);
  EXPECT_EQ(listener_.last(id)->error, EJE_NoRecording);
  EXPECT_EQ(exports_->jobCount(), 0u);
  EXPECT_FALSE(fs::exists(root_ / (baseName(gapStart + 5, gapEnd - 5) + ".mp4")));
}

// Spans of 2 s from a camera with a key frame every 30 s (devicesim replays its loop from the
// recording's second, the key frame at seconds divisible by 30): the span that begins with a key
// frame is exported, one that begins 3 s after it holds none, writes no file and is no finished
// export.
TEST_F(LocalExportTest, SpanWithoutAKeyFrameIsNoFinishedExport) {
  loopFrames_ = 750;
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t key = (now() - 200) / 30 * 30;
  struct Case {
    uint32_t start;
    bool written;
  };
  for (const Case c : {Case{key, true}, Case{key + 3, false}}) {
    SCOPED_TRACE(c.start - key);
    const fs::path folder = root_ / std::to_string(c.start - key);
    const uint32_t id = add(c.start, c.start + 2, folder);
    ASSERT_TRUE(pumpUntil([&] { const JobRecord* r = listener_.last(id); return r && r->state >= EJS_Finished; }));
    const JobRecord* r = listener_.last(id);
    EXPECT_EQ(fs::exists(folder / (r->fileBaseName + ".mp4")), c.written);
    EXPECT_EQ(r->state, c.written ? EJS_Finished : EJS_Failed);
    EXPECT_EQ(r->error, c.written ? EJE_None : EJE_NoRecording);
    EXPECT_EQ(r->fileCount, c.written ? 1u : 0u);
  }
  EXPECT_EQ(exports_->jobCount(), 0u);
}

// Two exports of one name into one folder (cameras of the same name, the same span): each gets
// files and a playlist of its own, so that the page and the playlist name only its own video.
TEST_F(LocalExportTest, ExportsOfOneNameInOneFolderKeepTheirFilesApart) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t from = now() - 120;
  const uint32_t first = add(from, from + 2, root_);
  const uint32_t second = add(from, from + 2, root_);
  const uint32_t live = add(LIVE_EXPORT_TIME, LIVE_EXPORT_TIME, root_);
  const uint32_t live2 = add(LIVE_EXPORT_TIME, LIVE_EXPORT_TIME, root_);
  auto begun = [&](uint32_t id) {
    const JobRecord* r = listener_.last(id);
    return r && r->state == EJS_Running && fs::exists(root_ / (r->fileBaseName + ".mp4"));
  };
  ASSERT_TRUE(pumpUntil([&] { return finished(first) && finished(second) && begun(live) && begun(live2); }));
  EXPECT_TRUE(exports_->cancelJob(live));
  EXPECT_TRUE(exports_->cancelJob(live2));
  std::vector<std::string> bases;
  for (uint32_t id : {first, second, live, live2}) {
    const JobRecord* r = listener_.last(id);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->state, EJS_Finished);
    EXPECT_EQ(r->fileCount, 1u);
    EXPECT_TRUE(probe(root_ / (r->fileBaseName + ".mp4")).opened) << r->fileBaseName;
    EXPECT_EQ(lines(root_ / (r->fileBaseName + ".m3u")),
              (std::vector<std::string>{"#EXTM3U", r->fileBaseName + ".mp4"}));
    bases.push_back(r->fileBaseName);
  }
  EXPECT_EQ(bases[0], baseName(from, from + 2));
  EXPECT_NE(bases[1], bases[0]);
  EXPECT_NE(bases[3], bases[2]);
}

// A job without a folder would write beside "/" (the folder's files joined to an empty path): it
// is refused.
TEST_F(LocalExportTest, JobWithoutAFolderIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t from = now() - 120;
  for (const bool live : {false, true}) {
    LocalExportJobDesc desc;
    desc.startTime = live ? LIVE_EXPORT_TIME : from;
    desc.endTime = live ? LIVE_EXPORT_TIME : from + 2;
    desc.device = camera_;
    desc.path = "";
    const uint32_t id = nextHandle(&handles_);
    const bool added = exports_->addJob(id, desc);
    EXPECT_FALSE(added) << live;
    if (added) exports_->removeJob(id);
  }
  EXPECT_EQ(exports_->jobCount(), 0u);
}

TEST_F(LocalExportTest, CameraNameBecomesASafeFileName) {
  ASSERT_NO_FATAL_FAILURE(start({}, u"Cam:1/Entrance\n"));
  const uint32_t from = now() - 120;
  const uint32_t id = add(from, from + 2, root_);
  ASSERT_TRUE(pumpUntil([&] { return finished(id); }));
  const std::string base = listener_.last(id)->fileBaseName;
  EXPECT_EQ(base.rfind("Cam-1-Entrance-_", 0), 0u) << base;
  EXPECT_TRUE(fs::exists(root_ / (base + ".mp4")));
  EXPECT_EQ(lines(root_ / (base + ".m3u")), (std::vector<std::string>{"#EXTM3U", base + ".mp4"}));
}

}  // namespace

namespace {

std::vector<uint8_t> saved(const LocalExportManager& manager) {
  io::DynamicBufferRWStream stream;
  io::TaggedArchiver archiver(&stream);
  EXPECT_TRUE(manager.saveJobs(archiver));
  return std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
}

std::vector<ExportJobListEntry> entriesOf(const std::vector<uint8_t>& bytes) {
  std::vector<ExportJobListEntry> out;
  io::BufferRWStream stream(static_cast<const void*>(bytes.data()), bytes.size());
  io::TaggedUnarchiver unarchiver(&stream);
  EXPECT_TRUE(readExportJobList(
      unarchiver, [](void* c, const ExportJobListEntry& e) { static_cast<std::vector<ExportJobListEntry>*>(c)->push_back(e); },
      &out));
  return out;
}

TEST_F(LocalExportTest, PausedJobsAreSavedInQueueOrderWithoutTheLiveOne) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_FALSE(exports_->addJob(0, LocalExportJobDesc{}));
  const uint32_t from = now() - 900;
  const uint32_t first = add(from, from + 400, root_);
  const uint32_t second = add(from + 400, from + 410, root_);
  const uint32_t live = add(LIVE_EXPORT_TIME, LIVE_EXPORT_TIME, root_);
  EXPECT_EQ(exports_->jobCount(), 3u);
  EXPECT_FALSE(exports_->resumeJob(first));  // not paused
  ASSERT_TRUE(pumpUntil([&] { return listener_.last(first) && listener_.last(first)->progress > 0; }));

  exports_->pauseAllJobs();
  ASSERT_TRUE(pumpUntil([&] { return exports_->jobState(live) == EJS_Paused; }));
  EXPECT_EQ(exports_->jobState(first), EJS_Paused);
  EXPECT_EQ(exports_->jobState(second), EJS_Paused);
  EXPECT_EQ(exports_->activeLiveJobCount(), 0u);

  const std::vector<ExportJobListEntry> entries = entriesOf(saved(*exports_));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].start, from);
  EXPECT_EQ(entries[0].end, from + 400);
  EXPECT_GT(entries[0].resumePosition, from);
  EXPECT_EQ(entries[0].fileNumber, 1u);  // the first file is written
  EXPECT_EQ(entries[0].cameraId, *camera_->getId());
  EXPECT_STREQ(entries[0].folder, root_.c_str());
  EXPECT_EQ(entries[1].start, from + 400);
  EXPECT_EQ(entries[1].resumePosition, from + 400);

  // Resumed, the job writes its next file and lists it.
  EXPECT_TRUE(exports_->resumeJob(first));
  ASSERT_TRUE(pumpUntil([&] { return finished(first); }));
  const std::string base = baseName(from, from + 400);
  EXPECT_EQ(lines(root_ / (base + ".m3u")),
            (std::vector<std::string>{"#EXTM3U", base + ".mp4", base + "_1.mp4"}));
  exports_->removeAllJobs();
  EXPECT_EQ(exports_->jobCount(), 0u);
}

TEST_F(LocalExportTest, LoadedJobsGoOnAfterTheirStoredFileNumber) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t from = now() - 120;
  ExportJobListEntry known{};
  known.cameraId = *camera_->getId();
  known.start = from;
  known.end = from + 2;
  known.resumePosition = from;
  known.fileNumber = 1;
  std::snprintf(known.folder, sizeof known.folder, "%s", root_.c_str());
  ExportJobListEntry unknown = known;
  unknown.cameraId.bytes[0] = 0x77;
  const ExportJobListEntry stored[] = {unknown, known};
  io::DynamicBufferRWStream stream;
  io::TaggedArchiver archiver(&stream);
  ASSERT_TRUE(writeExportJobList(archiver, stored, 2));

  io::BufferRWStream input(static_cast<const void*>(stream.data()), stream.size());
  io::TaggedUnarchiver unarchiver(&input);
  ASSERT_TRUE(exports_->loadJobs(unarchiver));
  ASSERT_EQ(exports_->jobCount(), 1u);
  const uint32_t id = handles_ << 8 | 2;
  ASSERT_TRUE(pumpUntil([&] { return finished(id); }));
  const std::string base = baseName(from, from + 2);
  EXPECT_TRUE(fs::exists(root_ / (base + "_2.mp4")));
  EXPECT_EQ(lines(root_ / (base + ".m3u")), (std::vector<std::string>{"#EXTM3U", base + "_2.mp4"}));
}

}  // namespace
