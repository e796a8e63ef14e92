// The sharing dialog base over real panes: the grab into "<site>.data/tmp" with JPEGs that
// libjpeg-turbo decodes, the skipped panes, names that collide or must be made safe, a grab folder
// that does not fit, the clean-up, and the selection counting.
#include "app/session/sharing_controller_base.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/session/snapshot_view.h"
#include "foundation/io/buffer_rw_stream.h"
#include "ui/core/rendering/ui_bitmap_holder.h"
#include "sharing_dialog_fixture.h"
#include "ui/button.h"
#include "ui/scrollgridview.h"

namespace {

namespace fs = std::filesystem;
using app::SharingControllerBase;

// The base with its virtual operations counted.
class CountingDialog final : public SharingControllerBase {
 public:
  using SharingControllerBase::SharingControllerBase;
  // Counts the calls instead of touching a button, so a test can tell whether a change to the
  // selection was announced exactly once or not at all.
  void updateActionButton() override { ++actionUpdates; }
  int actionUpdates = 0;
  // Hands out the base's own list, not a copy, so a flag set here, such as disabled, is the one
  // the dialog reads at the next tap.
  std::vector<app::SnapshotItem>& mutableItems() { return items_; }
};

// A size of 0 by 0 stands for a file that did not decode.
struct Picture {
  int width = 0;
  int height = 0;
};

// Reads the whole file, takes the size from the header and then decodes the pixels too. A file
// that is absent or empty skips both steps and returns 0 by 0.
Picture decode(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Picture out;
  tjhandle handle = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  if (!bytes.empty() &&
      tjDecompressHeader3(handle, bytes.data(), bytes.size(), &out.width, &out.height, &subsampling, &colourspace) == 0) {
    // Three bytes a pixel to match TJPF_RGB, with rows packed without padding because the pitch
    // passed below is 0. A 640 by 360 picture needs 691200 bytes. The cast comes first so that the
    // product is computed in size_t.
    std::vector<unsigned char> pixels(static_cast<size_t>(out.width) * out.height * 3);
    // A readable header is not enough: when the image data is rejected, the size already filled in
    // is cleared again, so callers need to check the size alone.
    if (tjDecompress2(handle, bytes.data(), bytes.size(), pixels.data(), out.width, 0, out.height, TJPF_RGB, 0) != 0) {
      out = {};
    }
  }
  tjDestroy(handle);
  return out;
}

// With the error code, opening a folder that does not exist gives an empty list instead of an
// exception. The names are sorted because a directory is listed in no particular order.
std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

struct SharingBaseTest : sharingtest::SharingDialogFixture {
  // The grab is done by the time the constructor returns, as the tests read items() without
  // showing the dialog. Panes therefore have to be added before this call. The dialog gets the
  // addresses of fixture members, which outlive it.
  std::shared_ptr<CountingDialog> make() {
    return std::make_shared<CountingDialog>(&settings_, &sessions_, siteFolder_.c_str(), io_);
  }
};

TEST_F(SharingBaseTest, EveryPanePictureBecomesADecodableJpegNamedByTimeAndCamera) {
  addPane(u"Entrance", 0x14, 640, 360);
  addPane(u"Yard", 0x14, 200, 100);
  addPane(u"Gate", 0x14, 1280, 720);
  auto dialog = make();
  ASSERT_EQ(dialog->items().size(), 3u);
  EXPECT_EQ(dialog->selectedCount(), 3u);
  EXPECT_EQ(std::string(dialog->tmpFolder()), tmpFolder());
  // Date and time take 19 characters and an underscore follows, so the camera name starts at index
  // 20. The later test of unsafe names relies on the same offset.
  const std::regex pattern(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}_(Entrance|Yard|Gate)\.jpg)");
  const char* names[] = {"Entrance", "Yard", "Gate"};
  for (size_t i = 0; i < 3; ++i) {
    const app::SnapshotItem& item = dialog->items()[i];
    SCOPED_TRACE(item.fileName);
    EXPECT_TRUE(std::regex_match(item.fileName, pattern));
    EXPECT_NE(std::string(item.fileName).find(names[i]), std::string::npos);
    EXPECT_EQ(fs::path(item.filePath).parent_path(), fs::path(tmpFolder()));
    const Picture picture = decode(item.filePath);
    EXPECT_GT(picture.width, 0);
    EXPECT_EQ(item.selected, 1);
    EXPECT_EQ(item.chosenSource, -1);
    // These panes are added without a frame time of their own, so the fixture's default applies:
    // 100 seconds at 90000 ticks a second.
    EXPECT_EQ(item.frameTime, 100ull * 90000);
    ASSERT_TRUE(item.thumbnail);
    EXPECT_LE(item.thumbnail->getSize().width, 260.0f);
    EXPECT_LE(item.thumbnail->getSize().height, 230.0f);
  }
  // The small picture is never enlarged.
  EXPECT_LE(dialog->items()[1].thumbnail->getSize().width, 200.0f);
  // The local time of the grab: today's date.
  const time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char date[48];
  std::snprintf(date, sizeof(date), "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  EXPECT_EQ(std::string(dialog->items()[0].fileName).substr(0, 10), date);
  // Drops the last reference, which runs the clean-up: the grabbed files go, and then the folder,
  // since nothing else is in it. References into items() are dead from here on.
  dialog.reset();
  EXPECT_FALSE(fs::exists(tmpFolder()));
}

TEST_F(SharingBaseTest, TheGrabbedFileIsThePaneCopiedAndSavedWithoutACopyOfItsOwn) {
  sharingtest::TestPane& pane = addPane(u"Entrance", 0x14, 640, 360);
  auto dialog = make();
  ASSERT_EQ(dialog->items().size(), 1u);
  std::shared_ptr<UIBitmap> full;
  app::UIVideoView* view = pane.pane->videoView();
  // Takes the full picture alone, with null for the two outputs not wanted. It is the reference
  // that the direct path is compared with below.
  view->copySnapshotBitmap(&full, nullptr, nullptr);
  ASSERT_TRUE(full);
  UIBitmapHolder holder;
  holder.bitmap = full;
  for (const uint32_t format : {1u, 2u}) {
    SCOPED_TRACE(format);
    io::DynamicBufferRWStream copied;
    ASSERT_TRUE(UIBitmap::save(holder, &copied, format));
    io::DynamicBufferRWStream written;
    std::shared_ptr<UIBitmap> thumbnail;
    const UISize maximum{260, 230};
    // One call encodes the picture into the stream and also makes a thumbnail bounded by 260 by
    // 230. The bytes must equal those of the copy saved above, so asking for a thumbnail may not
    // alter the full picture.
    ASSERT_TRUE(view->writeSnapshot(&written, format, &thumbnail, &maximum));
    EXPECT_TRUE(thumbnail);
    EXPECT_EQ(std::vector<uint8_t>(written.data(), written.data() + written.size()),
              std::vector<uint8_t>(copied.data(), copied.data() + copied.size()));
    // The dialog grabs in format 2, so the file on disk can be compared byte for byte in this
    // round alone.
    if (format == 2) {
      std::ifstream file(dialog->items()[0].filePath, std::ios::binary);
      const std::vector<uint8_t> grabbed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      EXPECT_EQ(grabbed, std::vector<uint8_t>(written.data(), written.data() + written.size()));
    }
  }
  const Picture picture = decode(dialog->items()[0].filePath);
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 360);
  // A view without a picture writes nothing and leaves no thumbnail.
  sharingtest::TestPane& dark = addPane(u"Dark", 0x14, 64, 36, 0, false);
  io::DynamicBufferRWStream none;
  // Starts out filled on purpose: the failing call has to clear it, which a pointer that was null
  // beforehand could not show.
  std::shared_ptr<UIBitmap> thumbnail = full;
  const UISize maximum{260, 230};
  EXPECT_FALSE(dark.pane->videoView()->writeSnapshot(&none, 2, &thumbnail, &maximum));
  EXPECT_FALSE(thumbnail);
  EXPECT_EQ(none.size(), 0u);
}

