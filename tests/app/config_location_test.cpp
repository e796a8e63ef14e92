/*
 * Exercises the location section of the configuration pane, on the device page and on the remote
 * site's page, from the coordinates typed there to the bytes a camera answers after a save. Two
 * kinds of camera feed it: LocationDevice, whose condition a test sets by hand, and the cameras of
 * a simulator that startSite() runs and the real device manager connects to. siteCamera() or
 * fakeCamera() wraps such a device in a tree item, and openDevice() or openRemote() makes the pane
 * if there is none and returns the page for that item. Results arrive through the main task queue,
 * which the test thread itself has to turn, so network steps are awaited with pumpUntil(). The
 * proof of a save is reportedPosition(), which asks the camera over a separate client instead of
 * trusting the pane's record.
 */
#include "app/devicetree/configuration/config_properties_map_controller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/devicetree/configuration/config_device_properties_controller.h"
#include "app/devicetree/configuration/config_remote_device_properties_controller.h"
#include "app/devicetree/configuration/config_verification_state.h"
#include "app/devicetree/configuration/config_verify_device_selection_controller.h"
#include "app/devicetree/device_data.h"
#include "app/session/camera_pin_model.h"
#include "app/session/camera_pin_storage.h"
#include "app/session/ui_map_camera_layer.h"
#include "config_pane_fixture.h"
#include "devicesim/simulator.h"
#include "fake_pin_devices.h"
#include "fakes/fake_tile_proxy.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/map/web_mercator.h"
#include "foundation/net/trusted_certificates.h"
#include "foundation/platform/thread.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/label.h"
#include "ui/mapview_rhi.h"
#include "ui/scrollview.h"
#include "ui/status_button.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "video/configuration/config_data.h"
#include "video/configuration/device_discovery_manager.h"
#include "video/device/device_manager.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace {

using Section = ConfigPropertiesMapController;
// Counted at the simulator before and after a login attempt, to show that one attempt sends
// exactly one probe.
constexpr uint32_t RIGHTS_PROBE = 0x00191430;
constexpr uint32_t POSITION_READ = 0x0bdf0c30;
constexpr const char* SERVICE_PASSWORD = "Sv-8392";

// A camera whose state, route and rights a test sets.
class LocationDevice : public pintest::FakeDevice {
 public:
  explicit LocationDevice(uint8_t n) : FakeDevice(n) {
    gathered_ = true;
    // The defaults describe a camera whose section is active and changeable. Tests lower single
    // values: installationA 0 gives the "does not support" text and 1 shows the place without
    // "Save", while installationC 0 blames the device type.
    details_.installationA = 2;
    details_.installationB = 2;
    details_.installationC = 2;
  }
  // State, route and rights are read from the fields at each call, so a test sets them before it
  // opens the page.
  uint32_t getState() const override { return state; }
  uint32_t getConnectionRoute(video::Device**) const override { return route; }
  // All asked bits must be present: with permissions 0x100000, asking for 0x100 | 0x100000 yields
  // 0x100000, which differs from the request, so the answer is false.
  bool hasPermissions(uint32_t bits) const override { return (permissions & bits) == bits; }

  uint32_t state = video::DS_Ready;
  uint32_t route = 3;
  // Taking 0x100 away is what makes the section ask for 'service' rights to read the place.
  uint32_t permissions = 0x100 | 0x100000;
};

