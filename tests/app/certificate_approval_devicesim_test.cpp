#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/certificates/certificate_dialog.h"
#include "app/certificates/certificate_dialog_cell.h"
#include "app/certificates/certificate_manager_impl.h"
#include "devicesim/simulator.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/label.h"
#include "ui/tableview.h"
#include "ui/toggle_button.h"
#include "video/configuration/device_discovery_manager.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_client.h"

namespace {

void countApprovals(void* context, const void* event, const utils::CallbackList::Entry&) {
  *static_cast<uint32_t*>(context) += *static_cast<const uint32_t*>(event);
}

// A simulated camera over TLS, the real device manager and the approval service on top.
class CertificateApprovalDevicesimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                         sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
    devicesim::SimulatorOptions o;
    o.cameras = 1;
    o.protocolPort = 0;
    o.httpPort = 0;
    o.httpsPort = 0;
    o.scanPort = 0;
    o.loopFrames = 4;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    xcmplus::System::setScanTargets({"127.0.0.1"}, sim_->scanPort());
    discovery_ = cfg::createDeviceDiscoveryManager(utils::defaultHeap(), queue_);
    devices_ = video::createDeviceManager(utils::defaultHeap(), queue_, discovery_, 200);
    graphics_.textContext = &text_;
    viewManager_.graphicsContext = &graphics_;
    viewManager_.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    viewManager_.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    viewManager_.contentLayer->addSubview(viewManager_.modalLayer);
    manager_ = app::createCertificateManager(utils::defaultHeap(), devices_);
    dialog_ = static_cast<app::CertificateManagerImpl*>(manager_)->dialog().get();
  }
  void TearDown() override {
    viewManager_.modalLayer->removeAllSubviews(true);
    viewManager_.contentLayer->removeAllSubviews(true);
    app::destroyCertificateManager(manager_);
    if (devices_) video::destroyDeviceManager(devices_);
    if (discovery_) cfg::destroyDeviceDiscoveryManager(discovery_);
    sim_.reset();
    sys::destroyTaskQueueManaged(queue_);
  }

  video::Device* addSecureCamera() {
    const devicesim::DeviceInfo info = sim_->device(0);
    video::NetworkAccess access;
    access.init();
    unsigned a, b, c, d;
    std::sscanf(info.address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    access.localIPv4 = a << 24 | b << 16 | c << 8 | d;
    access.localHttpPort = info.protocolPort;
    access.localHttpsPort = info.httpsPort;
    std::snprintf(access.user, sizeof access.user, "%s", "live");
    std::snprintf(access.password, sizeof access.password, "%s", "live");
    video::DeviceDesc desc;
    desc.deviceId.bytes[0] = 1;
    desc.networkAccess = &access;
    desc.secure = 1;
    std::memcpy(desc.expectedMac, info.mac, 6);
    desc.line = 1;
    desc.expectedType = 2;
    video::Device* device = devices_->createDevice(desc);
    EXPECT_NE(device, nullptr);
    if (device) devices_->addDevice(device);
    return device;
  }

  // Runs main-thread tasks until done() holds or 20 s pass.
  bool pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 4000; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }

  sys::TaskQueueManaged* queue_ = nullptr;
  std::unique_ptr<devicesim::Simulator> sim_;
  cfg::DeviceDiscoveryManager* discovery_ = nullptr;
  video::DeviceManager* devices_ = nullptr;
  uitest::FakeTextContext text_;
  uitest::FakeGraphicsContext graphics_;
  uitest::FakeViewManager viewManager_;
  app::CertificateManager* manager_ = nullptr;
  app::CertificateDialog* dialog_ = nullptr;
};

TEST_F(CertificateApprovalDevicesimTest, AFirstConnectionAsksAndDoneLetsTheCameraConnect) {
  uint32_t approvals = 0;
  manager_->addApprovalListener(&countApprovals, &approvals);
  manager_->showPending(true);
  video::Device* device = addSecureCamera();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return dialog_->dataSource().size() > 0; }));
  ASSERT_TRUE(dialog_->isShown());
  const app::PendingCertificate& row = dialog_->dataSource().at(0);
  EXPECT_EQ(row.device, device);
  EXPECT_EQ(row.changed, 0);
  EXPECT_EQ(row.trusted, 1);

  std::shared_ptr<UITableViewCell> cell;
  dialog_->dataSource().cellForRow(cell, dialog_->tableView().get(), 0, false);
  const std::u16string address = static_cast<app::CertificateDialogCell*>(cell.get())->addressLabel()->getText();
  const std::string ascii(address.begin(), address.end());
  EXPECT_NE(ascii.find(sim_->device(0).address + ":" + std::to_string(sim_->device(0).httpsPort)), std::string::npos)
      << ascii;
  EXPECT_EQ(ascii.find('@'), std::string::npos) << ascii;  // no credentials

  auto ok = dialog_->getButton(DDB_OK);
  ok->onClick(ok.get(), UIEvent(UIInputEvent()));
  EXPECT_EQ(approvals, 1u);
  EXPECT_FALSE(devices_->hasPendingCertificates());
  ASSERT_TRUE(pumpUntil([&] { return device->getState() == video::DS_Ready; }));
}

TEST_F(CertificateApprovalDevicesimTest, AnUntickedRowIsDroppedAndTheCameraWaits) {
  uint32_t approvals = 0;
  manager_->addApprovalListener(&countApprovals, &approvals);
  video::Device* device = addSecureCamera();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return dialog_->dataSource().size() > 0; }));
  EXPECT_FALSE(dialog_->isShown());  // nobody asked for the showing yet
  manager_->showPending(true);
  ASSERT_TRUE(dialog_->isShown());
  dialog_->dataSource().setTrusted(0, false);
  auto ok = dialog_->getButton(DDB_OK);
  ok->onClick(ok.get(), UIEvent(UIInputEvent()));
  EXPECT_EQ(approvals, 0u);
  EXPECT_FALSE(devices_->hasPendingCertificates());
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_NE(device->getState(), video::DS_Ready);
}

