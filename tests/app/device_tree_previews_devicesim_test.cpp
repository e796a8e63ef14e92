// Device previews and status actions of the device tree against simulated cameras: snapshots
// fetched in turns through the image cache by Digest, downloads cancelled with their device, the
// log-on dialog and the limited-reachability alert.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "app/devicetree/device_tree_cell.h"
#include "devicesim/simulator.h"
#include "device_tree_fixture.h"
#include "foundation/platform/thread.h"
#include "ui/commondialogs.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/text_field.h"

namespace {

class DeviceTreePreviewsTest : public DeviceTreeTest {
 protected:
  void SetUp() override {
    DeviceTreeTest::SetUp();
    devices_->addListener(&DeviceTreePreviewsTest::onDeviceEvents, this);
  }
  void TearDown() override {
    if (devices_) devices_->removeListener(&DeviceTreePreviewsTest::onDeviceEvents, this);
    DeviceTreeTest::TearDown();
    if (sim_) sim_->stop();
  }
  static void onDeviceEvents(void* context, const video::DeviceEvent* events, uint32_t count) {
    auto* self = static_cast<DeviceTreePreviewsTest*>(context);
    for (uint32_t i = 0; i < count; ++i) {
      if (events[i].kind == video::DE_StateChanged) self->model_->updateDeviceStatus(events[i].device, events[i].payload.state);
    }
  }
  void startSimulator(uint32_t cameras) {
    devicesim::SimulatorOptions o;
    o.cameras = cameras;
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 4;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
  }
  // Camera n of group 1: simulated device index at its address, or at another's address; the
  // MAC is the device's own unless macOf names another.
  lby::LobbyDeviceEntry* simulated(size_t index, uint32_t n, const char* password = "live", uint16_t line = 1,
                                   size_t macOf = ~size_t{0}) {
    const devicesim::DeviceInfo info = sim_->device(index);
    const devicesim::DeviceInfo macSource = sim_->device(macOf == ~size_t{0} ? index : macOf);
    lby::LobbyDeviceEntry* entry = device(1, n);
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(info.address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    const uint8_t bytes[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                              static_cast<uint8_t>(d)};
    std::memcpy(entry->localIpv4, bytes, 4);
    entry->localHttpPort = info.protocolPort;
    entry->localHttpsPort = info.httpsPort;
    std::memcpy(entry->mac, macSource.mac, 6);
    entry->line = line;
    entry->deviceId = lby::DeviceKey(macSource.mac, line).id;
    if (macOf != ~size_t{0}) entry->deviceId.bytes[14] ^= 0x77;  // another unit claiming that MAC
    const std::string name = "Camera " + std::to_string(n);
    const std::u16string wide(name.begin(), name.end());
    lby::copyText(entry->name, lby::LOBBY_LABEL_UNITS, wide.c_str());
    std::snprintf(entry->user, sizeof entry->user, "live");
    std::snprintf(entry->password, sizeof entry->password, "%s", password);
    return entry;
  }
  tree::DeviceData* item(const lby::LobbyDeviceEntry* entry) { return model_->findDeviceDataById(entry->deviceId); }
  bool pumpUntil(const std::function<bool()>& done, int rounds = 4000) {
    for (int i = 0; i < rounds; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
  bool ready(tree::DeviceData* d) {
    return pumpUntil([&] { return d->device->getState() == video::DS_Ready && d->videoReachable && d->snapshotUrl[0]; });
  }
  // Turns of the refresh: the run loop ticks 1001 ms of the manual clock at a time. The cache
  // ages its pictures by the real clock, so each tick waits for the download it started and then
  // lets 0.4 s pass: with three open rows a row's last picture is older than a second at its next
  // turn, however long the downloads take.
  void runTurns(int turns) {
    for (int i = 0; i < turns; ++i) {
      now_ += 1001;
      harness_->runLoop.tick(1001, now_);
      pumpUntil([&] { return !anyPending(); });
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
      pumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
      layout();
    }
  }
  bool anyPending() {
    for (size_t i = 0; i < model_->itemCount(); ++i) {
      tree::Data* data = model_->item(i);
      if (data->dataType == tree::CT_Device && controller_->imageCache().isPending(static_cast<tree::DeviceData*>(data)->serial)) {
        return true;
      }
    }
    return false;
  }
  size_t snapshots(size_t index) {
    const devicesim::HttpStats stats = sim_->httpStats(index);
    size_t count = 0;
    for (size_t i = 0; i < stats.targets.size(); ++i) {
      if (stats.targets[i].rfind("/snap.jpg", 0) == 0 && i < stats.authorizations.size() &&
          stats.authorizations[i] == "Digest") {
        ++count;
      }
    }
    return count;
  }
  void openRow(tree::DeviceData* d) {
    controller_->toggleInfoPanel(static_cast<uint64_t>(rowOf(d)));
    settle();
  }
  // The dialog of that class on screen, if any.
  template <typename Dialog>
  Dialog* shownDialog(UIView* view = nullptr) {
    if (!view) view = harness_->root.get();
    if (auto* root = dynamic_cast<UIViewControllerRootView*>(view)) {
      if (auto* dialog = dynamic_cast<Dialog*>(root->getOwner())) return dialog;
    }
    for (const auto& entry : view->getSubviews()) {
      if (Dialog* found = shownDialog<Dialog>(entry.view.get())) return found;
    }
    return nullptr;
  }

  std::unique_ptr<devicesim::Simulator> sim_;
  uint64_t now_ = 0;
};

TEST_F(DeviceTreePreviewsTest, OpenRowsTakeTurnsForSnapshotsByDigest) {
  startSimulator(3);
  group(1, 0);
  lby::LobbyDeviceEntry* entries[3] = {simulated(0, 1), simulated(1, 2), simulated(2, 3)};
  start();
  for (lby::LobbyDeviceEntry* entry : entries) ASSERT_TRUE(ready(item(entry)));
  for (lby::LobbyDeviceEntry* entry : entries) openRow(item(entry));
  EXPECT_EQ(controller_->previewDevices().size(), 3u);
  runTurns(15);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GE(snapshots(i), 4u) << i;
    EXPECT_LE(snapshots(i), 5u) << i;
  }
  // No request line carries the credentials, and none went out with Basic.
  for (size_t i = 0; i < 3; ++i) {
    const devicesim::HttpStats stats = sim_->httpStats(i);
    for (const std::string& target : stats.targets) EXPECT_EQ(target.find("live"), std::string::npos) << target;
    for (const std::string& scheme : stats.authorizations) EXPECT_NE(scheme, "Basic");
  }
  // Each visible open row shows its snapshot and holds one reference to it.
  for (lby::LobbyDeviceEntry* entry : entries) {
    tree::DeviceData* d = item(entry);
    auto* cell = dynamic_cast<DeviceTreeCell*>(table_->getVisibleCell(static_cast<uint64_t>(rowOf(d))));
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->shownImage, nullptr);
    EXPECT_EQ(cell->shownImage->key, d->serial);
    EXPECT_TRUE(cell->getPlaceholderLabel()->isHidden());
  }
  // A closed row gives its picture back and leaves the turns; after detach nothing is held.
  openRow(item(entries[0]));
  EXPECT_EQ(controller_->previewDevices().size(), 2u);
  HTTPImageCache::CachedImage* kept = controller_->imageCache().lookup(item(entries[0])->serial, 60000);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->referenceCount, 1u);  // this lookup's own
  controller_->imageCache().release(kept);
  // Opened again within the minute, the row shows the kept picture at once.
  openRow(item(entries[0]));
  auto* cell = dynamic_cast<DeviceTreeCell*>(table_->getVisibleCell(static_cast<uint64_t>(rowOf(item(entries[0])))));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->shownImage, kept);
  controller_->detach();
  EXPECT_TRUE(controller_->previewDevices().empty());
  for (lby::LobbyDeviceEntry* entry : entries) {
    EXPECT_EQ(controller_->imageCache().lookup(item(entry)->serial, 60000), nullptr);
  }
}