// Each UTF-16 unit is cut to one char, so the result is UTF-8 just for ASCII text, which is what
// the fields, user names and tooltips compared here hold. Null gives an empty string.
std::string utf8(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

uint32_t ipv4Of(const std::string& dotted) {
  unsigned a, b, c, d;
  std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  return a << 24 | b << 16 | c << 8 | d;
}

// The pane with the session's pin model and a map against the tile proxy on loopback; with
// startSite, devicesim's placed site (camera 1 with its own place, camera 2 without) and the real
// device manager.
struct ConfigLocation : configtest::ConfigPaneFixture {
  fakes::FakeTileProxy proxy;
  std::string folder;
  // The path and the proxy URL are members because the provider's description takes bare pointers
  // into them; this way the pointers stay valid as long as the provider lives.
  std::u16string cachePath;
  std::string proxyUrl;
  rhi::Device* gpu = nullptr;
  sys::TaskQueueTimed* timed = nullptr;
  std::unique_ptr<map::TileDataProvider> tiles;
  app::CameraPinStorage pinStorage;
  std::unique_ptr<app::CameraPinModel> pins;
  std::unique_ptr<devicesim::Simulator> sim;
  // Both managers stay null unless startSite() ran; pumpUntil() and the destructor test for that.
  cfg::DeviceDiscoveryManager* discovery = nullptr;
  video::DeviceManager* devices = nullptr;
  // Owns the items handed out as raw pointers. The unique_ptr elements keep those addresses stable
  // when the vector grows.
  std::vector<std::unique_ptr<tree::DeviceData>> items;
  lby::Lobby* lobby = nullptr;
  // Has to be set before startSite(), which copies it into the simulator's options. The value 1
  // means the camera that siteCamera(0) returns.
  uint32_t cartesianCamera = 0;  // 1-based; for startSite

  ConfigLocation() {
    // mkdtemp() writes the generated name over the X's, so the pattern must be a writable array
    // and not a string literal.
    char pattern[] = "/tmp/config_location_XXXXXX";
    folder = mkdtemp(pattern);
    const std::string cache = folder + "/tiles.cache";
    cachePath.assign(cache.begin(), cache.end());
    EXPECT_TRUE(proxy.start());
    EXPECT_TRUE(proxy.certificate()->writePem(folder + "/proxy.pem"));
    // The proxy's certificate is written and named as trusted before the tile provider is created,
    // so it is in place for the provider's first connection to the proxy.
    net::setTrustedCertificateFile((folder + "/proxy.pem").c_str());
    // Makes the queue that the tests drain themselves the main one, so main-thread work runs when
    // a test turns it.
    sys::setMainTaskQueue(queue);
    timed = sys::createTaskQueueTimed(utils::defaultHeap());
    gpu = rhi::createDevice(utils::defaultHeap(), {});
    proxyUrl = proxy.baseURL();
    map::TileDataProviderDesc d;
    d.languageTag = "en-US";
    d.cachePath = cachePath.c_str();
    d.diskTileCount = 64;
    d.diskTileBytes = 65536;
    // The provider is given the device and the timed queue made above, so both must exist before
    // it and outlive it.
    d.gpuSlotCount = 64;
    d.device = gpu;
    d.connectivity = nullptr;
    d.timedQueue = timed;
    d.proxyURL = proxyUrl.c_str();
    d.clientId = "testclient00001";
    tiles = std::make_unique<map::TileDataProvider>(utils::defaultHeap(), d);
    services.tileDataProvider = tiles.get();
    pins = std::make_unique<app::CameraPinModel>(nullptr, &pinStorage);
    lobby = lby::createLobby(utils::defaultHeap(), true, nullptr);
  }
  ~ConfigLocation() override {
    // A test may have dropped its pane already. If not, it is closed first, while the devices,
    // pins and tiles it works with still exist.
    if (pane) {
      pane->closeConfiguration();
      settle();
    }
    if (paneView) paneView->removeFromParent(true);
    paneView.reset();
    pane.reset();
    // Nothing of the window may keep a map view past the tile provider.
    std::shared_ptr<UIView> none;
    harness.manager->resignFirstResponder(none);
    harness.root->removeAllSubviews(true);
    UIAnimation::manager()->cancelAll();
    // Several passes, since a task that runs may post another. They come before the items, devices
    // and tiles go, so that leftover work still finds them.
    for (int i = 0; i < 5; ++i) sys::processTasks(queue, sys::UNLIMITED_BUDGET);
    // The items hold raw device pointers, so they go before the device manager, and that goes
    // before the discovery manager it was created with.
    items.clear();
    if (devices) video::destroyDeviceManager(devices);
    if (discovery) cfg::destroyDeviceDiscoveryManager(discovery);
    // startSite() pointed the services at the manager destroyed just above; the base fixture gets
    // its own one back before its destructor runs.
    services.deviceDiscoveryManager = ownDiscovery;
    sim.reset();
    pins.reset();
    // The provider was built on the GPU device and the timed queue, so it has to be gone before
    // either is destroyed.
    tiles.reset();
    lby::destroyLobby(lobby);
    rhi::destroyDevice(gpu);
    sys::destroyTaskQueueTimed(timed);
    // The main queue, the certificate file and the logging are process-wide; left as they are,
    // they would carry over into the next test and name a folder that is removed here.
    sys::setMainTaskQueue(nullptr);
    net::setTrustedCertificateFile(nullptr);
    xcmplus::System::setLoggingFilter("");
    xcmplus::System::setLoggingDirectory("");
    std::filesystem::remove_all(folder);
  }

  // Call it before siteCamera(), which needs both the simulator and the device manager. It returns
  // void because ASSERT_TRUE can only leave a function without a result.
  void startSite(const devicesim::Faults& faults = {}) {
    devicesim::SimulatorOptions o;
    o.cameras = 2;
    o.placedSite = true;
    o.cartesianCamera = cartesianCamera;
    o.users = {{"user", "user", 1}, {"service", SERVICE_PASSWORD, 2}};
    // Port 0 lets the system pick free ports, so parallel runs do not collide. The real numbers
    // are read back from scanPort() and from each camera's device info.
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 4;
    o.faults = faults;
    sim = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim->start(&error)) << error;
    // Comes after start(), since the scan port is not known earlier. The scan is kept to loopback
    // and so does not reach devices in the real network.
    xcmplus::System::setScanTargets({"127.0.0.1"}, sim->scanPort());
    xcmplus::System::setScanWindow(400);
    discovery = cfg::createDeviceDiscoveryManager(utils::defaultHeap(), queue);
    // The device manager takes the discovery manager, which therefore has to be created first.
    devices = video::createDeviceManager(utils::defaultHeap(), queue, discovery, 200);
    services.deviceDiscoveryManager = discovery;
    services.deviceManager = devices;
  }

  // Main-thread tasks, the clock and certificate approvals until done() holds (20 s at most).
  bool pumpUntil(const std::function<bool()>& done) {
    // 4000 turns of 5 ms sleep make the 20 s; time spent in the tasks comes on top. A condition
    // that already holds still gets one turn of the queue before it is looked at.
    for (int i = 0; i < 4000; ++i) {
      sys::processTasks(queue, sys::UNLIMITED_BUDGET);
      // A simulated camera's certificate waits for approval like a real one's. Without this line a
      // connection would stay pending and done() would run into the limit.
      if (devices && devices->hasPendingCertificates()) devices->approveAllCertificates();
      // The harness clock moves by the same 5 ms that the loop sleeps, so timed UI work keeps pace
      // with the network.
      harness.clock.advance(0.005f);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }

  // A site camera as the site file holds it, connected with that login.
  tree::DeviceData* siteCamera(size_t index, const char* user, const char* password) {
    const devicesim::DeviceInfo info = sim->device(index);
    lby::LobbyDeviceEntry entry{};
    entry.init();
    lby::copyText(entry.name, lby::LOBBY_LABEL_UNITS, u"Camera");
    const uint32_t ip = ipv4Of(info.address);
    // The lobby entry wants the address as four bytes in written order, while NetworkAccess takes
    // it as one number: {127, 0, 0, 1} here, 0x7f000001 there.
    const uint8_t octets[4] = {uint8_t(ip >> 24), uint8_t(ip >> 16), uint8_t(ip >> 8), uint8_t(ip)};
    std::memcpy(entry.localIpv4, octets, 4);
    std::memcpy(entry.mac, info.mac, 6);
    entry.localHttpPort = info.protocolPort;
    entry.localHttpsPort = info.httpsPort;
    std::snprintf(entry.user, sizeof entry.user, "%s", user);
    std::snprintf(entry.password, sizeof entry.password, "%s", password);
    entry.line = 1;
    video::NetworkAccess access;
    access.init();
    access.localIPv4 = ip;
    access.localHttpPort = info.protocolPort;
    access.localHttpsPort = info.httpsPort;
    std::snprintf(access.user, sizeof access.user, "%s", user);
    std::snprintf(access.password, sizeof access.password, "%s", password);
    video::DeviceDesc desc;
    // The id follows from the index, camera 0 getting 1 and camera 1 getting 2. A second call for
    // the same index would give the same id, so tests with two cameras use different indexes.
    desc.deviceId.bytes[0] = static_cast<uint8_t>(index + 1);
    desc.networkAccess = &access;
    std::memcpy(desc.expectedMac, info.mac, 6);
    desc.line = 1;
    desc.expectedType = 1;   // what devicesim's cameras report
    video::Device* device = devices->createDevice(desc);
    EXPECT_NE(device, nullptr);
    devices->addDevice(device);
    // Also gets the certificate approved. The item is handed out once the camera is ready, so a
    // page opened next shows a connected device.
    EXPECT_TRUE(pumpUntil([&] { return device->getState() == video::DS_Ready; }));
    items.push_back(std::make_unique<tree::DeviceData>(device, entry));
    // Tests find the camera's pin by comparing the pin's id with this one.
    items.back()->deviceId = *device->getId();
    return items.back().get();
  }
  // Takes no ownership: the item keeps the raw pointer, so the caller's device must live as long
  // as the pane shows it. Tests with a device on the stack close the configuration at their end
  // for that reason.
  tree::DeviceData* fakeCamera(LocationDevice* device) {
    lby::LobbyDeviceEntry entry{};
    entry.init();
    entry.line = 1;
    items.push_back(std::make_unique<tree::DeviceData>(device, entry));
    items.back()->deviceId = *device->getId();
    return items.back().get();
  }

  // The pin model is set before the configuration starts, so pages opened afterwards find it in
  // place.
  void makeLocationPane(bool remote) {
    makePane();
    pane->setCameraPinModel(pins.get());
    if (remote) {
      pane->startRemoteSiteConfiguration(1, 0, u"", lobby);
    } else {
      pane->startDeviceSiteConfiguration(lobby);
    }
    settle();
  }
  // Returns null when the pane put another kind of page on top, so callers assert on it first. The
  // page belongs to the pane, and the pointer is good until the pane leaves that page.
  ConfigDevicePropertiesController* openDevice(tree::DeviceData* item) {
    if (!pane) makeLocationPane(false);
    pane->showItemProperties(item, 0, true);
    settle();
    return dynamic_cast<ConfigDevicePropertiesController*>(pane->getTopViewController().get());
  }
  ConfigRemoteDevicePropertiesController* openRemote(tree::DeviceData* item) {
    // An existing pane is used in the mode it was started in. A test that goes from the device
    // site to the remote one must drop its pane in between.
    if (!pane) makeLocationPane(true);
    pane->showItemProperties(item, 0, true);
    settle();
    return dynamic_cast<ConfigRemoteDevicePropertiesController*>(pane->getTopViewController().get());
  }

  // The position the camera reports now, as a user sees it.
  std::vector<uint8_t> reportedPosition(size_t index) {
    // Logs in as plain user whatever login the test configured, so the answer does not depend on
    // the rights just tried out.
    xcmplus::XcmClient client(sim->url(index, "user", "user", false).c_str(), 0, 1);
    std::vector<uint8_t> bytes;
    bool done = false;
    // The callback captures nothing and gets a bare context pointer, so this carries both results
    // to it.
    struct Box {
      std::vector<uint8_t>* bytes;
      bool* done;
    } box{&bytes, &done};
    client.sendRequest(
        0, POSITION_READ, xcmplus::noPayload,
        [](void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& in) {
          auto* b = static_cast<Box*>(context);
          // An answer with an error leaves the bytes empty but still sets done, so the wait ends
          // and the caller's size check fails at once instead of after 20 s.
          if (header.errorCode == 0) b->bytes->assign(in.current(), in.current() + in.unread());
          *b->done = true;
        },
        &box);
    EXPECT_TRUE(pumpUntil([&] { return done; }));
    // The box lives in this stack frame. If the wait gave up, a late answer would write into a
    // frame that is gone, so the callback is withdrawn before returning.
    xcmplus::System::unregisterCallback(nullptr, &box);
    return bytes;
  }
  static std::u16string text(UITextField* field) { return field->getText(); }
};

// Each case starts from a camera that works and spoils one thing. The texts must match in number
// and order: the gateway case expects "not connected" first and the gateway text second.
TEST_F(ConfigLocation, AvailabilityTellsWhyAndBlocksTheSection) {
  const std::u16string NOT_CONNECTED = u"The device is not connected or the connection failed.";
  const std::u16string UNKNOWN = u"The geolocation information cannot be shown due to an unknown error.";
  const std::u16string GATEWAY =
      u"The device is accessed via a gateway. Geolocation information is only available for devices accessed directly.";
  struct Case {
    const char* name;
    std::function<void(LocationDevice&)> set;
    std::vector<std::u16string> texts;
    // Apart from the texts, since an explanation does not always block: a device that is connected
    // but not yet ready shows one and keeps its map.
    bool active;
  } cases[] = {
      {"connected", [](LocationDevice&) {}, {}, true},
      {"not reachable", [](LocationDevice& d) { d.state = video::DS_Disconnected; d.route = 0; }, {NOT_CONNECTED}, false},
      {"authentication failed", [](LocationDevice& d) { d.state = video::DS_AccessDenied; d.route = 0; },
       {u"Authentication failed. In the sidebar, authenticate again at the device and reopen the device properties."},
       false},
      {"firmware", [](LocationDevice& d) { d.state = video::DS_FirmwareTooOld; d.route = 0; }, {UNKNOWN}, false},
      {"through a gateway", [](LocationDevice& d) { d.state = video::DS_Idle; d.route = 2; }, {NOT_CONNECTED, GATEWAY}, false},
      {"not yet connected", [](LocationDevice& d) { d.state = video::DS_Connected; d.route = 0; }, {UNKNOWN}, true},
      {"no support", [](LocationDevice& d) { d.details_.installationA = 0; },
       {u"The device does not support geolocation information."}, false},
      {"no read right", [](LocationDevice& d) { d.permissions = 0x100000; },
       {u"To read the geolocation information, you have to access the device with 'service' rights."}, false},
      {"cartesian", [](LocationDevice& d) { d.details_.positionKind = 3; },
       {u"Geolocation of the device is based on a local cartesian coordination system. This system is not supported."},
       false},
      {"type mismatch", [](LocationDevice& d) { d.expectedType_ = 2; },
       {u"Changing of the geolocation information is only possible for Video 1."}, false},
      {"type without geolocation", [](LocationDevice& d) { d.details_.installationC = 0; },
       {u"The device type does not support geolocation information."}, false},
  };
  makeLocationPane(false);
  std::vector<std::unique_ptr<LocationDevice>> cameras;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Devices get the numbers 1 to 11 in turn, and the vector keeps them past their case because
    // the fixture's items still point to them.
    cameras.push_back(std::make_unique<LocationDevice>(static_cast<uint8_t>(cameras.size() + 1)));
    LocationDevice* device = cameras.back().get();
    // The fault is set before the page opens, as the section judges the device when it is shown.
    c.set(*device);
    ConfigDevicePropertiesController* page = openDevice(fakeCamera(device));
    ASSERT_NE(page, nullptr);
    Section& section = page->locationSection();
    EXPECT_EQ(section.explanations(), c.texts);
    EXPECT_EQ(section.isActive(), c.active);
    EXPECT_EQ(section.mapView() != nullptr, c.active);
    // The login may change the place; a blocked section has it written by nobody.
    EXPECT_EQ(page->record()->changeCameraPosition, 1);
    pane->closeConfiguration();
    settle();
    // Closing ends the page, so the record is now read through the pane's context. It is the close
    // that turns the flag to 0 for a blocked section; just before, it was still 1.
    EXPECT_EQ(pane->context().data->getRecord(0)->changeCameraPosition, c.active ? 1 : 0);
    // Starts afresh for the next case, which again looks at record 0.
    pane->startDeviceSiteConfiguration(lobby);
    settle();
  }
}

