/*
 * Runs the scan page against simulated cameras and a recorder on loopback, from the scan request
 * to the rows and their snapshots. A test starts the site, loads the page and scans; results
 * arrive as tasks on a queue that moves only when the test pumps it. The discovery manager is
 * shared by the pages of a test and by scans started outside the page. Some tests skip the network
 * and hand records or snapshot bytes straight to the provider.
 */
#include "app/siteselection/network_scan_view_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/app_services.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "app/siteselection/network_scan_cell_default.h"
#include "devicesim/simulator.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "surface_fixture.h"
#include "ui/activity_indicator_view.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/masked_image_view.h"
#include "ui/tableview.h"
#include "ui/text_field_selection_helper.h"
#include "video/configuration/device_discovery_manager.h"
#include "xcmplus/system.h"

namespace {

using app::NetworkScanCellDefault;
using app::NetworkScanDataProvider;
using app::NetworkScanItem;
using app::NetworkScanViewController;

// Cuts each UTF-16 unit to one char, so it is right for ASCII text only.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// A picture in the fake graphics context's memory format: width, height, then BGRA pixels.
std::vector<uint8_t> fakePicture(uint32_t width, uint32_t height) {
  // Eight bytes of header and four per pixel: 32 x 24 gives 8 + 3072 = 3080 bytes. Width is
  // widened first so that the product is not computed in 32 bits.
  std::vector<uint8_t> bytes(8 + size_t(width) * height * 4, 0x80);
  std::memcpy(bytes.data(), &width, 4);
  std::memcpy(bytes.data() + 4, &height, 4);
  return bytes;
}

// devicesim's cameras and recorder on loopback, a discovery manager over a main queue that the
// test pumps, and the scan page in a fake window.
struct NetworkScanViewControllerTest : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::ScopedGraphicsContext scopedGraphics{&graphics};
  uitest::FakeViewManager manager;
  std::unique_ptr<devicesim::Simulator> sim;
  // The discovery manager is created on this queue, so the queue is destroyed after it. Nothing in
  // it runs until processTasks is called.
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(
      utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE, sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
  cfg::DeviceDiscoveryManager* discovery = nullptr;  // made after the scan targets are set
  app::AppServices services{};
  std::unique_ptr<NetworkScanViewController> page;
  std::shared_ptr<UIView> view;

  NetworkScanViewControllerTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
  }
  ~NetworkScanViewControllerTest() override {
    // Teardown goes from the users to what they use: views, page, animations, then the discovery
    // manager, the simulator and the queue. The page reaches the manager through services, so it
    // must be gone first.
    UITextFieldSelectionHelper::releaseInstance();
    manager.rootView.reset();
    view.reset();
    page.reset();
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
    if (discovery) cfg::destroyDeviceDiscoveryManager(discovery);
    sim.reset();
    sys::destroyTaskQueueManaged(queue);
  }

