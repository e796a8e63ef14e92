#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/certificates/certificate_dialog.h"
#include "app/certificates/certificate_dialog_cell.h"
#include "app/certificates/certificate_manager_impl.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/view_manager_harness.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/popovercontroller.h"
#include "ui/tableview.h"
#include "ui/toggle_button.h"
#include "video/device/device_manager.h"

namespace {

// Records the certificate calls; everything else is unused by the approval service.
class RecordingDeviceManager : public video::DeviceManager {
 public:
  void setNetworkMode(uint32_t) override {}
  void setDeviceVerification(uint32_t) override {}
  uint32_t getDeviceVerification() const override { return 0; }
  void approveCertificate(video::CertificateRequest* request) override { approved.push_back(request); }
  void approveAllCertificates() override { ADD_FAILURE() << "approves without asking"; }
  void discardPendingCertificates() override { ++discards; }
  bool hasPendingCertificates() const override { return false; }
  void suspend() override {}
  void resume() override {}
  bool hadStaleDevicesOnResume() const override { return false; }
  void addListener(video::DeviceEventCallback callback, void* context) override {
    listener = callback;
    listenerContext = context;
  }
  void removeListener(video::DeviceEventCallback callback, void* context) override {
    if (callback == listener && context == listenerContext) listener = nullptr;
  }
  video::Device* createDevice(const video::DeviceDesc&) override { return nullptr; }
  void addDevice(video::Device*) override {}
  void destroyDevice(video::Device*, bool) override {}
  void destroyAllDevices(bool) override {}
  uint32_t getDeviceCount() const override { return 0; }
  video::Device* findDeviceByMac(const uint8_t*, uint32_t) const override { return nullptr; }
  video::Device* findDevice(const sys::UUID&) const override { return nullptr; }
  video::Device* getManagementHandle(const video::Device*) const override { return nullptr; }
  uint32_t getTotalLineCount() const override { return 0; }
  void findDeviceForMessage(uint32_t, const video::SwitchReport&) override {}
  bool approveAddressChange(video::Device*) override { return false; }

  // Hands a batch to the registered listener as the manager's drain does.
  void deliver(const std::vector<video::DeviceEvent>& events) {
    ASSERT_NE(listener, nullptr);
    listener(listenerContext, events.data(), static_cast<uint32_t>(events.size()));
  }

  std::vector<video::CertificateRequest*> approved;
  int discards = 0;
  video::DeviceEventCallback listener = nullptr;
  void* listenerContext = nullptr;
};

video::DeviceEvent certificateEvent(video::CertificateRequest* request, bool changed) {
  video::DeviceEvent event{};
  event.kind = video::DE_CertificateRequested;
  event.payload.certificate.flag = changed ? 1 : 0;
  event.payload.certificate.request = request;
  return event;
}

video::DeviceEvent otherEvent(uint32_t kind) {
  video::DeviceEvent event{};
  event.kind = kind;
  return event;
}

video::CertificateRequest request(const char* url) {
  video::CertificateRequest r{};
  std::strncpy(r.url, url, sizeof(r.url) - 1);
  return r;
}

struct ListenerLog {
  std::vector<uint32_t> counts;
  app::CertificateManager* manager = nullptr;
  bool removeSelf = false;
};

void recordApproval(void* context, const void* event, const utils::CallbackList::Entry&) {
  auto* log = static_cast<ListenerLog*>(context);
  log->counts.push_back(*static_cast<const uint32_t*>(event));
  if (log->removeSelf) log->manager->removeApprovalListener(&recordApproval, log);
}

void otherCallback(void* context, const void*, const utils::CallbackList::Entry&) {
  static_cast<ListenerLog*>(context)->counts.push_back(1000);
}

class CertificateManagerTest : public ::testing::Test {
 protected:
  CertificateManagerTest() {
    graphics.textContext = &text;
    viewManager.graphicsContext = &graphics;
    viewManager.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    viewManager.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    viewManager.contentLayer->addSubview(viewManager.modalLayer);
    manager = app::createCertificateManager(&heap, &devices);
    dialog = static_cast<app::CertificateManagerImpl*>(manager)->dialog().get();
  }
  ~CertificateManagerTest() override {
    viewManager.modalLayer->removeAllSubviews(true);
    viewManager.contentLayer->removeAllSubviews(true);
    app::destroyCertificateManager(manager);
  }
  static void press(const std::shared_ptr<UIButton>& button) { button->onClick(button.get(), UIEvent(UIInputEvent())); }