// Follows one login from plain user to 'service': locked controls, a refused password, an accepted
// one. The client's log is on throughout, so that it can be searched for the password afterwards.
TEST_F(ConfigLocation, UserSeesTheMapLockedUntilServiceCredentialsPassTheProbe) {
  startSite();
  const std::string logs = folder + "/xcmp-log";
  std::filesystem::create_directories(logs);
  // Switched on before the camera connects, so that the log covers the logins too.
  xcmplus::System::setLoggingDirectory(logs.c_str());
  xcmplus::System::setLoggingFilter("debug");
  tree::DeviceData* camera = siteCamera(0, "user", "user");
  ConfigDevicePropertiesController* page = openDevice(camera);
  ASSERT_NE(page, nullptr);
  Section& section = page->locationSection();
  ASSERT_TRUE(section.isActive()) << (section.explanations().empty() ? "" : utf8(section.explanations()[0].c_str()));
  // The camera's own place, its pin and the locked controls.
  EXPECT_FALSE(section.mayChangeLocation());
  EXPECT_FALSE(section.latitudeField()->isEnabled());
  EXPECT_FALSE(section.pinButton()->isEnabled());
  EXPECT_FALSE(section.statusButton()->isHidden());
  EXPECT_EQ(section.statusButton()->getStatusLabel()->getText(), u"'service' rights required");
  EXPECT_TRUE(section.isPinPlaced());
  EXPECT_EQ(utf8(section.latitudeField()->getText()).substr(0, 5), "52.52");
  // Two digits, the point and the decimals make nine characters, as in "52.520000".
  EXPECT_EQ(utf8(section.latitudeField()->getText()).size(), 9u);   // six decimals
  EXPECT_EQ(utf8(section.pinTooltip()), "Remove pin");

  // A wrong password: the probe fails and the dialog comes again.
  section.connectWithCredentials(u"service", u"wrong");
  // Looked at without turning the queue: the button must change at the call itself, not when the
  // answer arrives.
  EXPECT_EQ(section.statusButton()->getStatusLabel()->getText(), u"Connecting...");
  // The dialog's return is the sign of the failed probe. The user name is kept in it, so only the
  // password has to be typed again.
  ASSERT_TRUE(pumpUntil([&] { return section.credentialsDialog() != nullptr; }));
  EXPECT_FALSE(section.pinButton()->isEnabled());
  EXPECT_EQ(utf8(section.credentialsDialog()->getUserName()), "service");
  section.credentialsDialog()->dismiss({});
  settle();

  // Taken after the refused attempt, so that the difference below counts the probe of the second
  // one alone.
  const uint64_t probes = sim->commandCount(0, RIGHTS_PROBE);
  section.connectWithCredentials(u"service", u"Sv-8392");
  ASSERT_TRUE(pumpUntil([&] { return section.pinButton()->isEnabled(); }));
  EXPECT_EQ(sim->commandCount(0, RIGHTS_PROBE), probes + 1);
  EXPECT_TRUE(section.latitudeField()->isEnabled());
  EXPECT_TRUE(section.azimuthField()->isEnabled());
  EXPECT_TRUE(section.statusButton()->isHidden());
  EXPECT_TRUE(section.mayChangeLocation());
  // serviceUser is wrapped in a std::string so that the characters are compared and not an
  // address.
  EXPECT_EQ(std::string(page->record()->serviceUser), "service");

  // Logging ends before the file is read, so nothing is added to it meanwhile.
  xcmplus::System::setLoggingFilter("");
  xcmplus::System::setLoggingDirectory("");
  std::ifstream log(logs + "/xcmplus.log");
  const std::string written((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // Without this check the search below would also pass on a log that was never written.
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(written.find(SERVICE_PASSWORD), std::string::npos);
}

// The locked map's status button takes a tap, also over the offline map's cover (the test has no
// tile server): the form scrolled to the map, a press and release on the button ask for the
// 'service' credentials.
TEST_F(ConfigLocation, ATapOnTheLockedMapsStatusButtonAsksForServiceCredentials) {
  startSite();
  ConfigDevicePropertiesController* page = openDevice(siteCamera(0, "user", "user"));
  ASSERT_NE(page, nullptr);
  Section& section = page->locationSection();
  ASSERT_TRUE(section.isActive());
  // The cover appears once loading the tiles has failed. The tap has to wait for it, or it would
  // not show that the button takes touches above the cover.
  ASSERT_TRUE(pumpUntil([&] { return section.mapView()->getErrorCover() != nullptr; }));
  UIScrollView* form = page->formView();
  // How far the content reaches below the view: 900 high in a view of 600 gives 300 and an offset
  // of -300. A form that fits gives zero or less and is not scrolled.
  const float end = form->getContentSize().height - form->getSize()->height;
  form->setContentOffset({0.0f, end > 0.0f ? -end : 0.0f}, false, true);  // content moves up
  settle();
  UIStatusButton* button = section.statusButton();
  UIPoint p;
  // Converted after the scroll has settled, because the button's place in the window changes with
  // it. The middle of the button is hit.
  button->convertToWindow(&p, {button->getSize()->width / 2, button->getSize()->height / 2});
  UIInputEvent down = uitest::press(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y));
  UIInputEvent up = uitest::release(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y));
  down.pointer.touches[0].tapCount = up.pointer.touches[0].tapCount = 1;
  harness.send(down);
  harness.send(up);
  settle();
  ASSERT_NE(section.credentialsDialog(), nullptr) << "the tap asked for nothing";
  EXPECT_EQ(utf8(section.credentialsDialog()->getUserName()), "service");
  section.credentialsDialog()->dismiss({});
  settle();
}

