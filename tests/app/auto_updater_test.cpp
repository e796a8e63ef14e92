/*
 * Runs the updater against a fake store and follows an update along its whole path: query, offer
 * dialog, download, checksum, signature and handing the package to the desktop. make() creates the
 * updater with the store's key, checkNow() starts a query, and waitFor() and waitUntil() run the
 * main-thread tasks through which the outcome arrives; the listener records the events. Tests that
 * wait for the same event again clear the list first, since an old entry would end the wait at
 * once. Time comes from g_now, and files go to a temporary folder.
 */
#include "update/auto_updater_impl.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/app_services.h"
#include "app/settings/app_settings.h"
#include "fakes/fake_update_store.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/language.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/label.h"
#include "ui/progress_bar.h"
#include "ui/scrollview.h"
#include "ui/text_box.h"
#include "app/update/auto_updater_dialog.h"

namespace fs = std::filesystem;

namespace {

constexpr char PRODUCT_KEY[] = "VRSK";
// Wall-clock seconds for the updater. The value survives from test to test within one process, so
// a test that depends on the time sets it first.
int64_t g_now = 0;
int64_t manualClock() { return g_now; }

// Gathers a view and its subviews depth first, parent before children. A subview with a negative
// sort_index is left out together with everything below it. Hidden views are still collected, as
// isHidden() is not asked.
void collect(const std::shared_ptr<UIView>& view, std::vector<std::shared_ptr<UIView>>* out) {
  if (!view) return;
  out->push_back(view);
  for (const UISubviewEntry& entry : view->getSubviews()) {
    if (entry.sort_index >= 0) collect(entry.view, out);
  }
}

class AutoUpdaterTest : public ::testing::Test {
 protected:
  // The order matters: XDG_DATA_HOME points into the temporary folder before the IO manager is
  // created, the queue and the IO manager exist before services refers to them, and the store is
  // started before describe() asks for its address. The clock is replaced before an updater is
  // made.
  AutoUpdaterTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    manager.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager.contentLayer->addSubview(manager.modalLayer);

    root_ = fs::temp_directory_path() / ("vireska_updater_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    if (const char* saved = std::getenv("XDG_DATA_HOME")) savedDataHome_ = saved;
    if (const char* saved = std::getenv("PATH")) savedPath_ = saved;
    ::setenv("XDG_DATA_HOME", (root_ / "home").c_str(), 1);
    io_ = io::createIOManager(utils::defaultHeap(), "VireskaTest", "VireskaTest");
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                         sys::MAIN_TASK_INLINE_PAYLOAD, nullptr);
    services.heap = utils::defaultHeap();
    services.ioManager = io_;
    services.mainTaskQueue = queue_;
    services.running = 1;