TEST_F(SharingBaseTest, LentAndEmptyPanesAreSkippedAndTwoPanesOfOneCameraKeepTwoFiles) {
  addPane(u"Door");
  addPane(u"Door");
  sharingtest::TestPane& lent = addPane(u"Lent");
  addPane(u"Dark", 0x14, 64, 36, 0, false);
  // Its value is never used; its address identifies the borrower, and the same address has to be
  // given when the video is returned.
  int borrower = 0;
  lent.video.savesState = true;
  ASSERT_TRUE(lent.session->lendVideo(&borrower));
  auto dialog = make();
  // Four panes give two items: the lent one and the dark one have no picture to grab, while the
  // two of the same name both stay.
  ASSERT_EQ(dialog->items().size(), 2u);
  const std::string first = dialog->items()[0].fileName;
  const std::string second = dialog->items()[1].fileName;
  ASSERT_GT(first.size(), 9u);
  // Cutting four characters drops ".jpg", and the number goes in before the extension. The file
  // count below shows that the second grab did not overwrite the first.
  EXPECT_EQ(second, first.substr(0, first.size() - 4) + " (1).jpg");
  EXPECT_EQ(filesIn(tmpFolder()).size(), 2u);
  lent.session->returnVideo(&borrower);
}

TEST_F(SharingBaseTest, ADeviceNameBecomesOneSafeFileNameOfAtMost255Bytes) {
  // A leading dash and all nine characters that the check below forbids, followed by 300 letters
  // of two UTF-8 bytes each, so the 600 bytes of those letters alone exceed the limit.
  std::u16string name = u"-a/b\\c:d*e?f\"g<h>i|j";
  for (int i = 0; i < 300; ++i) name += u"\u00e9";
  addPane(name.c_str());
  auto dialog = make();
  ASSERT_EQ(dialog->items().size(), 1u);
  const std::string file = dialog->items()[0].fileName;
  EXPECT_LE(file.size(), 255u);
  EXPECT_EQ(file.find_first_of("/\\:*?\"<>|"), std::string::npos);
  EXPECT_EQ(file.substr(20, 2), "_a");  // the leading '-' of the name
  EXPECT_EQ(file.substr(file.size() - 4), ".jpg");
  // Cut at a character boundary: valid UTF-8 up to the extension.
  const std::string stem = file.substr(0, file.size() - 4);
  // The letter is C3 A9 in UTF-8, so a stem ending in A9 kept its last letter whole. If each
  // unsafe character becomes one byte, 20 for the time, 20 for the start of the name and 4 for the
  // extension leave 211 bytes, which is 105 letters and one byte over.
  EXPECT_EQ(static_cast<unsigned char>(stem.back()), 0xA9);
  EXPECT_TRUE(fs::exists(dialog->items()[0].filePath));
  // Names of the collision suffix stay in the limit as well.
  struct tm time {};
  char out[256];
  std::string utf8(600, 'x');
  // With one-byte characters the limit can be met exactly: 255 bytes and the terminator fill the
  // buffer. The name is shortened, never the nine characters of " (12).jpg", or colliding names
  // would become equal again.
  SharingControllerBase::makeGrabFileName(out, sizeof(out), time, utf8.c_str(), 12);
  EXPECT_EQ(std::strlen(out), 255u);
  EXPECT_EQ(std::string(out).substr(std::strlen(out) - 9), " (12).jpg");
}