// Takes one place through all its forms: pin, fields, record and finally the camera's own answer.
// Camera 1 starts without a place, so whatever it reports at the end comes from this save.
TEST_F(ConfigLocation, PinPlacedTypedAndSavedIsWhatTheCameraReportsAfterwards) {
  startSite();
  tree::DeviceData* camera = siteCamera(1, "service", SERVICE_PASSWORD);   // no place of its own
  ConfigDevicePropertiesController* page = openDevice(camera);
  ASSERT_NE(page, nullptr);
  Section& section = page->locationSection();
  ASSERT_TRUE(section.isActive()) << (section.explanations().empty() ? "" : utf8(section.explanations()[0].c_str()));
  EXPECT_TRUE(section.pinButton()->isEnabled());
  EXPECT_FALSE(section.isPinPlaced());
  EXPECT_TRUE(section.latitudeField()->isEmpty());
  EXPECT_EQ(utf8(section.pinTooltip()), "Add pin");

  // "Add pin" with empty fields: the pin in the map's middle, the fields with six decimals.
  section.pressPinButton();
  ASSERT_TRUE(section.isPinPlaced());
  const UIMapViewRectF64& shown = section.mapView()->getVisibleRect();
  double latitude = 0, longitude = 0;
  // The visible rectangle is in map coordinates, so its middle is turned back into degrees to
  // compare it with the latitude field.
  map::mapPointToGeo({(shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2, 0}, &latitude, &longitude);
  const std::string typed = utf8(section.latitudeField()->getText());
  ASSERT_NE(typed.find('.'), std::string::npos);
  // Counts the digits behind the point: in "52.520000" the size is 9 and the point is at 2, so 9 -
  // 2 - 1 = 6.
  EXPECT_EQ(typed.size() - typed.find('.') - 1, 6u);
  EXPECT_NEAR(std::stod(typed), latitude, 1e-3);
  const uint64_t editable = pins->editablePinIndex();
  ASSERT_NE(editable, app::kNoPin);
  // The editable pin's index counts in the storage as well as in the camera layer, and the pin
  // carries the camera's own id.
  EXPECT_TRUE(sys::uuidEquals(pinStorage.pins_[editable].id, camera->deviceId));

  // Typed coordinates move the one pin; placing again keeps one pin for the camera.
  section.latitudeField()->setText(u"48.1", true);
  section.longitudeField()->setText(u"11.5", true);
  // Ending the edit in one field takes over both: the pin is checked against the new longitude
  // too, though that field's edit was never ended.
  section.latitudeField()->onEndEditing(section.latitudeField());
  EXPECT_EQ(text(section.latitudeField()), u"48.100000");
  const map::MercatorPoint target = map::geoToMapPoint(48.1, 11.5);
  // The index is asked for again, as moving the pin may have changed the list.
  const ::UIMapPin& moved = section.cameraLayer()->getPins()[pins->editablePinIndex()];
  EXPECT_NEAR(moved.x, target.x, 1e-9);
  EXPECT_NEAR(moved.y, target.y, 1e-9);
  section.pressPinButton();   // removes
  EXPECT_FALSE(section.isPinPlaced());
  EXPECT_TRUE(section.latitudeField()->isEmpty());
  for (int i = 0; i < 3; ++i) section.pressPinButton();   // placed, removed, placed
  EXPECT_TRUE(section.isPinPlaced());
  uint64_t own = 0;
  // Each match adds one, so a pin left over from an earlier press would show up as a count of two.
  for (uint64_t i = 0; i < pinStorage.pinsLength_; ++i) own += sys::uuidEquals(pinStorage.pins_[i].id, camera->deviceId);
  EXPECT_EQ(own, 1u);

  section.latitudeField()->setText(u"48.1", true);
  section.longitudeField()->setText(u"11.5", true);
  section.longitudeField()->onEndEditing(section.longitudeField());
  section.azimuthField()->setText(u"90", true);
  section.azimuthField()->onEndEditing(section.azimuthField());
  // The azimuth is shown with two decimals, unlike the six of the coordinates.
  EXPECT_EQ(text(section.azimuthField()), u"90.00");

  // Read before the save so that the later answer can be shown to differ from it.
  const std::vector<uint8_t> before = reportedPosition(1);
  ASSERT_TRUE(pane->performPageAction());
  settle();
  auto* verify = dynamic_cast<ConfigVerifyDeviceSelectionController*>(pane->getTopViewController().get());
  ASSERT_NE(verify, nullptr);
  // The list may still be empty when the verification page appears, so that is tested before the
  // first entry is looked at. "Passed" means the new values can be read back from the camera.
  ASSERT_TRUE(pumpUntil([&] { return !verify->entries().empty() && verify->entries()[0].state == VS_Passed; }));
  const cfg::DeviceConfigRecord& saved = *pane->context().data->getRecord(0);
  EXPECT_EQ(saved.positionKind, 2u);
  EXPECT_NEAR(saved.latitude, 48.1, 1e-9);
  // The record holds radians: 90 degrees * pi / 180 = 1.5707963.
  EXPECT_NEAR(saved.orientation[0], 1.5707963, 1e-6);
  EXPECT_EQ(saved.changeCameraPosition, 1);
  const std::vector<uint8_t> after = reportedPosition(1);
  EXPECT_NE(after, before);
  // Guards the reads of single bytes below, and rejects the empty answer that reportedPosition()
  // gives on an error.
  ASSERT_GE(after.size(), 24u);
  // Bytes 2 and 3 form a 16-bit number, high byte first: 0x00 and 0x02 give 0 << 8 | 2 = 2.
  EXPECT_EQ(after[2] << 8 | after[3], 2);   // a geographic entry
}

// The counterpart to saving a place: camera 0 comes with one, its pin is taken away, and after the
// save the camera must report none.
TEST_F(ConfigLocation, RemovedPinSavesNoPlaceAndLeavesNoEditablePin) {
  startSite();
  tree::DeviceData* camera = siteCamera(0, "service", SERVICE_PASSWORD);
  ConfigDevicePropertiesController* page = openDevice(camera);
  ASSERT_NE(page, nullptr);
  Section& section = page->locationSection();
  ASSERT_TRUE(section.isPinPlaced()) << (section.explanations().empty() ? "" : utf8(section.explanations()[0].c_str()));
  section.pressPinButton();
  EXPECT_FALSE(section.isPinPlaced());
  EXPECT_TRUE(section.latitudeField()->isEmpty());
  ASSERT_TRUE(pane->performPageAction());
  settle();
  auto* verify = dynamic_cast<ConfigVerifyDeviceSelectionController*>(pane->getTopViewController().get());
  ASSERT_NE(verify, nullptr);
  // Leaving the form for the verification ends the editing, so no pin may be left movable.
  EXPECT_EQ(pins->editablePinIndex(), app::kNoPin);
  // The record says 1 for "no place" where a placed camera has 2; the camera itself answers 0 for
  // it, as checked below.
  EXPECT_EQ(pane->context().data->getRecord(0)->positionKind, 1u);
  ASSERT_TRUE(pumpUntil([&] { return !verify->entries().empty() && verify->entries()[0].state == VS_Passed; }));
  const std::vector<uint8_t> after = reportedPosition(0);
  ASSERT_GE(after.size(), 4u);
  EXPECT_EQ(after[2] << 8 | after[3], 0);   // no place
}

// The tree model's update as it is: the item's device is destroyed and made again from the
// record.
struct ReplacingResultDelegate : configtest::RecordingResultDelegate {
  // Has to be set after startSite() has made the manager and before the first save, since
  // updateDevice() uses it unchecked.
  video::DeviceManager* devices = nullptr;
  void updateDevice(tree::DeviceData* item, const cfg::DeviceConfigRecord& record) override {
    RecordingResultDelegate::updateDevice(item, record);
    video::DeviceDesc desc;
    // The new device takes over the item's id, so it still counts as the same camera for pins and
    // pages.
    desc.deviceId = item->deviceId;
    desc.networkAccess = &record.networkAccess;
    std::memcpy(desc.expectedMac, record.discovered.mac, 6);
    desc.line = 1;
    desc.expectedType = 1;
    // The old device goes before the new one is made, so that two devices with the same id do not
    // exist side by side.
    devices->destroyDevice(item->device, false);
    item->device = devices->createDevice(desc);
    // If no device could be made, the item is left with null and nothing is added.
    if (item->device) devices->addDevice(item->device);
  }
};

// Saved, verified (the device made again), back and saved again, on the device page and on the
// remote site's: each page works on the item's device of now, not on the one it was opened with.
TEST_F(ConfigLocation, SavedAgainAfterTheUpdateMadeTheDeviceAgain) {
  // The delegate is set before the first pane is made, and gets its device manager once
  // startSite() has created it.
  ReplacingResultDelegate replacing;
  resultDelegate = &replacing;
  startSite();
  replacing.devices = devices;
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote site" : "device site");
    // The two modes use different cameras, as a second item for the same index would repeat the
    // id.
    tree::DeviceData* camera = siteCamera(remote ? 0 : 1, "service", SERVICE_PASSWORD);
    // The cast gives both branches of the conditional one type; the page is needed here just as a
    // controller to compare with.
    UIViewController* page = remote ? static_cast<UIViewController*>(openRemote(camera)) : openDevice(camera);
    ASSERT_NE(page, nullptr);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      // Kept for the comparison after the save. The device behind it is destroyed by then, so it
      // must not be dereferenced.
      const video::Device* before = camera->device;
      ASSERT_TRUE(pane->performPageAction());
      settle();
      auto* verify = dynamic_cast<ConfigVerifyDeviceSelectionController*>(pane->getTopViewController().get());
      ASSERT_NE(verify, nullptr);
      ASSERT_TRUE(pumpUntil([&] { return !verify->entries().empty() && verify->entries()[0].state == VS_Passed; }));
      ASSERT_NE(camera->device, before);
      pane->popViewController(NTA_FromLeft, nullptr);
      settle();
      // Going back must reveal the very same page object. The next round then saves from a page
      // that was opened with a device that no longer exists.
      ASSERT_EQ(pane->getTopViewController().get(), page);
      // "Save" stands again as it stood before the verification hid it.
      EXPECT_FALSE(pane->actionButton()->isHidden());
      // The device made by the update connects anew; the next round's save needs it ready.
      ASSERT_TRUE(pumpUntil([&] { return camera->device->getState() == video::DS_Ready; }));
    }
    pane->closeConfiguration();
    settle();
    paneView->removeFromParent(true);
    paneView.reset();
    // With the pane gone, the next openRemote() makes one for the remote site instead of reusing
    // this one.
    pane.reset();
  }
  // The delegate is a local of this test, while the fixture's destructor runs later, so the
  // fixture's own one is put back.
  resultDelegate = &results;
}