    EXPECT_TRUE(store.start());
    EXPECT_TRUE(fakes::trustCertificate(*store.certificate()));
    app::AutoUpdaterImpl::setClock(&manualClock);
  }
  // The updater goes first, because it was given services, which refers to the queue and the IO
  // manager, and because its listener writes to events. Only then are the layers emptied and the
  // queue and IO manager destroyed. destroy() is also reached with a null pointer, after a test
  // that has already destroyed its updater.
  ~AutoUpdaterTest() override {
    app::AutoUpdater::destroy(updater);
    app::AutoUpdaterImpl::setClock(nullptr);
    manager.modalLayer->removeAllSubviews(true);
    manager.contentLayer->removeAllSubviews(true);
    sys::destroyTaskQueueManaged(queue_);
    io::destroyIOManager(io_);
    if (savedDataHome_.empty()) {
      ::unsetenv("XDG_DATA_HOME");
    } else {
      ::setenv("XDG_DATA_HOME", savedDataHome_.c_str(), 1);
    }
    ::setenv("PATH", savedPath_.c_str(), 1);
    // The language outlives the fixture, and one test switches it to German, so it is put back for
    // the tests that follow.
    sys::setCurrentLanguage(sys::LANGUAGE_ENGLISH);
    fs::remove_all(root_);
  }
  // The descriptor of the store without its key.
  app::AutoUpdaterDesc describe() {
    app::AutoUpdaterDesc desc{};
    desc.setVersion("2.2.0.36");
    desc.setProductKey(PRODUCT_KEY);
    desc.setInstallerPath("/Installer/Vireska.deb");
    desc.setStoreURL(store.baseURL().c_str());
    // Only the address of the fixture's settings is passed, so a test can change them after the
    // updater exists and read back what the updater wrote, such as lastAutoCheck.
    desc.settings = &settings;
    return desc;
  }
  app::AutoUpdaterImpl* make(const app::AutoUpdaterDesc& desc) {
    // Cast down from the interface type, since the tests also use the implementation's own
    // members. The listener is attached after create() returns, so an event raised during creation
    // would not be recorded.
    updater = static_cast<app::AutoUpdaterImpl*>(app::AutoUpdater::create(utils::defaultHeap(), desc, &services, nullptr));
    updater->listener_ = [this](uint32_t event, const app::UpdateInfo&) { events.push_back(event); };
    return updater;
  }
  app::AutoUpdaterImpl* make() {
    app::AutoUpdaterDesc desc = describe();
    store.publicKey(desc.signingKey);
    desc.signingKeyLoaded = true;
    return make(desc);
  }

