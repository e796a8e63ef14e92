/*
 * Runs the whole site settings dialog against a lobby manager that records its calls, with the
 * picture chooser played by a fake zenity that returns prepared text and an exit status. A test
 * shows a site, edits the general page or an advanced page, and presses OK or Cancel. It then
 * compares the recorded writes, the stored site, the keychain and the sites reported to the
 * opener. Chooser results arrive through the main task queue, so they take effect only when a test
 * drains it. Setup writes are recorded too, so tests clear the record before the part they
 * measure.
 */
#include "app/siteselection/sitesettings/site_settings_dialog.h"

#include <gtest/gtest.h>
#include <lodepng.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/file_picker_service_win32.h"
#include "app/siteselection/sitesettings/site_settings_advanced_remote_page.h"
#include "app/siteselection/sitesettings/site_settings_advanced_user_managed_page.h"
#include "app/siteselection/sitesettings/site_settings_general_page.h"
#include "fake_zenity.h"
#include "foundation/io/archive_types.h"
#include "foundation/platform/task_queue.h"
#include "site_settings_fixture.h"
#include "fakes/test_jpeg.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/style/ui_style.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/masked_image_view.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"

namespace {

using app::SiteSettingsDialog;
using app::SiteSettingsGeneralPage;

constexpr uint32_t kPng = io::fourCC("png_");

void press(const std::shared_ptr<UIButton>& button) { button->onClick(button.get(), UIEvent(UIInputEvent())); }

class SiteSettingsDialogTest : public SiteSettingsFixture {
 protected:
  void SetUp() override {
    SiteSettingsFixture::SetUp();
    // The program's file picker, which posts its result to the main task queue.
    sys::setMainTaskQueue(queue_);
    picker_ = app::FilePickerServiceWin32::create(utils::defaultHeap());
    services_.filePicker = picker_;
    dialog_ = std::make_shared<SiteSettingsDialog>(&services_);
    dialog_->setChangedCallback([this](const lby::LobbyInfo* changed) { changedSites_.push_back(changed); });
  }
  void TearDown() override {
    // A test may already have let go of the dialog, hence the check. The dialog goes before the
    // picker and the main queue because it was built with a pointer to services_, through which it
    // reaches the picker.
    if (dialog_) dialog_->dismiss({});
    dialog_.reset();
    app::FilePickerServiceWin32::destroy(picker_);
    services_.filePicker = nullptr;
    sys::setMainTaskQueue(nullptr);
    SiteSettingsFixture::TearDown();
  }

  // Asks for a picture and runs the main queue until the chooser's answer was taken.
  void pickImage() {
    general().selectImage();
    // The answer is posted to the queue from outside, so the loop has to drain between sleeps. It
    // gives up after 2000 rounds of 5 ms, about 10 seconds, and the check below then reports the
    // pick that never ended.
    for (int i = 0; i < 2000 && general().isPickingImage(); ++i) {
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(general().isPickingImage());
  }

  SiteSettingsGeneralPage& general() { return *dialog_->getGeneralPage(); }
  std::u16string description() const { return dialog_->getDescriptionLabel()->getText(); }
  UIViewController* top() const { return dialog_->getTopViewController().get(); }
  void ok() {
    press(dialog_->getButton(DDB_OK));
    drain();
  }
  void cancel() {
    press(dialog_->getButton(DDB_Cancel));
    drain();
  }
  void chooseColor(int32_t index) {
    // Toggle 0 is "Auto", which has the colour index -1, so each tag sits one place further on:
    // tag 3 is toggle 4, and tag 6 is the last one, toggle 7.
    general().getColorToggles()[static_cast<size_t>(index + 1)]->setChecked(true, true);
  }

  // A picture file of the pattern in the scratch home.
  std::string writePng(const char* name, uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 0xC0);
    const std::string path = (root_ / name).string();
    EXPECT_EQ(lodepng_encode32_file(path.c_str(), rgba.data(), width, height), 0u);
    return path;
  }
  std::string writeJpeg(const char* name, uint32_t width, uint32_t height) {
    jpegtest::JpegParams params;
    params.width = width;
    params.height = height;
    const std::vector<uint8_t> bytes = jpegtest::makeJpeg(params);
    const std::string path = (root_ / name).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::vector<uint8_t> pngBytes(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 0x40);
    unsigned char* png = nullptr;
    size_t size = 0;
    EXPECT_EQ(lodepng_encode32(&png, &size, rgba.data(), width, height), 0u);
    std::vector<uint8_t> out(png, png + size);
    free(png);
    return out;
  }