// The tree model's removal as it is: the item's device is destroyed, the pane told of the item,
// then the item's parent selected; on the device page and on the remote site's, with the camera's
// place shown on the map.
TEST_F(ConfigLocation, RemovingTheShownCameraEndsItsPageWithoutItsDevice) {
  startSite();
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote site" : "device site");
    tree::DeviceData* camera = siteCamera(remote ? 0 : 1, "service", SERVICE_PASSWORD);
    UIViewController* page = remote ? static_cast<UIViewController*>(openRemote(camera)) : openDevice(camera);
    ASSERT_NE(page, nullptr);
    const sys::UUID id = camera->deviceId;
    // The page is still open while the device goes. From here until the page ends, it has to
    // manage with an item whose device is null.
    devices->destroyDevice(camera->device, false);
    camera->device = nullptr;
    pane->itemRemoved(camera);
    // Stands for the parent that gets selected after a removal. It has no device, so the pane must
    // leave the camera's page.
    tree::Data category(tree::CT_Category);
    pane->showItemProperties(&category, 0, true);
    settle();
    // Both page classes are ruled out in both modes, so it does not matter which one the removed
    // camera had.
    EXPECT_EQ(dynamic_cast<ConfigDevicePropertiesController*>(pane->getTopViewController().get()), nullptr);
    EXPECT_EQ(dynamic_cast<ConfigRemoteDevicePropertiesController*>(pane->getTopViewController().get()), nullptr);
    // The removed camera's pin does not come back.
    for (uint64_t i = 0; i < pinStorage.pinsLength_; ++i) EXPECT_FALSE(sys::uuidEquals(pinStorage.pins_[i].id, id));
    pane->closeConfiguration();
    settle();
    paneView->removeFromParent(true);
    paneView.reset();
    pane.reset();
  }
}