  // The device manager outlives the views, which may still hold the dialog.
  RecordingDeviceManager devices;
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager viewManager;
  utils::DefaultHeap heap;
  app::CertificateManager* manager = nullptr;
  app::CertificateDialog* dialog = nullptr;
  video::CertificateRequest first = request("https://10.0.0.5/");
  video::CertificateRequest second = request("https://10.0.0.6/");
  video::CertificateRequest third = request("https://10.0.0.7/");
};

TEST_F(CertificateManagerTest, RowsComeFromCertificateEventsAndChangedOnesStartUntrusted) {
  devices.deliver({certificateEvent(&first, false), otherEvent(video::DE_DeviceAdded), certificateEvent(&second, true),
                   otherEvent(video::DE_StateChanged)});
  const app::CertificateDialogDataSource& rows = dialog->dataSource();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at(0).request, &first);
  EXPECT_EQ(rows.at(0).changed, 0);
  EXPECT_EQ(rows.at(0).trusted, 1);
  EXPECT_EQ(rows.at(1).request, &second);
  EXPECT_EQ(rows.at(1).changed, 1);
  EXPECT_EQ(rows.at(1).trusted, 0);
  EXPECT_FALSE(dialog->isShown());  // nobody enabled the showing
}

TEST_F(CertificateManagerTest, EnablingTheShowingLateOpensTheWaitingDialogAndLaterRequestsJoinIt) {
  manager->showPending(true);
  EXPECT_EQ(dialog->getPopover(), nullptr);  // nothing waits
  manager->showPending(false);
  devices.deliver({certificateEvent(&first, false)});
  EXPECT_EQ(dialog->getPopover(), nullptr);

  manager->showPending(true);
  ASSERT_NE(dialog->getPopover(), nullptr);
  EXPECT_TRUE(dialog->isShown());
  EXPECT_EQ(dialog->getTitle(), u"Certificate approval");
  EXPECT_EQ(dialog->getButton(DDB_OK)->getTitle(), u"Done");
  ASSERT_NE(dialog->tableView(), nullptr);

  devices.deliver({certificateEvent(&second, true)});
  EXPECT_EQ(dialog->dataSource().size(), 2u);
  EXPECT_EQ(dialog->dataSource().numberOfRowsInSection(0), 2u);
}

TEST_F(CertificateManagerTest, DoneApprovesTheTickedRowsDropsTheRestAndReportsTheCount) {
  ListenerLog log;
  ASSERT_TRUE(manager->addApprovalListener(&recordApproval, &log));
  devices.deliver({certificateEvent(&first, false), certificateEvent(&second, true), certificateEvent(&third, false)});
  manager->showPending(true);
  dialog->dataSource().setTrusted(2, false);  // unticked by the user
  dialog->dataSource().setTrusted(1, true);   // the changed one, ticked explicitly
  press(dialog->getButton(DDB_OK));

  EXPECT_EQ(devices.approved, (std::vector<video::CertificateRequest*>{&first, &second}));
  EXPECT_EQ(devices.discards, 1);
  EXPECT_EQ(dialog->dataSource().size(), 0u);
  EXPECT_EQ(log.counts, (std::vector<uint32_t>{2}));
}

TEST_F(CertificateManagerTest, DoneWithNothingTickedApprovesNothingAndCallsNoListener) {
  ListenerLog log;
  manager->addApprovalListener(&recordApproval, &log);
  devices.deliver({certificateEvent(&first, true), certificateEvent(&second, false)});
  manager->showPending(true);
  dialog->dataSource().setTrusted(1, false);
  press(dialog->getButton(DDB_OK));

  EXPECT_TRUE(devices.approved.empty());
  EXPECT_EQ(devices.discards, 1);
  EXPECT_EQ(dialog->dataSource().size(), 0u);
  EXPECT_TRUE(log.counts.empty());
}

// The dialog under the real view manager, whose dismissals take their fade on the clock.
struct CertificateDialogFadeTest : ::testing::Test {
  CertificateDialogFadeTest() {
    manager = app::createCertificateManager(&heap, &devices);
    dialog = static_cast<app::CertificateManagerImpl*>(manager)->dialog().get();
  }
  ~CertificateDialogFadeTest() override {
    app::destroyCertificateManager(manager);
    h.settle();
  }
  bool presented() const { return dialog->getPopover() && dialog->getPopover()->isPresented(); }

  uitest::ViewManagerHarness h;
  RecordingDeviceManager devices;
  utils::DefaultHeap heap;
  app::CertificateManager* manager = nullptr;
  app::CertificateDialog* dialog = nullptr;
  video::CertificateRequest first = request("https://10.0.0.5/");
  video::CertificateRequest second = request("https://10.0.0.6/");
};