TEST_F(CertificateApprovalDevicesimTest, ACameraWithANewCertificateIsMarkedChangedAndStartsUnticked) {
  // The same camera at the same address and ports both times, so that only its certificate
  // differs after the restart.
  sim_.reset();
  devicesim::SimulatorOptions o;
  o.cameras = 1;
  o.protocolPort = 47561;
  o.httpPort = 0;
  o.httpsPort = 47562;
  o.scanPort = 0;
  o.loopFrames = 4;
  sim_ = std::make_unique<devicesim::Simulator>(o);
  std::string error;
  ASSERT_TRUE(sim_->start(&error)) << error;

  manager_->showPending(true);
  video::Device* device = addSecureCamera();
  ASSERT_NE(device, nullptr);
  // Destroying the camera forgets its approvals, so that nothing of this address outlives the test.
  struct Forget {
    video::DeviceManager* devices;
    video::Device* device;
    ~Forget() { devices->destroyDevice(device, true); }
  } forget{devices_, device};
  ASSERT_TRUE(pumpUntil([&] { return dialog_->dataSource().size() > 0; }));
  EXPECT_EQ(dialog_->dataSource().at(0).changed, 0);
  auto ok = dialog_->getButton(DDB_OK);
  ok->onClick(ok.get(), UIEvent(UIInputEvent()));
  ASSERT_TRUE(pumpUntil([&] { return device->getState() == video::DS_Ready; }));

  // The camera comes back with a new key; the device reconnects by itself.
  sim_.reset();
  sim_ = std::make_unique<devicesim::Simulator>(o);
  ASSERT_TRUE(sim_->start(&error)) << error;
  ASSERT_TRUE(pumpUntil([&] { return dialog_->dataSource().size() > 0; }));
  const app::PendingCertificate& row = dialog_->dataSource().at(0);
  EXPECT_EQ(row.device, device);
  EXPECT_EQ(row.changed, 1);
  EXPECT_EQ(row.trusted, 0);
  std::shared_ptr<UITableViewCell> cell;
  dialog_->dataSource().cellForRow(cell, dialog_->tableView().get(), 0, false);
  const auto* shown = static_cast<app::CertificateDialogCell*>(cell.get());
  EXPECT_FALSE(shown->changedLabel()->isHidden());
  EXPECT_EQ(shown->changedLabel()->getText(), u"Changed");
  EXPECT_FALSE(shown->toggle()->isChecked());
}

// Two starts of the program against the same camera: the devices, the approval service and the
// approval file are made anew for the second, as at a start.
TEST_F(CertificateApprovalDevicesimTest, ApprovalsOutliveARestartAndAChangedCertificateAsksAgain) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vireska-approvals-" + std::to_string(::getpid()));
  std::filesystem::remove(file);
  struct Cleanup {
    std::filesystem::path file;
    ~Cleanup() {
      xcmplus::XcmClient::setApprovalFile("");
      std::filesystem::remove(file);
    }
  } cleanup{file};
  sim_.reset();
  devicesim::SimulatorOptions o;
  o.cameras = 1;
  o.protocolPort = 47571;
  o.httpPort = 0;
  o.httpsPort = 47572;
  o.scanPort = 0;
  o.loopFrames = 4;
  sim_ = std::make_unique<devicesim::Simulator>(o);
  std::string error;
  ASSERT_TRUE(sim_->start(&error)) << error;
  const auto restart = [&] {
    app::destroyCertificateManager(manager_);
    video::destroyDeviceManager(devices_);
    xcmplus::XcmClient::setApprovalFile(file.c_str());
    devices_ = video::createDeviceManager(utils::defaultHeap(), queue_, discovery_, 200);
    manager_ = app::createCertificateManager(utils::defaultHeap(), devices_);
    dialog_ = static_cast<app::CertificateManagerImpl*>(manager_)->dialog().get();
    manager_->showPending(true);
  };

  restart();
  video::Device* device = addSecureCamera();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return dialog_->dataSource().size() > 0; }));
  auto ok = dialog_->getButton(DDB_OK);
  ok->onClick(ok.get(), UIEvent(UIInputEvent()));
  ASSERT_TRUE(pumpUntil([&] { return device->getState() == video::DS_Ready; }));
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << "the approval is written";
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream in(file);
  std::string host;
  unsigned port = 0;
  std::string fingerprint;
  in >> host >> port >> fingerprint;
  EXPECT_EQ(host, sim_->device(0).address);
  EXPECT_EQ(port, sim_->device(0).httpsPort);
  EXPECT_EQ(fingerprint.size(), 64u) << "SHA-256 in hex";

  // The next start connects without asking.
  restart();
  device = addSecureCamera();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return device->getState() == video::DS_Ready || dialog_->dataSource().size() > 0; }));
  EXPECT_EQ(device->getState(), video::DS_Ready);
  EXPECT_EQ(dialog_->dataSource().size(), 0u);

  // The camera got a new key: the start after asks again, marked changed.
  sim_.reset();
  sim_ = std::make_unique<devicesim::Simulator>(o);
  ASSERT_TRUE(sim_->start(&error)) << error;
  restart();
  device = addSecureCamera();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return dialog_->dataSource().size() > 0; }));
  EXPECT_EQ(dialog_->dataSource().at(0).changed, 1);
  EXPECT_NE(device->getState(), video::DS_Ready);
}

}  // namespace
