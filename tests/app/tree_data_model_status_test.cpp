// What device rows say about their devices: simulated devices reached directly or through their
// recorder, the real device manager and its events driving the model as the sidebar does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/devicetree/device_data.h"
#include "app/devicetree/i_config_delegate.h"
#include "app/devicetree/tree_data_model.h"
#include "app/favorites/favorite_manager.h"
#include "devicesim/simulator.h"
#include "foundation/platform/thread.h"
#include "lobby/lobby_test_support.h"
#include "tree_data_model_fixture.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"

namespace {

void fillAddress(lby::LobbyDeviceEntry* entry, const std::string& address, uint16_t port) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  const uint8_t bytes[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                            static_cast<uint8_t>(d)};
  std::memcpy(entry->localIpv4, bytes, 4);
  entry->localHttpPort = port;
}

// A site of simulated devices on the real device manager; device events reach the model as the
// sidebar passes them.
class TreeStatusTest : public TreeDataModelTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because devices_ is used right after it. TearDown() must pass
    // the same function and context pair to take the listener off again.
    TreeDataModelTest::SetUp();
    devices_->addListener(&TreeStatusTest::onDeviceEvents, this);
  }
  void TearDown() override {
    // The listener goes before the base teardown because its callback reaches model_ through the
    // context pointer. The simulator goes last, so it outlives whatever the base teardown still
    // does with the devices connected to it.
    if (devices_) devices_->removeListener(&TreeStatusTest::onDeviceEvents, this);
    TreeDataModelTest::TearDown();
    sim_.reset();
  }

  static void onDeviceEvents(void* context, const video::DeviceEvent* events, uint32_t count) {
    auto* self = static_cast<TreeStatusTest*>(context);
    for (uint32_t i = 0; i < count; ++i) {
      // Events of other kinds are skipped before the payload is read, as payload.state belongs to
      // a state change. The scripted tests further down make the same updateDeviceStatus() call by
      // hand.
      if (events[i].kind == video::DE_StateChanged) {
        self->model_->updateDeviceStatus(events[i].device, events[i].payload.state);
      }
    }
  }

  void startSimulator(uint32_t cameras, bool recorder, const devicesim::Faults& faults = {},
                      const std::map<uint32_t, devicesim::IdentityOverride>& identities = {}) {
    devicesim::SimulatorOptions o;
    o.cameras = cameras;
    o.recorder = recorder;
    // No port is fixed here; simulated() copies the ports that sim_->device() reports once the
    // simulator runs.
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 4;
    o.faults = faults;
    o.identities = identities;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    // A failed ASSERT returns from this helper but not from the test that called it, and the error
    // text from start() explains what went wrong.
    ASSERT_TRUE(sim_->start(&error)) << error;
  }

  // A camera entry of group 1 for simulated device index (plain protocol, or TLS when secure).
  lby::LobbyDeviceEntry* simulated(size_t index, uint32_t n, const char* password = "live", bool secure = false,
                                   uint32_t kind = 2, uint32_t siteHost = 0) {
    // The simulator must have been started before this, since the address, ports and MAC all come
    // from it. The index counts simulated devices from 0, while n is just the number handed to
    // device().
    const devicesim::DeviceInfo info = sim_->device(index);
    lby::LobbyDeviceEntry* entry = device(1, n, kind, siteHost);
    fillAddress(entry, info.address, info.protocolPort);
    entry->localHttpsPort = info.httpsPort;
    // Reached remotely, the same device by its external address.
    std::snprintf(entry->externalHost, sizeof entry->externalHost, "%s", info.address.c_str());
    entry->externalHttpPort = info.protocolPort;
    entry->externalHttpsPort = info.httpsPort;
    entry->useHttps = secure ? 1 : 0;
    std::memcpy(entry->mac, info.mac, 6);
    entry->line = 1;
    entry->deviceId = lby::DeviceKey(info.mac, 1).id;  // as a site file gives it back
    std::snprintf(entry->user, sizeof entry->user, "live");
    std::snprintf(entry->password, sizeof entry->password, "%s", password);
    return entry;
  }

  tree::DeviceData* simulatedItem(size_t index) {
    return model_->findDeviceDataById(lby::DeviceKey(sim_->device(index).mac, 1).id);
  }

  // Runs main-thread tasks until done() holds or 20 s pass.
  bool pumpUntil(const std::function<bool()>& done) {
    // 4000 rounds of 5 ms make the 20 s, not counting the time the tasks themselves take. The
    // condition is tested after the queue has run, so it sees the effect of events delivered in
    // the same round.
    for (int i = 0; i < 4000; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
  bool settlesIn(video::Device* device, uint32_t state) {
    if (!pumpUntil([&] { return device->getState() == state; })) return false;
    // Reaching the state once is not enough: 200 ms later, with the queue drained, the device must
    // still be in it. A state that is merely passed through while connecting fails this second
    // look if the device leaves it within that time.
    sys::sleepMs(200);
    drain();
    return device->getState() == state;
  }

  // Replaced by startSimulator(). Devices should be destroyed before it is reset, the order that
  // both TearDown() and the table test below keep.
  std::unique_ptr<devicesim::Simulator> sim_;
};

// One row of the table: what the simulated site is like, then what the camera's item must show
// once the camera has settled. The fields from deviceState on are expectations, the ones before it
// are set-up.
struct StatusCase {
  const char* name;
  // Changes the faults and identities before the simulator is made from them. Identities are keyed
  // from 1: the rows use i[1] for the camera at index 0, and the loop uses identities[2] for the
  // recorder at index 1.
  std::function<void(devicesim::Faults&, std::map<uint32_t, devicesim::IdentityOverride>&)> script;
  uint32_t verification;
  bool secure;
  bool throughRecorder;  // the camera is not reachable itself; its recorder is the site's gateway
  // With 0 there is no recorder, neither simulated nor listed in the site. "not reachable" relies
  // on that: throughRecorder spoils the camera's own port, and no gateway is there to take its
  // place.
  uint32_t recorderFirmware;
  const char* password;
  uint32_t deviceState;  // what the camera settles in
  // As the rows expect it: 3 for the camera connected directly, 2 through the recorder, and 0
  // where neither way works.
  uint32_t route;
  std::u16string text;
  uint32_t kind;
  uint32_t severity;
  uint8_t videoReachable;
};

TEST_F(TreeStatusTest, DeviceStatesAgainstSimulatedDevices) {
  using Identities = std::map<uint32_t, devicesim::IdentityOverride>;
  const auto none = [](devicesim::Faults&, Identities&) {};
  // The two recorder firmwares lie on either side of 0x03020000, and 0x030103E7 is below it. In
  // the last row two problems meet: the text is the one for limited reachability, while kind 1 and
  // severity 3 are those of the directly refused password.
  const StatusCase cases[] = {
      {"connected", none, 1, false, false, 0, "live", video::DS_Ready, 3, u"", 6, 0, 1},
      {"refused password", [](devicesim::Faults& f, Identities&) { f.refuseLogin = true; }, 1, false, false, 0,
       "live", video::DS_AccessDenied, 0, u"Authentication failed", 1, 3, 0},
      {"firmware below the supported one", [](devicesim::Faults&, Identities& i) { i[1].firmware = 0x05000000; },
       1, false, false, 0, "live", video::DS_FirmwareTooOld, 0, u"Firmware version not supported", 3, 2, 0},
      {"unsupported type", [](devicesim::Faults&, Identities& i) { i[1].deviceType = 3; }, 1, false, false, 0,
       "live", video::DS_UnsupportedType, 0, u"Device type not supported", 3, 2, 0},
      {"replaced", [](devicesim::Faults&, Identities& i) { i[1].replaced = true; }, 1, false, false, 0, "live",
       video::DS_MacMismatch, 0, u"Device has been replaced", 3, 2, 0},
      {"certificate not approved", none, 1, true, false, 0, "live", video::DS_CertificatePending, 0,
       u"Certificate not approved", 0, 3, 0},
      {"recorder at 3.2 shows its camera connected", none, 0, false, true, 0x03020000, "live",
       video::DS_Disconnected, 2, u"", 6, 0, 1},
      {"recorder below 3.2: limited", none, 0, false, true, 0x030103E7, "live", video::DS_Disconnected, 2,
       u"Limited reachability", 4, 1, 1},
      {"not reachable", none, 0, false, true, 0, "live", video::DS_Disconnected, 0, u"Not reachable", 0, 3, 0},
      {"refused password through a recorder below 3.2", none, 0, false, true, 0x030103E7, "wrong",
       video::DS_AccessDenied, 2, u"Limited reachability", 1, 3, 1},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    devicesim::Faults faults;
    Identities identities;
    c.script(faults, identities);
    // Set after the script has run and before startSimulator() takes its copy of the identities,
    // so the recorder reports the firmware of this row from its first connection.
    if (c.recorderFirmware) identities[2].firmware = c.recorderFirmware;
    startSimulator(1, c.throughRecorder && c.recorderFirmware, faults, identities);
    devices_->setDeviceVerification(c.verification);
    // A fresh site for each row, so no group or device of the previous one is left in it. The
    // model was emptied by storeTreeState() at the end of the previous round and no longer shows
    // the old site.
    lby::destroyLobby(lobby_);
    lobby_ = lby::createLobby(utils::defaultHeap(), true, nullptr);
    group(1, 0);
    lby::LobbyDeviceEntry* camera = simulated(0, 1, c.password, c.secure);
    camera->hostNumber = 1;  // its number on the recorder
    if (c.throughRecorder) {
      // The camera's own address answers nothing; a refused password is refused by the camera.
      if (std::strcmp(c.password, "live") == 0) camera->localHttpPort = 1;
      // Kind 3 with a site host of 1 makes this entry the site's gateway, which is why it is
      // looked up with gatewayDevice() below and not as an item.
      if (c.recorderFirmware) simulated(1, 2, "live", false, 3, 1);
    }
    open();
    tree::DeviceData* item = simulatedItem(0);
    ASSERT_NE(item, nullptr);
    if (c.recorderFirmware) {
      ASSERT_NE(model_->gatewayDevice(), nullptr);
      // The recorder has to be ready before the camera's expectations mean anything, because the
      // reachability text depends on the recorder's firmware.
      ASSERT_TRUE(settlesIn(model_->gatewayDevice(), video::DS_Ready));
      EXPECT_EQ(item->device->getManagementInfo()->manager, model_->gatewayDevice());
    }
    ASSERT_TRUE(settlesIn(item->device, c.deviceState)) << item->device->getState();
    // The sidebar refreshes every row when it appears; the recorder may have connected last.
    model_->refreshDeviceStates();
    EXPECT_EQ(item->device->getConnectionRoute(nullptr), c.route);
    EXPECT_EQ(std::u16string(item->status_.text_), c.text);
    EXPECT_EQ(item->status_.kind, c.kind);
    EXPECT_EQ(item->status_.severity, c.severity);
    EXPECT_EQ(item->videoReachable, c.videoReachable);
    const std::u16string detail(item->status_.detail);
    // The two sides are compared as truth values: a detail text must be there for "Limited
    // reachability" and must be absent for every other text.
    EXPECT_EQ(detail.empty(), c.text != u"Limited reachability") << std::string(detail.begin(), detail.end());
    // Problems are listed up to "Cameras".
    EXPECT_EQ(model_->cameras()->statusEntries.size(), c.severity > 0 ? 1u : 0u);
    // An empty text is the sign of a working camera, direct or through the recorder, and then a
    // snapshot address must exist. The user name is kept in snapshotAddress, so the URL itself has
    // no '@' part.
    if (c.text.empty()) {
      const std::string url = item->snapshotUrl;
      EXPECT_NE(url.find("/snap.jpg?JpegCam=1&JpegSize=S"), std::string::npos) << url;
      EXPECT_EQ(url.find('@'), std::string::npos) << url;
      EXPECT_STREQ(item->snapshotAddress.user, "live");
    }
    // The order matters: the model lets go of its items first, then the devices they point to are
    // destroyed, then the remaining events are delivered, and the simulator goes last.
    model_->storeTreeState();
    devices_->destroyAllDevices(false);
    drain();
    sim_.reset();
  }
}

TEST_F(TreeStatusTest, CredentialsTheDeviceUsesAreSavedIntoALocalSiteOnly) {
  // The same password change is made twice, first on a local site, where it must reach the item,
  // the lobby and the saved file, then on a site marked as remote, where none of them may change.
  startSimulator(1, false);
  lby::LobbyManager* manager = manager_;
  const int added = manager->createLobby(u"Yard", nullptr);
  ASSERT_GE(added, 0);
  drain();
  lby::Lobby* site = nullptr;
  for (const lby::LobbyEvent& event : events_) {
    if (event.kind == lby::LEK_Loaded) site = event.object;
  }
  ASSERT_NE(site, nullptr);
  const sys::UUID siteId = site->getInfo().siteId;
  // The loaded site takes the place of the fixture's lobby; after the swap, site holds the old
  // one, which is destroyed here.
  std::swap(site, lobby_);
  lby::destroyLobby(site);
  group(1, 0);
  simulated(0, 1, "wrong");
  open();
  tree::DeviceData* item = simulatedItem(0);
  ASSERT_TRUE(settlesIn(item->device, video::DS_AccessDenied));
  // A refused logon by itself does not count as a change of the site.
  EXPECT_FALSE(model_->isModified());
  // The user logs on with the right password: the device reconnects with it.
  item->device->setCredentials("live", "live");
  ASSERT_TRUE(settlesIn(item->device, video::DS_Ready));
  EXPECT_STREQ(item->entry.password, "live");
  EXPECT_STREQ(lobby_->findDevice(item->deviceId)->password, "live");
  EXPECT_TRUE(model_->isModified());
  // Copied now because storeTreeState() empties the model, and the item goes with it.
  const sys::UUID deviceId = item->deviceId;
  model_->storeTreeState();
  EXPECT_FALSE(model_->isModified());
  devices_->destroyAllDevices(false);

  // The saved site file holds the new password.
  events_.clear();
  ASSERT_EQ(manager->openLobby(siteId, nullptr, nullptr), lby::LS_Success);
  drain();
  lby::Lobby* reread = nullptr;
  for (const lby::LobbyEvent& event : events_) {
    if (event.kind == lby::LEK_Loaded) reread = event.object;
  }
  ASSERT_NE(reread, nullptr);
  // The counts also show that saving wrote the one group and the one device without doubling them.
  ASSERT_EQ(reread->getDeviceCount(), 1);
  ASSERT_EQ(reread->getGroupCount(), 1);
  EXPECT_EQ(reread->getDevice(0).groupId, 1u);
  EXPECT_EQ(reread->getDevice(0).deviceId, deviceId);
  EXPECT_STREQ(reread->getDevice(0).password, "live");
  // The same on a site reached remotely leaves the stored credentials alone.
  std::swap(reread, lobby_);
  lby::destroyLobby(reread);
  lobby_->setRemoteAccess(true);
  // Puts the wrong password back in memory, so that the remote visit starts with a refusal just as
  // the local one did.
  std::snprintf(lobby_->getDevice(0).password, sizeof lobby_->getDevice(0).password, "wrong");
  open(2);
  item = simulatedItem(0);
  ASSERT_NE(item, nullptr) << model_->itemCount();
  ASSERT_TRUE(settlesIn(item->device, video::DS_AccessDenied));
  item->device->setCredentials("live", "live");
  ASSERT_TRUE(settlesIn(item->device, video::DS_Ready));
  EXPECT_STREQ(item->entry.password, "wrong");
  EXPECT_STREQ(lobby_->getDevice(0).password, "wrong");
  EXPECT_FALSE(model_->isModified());
}

// A new user's first visits: a site of simulated cameras in a group tree, opened through the lobby
// manager, rearranged, left, and opened again as it was left.
TEST_F(TreeStatusTest, ASiteIsFoundAgainAsItWasLeft) {
  startSimulator(3, false);
  // Takes the last loaded lobby out of the events and clears them, so a later call cannot return a
  // lobby that has been destroyed since.
  const auto loaded = [this] {
    lby::Lobby* found = nullptr;
    for (const lby::LobbyEvent& event : events_) {
      if (event.kind == lby::LEK_Loaded) found = event.object;
    }
    events_.clear();
    return found;
  };
  ASSERT_GE(manager_->createLobby(u"Warehouse", nullptr), 0);
  drain();
  lby::Lobby* made = loaded();
  ASSERT_NE(made, nullptr);
  const sys::UUID siteId = made->getInfo().siteId;
  std::swap(made, lobby_);
  lby::destroyLobby(made);
  group(1, 0, u"Hall");
  group(2, 1, u"North");
  group(3, 1, u"South");
  // Camera 0 goes to group 2 (North), camera 1 to group 3 (South) and camera 2 to group 1 (Hall).
  for (size_t i = 0; i < 3; ++i) simulated(i, static_cast<uint32_t>(i + 1))->groupId = i == 2 ? 1 : static_cast<uint32_t>(i + 2);
  manager_->saveLobby(lobby_);
  lby::destroyLobby(lobby_);
  lobby_ = nullptr;

  const auto visit = [&](LobbyUserData& data, bool firstTime) {
    EXPECT_EQ(manager_->openLobby(siteId, nullptr, nullptr), lby::LS_Success);
    drain();
    lobby_ = loaded();
    ASSERT_NE(lobby_, nullptr);
    // load() must fail on the first visit, when nothing has been saved for this site, and succeed
    // on the second.
    EXPECT_EQ(data.load(siteId), !firstTime);
    FavoriteManager favorites;
    favorites.loadFromUserData(data);
    ASSERT_TRUE(model_->setLobby(lobby_, 1, &data));
    favorites.setDelegate(model_.get());
    for (size_t n = 0; n < 3; ++n) {
      ASSERT_NE(simulatedItem(n), nullptr);
      ASSERT_TRUE(settlesIn(simulatedItem(n)->device, video::DS_Ready)) << n;
    }
    EXPECT_EQ(model_->cameras()->statusEntries.size(), 0u);
    EXPECT_EQ(model_->cameras()->deviceCount, 3u);
    if (firstTime) {
      // South goes above North, and North is closed.
      const int32_t south = model_->rowOf(groupItem(3));
      const int32_t north = model_->rowOf(groupItem(2));
      // South takes North's row at North's depth, so it stays in Hall and pushes North down by
      // one.
      ASSERT_TRUE(model_->moveItem(south, north, static_cast<int32_t>(model_->nodeOf(groupItem(2))->getDepth())));
      model_->nodeOf(groupItem(2))->setExpanded(false);
    }
    // These three checks run on both visits: the first time they follow the move just made, the
    // second time they rest on the stored state alone.
    EXPECT_LT(position(groupItem(3)), position(groupItem(2)));
    EXPECT_FALSE(model_->nodeOf(groupItem(2))->isExpanded());
    EXPECT_TRUE(model_->nodeOf(groupItem(3))->isExpanded());
    // Leaving the site.
    model_->storeTreeState();
    // The manager is a local of this lambda, so the model is detached from it before it goes out
    // of scope.
    favorites.setDelegate(nullptr);
    favorites.storeToUserData(data);
    EXPECT_TRUE(data.save(siteId));
    devices_->destroyAllDevices(false);
    drain();
    lby::destroyLobby(lobby_);
    lobby_ = nullptr;
  };
  {
    // Each visit has its own LobbyUserData, so the second knows just what the first wrote to disk.
    LobbyUserData data(io_);
    visit(data, true);
  }
  char name[sys::UUID_STRING_LENGTH + 1];
  sys::uuidToString(name, siteId, false);
  const std::filesystem::path file = appData_ / (std::string(name) + ".data") / "user.sitedata";
  ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
  EXPECT_EQ(lobbytest::readFile(file).substr(0, 4), "rlud");
  // The folder is named with upper-case hex digits, so a letter from a to f in the name would mean
  // another spelling of the id.
  for (char c : std::string(name)) EXPECT_FALSE(c >= 'a' && c <= 'f');
  LobbyUserData again(io_);
  visit(again, false);
}

// The fine points the simulated devices cannot show: firmware versions between the steps the
// version text can say, and snapshot paths of other forms.
using TreeStatusScriptedTest = ScriptedTreeTest;

TEST_F(TreeStatusScriptedTest, RecorderFirmwareJustBelowThreeTwoGivesLimitedReachability) {
  group(1, 0);
  device(1, 1);
  device(1, 90, 3, 1);
  open();
  auto* recorder = static_cast<ScriptedDevice*>(model_->gatewayDevice());
  ASSERT_NE(recorder, nullptr);
  recorder->gathered = true;
  tree::DeviceData* item = deviceItem(1);
  ScriptedDevice* camera = scriptedOf(item);
  EXPECT_EQ(camera->management.type, video::DeviceManagementInfo::MST_Kyvo);
  camera->route = 2;
  camera->address.setHost("10.0.0.9", 80);
  // The camera stays disconnected in both rounds and the recorder's firmware alone changes.
  // 0x0301FFFF is the last value before 0x03020000, so the pair pins the limit to a single step.
  for (const auto& [firmware, text] : {std::pair{0x0301FFFFu, u"Limited reachability"}, std::pair{0x03020000u, u""}}) {
    recorder->details().firmwareVersion = firmware;
    model_->updateDeviceStatus(camera, video::DS_Disconnected);
    EXPECT_EQ(std::u16string(item->status_.text_), text);
    EXPECT_EQ(item->videoReachable, 1);
  }
  EXPECT_STREQ(item->snapshotUrl, "http://10.0.0.9:80/snap.jpg?JpegCam=1&JpegSize=S");
}

TEST_F(TreeStatusScriptedTest, SnapshotUrlsCarryNoCredentialsAndJoinTheirQueryProperly) {
  group(1, 0);
  device(1, 1);
  open();
  tree::DeviceData* item = deviceItem(1);
  ScriptedDevice* camera = scriptedOf(item);
  camera->route = 3;
  camera->address.setHost("10.0.0.7", 8080);
  // The password holds '@' and ':' on purpose: pasted into a URL, it would change which part is
  // read as the host.
  camera->address.setCredentials("admin", "s3cr@t:pw", false);
  struct Case {
    std::string path;
    std::string url;
  };
  const Case cases[] = {
      {"/snap.jpg?JpegCam=1", "http://10.0.0.7:8080/snap.jpg?JpegCam=1&JpegSize=S"},
      {"/", "http://10.0.0.7:8080?JpegSize=S"},
      {"/snap.jpg", "http://10.0.0.7:8080/snap.jpg?JpegSize=S"},
      {"/snap.jpg?JpegCam=1" + std::string(300, 'x'), ""},  // too long: empty, never cut
  };
  for (const Case& c : cases) {
    camera->snapshotPath = c.path;
    model_->updateDeviceStatus(camera, video::DS_Ready);
    EXPECT_EQ(std::string(item->snapshotUrl), c.url) << c.path;
    EXPECT_EQ(std::string(item->snapshotUrl).find('@'), std::string::npos);
    // When the URL is too long the address kept for the logon is emptied with it, so no
    // credentials stay behind without a URL.
    EXPECT_STREQ(item->snapshotAddress.password, c.url.empty() ? "" : "s3cr@t:pw");
  }
  // A state that is not connected leaves the last address as it was.
  camera->snapshotPath = "/snap.jpg?JpegCam=1";
  model_->updateDeviceStatus(camera, video::DS_Ready);
  model_->updateDeviceStatus(camera, video::DS_Disconnected);
  EXPECT_STREQ(item->snapshotUrl, "http://10.0.0.7:8080/snap.jpg?JpegCam=1&JpegSize=S");
  EXPECT_EQ(std::u16string(item->status_.text_), u"Not reachable");
}

TEST_F(TreeStatusScriptedTest, GatewayAddressForTheConfigurationHasNoPassword) {
  lobby_->setRemoteAccess(true);
  lobby_->getInfo().type = lby::LOBBY_TYPE_CLOUD_ACCOUNT;
  group(1, 0);
  device(1, 1);
  // Kind 4 with a site host of 1 is the gateway through which this remote site is configured.
  lby::LobbyDeviceEntry* gateway = device(1, 90, 4, 1);
  std::snprintf(gateway->password, sizeof gateway->password, "gw-secret");
  open(2);
  auto* device = static_cast<ScriptedDevice*>(model_->gatewayDevice());
  ASSERT_NE(device, nullptr);
  device->address.setHost("gw.example.test", 443);
  device->address.setCredentials("owner", "gw-secret", true);
  model_->startConfiguration();
  ASSERT_EQ(config_.calls.back(), "remote site 3");
  EXPECT_EQ(config_.gatewayUrl, u"https://gw.example.test:443");
  const std::u16string url = config_.gatewayUrl;
  EXPECT_EQ(std::string(url.begin(), url.end()).find("gw-secret"), std::string::npos);
}

}  // namespace