  app::FilePickerServiceWin32* picker_ = nullptr;
  std::shared_ptr<SiteSettingsDialog> dialog_;
  std::vector<const lby::LobbyInfo*> changedSites_;
};

// The first showing is cancelled on the gateway page, so the second one proves that show() returns
// to the general page and hides the back button. It also proves that show() fills the gateway page
// before anyone opens it: its address is already that of the second site.
TEST_F(SiteSettingsDialogTest, EachShowingStartsOnTheGeneralPageWithThatSite) {
  lby::LobbyInfo first = gatewaySite(1, "gw-one.example", 443, true);
  lby::LobbyInfo second = gatewaySite(2, "gw-two.example", 443, true);
  second.setLabel(u"Second");

  dialog_->show(&first);
  EXPECT_EQ(dialog_->getSize(), (UISize{500.0f, 550.0f}));
  EXPECT_EQ(top(), &general());
  EXPECT_EQ(dialog_->getTitleLabel()->getText(), text(319));
  EXPECT_EQ(description(), text(303));
  EXPECT_EQ(std::u16string(general().getNameField()->getText()), u"Gateway");
  EXPECT_TRUE(general().getNameField()->becomeFirstResponder()) << "a tap on the name lets the user type";

  // "Details" leads to the gateway page, with the back button and its own description.
  press(general().getDetailsButton());
  EXPECT_EQ(top(), dialog_->getRemotePage().get());
  EXPECT_EQ(dialog_->getTitleLabel()->getText(), text(306));
  EXPECT_EQ(description(), text(322));
  EXPECT_FALSE(dialog_->getBackButton()->isHidden());
  EXPECT_EQ(std::u16string(dialog_->getRemotePage()->getUrlField()->getText()), u"gw-one.example");
  // Ten steps of 0.1 s give the push animation a full second. The user name field is focused only
  // when the page has appeared, so the check below would come too early without them.
  for (int i = 0; i < 10; ++i) UIAnimation::manager()->advance(0.1f);   // the push ends, the page appears
  EXPECT_TRUE(views_.isFirstResponder(dialog_->getRemotePage()->getUserNameField().get()));
  EXPECT_TRUE(dialog_->getRemotePage()->getUrlField()->becomeFirstResponder()) << "a tap on the address";
  cancel();

  dialog_->show(&second);
  EXPECT_EQ(top(), &general());
  EXPECT_EQ(description(), text(303));
  EXPECT_TRUE(dialog_->getBackButton()->isHidden());
  EXPECT_EQ(std::u16string(general().getNameField()->getText()), u"Second");
  EXPECT_EQ(std::u16string(dialog_->getRemotePage()->getUrlField()->getText()), u"gw-two.example");
  EXPECT_TRUE(recording_->writes().empty());
}

// Each row starts from a site named "Depot" with colour 3 and lists the calls that OK may make.
// Values are compared with the site when OK is pressed, not tracked as edits: typing "Depot" again
// or choosing 6 and then 3 gives no call. When both differ, the rename comes before the colour.
// The opener is told once in each row, even in those that write nothing.
TEST_F(SiteSettingsDialogTest, OnlyWhatDiffersFromTheSiteIsApplied) {
  struct Case {
    const char* what;
    const char16_t* name;  // typed into the name field, or null
    int32_t color;         // chosen, or 99 for no choice
    std::vector<std::string> calls;
    int64_t storedColor;
  } cases[] = {
      {"nothing", nullptr, 99, {}, 3},
      {"the same name typed again", u"Depot", 99, {}, 3},
      {"a new name", u"Depot East", 99, {"rename"}, 3},
      {"Auto for a tagged site", nullptr, SiteSettingsGeneralPage::kAutoColor, {"color"}, -1},
      {"another tag, then the site's own", nullptr, 99, {}, 3},
      {"a name and a colour", u"Depot West", 5, {"rename", "color"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const sys::UUID id = createSite(u"Depot");
    ASSERT_EQ(lobbies_->setLobbyColorIndex(id, 3), 0);
    // Creating the site and setting its colour went through the same manager, so those calls are
    // dropped before the dialog is shown.
    recording_->calls.clear();
    changedSites_.clear();

    dialog_->show(site(id));
    EXPECT_TRUE(general().getColorToggles()[4]->isChecked());
    if (c.name) general().getNameField()->setText(c.name, true);
    if (c.color != 99) chooseColor(c.color);
    // This row is picked out by the start of its name, because the table has room for just one
    // colour choice. Renaming the row would silently skip these two choices.
    if (std::string(c.what).starts_with("another")) {
      chooseColor(6);
      chooseColor(3);
    }
    ok();
    EXPECT_EQ(recording_->names(), c.calls);
    EXPECT_EQ(site(id)->colorIndex, c.storedColor);
    if (c.name) {
      EXPECT_EQ(std::u16string(site(id)->label), c.name);
    }
    // A user-managed site's opener hears of every OK.
    EXPECT_EQ(changedSites_.size(), 1u);
    ASSERT_EQ(lobbies_->deleteLobby(id), 0);
    drain();
  }
}

TEST_F(SiteSettingsDialogTest, ColourChoiceSetsTheIconBackground) {
  const sys::UUID id = createSite(u"Harbour");
  dialog_->show(site(id));
  UIColor autoBackground;
  UIStyle::color(&autoBackground, 16);
  struct Case {
    int32_t index;
    UIColor background;
  } cases[] = {
      {-1, autoBackground},
      {0, *UIStyle::tagColor(0)},
      {1, *UIStyle::tagColor(1)},
      {6, *UIStyle::tagColor(6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    chooseColor(c.index);
    EXPECT_EQ(general().getSelectedColor(), c.index);
    const UIColor& shown = general().getIconView()->getBackgroundColor();
    EXPECT_EQ(shown.r, c.background.r);
    EXPECT_EQ(shown.g, c.background.g);
    EXPECT_EQ(shown.b, c.background.b);
    EXPECT_EQ(shown.a, c.background.a);
    // One toggle of the group is checked: the chosen one.
    for (size_t i = 0; i < general().getColorToggles().size(); ++i) {
      // The toggles are shifted by one against the colour indices, so index -1 expects toggle 0
      // and index 6 expects toggle 7.
      EXPECT_EQ(general().getColorToggles()[i]->isChecked(), static_cast<int32_t>(i) == c.index + 1) << i;
    }
  }
  // Colour indices outside the tags show as "Auto".
  ASSERT_EQ(lobbies_->setLobbyColorIndex(id, 9), 0);
  cancel();
  dialog_->show(site(id));
  EXPECT_TRUE(general().getColorToggles()[0]->isChecked());
  // Only the toggle falls back to "Auto". The selected colour stays the stored 9 and is not turned
  // into -1.
  EXPECT_EQ(general().getSelectedColor(), 9);
}

// Each row ends in the same single write, a null thumbnail with format 0. That holds for a site
// that never had a thumbnail, and for a picture that was picked and then removed, whose bytes must
// not be stored first.
TEST_F(SiteSettingsDialogTest, RemovingThePictureRemovesTheStoredThumbnail) {
  FakeZenity zenity;
  const std::string picture = writePng("pick.png", 40, 40);
  struct Case {
    const char* what;
    bool storedThumbnail;
    bool selectFirst;
  } cases[] = {
      {"a stored thumbnail", true, false},
      {"a picture selected, then removed", false, true},
      {"a site without a thumbnail", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const sys::UUID id = createSite(u"Quay");
    if (c.storedThumbnail) {
      const std::vector<uint8_t> png = pngBytes(20, 10);
      ASSERT_EQ(lobbies_->setLobbyThumbnail(id, png.data(), static_cast<uint32_t>(png.size()), kPng), 0);
    }
    recording_->calls.clear();
    dialog_->show(site(id));
    EXPECT_EQ(general().getIconView()->hasImage(), c.storedThumbnail);
    if (c.selectFirst) {
      zenity.reply(picture + "\n", 0);
      pickImage();
      EXPECT_TRUE(general().getIconView()->hasImage());
    }
    general().removeImage();
    EXPECT_FALSE(general().getIconView()->hasImage());
    ok();
    const std::vector<RecordingLobbyManager::Call> writes = recording_->writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].name, "thumbnail");
    EXPECT_TRUE(writes[0].null);
    EXPECT_EQ(writes[0].value, 0);
    EXPECT_EQ(site(id)->thumbnailSize(), 0u);
    ASSERT_EQ(lobbies_->deleteLobby(id), 0);
    drain();
  }
}

// The longer side is brought down to 256 and the shape is kept: 600 x 300 becomes 256 x 128, and
// 100 x 400 becomes 64 x 256. The 50 x 40 picture already fits and is not enlarged. The JPEG is
// stored as PNG as well, which decoding the recorded bytes confirms.
TEST_F(SiteSettingsDialogTest, PickedPicturesAreScaledIntoTheSquareAndStoredAsPng) {
  FakeZenity zenity;
  struct Case {
    std::string path;
    uint32_t width;
    uint32_t height;
  } cases[] = {
      {writePng("wide.png", 600, 300), 256, 128},
      {writeJpeg("tall.jpg", 100, 400), 64, 256},
      {writePng("small.png", 50, 40), 50, 40},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const sys::UUID id = createSite(u"Pier");
    recording_->calls.clear();
    dialog_->show(site(id));
    zenity.reply(c.path + "\n", 0);
    pickImage();
    // The fake keeps the arguments of each chooser run under a number that starts at 1, so the
    // counter has to grow with every pick.
    const std::vector<std::string> arguments = zenity.arguments(++run);
    EXPECT_NE(std::find(arguments.begin(), arguments.end(),
                        "--file-filter=Support image formats | *.jpg *.jpeg *.png"),
              arguments.end());
    EXPECT_TRUE(general().isImageChanged());
    ok();

    ASSERT_EQ(recording_->names(), std::vector<std::string>{"thumbnail"});
    const RecordingLobbyManager::Call call = recording_->writes()[0];
    EXPECT_EQ(call.value, kPng);
    unsigned char* rgba = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    ASSERT_EQ(lodepng_decode32(&rgba, &width, &height, call.bytes.data(), call.bytes.size()), 0u);
    free(rgba);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(site(id)->thumbnailFormat, kPng);
    EXPECT_EQ(site(id)->thumbnailSize(), call.bytes.size());
    ASSERT_EQ(changedSites_.size(), 1u);
    EXPECT_EQ(changedSites_[0], site(id));
    changedSites_.clear();
    ASSERT_EQ(lobbies_->deleteLobby(id), 0);
    drain();
  }
}

// The fake chooser is held open until a second thread releases it after a second. Meanwhile
// selectImage() must return, five posted tasks must run and the picture must stay unchanged. The
// checks on the flag assume that five frames take far less than that second.
TEST_F(SiteSettingsDialogTest, TheMainLoopGoesOnWhileTheChooserIsOpen) {
  FakeZenity zenity;
  const std::string picture = writePng("slow.png", 30, 30);
  const sys::UUID id = createSite(u"Slow");
  dialog_->show(site(id));
  zenity.reply(picture + "\n", 0);
  zenity.hold();
  // A user who takes a while: the chooser stays open for a second.
  std::atomic<bool> opened{false};
  std::thread user([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The flag is set before the chooser is released. In the other order, a result could arrive
    // while the flag still says that the chooser is open.
    opened = true;
    zenity.open();
  });
  general().selectImage();
  EXPECT_FALSE(opened) << "the ask returned while the chooser is open";
  // Main-queue tasks and frames go on meanwhile.
  int ran = 0;
  for (int frame = 0; frame < 5; ++frame) {
    sys::postTask(queue_, [](void* context, void*, uint64_t) { ++*static_cast<int*>(context); }, &ran, nullptr, 0);
    drain();
    UIAnimation::manager()->advance(1.0f / 60);
  }
  EXPECT_EQ(ran, 5);
  EXPECT_FALSE(opened);
  EXPECT_FALSE(general().isImageChanged());
  // A second ask while the chooser is open starts no second chooser.
  general().selectImage();
  for (int i = 0; i < 2000 && general().isPickingImage(); ++i) {
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The thread uses the flag and the fake by reference, so it has to end before they do.
  // Destroying a thread that was not joined ends the program, so the checks between its start and
  // this line are EXPECTs: a failed ASSERT would return too early.
  user.join();
  EXPECT_TRUE(general().isImageChanged());
  // No second run was recorded, so the repeated ask was ignored and not queued up behind the
  // first.
  EXPECT_TRUE(zenity.arguments(2).empty());
}

// The cancel row still prints a path, so it shows that the exit status decides and not the output.
// The other rows exit with 0 and fail later, through an empty path, undecodable content, the size
// limit or a missing file. In each, the picture shown before the pick has to survive.
TEST_F(SiteSettingsDialogTest, APickThatDoesNotLoadChangesNothing) {
  FakeZenity zenity;
  const std::string text = (root_ / "notes.png").string();
  std::ofstream(text) << "not a picture";
  // Above the size limit, and never read: the file is sparse.
  const std::string huge = writePng("huge.png", 8, 8);
  // The file still begins with a valid 8 x 8 PNG and is one byte above the limit, so its size is
  // what has to get it refused.
  std::filesystem::resize_file(huge, SiteSettingsGeneralPage::kMaxImageFileBytes + 1);
  struct Case {
    const char* what;
    std::string reply;
    int status;
  } cases[] = {
      {"a cancel", "/ignored.png\n", 1},
      {"an empty path", "\n", 0},
      {"a file that does not decode", text + "\n", 0},
      {"a file above the limit", huge + "\n", 0},
      {"a file that is gone", (root_ / "gone.png").string() + "\n", 0},
  };
  const sys::UUID id = createSite(u"Dock");
  const std::vector<uint8_t> png = pngBytes(12, 12);
  ASSERT_EQ(lobbies_->setLobbyThumbnail(id, png.data(), static_cast<uint32_t>(png.size()), kPng), 0);
  recording_->calls.clear();
  dialog_->show(site(id));
  const std::shared_ptr<UIBitmap> before = general().getPicture().bitmap;
  // The rows compare bitmap pointers. If no thumbnail had been loaded, they would compare null
  // with null and pass without proving anything.
  ASSERT_NE(before, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zenity.reply(c.reply, c.status);
    pickImage();
    EXPECT_FALSE(general().isImageChanged());
    EXPECT_EQ(general().getPicture().bitmap, before);
  }
  ok();
  EXPECT_TRUE(recording_->writes().empty());
}

// Whether a thumbnail is shown depends on its bytes, not on its format code: PNG bytes stored as
// "gif_" still appear, while junk stored as "png_" does not. The side limit is inclusive, so a
// width of exactly kMaxThumbnailSide is shown and one pixel more is not.
TEST_F(SiteSettingsDialogTest, AStoredThumbnailIsShownOnlyWhenItDecodesWithinTheLimit) {
  const std::vector<uint8_t> junk = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 6};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t format;
    bool shown;
  } cases[] = {
      {"bytes that do not decode", junk, kPng, false},
      {"a PNG at the side limit", pngBytes(SiteSettingsGeneralPage::kMaxThumbnailSide, 2), kPng, true},
      {"a PNG above the side limit", pngBytes(SiteSettingsGeneralPage::kMaxThumbnailSide + 1, 2), kPng, false},
      {"a JPEG", jpegtest::makeJpeg({}), io::fourCC("jpeg"), true},
      {"an unknown format code over PNG bytes", pngBytes(8, 8), io::fourCC("gif_"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const sys::UUID id = createSite(u"Lock");
    ASSERT_EQ(lobbies_->setLobbyThumbnail(id, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.format), 0);
    recording_->calls.clear();
    dialog_->show(site(id));
    EXPECT_EQ(general().getIconView()->hasImage(), c.shown);
    // A thumbnail that cannot be shown must not count as removed: OK leaves the stored bytes
    // alone.
    ok();
    EXPECT_TRUE(recording_->writes().empty());
    ASSERT_EQ(lobbies_->deleteLobby(id), 0);
    drain();
  }
}

// "Auto" covers x = 100 to 160, and the seven tags follow from x = 170 in steps of 40, each 30
// wide. Toggle 7 therefore starts at 170 + 40 * 6 = 410. The name field cuts longer input, so 70
// typed characters leave 64.
TEST_F(SiteSettingsDialogTest, GeneralPageLayout) {
  const sys::UUID id = createSite(u"Layout");
  dialog_->show(site(id));
  const auto& toggles = general().getColorToggles();
  ASSERT_EQ(toggles.size(), 8u);
  EXPECT_EQ(toggles[0]->getTitle(), text(52));
  EXPECT_EQ(*toggles[0]->getPosition(), (UIPoint{100.0f, 90.0f}));
  EXPECT_EQ(*toggles[0]->getSize(), (UISize{60.0f, 30.0f}));
  for (size_t i = 1; i < toggles.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(*toggles[i]->getPosition(), (UIPoint{170.0f + 40.0f * static_cast<float>(i - 1), 90.0f}));
    EXPECT_EQ(*toggles[i]->getSize(), (UISize{30.0f, 30.0f}));
  }
  // The transparent tag keeps the plain look; the others are tinted with their colour.
  EXPECT_EQ(toggles[1]->getTitleColor(0).a, toggles[0]->getTitleColor(0).a);
  EXPECT_EQ(toggles[7]->getTitleColor(0).r, UIStyle::tagColor(6)->r);
  EXPECT_EQ(*general().getIconView()->getPosition(), (UIPoint{100.0f, 130.0f}));
  EXPECT_EQ(*general().getIconView()->getSize(), (UISize{200.0f, 200.0f}));
  EXPECT_EQ(general().getIconView()->getMaskPointCount(), 6u);
  EXPECT_EQ(*general().getNameField()->getPosition(), (UIPoint{100.0f, 20.0f}));
  const std::u16string longName(70, u'n');
  general().getNameField()->setText(longName.c_str(), true);
  EXPECT_EQ(general().getNameField()->getTextLength(), 64u);
  EXPECT_EQ(general().getDetailsButton()->getTitle(), text(305));
  EXPECT_EQ(general().getDetailsButton()->getSize()->width, 180.0f);
}

// Edits are made on both pages, including the gateway page that is never opened. Cancel has to
// drop them all: no manager write, no report to the opener and no keychain entry.
TEST_F(SiteSettingsDialogTest, CancelWritesNothing) {
  FakeZenity zenity;
  const std::string picture = writePng("pick.png", 30, 30);
  lby::LobbyInfo gateway = gatewaySite(7, "gw.example", 443, true);
  dialog_->show(&gateway);
  general().getNameField()->setText(u"Renamed", true);
  chooseColor(2);
  zenity.reply(picture + "\n", 0);
  pickImage();
  dialog_->getRemotePage()->getPasswordField()->setText(u"secret", true);
  dialog_->getRemotePage()->getVpnToggle()->setChecked(true, true);
  cancel();
  EXPECT_TRUE(recording_->writes().empty());
  EXPECT_TRUE(changedSites_.empty());
  EXPECT_FALSE(keychainEntry(gateway.siteId, nullptr, nullptr));
}

// Unlike a user-managed site, a gateway site is not reported after an OK that changed nothing. The
// password goes to the keychain and not through the lobby manager, so the second OK is reported
// although the list of recorded writes stays empty.
TEST_F(SiteSettingsDialogTest, AGatewaySiteIsReportedOnlyWhenSomethingWasWritten) {
  lby::LobbyInfo gateway = gatewaySite(9, "gw.example", 443, true);
  dialog_->show(&gateway);
  ok();
  EXPECT_TRUE(changedSites_.empty());
  EXPECT_TRUE(recording_->writes().empty());

  // An edit on the unopened advanced page counts as well.
  dialog_->show(&gateway);
  dialog_->getRemotePage()->getPasswordField()->setText(u"secret", true);
  ok();
  ASSERT_EQ(changedSites_.size(), 1u);
  EXPECT_EQ(changedSites_[0], &gateway);
  EXPECT_TRUE(recording_->writes().empty());
  std::u16string password;
  EXPECT_TRUE(keychainEntry(gateway.siteId, &password, nullptr));
  EXPECT_EQ(password, u"secret");
}

// The same dialog is shown three times: a user-managed site with a wrong old password, a gateway
// site, then the first site again with a valid change. The middle showing proves that OK, switched
// off by the personal-password page, does not stay off for the next site.
TEST_F(SiteSettingsDialogTest, AUserManagedSiteGetsThePersonalPasswordPage) {
  const sys::UUID id = createSite(u"Vault", "vault-pass");
  ASSERT_TRUE(remember(id, u"vault-pass", u""));
  recording_->calls.clear();
  dialog_->show(site(id));
  EXPECT_TRUE(dialog_->getButton(DDB_OK)->isEnabled());
  press(general().getDetailsButton());
  auto& page = *dialog_->getUserManagedPage();
  EXPECT_EQ(top(), &page);
  EXPECT_EQ(description(), text(318));

  // The page decides about OK: a wrong old password keeps it off.
  page.oldField()->setText(u"wrong", true);
  // Runs the delayed check at once, so that the test need not wait for the pause in typing.
  page.runPendingOldPasswordCheck();
  EXPECT_FALSE(dialog_->getButton(DDB_OK)->isEnabled());
  cancel();
  EXPECT_TRUE(recording_->writes().empty());

  // A gateway site shown next starts with OK on.
  lby::LobbyInfo gateway = gatewaySite(4, "gw.example", 443, true);
  dialog_->show(&gateway);
  EXPECT_TRUE(dialog_->getButton(DDB_OK)->isEnabled());
  cancel();

  // OK applies the general page and the personal password together, unopened page or not.
  dialog_->show(site(id));
  general().getNameField()->setText(u"Vault 2", true);
  press(general().getDetailsButton());
  page.oldField()->setText(u"vault-pass", true);
  page.newField()->setText(u"new-pass", true);
  page.repeatField()->setText(u"new-pass", true);
  page.runPendingOldPasswordCheck();
  ASSERT_TRUE(dialog_->getButton(DDB_OK)->isEnabled());
  // Drops what was recorded while the fields were filled and checked, so that only the calls made
  // by OK remain.
  recording_->calls.clear();
  ok();
  std::vector<std::string> names = recording_->names();
  ASSERT_FALSE(names.empty());
  // Only the two ends are fixed: the rename comes first and the password change last. Other calls
  // may be recorded between them.
  EXPECT_EQ(names.front(), "rename");
  EXPECT_EQ(names.back(), "password");
  EXPECT_EQ(recording_->writes().back().newPassword, "new-pass");
  std::u16string password;
  ASSERT_TRUE(keychainEntry(id, &password, nullptr));
  // The old password was remembered at the start, so the change has to replace the keychain entry
  // too.
  EXPECT_EQ(password, u"new-pass");
  ASSERT_EQ(changedSites_.size(), 1u);
}

// The callback drops the test's only lasting reference to the dialog while the dialog is still
// handling its OK click. The dialog has to get through the rest of that click, and the rename must
// still be written exactly once.
TEST_F(SiteSettingsDialogTest, TheOpenerMayLetGoOfTheDialogFromItsCallback) {
  lby::LobbyInfo gateway = gatewaySite(3, "gw.example", 443, true);
  std::weak_ptr<SiteSettingsDialog> watched = dialog_;
  dialog_->setChangedCallback([this](const lby::LobbyInfo*) { dialog_.reset(); });
  dialog_->show(&gateway);
  general().getNameField()->setText(u"Other", true);
  // This local reference keeps the button alive for the whole click. After the press dialog_ is
  // null, so general() and the other helpers that go through it can no longer be used.
  std::shared_ptr<UIButton> okButton = watched.lock()->getButton(DDB_OK);
  press(okButton);
  drain();
  EXPECT_EQ(dialog_, nullptr);
  EXPECT_EQ(recording_->names(), std::vector<std::string>{"rename"});
}

}  // namespace