  // Must run before the first load, which creates the discovery manager. The failed-start check
  // leaves only this helper, not the calling test.
  void startSite(uint32_t cameras, bool recorder) {
    devicesim::SimulatorOptions o;
    o.cameras = cameras;
    o.recorder = recorder;
    o.protocolPort = 0;
    o.httpPort = 0;
    o.httpsPort = 0;
    o.scanPort = 0;
    o.loopFrames = 4;
    sim = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim->start(&error)) << error;
    // The options ask for scan port 0, so the port really in use is read back from the started
    // simulator.
    xcmplus::System::setScanTargets({"127.0.0.1"}, sim->scanPort());
    xcmplus::System::setScanWindow(400);
  }
  // Builds a page and lays out its view. setUp runs after construction but before getView, so
  // filters and callbacks are in place when the view is made. It may be called again in one test:
  // the page and view are replaced, the discovery manager is kept.
  void load(uint32_t rowLayout = 0, const std::function<void(NetworkScanViewController&)>& setUp = {}) {
    if (!discovery) discovery = cfg::createDeviceDiscoveryManager(utils::defaultHeap(), queue);
    services.deviceDiscoveryManager = discovery;
    page = std::make_unique<NetworkScanViewController>(&services, 1, rowLayout);
    if (setUp) setUp(*page);
    page->getView(&view);
    manager.rootView = view;
    view->updateLayout(true);
  }
  // Runs the queued tasks, then tests the condition, up to 4000 times with 5 ms between, so it
  // gives up after 20 seconds or more. The tasks run at least once even if the condition already
  // holds.
  bool pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 4000; ++i) {
      sys::processTasks(queue, sys::UNLIMITED_BUDGET);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
  // The page's spinner tells whether a scan is running.
  bool scanning() const { return page->activityIndicator()->isAnimating(); }
  // The spinner and the hidden button are checked before any task is pumped, so refresh itself
  // must switch them. The layout at the end gives the new rows their cells.
  void scan() {
    page->refresh();
    EXPECT_TRUE(scanning());
    EXPECT_TRUE(page->refreshButton()->isHidden());
    ASSERT_TRUE(pumpUntil([&] { return !scanning(); }));
    EXPECT_FALSE(page->refreshButton()->isHidden());
    view->updateLayout(true);
  }
  std::vector<std::string> listedIps() const {
    std::vector<std::string> ips;
    for (const auto& item : page->provider()->listedItems()) ips.push_back(narrow(item->ipText));
    return ips;
  }
  // The simulator counts the cameras first and the recorder after them: with three cameras, the
  // recorder is device 3.
  std::string ipOf(size_t device) const { return sim->device(device).address; }
  // Null if the row has no visible cell or one of another type, so tests check it before use.
  NetworkScanCellDefault* cell(uint64_t row) const {
    return dynamic_cast<NetworkScanCellDefault*>(page->table()->getVisibleCell(row));
  }
};

TEST_F(NetworkScanViewControllerTest, ThePageHoldsTheHeaderAndTheTable) {
  load();
  EXPECT_EQ(view->getSize()->width, 300.0f);
  EXPECT_EQ(view->getSize()->height, 500.0f);
  EXPECT_EQ(page->table()->getPosition()->y, 50.0f);
  // The header takes the upper 50 and the table the other 450 of the page's 500.
  EXPECT_EQ(page->table()->getSize()->height, 450.0f);
  EXPECT_EQ(page->searchBar()->getSize()->width, 222.0f);
  EXPECT_EQ(page->refreshButton()->getPosition()->x, 242.0f);
  EXPECT_EQ(static_cast<UIView*>(page->activityIndicator())->getPosition()->x, 252.0f);
  EXPECT_FALSE(scanning());
}

TEST_F(NetworkScanViewControllerTest, AScanThatFindsNothingEndsWithTheRefreshButtonBack) {
  startSite(0, false);
  load();
  // No device answers, so the scan has to end by itself; otherwise the pump in scan runs out and
  // fails.
  scan();
  EXPECT_EQ(page->table()->getNumberOfRows(), 0u);
}

TEST_F(NetworkScanViewControllerTest, TheRecorderListsFirstThenTheCamerasByName) {
  startSite(3, true);
  std::vector<std::u16string> chosen;
  load(0, [&](NetworkScanViewController& p) {
    p.onItemSelected = [&](const std::u16string& ip) { chosen.push_back(ip); };
  });
  scan();
  ASSERT_EQ(listedIps().size(), 4u);
  // The recorder is the last device of the simulator but the first in the list.
  EXPECT_EQ(listedIps()[0], ipOf(3));
  EXPECT_EQ(page->provider()->listedItems()[0]->deviceClass, 4u);
  std::vector<std::string> cameras;
  for (size_t i = 1; i < 4; ++i) cameras.push_back(narrow(page->provider()->listedItems()[i]->name));
  EXPECT_TRUE(std::is_sorted(cameras.begin(), cameras.end()));
  EXPECT_EQ(page->table()->getNumberOfRows(), 4u);
  ASSERT_NE(cell(0), nullptr);
  EXPECT_EQ(narrow(cell(0)->ipLabel()->getText()), "IP " + ipOf(3));

  // The chosen row reaches the creator; a refresh starts over from an empty choice.
  page->provider()->didSelectRow(1);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(narrow(chosen[0]), listedIps()[1]);
  EXPECT_EQ(page->selectedItems().size(), 1u);
  scan();
  EXPECT_TRUE(page->selectedItems().empty());
  // Four again and not eight: the page's own refresh drops the old results before it collects new
  // ones.
  EXPECT_EQ(listedIps().size(), 4u);
}