TEST_F(DeviceTreePreviewsTest, DetachWhileAnOpenRowSlidesAwayHoldsNoPicture) {
  startSimulator(1);
  group(1, 0);
  lby::LobbyDeviceEntry* entry = simulated(0, 1);
  start();
  tree::DeviceData* d = item(entry);
  ASSERT_TRUE(ready(d));
  openRow(d);
  runTurns(2);
  auto* cell = dynamic_cast<DeviceTreeCell*>(table_->getVisibleCell(static_cast<uint64_t>(rowOf(d))));
  ASSERT_NE(cell, nullptr);
  ASSERT_NE(cell->shownImage, nullptr);
  // The row leaves with an animation (a collapse, a search) and the site closes before it ends.
  for (const char16_t* text : {u"collapse", u"search"}) {
    SCOPED_TRACE(std::string(text, text + 6));
    if (text[0] == u'c') {
      controller_->toggleExpansion(node(groupItem(1)));
    } else {
      controller_->textChanged(u"nothing like it", true);
    }
    controller_->detach();
    settle();
    EXPECT_EQ(cell->shownImage, nullptr);
    // A new picture for the device finds a free cache and takes no stale reference.
    HTTPImageCache::CachedImage* kept = controller_->imageCache().lookup(d->serial, 60000);
    EXPECT_EQ(kept, nullptr);
    if (kept) controller_->imageCache().release(kept);
    // Shown again, filled again.
    controller_->textChanged(u"", true);
    controller_->startUpdates();
    if (!node(groupItem(1))->isExpanded()) controller_->toggleExpansion(node(groupItem(1)));
    layout();
    settle();
    runTurns(3);
    cell = dynamic_cast<DeviceTreeCell*>(table_->getVisibleCell(static_cast<uint64_t>(rowOf(d))));
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->shownImage, nullptr);
    EXPECT_EQ(cell->shownImage->key, d->serial);
  }
}