// The manager offers an address no second time: a request that comes while the dialog fades out
// (the retry that its approval starts, another camera of the site) is asked once it has gone.
TEST_F(CertificateDialogFadeTest, ARequestComingWhileTheDialogFadesOutIsAskedOnceItHasGone) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "closed" : "done");
    devices.approved.clear();
    devices.deliver({certificateEvent(&first, false)});
    manager->showPending(true);
    h.settle();
    ASSERT_TRUE(presented());
    ASSERT_TRUE(dialog->onButtonPressed(cancel ? DDB_Cancel : DDB_OK, nullptr, true));
    devices.deliver({certificateEvent(&second, false)});
    h.settle();

    ASSERT_EQ(dialog->dataSource().size(), 1u);
    EXPECT_EQ(dialog->dataSource().at(0).request, &second);
    EXPECT_TRUE(dialog->isShown());
    ASSERT_TRUE(presented());
    // The dialog shown again answers its buttons.
    ASSERT_TRUE(dialog->onButtonPressed(DDB_OK, nullptr, false));
    h.settle();
    EXPECT_EQ(devices.approved.back(), &second);
    EXPECT_FALSE(dialog->isShown());
    EXPECT_FALSE(presented());
  }
}

// Closed from outside (the root clearing the screen for a logon) the dialog stays closed, its
// rows waiting for the next showing.
TEST_F(CertificateDialogFadeTest, ClosedFromOutsideTheDialogStaysClosedWithItsRows) {
  devices.deliver({certificateEvent(&first, false)});
  manager->showPending(true);
  h.settle();
  ASSERT_TRUE(presented());
  for (const uint32_t mode : {0u, 1u}) {
    while (h.manager->dismissModal(mode)) {
    }
    h.settle();
    EXPECT_FALSE(presented());
    EXPECT_FALSE(dialog->isShown());
    EXPECT_EQ(dialog->dataSource().size(), 1u);
    EXPECT_EQ(devices.discards, 0);
    manager->showPending(false);
    manager->showPending(true);
    h.settle();
    ASSERT_TRUE(presented());
  }
}

TEST_F(CertificateDialogFadeTest, WithTheShowingDisabledARequestComingWhileTheDialogFadesOutWaits) {
  devices.deliver({certificateEvent(&first, false)});
  manager->showPending(true);
  h.settle();
  ASSERT_TRUE(dialog->onButtonPressed(DDB_OK, nullptr, false));
  manager->showPending(false);  // the logon went with it
  devices.deliver({certificateEvent(&second, false)});
  h.settle();
  EXPECT_FALSE(dialog->isShown());
  EXPECT_EQ(dialog->dataSource().size(), 1u);

  manager->showPending(true);
  h.settle();
  EXPECT_TRUE(presented());
}

TEST_F(CertificateManagerTest, ClosingDropsEveryRequest) {
  ListenerLog log;
  manager->addApprovalListener(&recordApproval, &log);
  devices.deliver({certificateEvent(&first, false)});
  manager->showPending(true);
  ASSERT_TRUE(dialog->onButtonPressed(DDB_Cancel, nullptr, true));

  EXPECT_TRUE(devices.approved.empty());
  EXPECT_EQ(devices.discards, 1);
  EXPECT_EQ(dialog->dataSource().size(), 0u);
  EXPECT_TRUE(log.counts.empty());
}

TEST_F(CertificateManagerTest, AListenerRemovingItselfDuringDispatchLeavesAfterThePassOthersStillHear) {
  ListenerLog leaving;
  leaving.manager = manager;
  leaving.removeSelf = true;
  ListenerLog staying;
  manager->addApprovalListener(&recordApproval, &leaving);
  manager->addApprovalListener(&recordApproval, &staying);
  for (int pass = 0; pass < 2; ++pass) {
    devices.deliver({certificateEvent(&first, false)});
    dialog->confirm();
  }
  EXPECT_EQ(leaving.counts, (std::vector<uint32_t>{1}));
  EXPECT_EQ(staying.counts, (std::vector<uint32_t>{1, 1}));
}

TEST_F(CertificateManagerTest, ASecondRegistrationOfAContextReplacesItsCallback) {
  ListenerLog log;
  manager->addApprovalListener(&recordApproval, &log);
  manager->addApprovalListener(&otherCallback, &log);
  devices.deliver({certificateEvent(&first, false)});
  dialog->confirm();
  EXPECT_EQ(log.counts, (std::vector<uint32_t>{1000}));

  manager->removeApprovalListener(&recordApproval, &log);  // another callback: stays
  devices.deliver({certificateEvent(&first, false)});
  dialog->confirm();
  EXPECT_EQ(log.counts.size(), 2u);
  manager->removeApprovalListener(nullptr, &log);  // any callback
  devices.deliver({certificateEvent(&first, false)});
  dialog->confirm();
  EXPECT_EQ(log.counts.size(), 2u);
}

