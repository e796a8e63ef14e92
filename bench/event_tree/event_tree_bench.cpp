/*
 * Measures how fast a recorder's full list of 512,000 slices is taken in and how fast the
 * resulting event tree answers queries. The ingest runs go through a real session controller: a
 * stub video catches the callback the session registers, and the benchmark calls it as a video
 * would. The baseline puts the same list into a std::multimap. The query benchmarks share one tree
 * that is built on first use and must stay unmodified. The custom main collects the slices/s
 * counters by benchmark name while the runs are reported and prints the ratio for each list order
 * at the end.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/platform/app_services.h"
#include "app/video/video_session_controller.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "timeline/event_collection.h"
#include "timeline/event_tree.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/recording/recording_types.h"
#include "video/video_manager/video.h"

namespace {

constexpr uint32_t FULL = 512000;
// Tree times are in ticks of 1/90000 s while delivered slices are in whole seconds. T0 * SECOND is
// 7.2e13, so the multiplication has to be done in 64 bits.
constexpr uint64_t SECOND = 90000;
constexpr uint32_t T0 = 800000000;

// Orders of a recorder's list: 0 touching slices in time order, 1 slices 5 s apart in time
// order, 2 and 3 the same shuffled.
std::vector<video::DeliveredSlice> recordingList(int order) {
  std::vector<video::DeliveredSlice> list;
  // Odd orders get the gap and orders from 2 up get the shuffle, so order 3 has both.
  const uint32_t gap = order % 2 ? 5 : 0;
  // With no gap a slice starts exactly where the last one ended: 800000000 to 800000060, then
  // 800000060 to 800000120. With the gap the second starts at 800000065. The last start stays
  // below 833,280,000, well inside 32 bits.
  for (uint32_t i = 0, t = T0; i < FULL; ++i, t += 60 + gap) list.push_back({0x200, t, t + 60, i, 0});
  // The earliest slice stays in front and the rest are mixed. The fixed seed gives both ingest
  // benchmarks the same sequence in every run.
  if (order >= 2) std::shuffle(list.begin() + 1, list.end(), std::mt19937_64(7));
  return list;
}

const char* orderName(int order) {
  static const char* names[] = {"touching", "5s_apart", "touching_shuffled", "5s_apart_shuffled"};
  // The order indexes the table unchecked, so it has to be 0 to 3.
  return names[order];
}

// A session controller whose video is the list's only source: the update callback the video
// would call with a full list.
struct IngestSite {
  // Members are initialised in the order they are declared, and the device manager takes the
  // queue, so the queue has to come first.
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                                            sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
  video::DeviceManager* devices = video::createDeviceManager(utils::defaultHeap(), queue, nullptr, 200);
  app::AppServices services{};
  struct ListVideo;
  // Filled in by ListVideo when the session registers its callbacks, and called by the benchmark
  // together with user.
  video::VideoSliceCallback update = nullptr;
  void* user = nullptr;
  std::unique_ptr<app::VideoSessionController> session;

  // Defined further down, where ListVideo is a complete type and can be created.
  IngestSite();
  // The session is reset by hand because members are destroyed after this body has run, by which
  // time the device manager and the queue it works with would be gone.
  ~IngestSite() {
    session.reset();
    video::destroyDeviceManager(devices);
    sys::destroyTaskQueueManaged(queue);
  }
};

// Only the recording information callbacks matter here; every other operation is inert.
struct IngestSite::ListVideo final : video::IVideo {
  // The site that made this video, and the place where the session's callback is left for the
  // benchmark.
  IngestSite* site;
  video::StreamSetting source;
  explicit ListVideo(IngestSite* s) : site(s) {}
  const video::StreamSetting& getSource() const override { return source; }
  bool saveState(video::IVideoConnectionState&) override { return true; }
  bool restoreState(video::IVideoConnectionState&) override { return true; }
  video::RegionOfInterest getRegionOfInterest(uint32_t) const override { return video::DEFAULT_REGION_OF_INTEREST; }
  bool setRegionOfInterest(const video::RegionOfInterest&, bool, uint32_t) override { return false; }
  bool setTrackCount(uint32_t) override { return false; }
  void setStreamMode(uint32_t, const video::StreamMode&) override {}
  void seek(uint64_t, const video::SeekOptions*) override {}
  void setSeekOptions(uint32_t) override {}
  void setPlaybackSpeed(int32_t) override {}
  void step(int32_t) override {}
  int32_t getPlaybackSpeed() const override { return 0; }
  void setEventInfoOption(bool) override {}
  uint32_t getConnectionState(video::StreamMode*) const override { return 1; }
  bool isSessionFlagSet() const override { return false; }
  void setStateCallback(video::VideoStateCallback, void*) override {}
  void setPtzCallback(video::PtzPresetCallback, void*) override {}
  bool getFrameInfo(video::DecodedVideoFrame*) override { return false; }
  const video::VcaShapeList* takeVcaFrame() override { return nullptr; }
  void setStreamFlag(uint8_t) override {}
  const video::DecodedVideoFrame* getCurrentFrame() override { return nullptr; }
  // Stores the slice callback and its context in the site and ignores the event callback. Calling
  // the stored pair then enters the session just where a delivered list would.
  void setEventInfoCallback(video::VideoSliceCallback slices, video::VideoEventCallback, void* user) override {
    site->update = slices;
    site->user = user;
  }
  void setEventTimeRange(uint32_t, uint32_t) override {}
  bool startVcaSearch(uint32_t, uint32_t, const char*) override { return false; }
  uint32_t getVcaResultCount() const override { return 0; }
  void stopVcaSearch() override {}
  void setVcaResultCallback(video::ForensicSearchCallback, void*) override {}
  bool getFrameInfoBlock(uint8_t[32]) override { return false; }
  void ptzMoveToPosition(float, float, float, uint8_t, bool, bool) override {}
  void ptzSetZoomValue(float) override {}
  void ptzSetLensMode(uint8_t) override {}
  void ptzMoveContinuous(float, float, float, bool) override {}
  void ptzMoveContinuousFine(float, float, float, bool) override {}
  void ptzMoveContinuousScaled(float, float, float) override {}
  void ptzSendAuxCommand(uint32_t) override {}
  void ptzStorePreset(uint32_t) override {}
  void ptzSetPresetName(uint32_t, const char16_t*) override {}
  void ptzClearPreset(uint32_t) override {}
  void ptzRecallPreset(uint32_t) override {}
  bool ptzIsPresetDefined(uint32_t) const override { return false; }
  const video::PtzPreset* ptzGetPreset(uint32_t) const override { return nullptr; }
  uint32_t ptzGetPresetCount() const override { return 0; }
  bool ptzRequestPresetNames() override { return false; }
  uint32_t getSessionId() const override { return 0; }
  bool applyStreamMode(const video::StreamMode&) override { return true; }
  void getStreamMode(video::StreamMode*) override {}
  void requestExportAccounts() override {}
  void refreshExportAccountStates() override {}
  uint32_t startDeviceExport(video::DeviceExportManager*, uint32_t, uint32_t, const video::DeviceExportTarget&) override {
    return 0;
  }
  bool supportsDeviceExport() const override { return false; }
  bool getStreamStatistics(video::FeedStatistics*) override { return false; }
  void setTalkback(bool) override {}
  bool isTalkbackOpen() const override { return false; }
  void setDecoderFlag(uint8_t) override {}
};

IngestSite::IngestSite() {
  // The services are filled in before the session is made, since the session receives their
  // address.
  services.heap = utils::defaultHeap();
  services.mainTaskQueue = queue;
  auto* video = new ListVideo(this);   // released by the session's disconnect
  session = std::make_unique<app::VideoSessionController>(&services);
  // The first function opens a video and the second closes it. Opening hands out the one ListVideo
  // made above whatever the settings, and closing deletes it, so a site can connect just once.
  session->setVideoSource({[](void* c, const video::StreamSetting&, const video::StreamMode&) -> video::IVideo* {
                             return static_cast<ListVideo*>(c);
                           },
                           [](void*, video::IVideo* v) { delete static_cast<ListVideo*>(v); }, video});
  video::NetworkAccess access;
  access.init();
  video::DeviceDesc desc;
  desc.deviceId.bytes[0] = 1;
  desc.networkAccess = &access;
  desc.line = 1;
  // Connecting is what makes the session open the video and register its callback. The update
  // pointer is null until then, and the benchmark calls it without a check.
  session->connect({devices->createDevice(desc), 1, 0}, 1, nullptr, false);
}

void BM_EventTreeIngest_Ours(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const std::vector<video::DeliveredSlice> list = recordingList(order);
  IngestSite site;
  // One untimed reset first: the trees' node blocks are then in memory, as the baseline's freed
  // nodes are from its previous pass.
  site.update(site.user, nullptr, list.data(), FULL, 0);
  for (auto _ : state) {
    // Each pass delivers the same complete list again, so the time covers replacing a full set of
    // slices and not filling an empty one.
    benchmark::DoNotOptimize(site.update(site.user, nullptr, list.data(), FULL, 0));
  }
  state.SetLabel(orderName(order));
  // The counter is multiplied by the iterations and divided by the time: 512,000 slices in 100 ms
  // show as 5.12 million a second. The reporter in main looks it up by this exact name.
  state.counters["slices/s"] = benchmark::Counter(static_cast<double>(FULL), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EventTreeIngest_Baseline(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const std::vector<video::DeliveredSlice> list = recordingList(order);
  std::multimap<uint64_t, uint64_t> map;
  // Filled once outside the timing, so the first timed clear() frees a full map like the later
  // ones.
  for (const video::DeliveredSlice& s : list) map.emplace(uint64_t{s.start} * SECOND, uint64_t{s.end} * SECOND);
  for (auto _ : state) {
    map.clear();
    // Inserted without a position hint, so each slice costs a search from the root, even when the
    // list is in time order. A multimap also keeps slices that share a start.
    for (const video::DeliveredSlice& s : list) map.emplace(uint64_t{s.start} * SECOND, uint64_t{s.end} * SECOND);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetLabel(orderName(order));
  state.counters["slices/s"] = benchmark::Counter(static_cast<double>(FULL), benchmark::Counter::kIsIterationInvariantRate);
}

// The argument is the list order and ends the benchmark's name, as in /0 to /3. The reporter reads
// it from there.
BENCHMARK(BM_EventTreeIngest_Ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventTreeIngest_Baseline)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A full tree of slices 5 s apart, shuffled in.
Timeline::EventTree& fullTree() {
  // Built by whichever benchmark asks first, before its timed loop, then shared for the rest of
  // the process. It is not freed.
  static Timeline::EventTree* tree = [] {
    auto* t = new Timeline::EventTree(FULL);
    for (const video::DeliveredSlice& s : recordingList(3)) t->insert(uint64_t{s.start} * SECOND, uint64_t{s.end} * SECOND);
    return t;
  }();
  return *tree;
}

std::vector<uint64_t> randomTimes() {
  std::mt19937_64 rng(3);
  // The range covers the tree's whole span, 512,000 * 65 s. Slices fill 60 of every 65 s, so about
  // one time in 13 falls into a gap.
  std::uniform_int_distribution<uint64_t> t(uint64_t{T0} * SECOND, (uint64_t{T0} + FULL * 65ull) * SECOND);
  // The length is a power of two so that the callers can wrap their index with & 4095.
  std::vector<uint64_t> out(4096);
  for (uint64_t& v : out) v = t(rng);
  return out;
}

void BM_EventTreeQueryRange(benchmark::State& state) {
  Timeline::EventTree& tree = fullTree();
  const std::vector<uint64_t> times = randomTimes();
  size_t i = 0;
  Timeline::EventNode* hit = nullptr;
  // The index wraps after 4096 calls back to the first time. Random times keep successive lookups
  // from following the same path down the tree.
  for (auto _ : state) benchmark::DoNotOptimize(tree.queryRange(times[i++ & 4095], &hit, 1, 0));
}
BENCHMARK(BM_EventTreeQueryRange);

void BM_EventTreeFindNext(benchmark::State& state) {
  Timeline::EventTree& tree = fullTree();
  const std::vector<uint64_t> times = randomTimes();
  size_t i = 0;
  // Uses the same sequence of times as the range query, so the two results can be set side by
  // side.
  for (auto _ : state) benchmark::DoNotOptimize(tree.findNext(times[i++ & 4095]));
}
BENCHMARK(BM_EventTreeFindNext);

// One frame's walk at 1920 pixels: a minute 25 days back from the end, and the last 30 days.
void BM_EventTreeForEachVisible(benchmark::State& state) {
  Timeline::EventTree& tree = fullTree();
  Timeline::EventCollection collection(&tree);
  const uint64_t end = tree.root()->endTime();
  // The argument is the visible span in seconds: 60 for the minute, 2,592,000 for the 30 days.
  const uint64_t span = static_cast<uint64_t>(state.range(0)) * SECOND;
  // The tree spans about 385 days, so both windows lie inside it. In the minute a second is 32
  // pixels wide, while over 30 days one pixel covers 1350 s, or about 20 slices, so the two runs
  // load the walk very differently.
  const uint64_t from = state.range(0) == 60 ? end - 25 * 86400 * SECOND : end - span;
  uint64_t blocks = 0;
  // The callback captures nothing and gets the counter through the query's context pointer, so it
  // costs little beside the walk itself.
  Timeline::VisibleQuery query{from, from + span, 1920.0f, &blocks,
                               [](void* c, Timeline::VisibleTreeInfo&, const Timeline::EventNode*, int64_t) {
                                 ++*static_cast<uint64_t*>(c);
                               },
                               nullptr};
  for (auto _ : state) {
    // Reset in every pass, so the reported number is the blocks of one walk and not a running
    // total.
    blocks = 0;
    collection.forEachVisible(query);
  }
  state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_EventTreeForEachVisible)->Arg(60)->Arg(30 * 86400);

// Gaps that grow with every slice: the order forces a chain as deep as the list.
void BM_EventTreeGrowingGaps(benchmark::State& state) {
  uint32_t height = 0;
  for (auto _ : state) {
    Timeline::EventTree tree(FULL);
    uint64_t t = 0;
    // Each step adds the slice's 1000 ticks and a gap of 1 + i. Slices start at 0, 1001 and 2003,
    // so the gaps are 1, then 2, then 3. The last start is about 1.3e11, which needs the 64-bit t.
    for (uint32_t i = 0; i < FULL; ++i, t += 1000 + 1 + i) tree.insert(t, t + 1000);
    // The climb that measures the height is diagnostic and is kept out of the insertion time.
    state.PauseTiming();
    // The chain hangs to the left: the first leaf is the deepest.
    height = 0;
    // Counts the steps from the first leaf up to the node without a parent, so a tree of a single
    // node has height 0.
    for (const Timeline::EventNode* p = tree.first(); p->parent; p = p->parent) ++height;
    state.ResumeTiming();
  }
  state.counters["height"] = height;
}
// One pass is enough, as the chain's depth makes the inserts slow and the height is the same every
// time.
BENCHMARK(BM_EventTreeGrowingGaps)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Replaces the library's stock main because the ratios need a reporter of their own.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  struct RatioReporter : benchmark::ConsoleReporter {
    double ours[4] = {}, baseline[4] = {};
    // Prints the runs as usual, then keeps the rate of those that carry the slices/s counter. The
    // query benchmarks lack that counter and pass through untouched.
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& r : runs) {
        const auto it = r.counters.find("slices/s");
        // Means and deviations of repeated runs are left out, so a slot holds the value of a
        // single run, the last one reported.
        if (it == r.counters.end() || r.run_type == Run::RT_Aggregate) continue;
        const std::string name = r.run_name.str();
        // BM_EventTreeIngest_Ours/2 gives order 2. A name that does not end in 0 to 3 is dropped
        // before it can index the arrays.
        const int order = name.back() - '0';
        if (order < 0 || order > 3) continue;
        (name.find("_Ours") != std::string::npos ? ours : baseline)[order] = it->second;
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int i = 0; i < 4; ++i) {
    // A filter on the command line can leave out either side. Its slot then stays 0, and the check
    // avoids both a meaningless line and a division by zero.
    if (reporter.ours[i] > 0 && reporter.baseline[i] > 0) {
      // Both values are rates, so a ratio above 1 means the session's ingest is faster than the
      // map.
      std::printf("BM_EventTreeIngest_Ours / _Baseline (%s): %.2f\n", orderName(i), reporter.ours[i] / reporter.baseline[i]);
    }
  }
  benchmark::Shutdown();
  return 0;
}