TEST_F(DeviceTreePreviewsTest, ARemovedDeviceCancelsItsPendingDownload) {
  startSimulator(1);
  group(1, 0);
  lby::LobbyDeviceEntry* entry = simulated(0, 1);
  start();
  tree::DeviceData* d = item(entry);
  ASSERT_TRUE(ready(d));
  openRow(d);
  const uint32_t serial = d->serial;
  now_ += 1001;
  harness_->runLoop.tick(1001, now_);
  ASSERT_TRUE(controller_->imageCache().isPending(serial));
  model_->removeItem(d);
  EXPECT_FALSE(controller_->imageCache().isPending(serial));
  EXPECT_TRUE(controller_->previewDevices().empty());
  runTurns(2);  // a late answer finds no row and no cell
  EXPECT_EQ(model_->findDeviceDataById(entry->deviceId), nullptr);
}

TEST_F(DeviceTreePreviewsTest, ASnapshotForARowScrolledAwayIsShownWhenItComesBack) {
  startSimulator(1);
  group(1, 0);
  lby::LobbyDeviceEntry* entry = simulated(0, 1);
  for (uint32_t n = 2; n < 40; ++n) device(1, n);  // rows enough to scroll the camera away
  start();
  tree::DeviceData* d = item(entry);
  ASSERT_TRUE(ready(d));
  const uint64_t row = static_cast<uint64_t>(rowOf(d));
  const auto show = [&] {
    table_->scrollToRow(static_cast<int32_t>(row), false, UITableView::SP_Top);
    layout();
  };
  show();
  openRow(d);
  now_ += 1001;
  harness_->runLoop.tick(1001, now_);
  ASSERT_TRUE(controller_->imageCache().isPending(d->serial));
  table_->setContentOffset({0.0f, 0.0f}, false, true);
  layout();
  ASSERT_EQ(table_->getVisibleCell(row), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return !controller_->imageCache().isPending(d->serial); }));
  // Nobody took it; it waits in the cache for the row's next fill.
  HTTPImageCache::CachedImage* waiting = controller_->imageCache().lookup(d->serial, 60000);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->referenceCount, 1u);
  controller_->imageCache().release(waiting);
  show();
  auto* cell = dynamic_cast<DeviceTreeCell*>(table_->getVisibleCell(row));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->shownImage, waiting);
  EXPECT_TRUE(cell->getPlaceholderLabel()->isHidden());
}