TEST_F(SharingBaseTest, AGrabFolderThatDoesNotFitGrabsNothingAndOtherFilesKeepTheFolder) {
  addPane(u"Entrance");
  // The site path comes to 4094 characters whatever the length of the fixture's folder. With
  // ".data/tmp" added it is 4103, more than the 4096 that Linux allows for a path.
  const std::string deep = siteFolder_ + "/" + std::string(4093 - siteFolder_.size(), 'd');
  auto refused = std::make_shared<CountingDialog>(&settings_, &sessions_, deep.c_str(), io_);
  EXPECT_TRUE(refused->items().empty());
  EXPECT_EQ(refused->selectedCount(), 0u);
  EXPECT_STREQ(refused->tmpFolder(), "");
  refused.reset();

  auto dialog = make();
  ASSERT_EQ(dialog->items().size(), 1u);
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // dialog goes. The clean-up then removes its own picture and has to leave the folder, which is
  // no longer empty.
  std::ofstream(fs::path(tmpFolder()) / "foreign.txt") << "kept";
  dialog.reset();
  EXPECT_EQ(filesIn(tmpFolder()), std::vector<std::string>{"foreign.txt"});
}

TEST_F(SharingBaseTest, SelectionCountsTapsAndSelectAllOnlyWhenSomethingChanges) {
  addPane(u"A");
  addPane(u"B");
  addPane(u"C");
  auto dialog = make();
  dialog->show(nullptr);
  h_.settle();
  ASSERT_TRUE(dialog->gridView());
  // Set after the grab, so the item is disabled but still counted as selected; that is why the
  // count stays at 3 after the tap on it.
  dialog->mutableItems()[1].disabled = 1;
  std::shared_ptr<UIView> tile;
  dialog->createTileView(tile);
  ASSERT_TRUE(std::dynamic_pointer_cast<app::SnapshotView>(tile));
  // A tap on the disabled tile changes nothing.
  dialog->configureTile(tile.get(), 2);
  dialog->onTileTapped(tile.get());
  EXPECT_EQ(dialog->actionUpdates, 0);
  EXPECT_EQ(dialog->selectedCount(), 3u);
  dialog->configureTile(tile.get(), 1);
  EXPECT_TRUE(std::static_pointer_cast<app::SnapshotView>(tile)->overlay()->isSelected());
  dialog->onTileTapped(tile.get());
  EXPECT_EQ(dialog->selectedCount(), 2u);
  EXPECT_EQ(dialog->actionUpdates, 1);
  EXPECT_FALSE(std::static_pointer_cast<app::SnapshotView>(tile)->overlay()->isSelected());
  // Takes the count from 2 to 0, the disabled item included, while selecting all below brings back
  // just the two enabled ones. The repeated call finds nothing to change and must not update the
  // button.
  dialog->setAllSelected(false);
  EXPECT_EQ(dialog->actionUpdates, 2);
  EXPECT_EQ(dialog->selectedCount(), 0u);
  dialog->setAllSelected(false);
  EXPECT_EQ(dialog->actionUpdates, 2);
  dialog->setAllSelected(true);
  EXPECT_EQ(dialog->actionUpdates, 3);
  EXPECT_EQ(dialog->selectedCount(), 2u);  // the disabled item keeps its state
  // Tile ids run from 1 to the count.
  EXPECT_EQ(dialog->tileIdAtIndex(0), 1);
  EXPECT_EQ(dialog->indexOfTileId(3), 2u);
  // Both ends are checked: 4 is one past the last tile, and 0 would wrap round if 1 were
  // subtracted without a test.
  EXPECT_EQ(dialog->indexOfTileId(4), SharingControllerBase::kNoTile);
  EXPECT_EQ(dialog->indexOfTileId(0), SharingControllerBase::kNoTile);
  dialog->dismiss({});
  h_.settle();
}