void noteScanEnd(void* context, const cfg::DiscoveredDevice* records, uint32_t, uint32_t) {
  // A call without records marks the end of a scan; calls that carry a batch are not counted.
  if (!records) ++*static_cast<int*>(context);
}

// The device manager's lookups and the host search scan through the same discovery manager
// while the page is shown; the page lists each device once and keeps the chosen row.
TEST_F(NetworkScanViewControllerTest, ScansStartedElsewhereListNoDeviceTwice) {
  startSite(2, true);
  load();
  scan();
  const std::vector<std::string> listed = listedIps();
  ASSERT_EQ(listed.size(), 3u);
  page->provider()->didSelectRow(1);
  int ended = 0;
  discovery->addListener(&noteScanEnd, &ended);
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    // Goes to the manager directly, so the page did not ask for this scan and must not empty its
    // list as it does on refresh.
    discovery->triggerScan(0);
    ASSERT_TRUE(pumpUntil([&] { return ended == i; }));
    view->updateLayout(true);
    EXPECT_EQ(listedIps(), listed);
    EXPECT_EQ(page->table()->getNumberOfRows(), 3u);
    ASSERT_EQ(page->selectedItems().size(), 1u);
    EXPECT_EQ(narrow(page->selectedItems()[0]->ipText), listed[1]);
    EXPECT_FALSE(page->refreshButton()->isHidden());
  }
  // The counter is local to the test, so the listener has to go before the test returns. It is
  // removed with the same function and context it was added with.
  discovery->removeListener(&noteScanEnd, &ended);
}

TEST_F(NetworkScanViewControllerTest, TheKindFilterAndRefreshOnAppear) {
  startSite(2, true);
  struct Case {
    uint32_t kinds;
    size_t listed;
  };
  // The cameras are of class 1 or 2, the recorder of class 4.
  for (const Case& c : {Case{0xFFFFFFFF, 3}, Case{15, 3}, Case{3, 2}, Case{8, 1}}) {
    // Each case gets a new page, because the filter and the refresh flag belong to the page.
    load(0, [&](NetworkScanViewController& p) {
      p.setKindFilter(c.kinds);
      p.setRefreshOnAppear(1);
    });
    page->viewWillAppear(nullptr, nullptr);
    EXPECT_TRUE(scanning()) << c.kinds;
    ASSERT_TRUE(pumpUntil([&] { return !scanning(); }));
    EXPECT_EQ(listedIps().size(), c.listed) << c.kinds;
    // The flag is spent: a second appearance starts no scan.
    page->viewWillAppear(nullptr, nullptr);
    EXPECT_FALSE(scanning()) << c.kinds;
  }
}