TEST_F(DeviceTreePreviewsTest, TheLogOnDialogGivesTheCredentialsToTheUnitOnly) {
  startSimulator(2);
  group(1, 0);
  lby::LobbyDeviceEntry* camera = simulated(0, 1, "wrong");
  lby::LobbyDeviceEntry* secondLine = simulated(0, 2, "wrong", 2);
  lby::LobbyDeviceEntry* impostor = simulated(1, 3, "wrong", 1, 0);  // another address, the same MAC
  start();
  tree::DeviceData* target = item(camera);
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return target->status_.kind == 1 && target->status_.severity == 3; }));
  std::vector<tree::DeviceData*> changed;
  controller_->credentialsChangedCallback_ = [&](tree::DeviceData* d) { changed.push_back(d); };

  controller_->didPressAccessoryButton(static_cast<uint64_t>(rowOf(target)));
  settle();
  UIAuthenticationDialog* dialog = shownDialog<UIAuthenticationDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(std::u16string(dialog->getUserName()), u"live");
  EXPECT_EQ(std::u16string(dialog->getPassword()), u"");  // the stored one is never shown
  // Rows shift while the dialog is open: a favorite and an expansion above nothing matter.
  ASSERT_TRUE(favorites_.addFavorite(u"Yard"));
  controller_->toggleExpansion(node(model_->favorites()));
  dialog->setPassword(u"live");
  dialog->onButtonPressed(DDB_OK, nullptr, false);
  settle();
  EXPECT_EQ(shownDialog<UIAuthenticationDialog>(), nullptr);
  EXPECT_STREQ(target->device->getPassword(), "live");
  EXPECT_STREQ(item(secondLine)->device->getPassword(), "live");
  EXPECT_STREQ(item(impostor)->device->getPassword(), "wrong");
  EXPECT_EQ(changed, (std::vector<tree::DeviceData*>{target, item(secondLine)}));
  EXPECT_TRUE(pumpUntil([&] { return target->device->getState() == video::DS_Ready; }));

  // A name beyond ASCII goes to the device as UTF-8; an empty password keeps the device's.
  target->status_.kind = 1;
  controller_->didPressAccessoryButton(static_cast<uint64_t>(rowOf(target)));
  settle();
  dialog = shownDialog<UIAuthenticationDialog>();
  ASSERT_NE(dialog, nullptr);
  dialog->setUserName(u"Ren\u00e9");
  dialog->setPassword(u"");
  dialog->onButtonPressed(DDB_OK, nullptr, false);
  settle();
  EXPECT_STREQ(target->device->getUserName(), "Ren\xc3\xa9");
  EXPECT_STREQ(target->device->getPassword(), "live");
}

TEST_F(DeviceTreePreviewsTest, TheStatusButtonActsByTheStatusKind) {
  startSimulator(1);
  group(1, 0);
  lby::LobbyDeviceEntry* entry = simulated(0, 1);
  start();
  tree::DeviceData* d = item(entry);
  ASSERT_TRUE(ready(d));
  std::vector<tree::Data*> activated;
  controller_->deviceActivatedCallback_ = [&](tree::Data* data) { activated.push_back(data); };
  d->status_ = tree::DeviceStatus{u"Limited reachability", u"Reached through its recorder only.", 4, 1};

  controller_->didPressAccessoryButton(static_cast<uint64_t>(rowOf(d)));
  settle();
  UIAlertDialog* alert = shownDialog<UIAlertDialog>();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->getTitle(), u"Limited reachability");
  EXPECT_EQ(alert->getButton(DDB_OK)->getTitle(), u"Continue");
  EXPECT_EQ(alert->getButton(DDB_Cancel)->getTitle(), u"Retry");
  alert->onButtonPressed(DDB_OK, nullptr, false);
  settle();
  EXPECT_EQ(activated, std::vector<tree::Data*>{d});
  EXPECT_EQ(shownDialog<UIAlertDialog>(), nullptr);

  const uint64_t before = sim_->requestCount(0);
  controller_->didPressAccessoryButton(static_cast<uint64_t>(rowOf(d)));
  settle();
  alert = shownDialog<UIAlertDialog>();
  ASSERT_NE(alert, nullptr);
  alert->onButtonPressed(DDB_Cancel, nullptr, false);
  settle();
  EXPECT_EQ(shownDialog<UIAlertDialog>(), nullptr);
  EXPECT_TRUE(pumpUntil([&] { return sim_->requestCount(0) > before; }));  // it connected again
  EXPECT_EQ(activated.size(), 1u);

  // Not reachable: the button connects again at once; connected: it does nothing.
  ASSERT_TRUE(ready(d));
  d->status_ = tree::DeviceStatus{u"Not reachable", u"", 0, 3};
  const uint64_t again = sim_->requestCount(0);
  controller_->didPressAccessoryButton(static_cast<uint64_t>(rowOf(d)));
  EXPECT_EQ(shownDialog<UIAlertDialog>(), nullptr);
  EXPECT_TRUE(pumpUntil([&] { return sim_->requestCount(0) > again; }));
  ASSERT_TRUE(ready(d));
  d->status_ = tree::DeviceStatus{u"", u"", 6, 0};
  controller_->didPressAccessoryButton(static_cast<uint64_t>(rowOf(d)));
  settle();
  EXPECT_EQ(shownDialog<UIAlertDialog>(), nullptr);
  EXPECT_EQ(shownDialog<UIAuthenticationDialog>(), nullptr);
}

}  // namespace