// A camera placed in a cartesian system shows no map; "Save" with a login that may change the
// place leaves the camera's place as it was.
TEST_F(ConfigLocation, SaveOfABlockedSectionLeavesTheCamerasPlace) {
  // Set before startSite(), which passes it on. Camera 1 in this count is the one siteCamera(0)
  // returns below.
  cartesianCamera = 1;
  startSite();
  tree::DeviceData* camera = siteCamera(0, "service", SERVICE_PASSWORD);
  ConfigDevicePropertiesController* page = openDevice(camera);
  ASSERT_NE(page, nullptr);
  ASSERT_FALSE(page->locationSection().isActive());
  const std::vector<uint8_t> before = reportedPosition(0);
  ASSERT_GE(before.size(), 4u);
  // Shows that there is a place to lose; if the camera had none, the equality at the end would
  // prove nothing.
  EXPECT_NE(before[2] << 8 | before[3], 0);   // a place of its own
  ASSERT_TRUE(pane->performPageAction());
  settle();
  auto* verify = dynamic_cast<ConfigVerifyDeviceSelectionController*>(pane->getTopViewController().get());
  ASSERT_NE(verify, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return !verify->entries().empty() && verify->entries()[0].state == VS_Passed; }));
  // The whole answer is compared byte for byte, so a change in any part of the position would be
  // noticed, not just in its kind.
  EXPECT_EQ(reportedPosition(0), before);
}