TEST_F(SharingBaseTest, ATileKeepsItsCameraNameWhenTheCameraGoesWhileTheDialogIsOpen) {
  // The configuration closes the camera's panes and destroys the device (a removal, or an edit
  // whose verification passed) while the dialog shows its picture; the tiles are filled again
  // when the grid scrolls or the export dialog reloads them.
  auto camera = std::make_unique<panetest::FakePaneDevice>();
  camera->name = u"Gate \"North\"";
  addPane(u"", 0x14, 64, 36, 100ull * 90000, true, camera.get());
  addPane(u"Yard");
  auto dialog = make();
  ASSERT_EQ(dialog->items().size(), 2u);
  dialog->show(nullptr);
  h_.settle();
  sharingtest::TestPane& gone = *panes_[0];
  // The order matters: the view lets go of its video and delegate before the session that serves
  // them is destroyed, the workspace list drops the pane next, and the device goes last.
  gone.pane->videoView()->setVideo(nullptr);
  gone.pane->videoView()->setVideoDelegate(nullptr);
  gone.session.reset();
  sessions_.panes.erase(sessions_.panes.begin());
  camera.reset();
  std::shared_ptr<UIView> tile;
  dialog->createTileView(tile);
  // The device no longer exists, so the title has to come from what the dialog kept at the grab.
  // Reading it through the device here would touch freed memory.
  dialog->configureTile(tile.get(), 1);
  EXPECT_EQ(std::u16string(std::static_pointer_cast<app::SnapshotView>(tile)->titleLabel()->getText()),
            u"Gate \"North\"");
  dialog->configureTile(tile.get(), 2);
  EXPECT_EQ(std::u16string(std::static_pointer_cast<app::SnapshotView>(tile)->titleLabel()->getText()), u"Yard");
  dialog->gridView()->reloadTile(1);
  dialog->dismiss({});
  h_.settle();
}

TEST_F(SharingBaseTest, TheDialogFrameAndItsFolderAlert) {
  addPane(u"A");
  auto dialog = make();
  EXPECT_EQ(dialog->getSize(), (UISize{900, 700}));
  EXPECT_EQ(dialog->getButtonMask(), 3u);
  EXPECT_EQ(dialog->getKind(), 5u);
  dialog->show(nullptr);
  h_.settle();
  ASSERT_TRUE(dialog->optionsView());
  EXPECT_FLOAT_EQ(dialog->optionsView()->getSize()->width, 300.0f);
  ASSERT_TRUE(dialog->openFolderButton());
  EXPECT_EQ(dialog->openFolderButton()->getTitle(), u"Open folder");
  EXPECT_GE(dialog->openFolderButton()->getSize()->width, 80.0f);
  EXPECT_TRUE(dialog->statusLabel()->isHidden());
  // Has to run before the call with 0: once that one has opened the alert, the check that there is
  // none could no longer be made.
  dialog->showFolderError(1);
  EXPECT_FALSE(dialog->folderAlert());
  dialog->showFolderError(0);
  h_.settle();
  ASSERT_TRUE(dialog->folderAlert());
  EXPECT_EQ(dialog->folderAlert()->getButton(DDB_OK)->getTitle(), u"Select folder...");
  h_.manager->dismissAllModals();
  h_.settle();
}

}  // namespace