TEST_F(NetworkScanViewControllerTest, SnapshotsReplaceTheGlyphInsideTheRoundMask) {
  startSite(2, true);
  load();
  scan();
  ASSERT_EQ(listedIps().size(), 3u);
  const auto& items = page->provider()->listedItems();
  // The recorder and the cameras have the snapshot capability and were asked for one when their
  // rows showed.
  for (size_t row = 0; row < 3; ++row) {
    EXPECT_TRUE(items[row]->record.jpegThumbnails) << row;
    // 0xFFFFFFFF stands for no request made.
    EXPECT_NE(items[row]->thumbnailRequest, 0xFFFFFFFFu) << row;
  }
  // Until a snapshot decodes every row keeps its class glyph.
  ASSERT_TRUE(pumpUntil([&] { return true; }));
  view->updateLayout(true);
  for (uint64_t row = 0; row < 3; ++row) {
    ASSERT_NE(cell(row), nullptr) << row;
    EXPECT_FALSE(cell(row)->glyphLabel()->isHidden()) << row;
    EXPECT_TRUE(cell(row)->thumbnailView()->isHidden()) << row;
  }
  // The same request is reported on again and again below, so a report that fails must leave it
  // open for a later one.
  const uint32_t request = items[1]->thumbnailRequest;
  struct Report {
    const char* what;
    uint32_t request;
    std::vector<uint8_t> bytes;
    bool shown;
  };
  // The one good picture comes last, since the reports before it must leave the row without a
  // thumbnail. The two oversized pictures carry all their bytes (8 + 4097 * 4 = 16396), so it is
  // their size that rules them out, by one pixel over 4096.
  const Report reports[] = {
      {"no bytes", request, {}, false},
      {"an unknown request", request + 1000, fakePicture(32, 24), false},
      {"undecodable bytes", request, std::vector<uint8_t>(64, 0xFF), false},
      {"wider than 4096", request, fakePicture(4097, 1), false},
      {"taller than 4096", request, fakePicture(1, 4097), false},
      {"a picture", request, fakePicture(32, 24), true},
  };
  for (const Report& r : reports) {
    page->provider()->onThumbnailReport(r.request, r.bytes.data(), r.bytes.size());
    view->updateLayout(true);
    EXPECT_EQ(items[1]->thumbnail != nullptr, r.shown) << r.what;
    EXPECT_EQ(cell(1)->thumbnailView()->isHidden(), !r.shown) << r.what;
    EXPECT_EQ(cell(1)->glyphLabel()->isHidden(), r.shown) << r.what;
  }
  EXPECT_TRUE(cell(1)->thumbnailView()->hasImage());
  // The report was for row 1, so row 2 stays without a picture.
  EXPECT_FALSE(cell(2)->thumbnailView()->hasImage());
  // The mask: 64 points on the circle of radius 18 about (20, 20) inside the 40 x 40 thumbnail.
  EXPECT_EQ(cell(1)->thumbnailView()->getMaskPointCount(), 64u);
  const UIPoint* mask = page->provider()->maskPoints();
  for (int i = 0; i < 64; ++i) {
    // 20 is half of the 40 x 40 thumbnail; the radius of 18 leaves a margin of 2 on each side.
    EXPECT_NEAR(std::hypot(mask[i].x - 20.0f, mask[i].y - 20.0f), 18.0f, 1e-3f) << i;
  }
  EXPECT_EQ(cell(1)->thumbnailView()->getSize()->width, 40.0f);
}