// The Web Mercator projection runs to infinity at the pole, so latitude 90 has to be limited for
// the pin to keep a y within 0 to 1. Longitude 0 lies in the middle: (0 + 180) / 360 = 0.5.
TEST_F(ConfigLocation, LatitudeNinetyStaysOnTheMap) {
  makeLocationPane(false);
  LocationDevice device(7);
  ConfigDevicePropertiesController* page = openDevice(fakeCamera(&device));
  ASSERT_NE(page, nullptr);
  Section& section = page->locationSection();
  ASSERT_TRUE(section.isActive()) << (section.explanations().empty() ? "" : utf8(section.explanations()[0].c_str()));
  section.latitudeField()->setText(u"90", true);
  section.longitudeField()->setText(u"0", true);
  section.latitudeField()->onEndEditing(section.latitudeField());
  ASSERT_TRUE(section.isPinPlaced());
  const ::UIMapPin& pin = section.cameraLayer()->getPins()[pins->editablePinIndex()];
  EXPECT_GE(pin.y, 0.0);
  EXPECT_LE(pin.y, 1.0);
  EXPECT_DOUBLE_EQ(pin.x, 0.5);
  // The device lives on this stack, so the page that uses it is closed before the test returns.
  pane->closeConfiguration();
  settle();
}