  // Runs main-thread tasks until the event arrived (at most a few seconds).
  bool waitFor(uint32_t event) {
    // 1000 rounds with 5 ms of sleep give about five seconds before giving up. Tasks run before
    // the search in each round, so an event they raise is seen at once. A found event stays in the
    // list.
    for (int i = 0; i < 1000; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      for (uint32_t e : events) {
        if (e == event) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Tests the condition before the first round, so one that is already met returns without running
  // tasks; the last call to done() also covers what the final round changed.
  bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  // The modal layer itself is the first entry, so an empty screen gives a list of one, not zero.
  std::vector<std::shared_ptr<UIView>> shownViews() {
    std::vector<std::shared_ptr<UIView>> views;
    collect(manager.modalLayer, &views);
    return views;
  }
  // Whether a shown alert or dialog carries the message.
  bool showsMessage(const std::u16string& message) {
    for (const auto& view : shownViews()) {
      if (auto* box = dynamic_cast<UITextBox*>(view.get()); box && box->getLabel()->getText() == message) return true;
    }
    return false;
  }
  // Keeps going after a match and returns the last one in tree order, which decides between
  // several buttons with the same title. Returns null when there is none.
  std::shared_ptr<UIButton> shownButton(const std::u16string& title) {
    std::shared_ptr<UIButton> found;
    for (const auto& view : shownViews()) {
      if (auto button = std::dynamic_pointer_cast<UIButton>(view); button && button->getTitle() == title) found = button;
    }
    return found;
  }
  void press(const std::shared_ptr<UIButton>& button) { button->onClick(button.get(), UIEvent(UIInputEvent())); }

  // A folder that does not exist counts as empty, so a test that expects no file passes whether
  // the folder was never made or holds nothing.
  std::vector<std::string> downloadFolderEntries() {
    std::vector<std::string> names;
    if (!fs::exists(updater->getDownloadFolder())) return names;
    for (const auto& entry : fs::directory_iterator(updater->getDownloadFolder())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // A checked-in offer with its dialog open; OK of the dialog starts the download.
  void offer(uint32_t mode) {
    make();
    ASSERT_TRUE(updater->checkNow(mode));
    ASSERT_TRUE(waitFor(app::UE_UpdateAvailable));
    ASSERT_NE(updater->getDialog(), nullptr);
  }

  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  fakes::FakeUpdateStore store;
  app::AppServices services{};
  app::AppSettings settings;
  app::AutoUpdaterImpl* updater = nullptr;
  std::vector<uint32_t> events;
  fs::path root_;

 private:
  std::string savedDataHome_;
  std::string savedPath_;
  io::IOManager* io_ = nullptr;
  sys::TaskQueueManaged* queue_ = nullptr;
};

TEST_F(AutoUpdaterTest, AForcedCheckReportsVersionZeroOnceWithThePlatformAndLanguage) {
  sys::setCurrentLanguage(sys::LANGUAGE_GERMAN);  // "de-DE"
  store.setSwitches({.noVersions = true});
  make();
  ASSERT_TRUE(updater->checkNow(app::UCM_Forced));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), app::UE_CheckStarted);  // at once, before any reply
  EXPECT_EQ(updater->getCheckMode(), app::UCM_Manual);
  ASSERT_TRUE(waitFor(app::UE_UpToDate));
  events.clear();
  ASSERT_TRUE(updater->checkNow(app::UCM_Manual));
  ASSERT_TRUE(waitFor(app::UE_UpToDate));

  const auto queries = store.queries();
  ASSERT_EQ(queries.size(), 2u);
  const std::string version = std::string("v[") + PRODUCT_KEY + "]";
  EXPECT_EQ(queries[0].at("type"), PRODUCT_KEY);
  EXPECT_EQ(queries[0].at("format"), "json");
  EXPECT_EQ(queries[0].at(version), "0.0.0.0");
  EXPECT_EQ(queries[0].at("os"), "linux_x64");
  EXPECT_EQ(queries[0].at("lang"), "de");
  EXPECT_EQ(queries[1].at(version), "2.2.0.36");
  EXPECT_EQ(updater->buildQueryPath(), "index.php?type=VRSK&format=json&v[VRSK]=2.2.0.36&os=linux_x64&lang=de");
}

TEST_F(AutoUpdaterTest, RepliesWithoutAReleaseOnTheStoreAreUpToDateWithAnAlertOnlyWhenAsked) {
  struct Case {
    const char* name;
    fakes::FakeUpdateStore::Switches switches;
    uint32_t mode;
    uint32_t event;
    const char16_t* alert;  // null: none shown
  } cases[] = {
      {"no versions, manual", {.noVersions = true}, app::UCM_Manual, app::UE_UpToDate,
       u"The latest version is already installed."},
      {"no versions, automatic", {.noVersions = true}, app::UCM_Automatic, app::UE_UpToDate, nullptr},
      {"a package on another host", {.foreignHost = true}, app::UCM_Manual, app::UE_UpToDate,
       u"The latest version is already installed."},
      {"a failed query, manual", {.failQuery = true}, app::UCM_Manual, app::UE_CheckFailed,
       u"Connection to update server failed. Make sure you have an Internet connection."},
      {"a failed query, automatic", {.failQuery = true}, app::UCM_Automatic, app::UE_CheckFailed, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store.setSwitches(c.switches);
    // Each case starts with a new updater and an empty modal layer, so an alert from the previous
    // case can neither satisfy nor spoil this one. On the first pass updater is null, so destroy()
    // has to accept null.
    app::AutoUpdater::destroy(updater);
    manager.modalLayer->removeAllSubviews(true);
    events.clear();
    make();
    ASSERT_TRUE(updater->checkNow(c.mode));
    ASSERT_TRUE(waitFor(c.event));
    EXPECT_EQ(updater->getDialog(), nullptr);
    if (c.alert) {
      EXPECT_TRUE(showsMessage(c.alert));
    } else {
      EXPECT_TRUE(shownViews().size() <= 1) << "only the empty modal layer";
    }
  }
  // The store's counters run on across the cases, so zero here covers the whole table: none of
  // these replies led to a fetch of release notes or a package.
  EXPECT_EQ(store.packageRequests(), 0u);
  EXPECT_EQ(store.notesRequests(), 0u);
}

TEST_F(AutoUpdaterTest, AVerifiedDownloadIsKeptUnderItsExtensionAndInstallHandsItToTheDesktop) {
  struct Case {
    const char* name;
    bool upperCase;
  } cases[] = {{"lower-case checksum", false}, {"upper-case checksum", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store.setSwitches({.upperCaseChecksum = c.upperCase});
    app::AutoUpdater::destroy(updater);
    manager.modalLayer->removeAllSubviews(true);
    events.clear();
    offer(app::UCM_Manual);
    std::shared_ptr<app::AutoUpdaterDialog> dialog = updater->getDialog();
    EXPECT_EQ(dialog->getTitle(), u"Update 2.3.0.1");
    EXPECT_EQ(dialog->getHighlightsLabel()->getText(), u"\u2022 Faster start\n\u2022 Maps offline\n\u2022 Export to MP4");

    press(dialog->getButton(DDB_OK));
    EXPECT_FALSE(dialog->getButton(DDB_OK)->isEnabled());
    ASSERT_TRUE(waitFor(app::UE_DownloadComplete));
    EXPECT_TRUE(showsMessage(u"Download of the update file is complete. Installing the update will exit the "
                             u"application. Do you want to install the update now?"));
    // The url's path, relative to the base, was fetched with its signature.
    EXPECT_EQ(store.signatureRequests(), store.packageRequests());
    EXPECT_TRUE(dialog->getNotesView()->isHidden());
    EXPECT_FALSE(dialog->getProgressPage()->isHidden());
    EXPECT_EQ(dialog->getProgressBar()->getProgress(), 1.0f);

    EXPECT_EQ(downloadFolderEntries(), (std::vector<std::string>{"latest_update.deb"}));
    // Mode 0700 exactly: the mask keeps the owner, group and other bits, so any right for group or
    // others fails the test.
    EXPECT_EQ(fs::status(updater->getDownloadFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ifstream in(updater->getPackagePath(), std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(kept == store.package());
  }
  EXPECT_EQ(store.packageRequests(), 2u);

  // Without an opener on the search path the program keeps running.
  ::setenv("PATH", (root_ / "bin").c_str(), 1);
  std::shared_ptr<UIButton> install = shownButton(u"Install now");
  ASSERT_NE(install, nullptr);
  press(install);
  EXPECT_EQ(services.running, 1);

  // A fake opener first on the search path gets the verified file as its only argument.
  const fs::path log = root_ / "opened.txt";
  {
    // The inner block closes the script before it is run: the text is flushed by then, and Linux
    // refuses to execute a file that is still open for writing. Each argument is written in its
    // own brackets, so a path split in two would show as [a][b].
    std::ofstream script(root_ / "bin" / "xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > " << log.string() << "\n";
  }
  fs::permissions(root_ / "bin" / "xdg-open", fs::perms::owner_all);
  ::setenv("PATH", ((root_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  updater->runInstaller();
  EXPECT_EQ(services.running, 0);
  // Read without waiting, so the test needs the opener to have finished writing by the time
  // runInstaller() returns.
  std::ifstream opened(log);
  std::string line;
  std::getline(opened, line);
  EXPECT_EQ(line, "[" + updater->getPackagePath() + "]");
}

// The signature counts show the order of the checks: a package that is cut short or has the wrong
// checksum is dropped before its signature is requested, and only the case with the bad signature
// gets that far.
TEST_F(AutoUpdaterTest, AFailedDownloadLeavesNoFileAndRetryDownloadsAgain) {
  struct Case {
    const char* name;
    fakes::FakeUpdateStore::Switches switches;
    size_t signatureRequests;  // per download
  } cases[] = {
      {"a wrong checksum", {.wrongChecksum = true}, 0},
      {"a bad signature", {.badSignature = true}, 1},
      {"a download cut short", {.cutDownload = true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store.setSwitches(c.switches);
    app::AutoUpdater::destroy(updater);
    manager.modalLayer->removeAllSubviews(true);
    events.clear();
    // The store keeps counting across cases, so each case measures from its own starting values.
    // The first download and the retry make two package requests, and with the bad signature also
    // 2 * 1 signature requests.
    const size_t downloads = store.packageRequests();
    const size_t signatures = store.signatureRequests();
    offer(app::UCM_Automatic);
    press(updater->getDialog()->getButton(DDB_OK));
    ASSERT_TRUE(waitFor(app::UE_DownloadFailed));
    EXPECT_TRUE(showsMessage(u"Download of the update file failed."));
    EXPECT_TRUE(downloadFolderEntries().empty());
    EXPECT_TRUE(updater->getPackagePath().empty());

    events.clear();
    std::shared_ptr<UIButton> retry = shownButton(u"Retry");
    ASSERT_NE(retry, nullptr);
    press(retry);
    ASSERT_TRUE(waitFor(app::UE_DownloadFailed));
    EXPECT_EQ(store.packageRequests(), downloads + 2);
    EXPECT_EQ(store.signatureRequests(), signatures + 2 * c.signatureRequests);
    EXPECT_TRUE(downloadFolderEntries().empty());
  }
}

// Writes the public half of the key as the store's PEM file.
void writePublicKey(const fs::path& path, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(PEM_write_PUBKEY(file, key), 1);
  std::fclose(file);
}

// Wraps 32 raw bytes as an Ed25519 public key, so that chosen bytes can be stored in the same PEM
// form as the other test keys. The key object is owned here and freed after writing.
void writeRawEd25519Key(const fs::path& path, const uint8_t raw[32]) {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw, 32);
  ASSERT_NE(key, nullptr);
  writePublicKey(path, key);
  EVP_PKEY_free(key);
}

// Each key in the table has to stop checkNow() before a query is sent. Should a check start all
// the same, the test goes on to press OK and wait for the download, so the expectations about the
// kept package still mean something.
TEST_F(AutoUpdaterTest, WithoutAUsableSigningKeyNoUpdateIsOfferedAndAForgedPackageIsNeverKept) {
  const uint8_t zero[32] = {};
  const std::string& forged = store.forgedSignature();
  ASSERT_EQ(forged.size(), 64u) << "a forgery that the zero key accepts";
  store.setSwitches({.forgedSignature = true});

  EVP_PKEY* ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  writePublicKey(root_ / "ec.pem", ec);
  EVP_PKEY_free(ec);
  writeRawEd25519Key(root_ / "zero.pem", zero);
  // The encoding of a point of order 8, with the sign bit set.
  uint8_t order8[32];
  const char hex[] = "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85";
  // Two hex digits per byte, read at offset 2 * i: 64 digits fill the 32 bytes, the last one from
  // offsets 62 and 63.
  for (int i = 0; i < 32; ++i) order8[i] = static_cast<uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  writeRawEd25519Key(root_ / "order8.pem", order8);

  struct Case {
    const char* name;
    fs::path key;
  } cases[] = {
      {"a missing key file", root_ / "missing.pem"},
      {"a key that is not Ed25519", root_ / "ec.pem"},
      {"the zero key", root_ / "zero.pem"},
      {"a key of order 8", root_ / "order8.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::AutoUpdater::destroy(updater);
    manager.modalLayer->removeAllSubviews(true);
    events.clear();
    const size_t queries = store.queries().size();
    app::AutoUpdaterDesc desc = describe();
    desc.signingKeyLoaded = app::loadUpdateSigningKey(c.key.c_str(), desc.signingKey);
    make(desc);

    // Both calls are captured together, because the unusable key must be reported once, not once
    // per check. The capture ends before tasks are run, so later output is not counted.
    testing::internal::CaptureStdout();
    const bool started = updater->checkNow(app::UCM_Manual);
    const bool again = updater->checkNow(app::UCM_Automatic);
    const std::string log = testing::internal::GetCapturedStdout();
    // As far as the updater lets it go: the forged package offered, fetched and verified.
    if (started && waitFor(app::UE_UpdateAvailable) && updater->getDialog()) {
      press(updater->getDialog()->getButton(DDB_OK));
      waitUntil([this] {
        for (uint32_t e : events) {
          if (e == app::UE_DownloadComplete || e == app::UE_DownloadFailed) return true;
        }
        return false;
      });
    }
    EXPECT_FALSE(started);
    EXPECT_FALSE(again);
    EXPECT_EQ(store.queries().size(), queries);
    EXPECT_EQ(std::count(events.begin(), events.end(), app::UE_DownloadComplete), 0);
    EXPECT_TRUE(updater->getPackagePath().empty());
    EXPECT_TRUE(downloadFolderEntries().empty());
    size_t reports = 0;
    for (size_t at = log.find("signing key"); at != std::string::npos; at = log.find("signing key", at + 1)) ++reports;
    EXPECT_EQ(reports, 1u) << log;
  }
  // Nor does the verifier take a small-order key, whatever the caller hands it.
  const auto* bytes = reinterpret_cast<const uint8_t*>(store.forgedPackage().data());
  const auto* signature = reinterpret_cast<const uint8_t*>(forged.data());
  EXPECT_FALSE(app::verifyEd25519(bytes, store.forgedPackage().size(), signature, zero));
}

TEST_F(AutoUpdaterTest, ADownloadThatCannotStartLeavesTheOfferWithOKEnabled) {
  offer(app::UCM_Manual);
  // A file where the download folder belongs: nothing can be written.
  fs::create_directories(fs::path(updater->getDownloadFolder()).parent_path());
  std::ofstream(updater->getDownloadFolder()) << "in the way";
  std::shared_ptr<app::AutoUpdaterDialog> dialog = updater->getDialog();
  press(dialog->getButton(DDB_OK));
  EXPECT_TRUE(dialog->getButton(DDB_OK)->isEnabled());
  // A direct call is refused in the same way, and the notes page stays in view, so the offer is
  // still there to be accepted again.
  EXPECT_FALSE(updater->startUpdate());
  EXPECT_FALSE(dialog->getNotesView()->isHidden());
  EXPECT_EQ(store.packageRequests(), 0u);
}

// 86399 seconds since the last check is too early and 86400 is due, so the limit itself counts as
// a whole day. A call that sends no query must leave lastAutoCheck as it was; otherwise each early
// timer call would push the next check further away.
TEST_F(AutoUpdaterTest, TheAutomaticCheckWaitsADaySinceTheLastAndNeedsTheFlag) {
  store.setSwitches({.noVersions = true});
  make();
  // Large enough that going back ten days stays positive, and small enough for the 32 bits to
  // which lastAutoCheck is cast.
  g_now = 1'800'000'000;
  struct Case {
    const char* name;
    uint8_t autoUpdate;
    int64_t sinceLast;
    bool queries;
  } cases[] = {
      {"the flag off", 0, 10 * 86400, false},
      {"a second short of a day", 1, 86399, false},
      {"a whole day", 1, 86400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = store.queries().size();
    events.clear();
    settings.autoUpdate = c.autoUpdate;
    settings.lastAutoCheck = static_cast<uint32_t>(g_now - c.sinceLast);
    // make() passes no run loop here, so the test calls the timer's handler itself.
    updater->onCheckUpdateTimer();
    if (c.queries) {
      ASSERT_TRUE(waitFor(app::UE_UpToDate));
      EXPECT_EQ(updater->getCheckMode(), app::UCM_Automatic);
      EXPECT_EQ(settings.lastAutoCheck, static_cast<uint32_t>(g_now));
      EXPECT_EQ(store.queries().size(), before + 1);
    } else {
      EXPECT_TRUE(events.empty());
      EXPECT_FALSE(updater->isCheckPending());
      EXPECT_EQ(settings.lastAutoCheck, static_cast<uint32_t>(g_now - c.sinceLast));
      EXPECT_EQ(store.queries().size(), before);
    }
  }
}

TEST_F(AutoUpdaterTest, TheDailyTimerRunsTheAutomaticCheckOnTheFrameClock) {
  store.setSwitches({.noVersions = true});
  // The window's run loop, ticked by the test clock, which also moves the updater's wall clock.
  UIRunLoop loop;
  uitest::ManualClock clock;
  const int64_t start = 1'800'000'000;
  g_now = start;
  // The wall clock moves before the loop is ticked, so a timer that fires in this tick reads the
  // new time. Milliseconds become whole seconds: 86399999 ms still gives 86399.
  clock.addTicker([&](uint32_t elapsedMs, uint64_t timeMs) {
    g_now = start + static_cast<int64_t>(timeMs / 1000);
    loop.tick(elapsedMs, timeMs);
  });
  settings.autoUpdate = 1;
  settings.lastAutoCheck = static_cast<uint32_t>(start);
  app::AutoUpdaterDesc desc = describe();
  store.publicKey(desc.signingKey);
  desc.signingKeyLoaded = true;
  desc.runLoop = &loop;
  make(desc);

  clock.advance(86399.0f);  // a second short of a day
  EXPECT_EQ(store.queries().size(), 0u);
  clock.advance(1.0f);
  ASSERT_TRUE(waitFor(app::UE_UpToDate));
  EXPECT_EQ(store.queries().size(), 1u);
  EXPECT_EQ(updater->getCheckMode(), app::UCM_Automatic);
  EXPECT_EQ(settings.lastAutoCheck, static_cast<uint32_t>(start + 86400));

  // The next day again; none once the updater is gone.
  events.clear();
  clock.advance(86400.0f);
  ASSERT_TRUE(waitFor(app::UE_UpToDate));
  EXPECT_EQ(store.queries().size(), 2u);
  // Destroyed while the local run loop still exists, since the updater was given its address.
  // Setting the pointer to null afterwards keeps the fixture's destructor from destroying the
  // updater a second time.
  app::AutoUpdater::destroy(updater);
  updater = nullptr;
  // An empty loop shows that the timer left together with the updater; one left behind would be
  // called by the next advance.
  EXPECT_EQ(loop.size(), 0u);
  clock.advance(86400.0f);
  EXPECT_EQ(store.queries().size(), 2u);
}

TEST_F(AutoUpdaterTest, MissingReleaseNotesStillOfferTheReleaseAndCancelForgetsTheDialog) {
  store.setSwitches({.noReleaseNotes = true});
  offer(app::UCM_Manual);
  EXPECT_EQ(updater->getDialog()->getDescriptionBox()->getLabel()->getText(), u"There are no release notes available.");
  EXPECT_TRUE(updater->getDialog()->getHighlightsLabel()->isHidden());
  press(updater->getDialog()->getButton(DDB_Cancel));
  EXPECT_EQ(updater->getDialog(), nullptr);
  // A later offer opens a new dialog.
  events.clear();
  ASSERT_TRUE(updater->checkNow(app::UCM_Manual));
  ASSERT_TRUE(waitFor(app::UE_UpdateAvailable));
  EXPECT_NE(updater->getDialog(), nullptr);
}

// An offer whose dialog was closed from outside (the screen cleared for a logon) is no longer
// open: the next check that finds the release shows it again instead of nothing.
TEST_F(AutoUpdaterTest, AnOfferClosedFromOutsideIsShownAgainByTheNextCheck) {
  offer(app::UCM_Manual);
  // Held by the test, so the dialog's state can still be read if the updater or the view manager
  // lets go of it.
  std::shared_ptr<app::AutoUpdaterDialog> first = updater->getDialog();
  manager.dismissAllModals();
  ASSERT_EQ(first->getCurrentState(), UIViewController::AS_DidDisappear);
  // The first offer left the same event in the list; without clearing it the wait below would end
  // before the second reply.
  events.clear();
  ASSERT_TRUE(updater->checkNow(app::UCM_Manual));
  ASSERT_TRUE(waitFor(app::UE_UpdateAvailable));
  ASSERT_NE(updater->getDialog(), nullptr);
  EXPECT_EQ(updater->getDialog()->getCurrentState(), UIViewController::AS_DidAppear);
  EXPECT_TRUE(manager.hasModal()) << "the offer is on the screen";
}

}  // namespace