TEST_F(NetworkScanViewControllerTest, ACameraSnapshotFromTheSiteShowsInsideTheRoundMask) {
  // The fake graphics context reads only its own picture format; the camera sends a JPEG.
  std::shared_ptr<UIGraphicsContextImpl> decoder = UIGraphicsContextImpl::create(nullptr, nullptr);
  // Takes the place of the fixture's fake context for this test, so that the camera's JPEG can be
  // decoded.
  uitest::ScopedGraphicsContext decoding{decoder.get()};
  // The rows' pictures belong to the decoder: the page goes first, also when a check fails.
  struct PageRelease {
    // Declared after the decoder and its scope, so its destructor runs before theirs, also when an
    // ASSERT returns early. The fixture's own teardown then finds these pointers empty.
    NetworkScanViewControllerTest* test;
    ~PageRelease() {
      test->manager.rootView.reset();
      test->view.reset();
      test->page.reset();
    }
  } release{this};
  startSite(1, false);
  load();
  scan();
  ASSERT_EQ(listedIps().size(), 1u);
  const NetworkScanItem* item = page->provider()->listedItems()[0].get();
  // No report is made by hand here: the picture has to come from the camera through the queue.
  ASSERT_TRUE(pumpUntil([&] { return item->thumbnail != nullptr; }));
  view->updateLayout(true);
  ASSERT_NE(cell(0), nullptr);
  EXPECT_TRUE(cell(0)->glyphLabel()->isHidden());
  UIMaskedImageView* thumbnail = cell(0)->thumbnailView();
  ASSERT_FALSE(thumbnail->isHidden());
  ASSERT_EQ(*thumbnail->getSize(), (UISize{40, 40}));

  SurfaceFixture surface;
  // At scale 1, one pixel of the 40 x 40 surface is one point of the thumbnail, so the probes can
  // use the mask's coordinates.
  surface.start(40, 40, 1.0f);
  surface.context_->beginDisplay(UIRect::none());
  // The view's own position is passed as the origin, so that it is drawn from the surface's corner
  // and not where it lies in its row.
  const UIPoint at = *thumbnail->getPosition();
  thumbnail->display(surface.context_, &at);
  surface.context_->endDraw();
  // The picture covers the circle of radius 18 about (20, 20) and nothing beyond it.
  struct Probe {
    int x, y;
    bool covered;
  };
  // Measured from pixel centres: (9, 9) is about 14.8 from the middle and covered, (5, 5) about
  // 20.5 and not. The points on the axes lie at 15.5 or 19.5, clear of the edge at 18, so no probe
  // meets a partly covered pixel.
  const Probe probes[] = {{20, 20, true}, {20, 4, true},  {4, 20, true},   {35, 20, true},  {20, 35, true},
                          {9, 9, true},   {0, 0, false},  {39, 0, false},  {0, 39, false},  {39, 39, false},
                          {5, 5, false},  {34, 5, false}, {20, 0, false},  {39, 20, false}, {20, 39, false}};
  for (const Probe& p : probes) {
    EXPECT_EQ(surface.alpha(p.x, p.y), p.covered ? 255u : 0u) << p.x << "," << p.y;
  }
  // The mask's geometry belongs to the surface's draw context: setting the mask again lets it go.
  thumbnail->setMaskPolygon(page->provider()->maskPoints(), NetworkScanDataProvider::kMaskPointCount);
}

// Each record fails just one condition for a snapshot: the first lacks the capability, the second
// has it but carries product code 15. No site is started; the records go straight to the provider.
TEST_F(NetworkScanViewControllerTest, ADeviceWithoutSnapshotsIsNotAskedAndKeepsItsGlyph) {
  load();
  struct Case {
    const char* what;
    uint8_t productCode;
    uint8_t jpegThumbnails;
  };
  const Case cases[] = {{"no snapshot capability", 53, 0}, {"an older product", 15, 1}};
  std::vector<cfg::DiscoveredDevice> records;
  for (const Case& c : cases) {
    cfg::DiscoveredDevice record{};
    std::snprintf(record.unitName, sizeof(record.unitName), "%s", c.what);
    record.ipv4 = 0x7F000101 + static_cast<uint32_t>(records.size());
    record.productCode = c.productCode;
    record.jpegThumbnails = c.jpegThumbnails;
    record.capabilities.deviceType = 2;
    records.push_back(record);
  }
  // No refresh is run here, so the table is loaded by hand before the records are added.
  page->table()->reloadData();
  page->provider()->addScanRecords(records.data(), static_cast<uint32_t>(records.size()), 0);
  view->updateLayout(true);
  ASSERT_EQ(page->table()->getNumberOfRows(), 2u);
  for (uint64_t row = 0; row < 2; ++row) {
    const auto& item = page->provider()->listedItems()[row];
    // The rows are sorted by name, so "an older product" comes first although it is the second
    // case; the message therefore prints the item's name.
    EXPECT_EQ(item->thumbnailRequest, 0xFFFFFFFFu) << narrow(item->name);
    ASSERT_NE(cell(row), nullptr);
    EXPECT_FALSE(cell(row)->glyphLabel()->isHidden()) << narrow(item->name);
    EXPECT_TRUE(cell(row)->thumbnailView()->isHidden()) << narrow(item->name);
  }
}

}  // namespace