// The sidebar's search rebuilds the pins while the camera's place is typed: the pin stays where
// the typed coordinates moved it, editable.
TEST_F(ConfigLocation, ThePinMovedByTypedCoordinatesStaysThereThroughARebuild) {
  makeLocationPane(false);
  LocationDevice device(7);
  tree::DeviceData* item = fakeCamera(&device);
  ConfigDevicePropertiesController* page = openDevice(item);
  ASSERT_NE(page, nullptr);
  Section& section = page->locationSection();
  ASSERT_TRUE(section.isActive()) << (section.explanations().empty() ? "" : utf8(section.explanations()[0].c_str()));
  section.latitudeField()->setText(u"48.1", true);
  section.longitudeField()->setText(u"11.5", true);
  section.latitudeField()->onEndEditing(section.latitudeField());
  ASSERT_TRUE(section.isPinPlaced());
  // A second place, so that a rebuild falling back to the first one would be noticed. This time
  // the edit ends in the longitude field, which must work the same way.
  section.latitudeField()->setText(u"50", true);
  section.longitudeField()->setText(u"10", true);
  section.longitudeField()->onEndEditing(section.longitudeField());
  const std::vector<video::Device*> listed{item->device};
  pins->rebuild(listed);
  // The rebuild may reorder the pins, so the index is asked for again and checked against the
  // count before it is used.
  const uint64_t editable = pins->editablePinIndex();
  ASSERT_LT(editable, section.cameraLayer()->getPinCount());
  const map::MercatorPoint target = map::geoToMapPoint(50.0, 10.0);
  const ::UIMapPin& pin = section.cameraLayer()->getPins()[editable];
  EXPECT_NEAR(pin.x, target.x, 1e-9);
  EXPECT_NEAR(pin.y, target.y, 1e-9);
  pane->closeConfiguration();
  settle();
}

// Closes the page between a credentials request and its answer. The page has to go at once, and
// the late answer must not reach it.
TEST_F(ConfigLocation, PageGoneWhileTheProbeIsOutIsLeftAlone) {
  startSite();
  tree::DeviceData* camera = siteCamera(0, "user", "user");
  ConfigDevicePropertiesController* page = openDevice(camera);
  ASSERT_NE(page, nullptr);
  // A first probe has the device's certificate approved; it fails and asks again.
  page->locationSection().connectWithCredentials(u"service", u"wrong");
  ASSERT_TRUE(pumpUntil([&] { return page->locationSection().credentialsDialog() != nullptr; }));
  page->locationSection().credentialsDialog()->dismiss({});
  settle();
  devicesim::Faults slow;
  // Set after the first probe, so only the second one is held back long enough for the page to
  // close in between.
  slow.replyDelayMs = 300;
  sim->setFaults(slow);
  page->locationSection().connectWithCredentials(u"service", u"Sv-8392");
  // The page goes at once; the answer comes later and finds nothing to call.
  std::weak_ptr<UIViewController> gone = pane->getTopViewController();
  pane->closeConfiguration();
  // Checked straight after the close, without turning the queue: a request still under way must
  // not own the page.
  ASSERT_TRUE(gone.expired());
  // 200 turns of 5 ms make at least one second, well past the 300 ms delay, so the answer does
  // arrive while the test still runs.
  for (int i = 0; i < 200; ++i) {
    sys::processTasks(queue, sys::UNLIMITED_BUDGET);
    sys::sleepMs(5);
  }
  // The closed page must also have taken its camera layer out of the pin model.
  EXPECT_EQ(pins->layerCount(), 0u);
}

// Three devices in one pane: one behind a gateway gets no record at all, one with a fixed place
// gets a record but no "Save", and a changeable one gets both.
TEST_F(ConfigLocation, RemotePageSavesOnlyWhatTheDeviceLetsChange) {
  makeLocationPane(true);
  LocationDevice gateway(1);
  gateway.state = video::DS_Idle;
  gateway.route = 2;
  ConfigRemoteDevicePropertiesController* page = openRemote(fakeCamera(&gateway));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->record(), nullptr);
  EXPECT_TRUE(pane->actionButton()->isHidden());
  // The gateway text comes last, after the one about the missing connection.
  EXPECT_EQ(page->locationSection().explanations().back(),
            u"The device is accessed via a gateway. Geolocation information is only available for devices accessed directly.");
  EXPECT_EQ(pane->descriptionText()->getLabel()->getText(),
            u"Change the position and orientation information for the device. Use its Web pages to perform further "
            u"configuration and maintenance tasks.");

  LocationDevice fixed(2);
  // With 1 instead of the default 2 the place can be shown but not changed, so the pin stands
  // while "Save" stays hidden.
  fixed.details_.installationA = 1;
  fixed.placeAt(47.0, 8.0);
  page = openRemote(fakeCamera(&fixed));
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->record(), nullptr);
  EXPECT_EQ(page->record()->geolocationSupport, 1u);
  EXPECT_TRUE(pane->actionButton()->isHidden());
  EXPECT_TRUE(page->locationSection().isPinPlaced());
  EXPECT_EQ(utf8(page->locationSection().latitudeField()->getText()), "47.000000");

  LocationDevice changeable(3);
  changeable.placeAt(47.0, 8.0);
  page = openRemote(fakeCamera(&changeable));
  ASSERT_NE(page, nullptr);
  cfg::DeviceConfigRecord* record = page->record();
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(pane->actionButton()->isHidden());
  EXPECT_EQ(pane->actionButton()->getTitle(), u"Save");
  // Back from the verification: the same record and the button as it was.
  pane->pushViewController(configtest::ConfigPaneFixture::page("above"), NTA_None, nullptr);
  settle();
  pane->popViewController(NTA_None, nullptr);
  settle();
  EXPECT_EQ(pane->getTopViewController().get(), page);
  // The same address, not just equal values: coming back must not start a new record and so lose
  // what was typed.
  EXPECT_EQ(page->record(), record);
  EXPECT_EQ(pane->context().data->getRecord(0), record);
  EXPECT_FALSE(pane->actionButton()->isHidden());
  // The three devices are locals of this test, so the pane lets go of them before they are
  // destroyed.
  pane->closeConfiguration();
  settle();
}

}  // namespace