TEST(CertificateDialogDataSourceTest, TheAddressLeavesTheCredentialsOut) {
  struct Case {
    const char* url;
    const char16_t* address;
  } cases[] = {
      {"https://10.0.0.5:443/", u"https://10.0.0.5:443/"},
      {"https://admin:secret@10.0.0.5:443/", u"https://10.0.0.5:443/"},
      {"https://admin@10.0.0.5/", u"https://10.0.0.5/"},
      {"https://10.0.0.5/path@x", u"https://10.0.0.5/path@x"},
      {"user:pw@host", u"host"},
      {"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::CertificateDialogDataSource::addressText(c.url), c.address) << c.url;
  }
}

TEST(CertificateDialogDataSourceTest, OnlyKindOneCarriesCertificateTextCutAtTheLimit) {
  video::CertificateRequest r{};
  const std::string pem = "-----BEGIN CERTIFICATE-----";
  r.certificate.assign(pem.begin(), pem.end());
  EXPECT_EQ(app::CertificateDialogDataSource::certificateText(r), u"");
  r.kind = 1;
  EXPECT_EQ(app::CertificateDialogDataSource::certificateText(r), u"-----BEGIN CERTIFICATE-----");
  r.certificate.assign(5000, 'A');
  EXPECT_EQ(app::CertificateDialogDataSource::certificateText(r).size(), app::CertificateDialogDataSource::kMaxCertificateText);
}

TEST_F(CertificateManagerTest, CellsShowTheRowAndTheToggleStoresTheTrust) {
  video::CertificateRequest pem = request("https://op:pw@10.0.0.9/");
  pem.kind = 1;
  const std::string body = "CERT";
  pem.certificate.assign(body.begin(), body.end());
  devices.deliver({certificateEvent(&first, false), certificateEvent(&pem, true)});
  manager->showPending(true);
  ASSERT_NE(dialog->tableView(), nullptr);
  app::CertificateDialogDataSource& rows = dialog->dataSource();
  EXPECT_EQ(rows.heightForRow(1), 80.0f);

  std::shared_ptr<UITableViewCell> cells[2];
  for (uint64_t row = 0; row < 2; ++row) rows.cellForRow(cells[row], dialog->tableView().get(), row, false);
  auto* even = static_cast<app::CertificateDialogCell*>(cells[0].get());
  auto* odd = static_cast<app::CertificateDialogCell*>(cells[1].get());
  UIColor color;
  EXPECT_EQ(even->getBackgroundColor(), *UIStyle::color(&color, 6));
  EXPECT_EQ(odd->getBackgroundColor(), *UIStyle::color(&color, 16));
  EXPECT_TRUE(even->changedLabel()->isHidden());
  EXPECT_FALSE(odd->changedLabel()->isHidden());
  EXPECT_EQ(odd->changedLabel()->getText(), u"Changed");
  EXPECT_EQ(odd->addressLabel()->getText(), u"https://10.0.0.9/");
  EXPECT_EQ(odd->certificateLabel()->getText(), u"CERT");
  EXPECT_TRUE(even->toggle()->isChecked());
  EXPECT_FALSE(odd->toggle()->isChecked());

  odd->toggle()->setChecked(true, true);
  EXPECT_EQ(rows.at(1).trusted, 1);
  even->toggle()->setChecked(false, true);
  EXPECT_EQ(rows.at(0).trusted, 0);
}

TEST(CertificateDialogCellTest, TheLayoutFollowsTheCellSize) {
  auto cell = std::make_shared<app::CertificateDialogCell>();
  cell->setSize({480.0f, 80.0f});
  cell->layoutSubviews(UILayoutChange{});
  const float m = app::CertificateDialogCell::kMargin;
  EXPECT_EQ(*cell->addressLabel()->getPosition(), (UIPoint{m, 5.0f}));
  EXPECT_EQ(*cell->addressLabel()->getSize(), (UISize{480.0f - 2 * m, 25.0f}));
  EXPECT_EQ(*cell->certificateLabel()->getPosition(), (UIPoint{m, 45.0f}));
  EXPECT_EQ(*cell->certificateLabel()->getSize(), (UISize{480.0f - 100.0f - 2 * m, 30.0f}));
  EXPECT_EQ(*cell->changedLabel()->getPosition(), (UIPoint{480.0f - 100.0f - m, 5.0f}));
  EXPECT_EQ(*cell->toggle()->getPosition(), (UIPoint{480.0f - 40.0f - m, 30.0f}));
  EXPECT_EQ(*cell->toggle()->getSize(), (UISize{40.0f, 40.0f}));
}

}  // namespace
