/*
 * Captures a still of each usable video pane into a temporary JPEG during construction, lets the
 * user choose among the stills, and deletes them on destruction. The item vector filled by that
 * capture is the shared state: the grid reads it through one-based tile ids, while taps and the
 * two bulk buttons change its selection flags and a matching count. Content is built later and
 * calls subclass hooks for the options column, the action button and the confirm step. Control
 * callbacks hold a weak link to the controller, which the destructor drops before anything else.
 */
#include "app/session/sharing_controller_base.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/session/sharing_button_style.h"
#include "app/session/sharing_help.h"
#include "app/session/sharing_session_source.h"
#include "app/session/snapshot_view.h"
#include "app/video/i_playback_data_provider.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "foundation/io/file_rw_stream.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/text_conversion.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/gesture/ui_tap_gesture_recognizer.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/style/ui_style.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/scrollgridview.h"
#include "video/device/device.h"

namespace app {
namespace {

// Ids for the localized text lookup; the wording is resolved through text() when a control or
// alert is made.
constexpr uint32_t TEXT_EXCLUDE_ALL = 208;
constexpr uint32_t TEXT_OPEN_FOLDER_HELP = 209;
constexpr uint32_t TEXT_INCLUDE_ALL = 210;
constexpr uint32_t TEXT_SELECT_FOLDER = 329;
constexpr uint32_t TEXT_FOLDER_DENIED = 330;
constexpr uint32_t TEXT_EXPORT_FAILED = 331;
constexpr uint32_t TEXT_DESELECT_ALL = 356;
constexpr uint32_t TEXT_OPEN_FOLDER = 370;
constexpr uint32_t TEXT_SELECT_ALL = 374;
constexpr uint32_t kJpeg = 2;
// Counted in bytes without the terminating zero, so a buffer for a full name needs one more.
constexpr size_t kMaxFileName = 255;
// A name taken this many times over is not tried further.
constexpr uint32_t kMaxNameSuffix = 9999;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// The length of text cut to at most limit bytes, never inside a UTF-8 sequence.
size_t cutAtCharacter(const char* text, size_t limit) {
  // The byte at the limit decides: while it is a continuation byte (10xxxxxx), the cut would split
  // a character and moves back. The two bytes C3 A9 with limit 1 give 0, because A9 continues C3;
  // "abc" with limit 2 gives 2.
  size_t length = std::strlen(text);
  if (length <= limit) return length;
  length = limit;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

// The export's file-name rule: \ / : * ? " < > | ; , control bytes and DEL become '-'; a
// leading '.' or '-' becomes '_', so that the name is neither hidden nor read as an option.
void makeSafeFileName(char* text) {
  // Works in place and swaps byte for byte, so the length stays the same and no capacity is
  // needed. The leading-character test comes first: ".cam/1" becomes "_cam-1" and "-a:b" becomes
  // "_a-b".
  for (char* p = text; *p != '\0'; ++p) {
    // Unsigned matters: where char is signed, UTF-8 bytes from 0x80 up would be negative, fall
    // below 0x20 and turn into dashes.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (p == text && (c == '.' || c == '-')) {
      *p = '_';
    } else if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|;,", c) != nullptr) {
      *p = '-';
    }
  }
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as a taken
// name. When lstat fails for whatever reason, the answer is false.
bool exists(const char* path) {
  struct stat info;
  return ::lstat(path, &info) == 0;
}

// "stem (n).ext" within 255 bytes: the stem is cut at a character boundary to make room.
bool nameWithSuffix(const char* name, uint32_t n, char* out, size_t capacity) {
  const char* dot = std::strrchr(name, '.');
  // The last dot starts the extension, so "a.tar.gz" splits into "a.tar" and ".gz". A dot in first
  // place does not count: ".profile" is all stem with an empty extension.
  const size_t stemLength = dot && dot != name ? static_cast<size_t>(dot - name) : std::strlen(name);
  const char* extension = name + stemLength;
  char suffix[16] = {};
  if (n > 0) std::snprintf(suffix, sizeof(suffix), " (%u)", n);
  const size_t tail = std::strlen(suffix) + std::strlen(extension);
  // The suffix and extension are kept whole, so a tail that fills the limit alone leaves no room
  // for a stem and is refused.
  if (tail >= kMaxFileName) return false;
  std::string stem(name, stemLength);
  // For "clip.mp4" and n = 2 the tail is " (2)" plus ".mp4", 8 bytes, so up to 247 bytes of stem
  // may stay and the result is "clip (2).mp4".
  const size_t kept = cutAtCharacter(stem.c_str(), kMaxFileName - tail);
  const int written = std::snprintf(out, capacity, "%.*s%s%s", static_cast<int>(kept), stem.c_str(), suffix, extension);
  return written > 0 && static_cast<size_t>(written) < capacity;
}

}  // namespace

// grab() reads context_ and ioManager_, so it runs in the body, after the members are set. The
// items therefore exist before buildContent asks the grid to load them.
SharingControllerBase::SharingControllerBase(SharingSettings* settings, ISharingSessionSource* context,
                                             const char* siteDataFolder, io::IOManager* ioManager)
    : UIDialog(kDialogSize, DDB_OK | DDB_Cancel, kDialogKind, nullptr, 0),
      context_(context),
      settings_(settings),
      ioManager_(ioManager),
      link_(std::make_shared<SharingControllerBase*>(this)) {
  grab(siteDataFolder);
}

// Dropping link_ first makes each callback's lock() fail from here on. The grid may be held
// elsewhere for longer, so it is told to forget this data source before the items go. The files
// are deleted ahead of the folder that holds them.
SharingControllerBase::~SharingControllerBase() {
  link_.reset();
  if (gridView_) gridView_->setDataSource(nullptr);
  for (const SnapshotItem& item : items_) {
    if (item.filePath[0] && ioManager_) ioManager_->deleteFile(item.filePath);
  }
  if (tmpFolder_[0] && ioManager_) ioManager_->removeDirectory(tmpFolder_);
}

void SharingControllerBase::deviceFileName(const video::Device* device, char* out, size_t capacity) {
  // Terminated up front, so that a null device or name leaves an empty string for makeSafeFileName
  // to walk. capacity must be at least 1.
  out[0] = 0;
  const char16_t* name = device ? device->getName() : nullptr;
  if (name) utils::wideToUtf8(name, out, capacity);
  makeSafeFileName(out);
}

// Only the device name is shortened; the time and the suffix stay whole. The usual prefix is 20
// bytes, so with ".jpg" 231 bytes remain for the name, and with " (12).jpg" 226. An empty name
// gives "2024-03-05_14-07-09_.jpg".
void SharingControllerBase::makeGrabFileName(char* out, size_t capacity, const struct tm& time, const char* deviceName,
                                             uint32_t n) {
  char prefix[64];
  std::snprintf(prefix, sizeof(prefix), "%04d-%02d-%02d_%02d-%02d-%02d_", time.tm_year + 1900, time.tm_mon + 1,
                time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  char suffix[24];
  if (n > 0) {
    std::snprintf(suffix, sizeof(suffix), " (%u).jpg", n);
  } else {
    std::snprintf(suffix, sizeof(suffix), ".jpg");
  }
  const size_t fixed = std::strlen(prefix) + std::strlen(suffix);
  // The sizes are unsigned, so the comparison keeps the subtraction from wrapping round to a huge
  // room.
  const size_t room = fixed < kMaxFileName ? kMaxFileName - fixed : 0;
  const size_t kept = cutAtCharacter(deviceName, room);
  std::snprintf(out, capacity, "%s%.*s%s", prefix, static_cast<int>(kept), deviceName, suffix);
}

void SharingControllerBase::grab(const char* siteDataFolder) {
  if (!siteDataFolder || !siteDataFolder[0] || !ioManager_ || !context_) return;
  // A folder that does not fit is refused, never cut into another folder's name.
  const int n = std::snprintf(tmpFolder_, sizeof(tmpFolder_), "%s/tmp", siteDataFolder);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(tmpFolder_)) {
    // An empty tmpFolder_ also tells the destructor that there is no folder to remove.
    tmpFolder_[0] = 0;
    return;
  }
  ioManager_->createDirectory(tmpFolder_);
  // One time is taken for the whole batch, so its files share a prefix. Two panes with the same
  // device name then differ by the " (n)" that grabPane finds.
  const time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  for (size_t i = 0; i < context_->sessionCount(); ++i) grabPane(context_->sessionAt(i), local);
}

// Adds an item only after its file has been written and closed. A skipped or failed pane adds
// nothing, so positions in items_ need not match the session indexes of context_.
bool SharingControllerBase::grabPane(const SharingSession& pane, const struct tm& time) {
  VideoSessionController* controller = pane.controller;
  // A session whose video is lent is skipped, as is one without a controller or a pane.
  if (!controller || !pane.pane || controller->isVideoLent()) return false;
  PlaybackSessionInfo info{};
  controller->getSessionInfo(&info);
  UIVideoView* view = pane.pane->videoView();
  if (!view) return false;
  SnapshotItem item;
  item.device = controller->source().device;
  const char16_t* name = item.device ? item.device->getName() : nullptr;
  if (name) item.deviceName = name;
  char deviceName[1024];
  deviceFileName(item.device, deviceName, sizeof(deviceName));
  FILE* file = nullptr;
  for (uint32_t n = 0; n <= kMaxNameSuffix && !file; ++n) {
    makeGrabFileName(item.fileName, sizeof(item.fileName), time, deviceName, n);
    const int length = std::snprintf(item.filePath, sizeof(item.filePath), "%s/%s", tmpFolder_, item.fileName);
    if (length < 0 || static_cast<size_t>(length) >= sizeof(item.filePath)) return false;
    // Exclusive creation: a name already taken gets the next " (n)".
    file = std::fopen(item.filePath, "wbx");
    // Only a taken name is worth another number; another error, such as a missing folder, would
    // repeat for each n, so the pane is given up at once.
    if (!file && errno != EEXIST) return false;
  }
  if (!file) return false;
  std::shared_ptr<UIBitmap> thumbnail;
  bool written;
  {
    // The inner block destroys the stream before fclose below, so it does not outlive the FILE it
    // writes to.
    io::FileRWStream stream(file, false);
    written = view->writeSnapshot(&stream, kJpeg, &thumbnail, &kThumbnailSize);
  }
  // fclose stands first so that it runs even when the snapshot failed. Its result counts because
  // buffered bytes may reach the disk only now, and a full disk can show up here.
  written = std::fclose(file) == 0 && written;
  if (!written) {
    // A file not fully written, or one of a pane without a picture, is not left behind.
    ::unlink(item.filePath);
    return false;
  }
  item.session = controller;
  item.pane = pane.pane;
  item.selected = 1;
  item.frameTime = info.shownFrameTime;
  item.thumbnail = thumbnail;
  items_.push_back(item);
  // Goes with the selected flag set above: selectedCount_ must equal the number of selected,
  // enabled items.
  ++selectedCount_;
  return true;
}

// item.session is a plain pointer that may outlive its session. It is looked up in context_
// without being dereferenced here, so callers should ask again at each use instead of keeping the
// result.
VideoSessionController* SharingControllerBase::liveSession(const SnapshotItem& item) const {
  return context_ && context_->contains(item.session) ? item.session : nullptr;
}

// Tries n = 0, 1, 2 and so on until a path is free: with "a.jpg" and "a (1).jpg" present, the copy
// becomes "a (2).jpg". name must not be null. After a false return, out may still hold the last
// path tried, so it is meaningful only on success.
bool SharingControllerBase::copyBeside(const char* source, const char* folder, const char* name, char* out,
                                       size_t capacity) {
  if (!ioManager_ || !source || !folder || !folder[0]) return false;
  char candidate[SnapshotItem::kNameCapacity];
  for (uint32_t n = 0; n <= kMaxNameSuffix; ++n) {
    if (!nameWithSuffix(name, n, candidate, sizeof(candidate))) return false;
    const int length = std::snprintf(out, capacity, "%s/%s", folder, candidate);
    if (length < 0 || static_cast<size_t>(length) >= capacity) return false;
    if (exists(out)) continue;
    if (ioManager_->copyFile(source, out)) return true;
    // Removes what a broken copy may have left. The failure is not tied to the name, so no further
    // number is tried.
    ioManager_->deleteFile(out);
    return false;
  }
  return false;
}

// The members are created before buildOptionsView runs, so a subclass can use the options column,
// its size and the status label there. The grid is loaded last, once its data source and tile size
// are set.
void SharingControllerBase::buildContent(std::shared_ptr<UIView>& contentView) {
  const float w = contentView->getSize()->width;
  const float h = contentView->getSize()->height;
  optionsSize_ = UISize{kOptionsWidth, h - 20.0f};
  // The lambdas capture this weak link instead of the controller, so a click that arrives after
  // destruction finds nothing to lock and does nothing.
  std::weak_ptr<SharingControllerBase*> link = link_;

  optionsView_ = std::make_shared<UIView>(UIPoint{0.0f, 10.0f}, optionsSize_);
  optionsView_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_TopFixed | UIView::AR_BottomFixed);
  optionsView_->setBorder(UIView::AR_RightFixed, palette(17), 1.0f);
  contentView->addSubview(optionsView_);

  auto deselect = std::make_shared<UIButton>(text(TEXT_DESELECT_ALL), UIPoint{w - 125.0f, 10.0f}, UISize{100.0f, 40.0f}, 0);
  deselect->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_TopFixed);
  styleSharingButton(deselect.get(), 0, 1);
  setSharingHelp(deselect.get(), TEXT_EXCLUDE_ALL);
  deselect->onClick = [link](UIButton*, const UIEvent&) {
    if (std::shared_ptr<SharingControllerBase*> self = link.lock()) (*self)->setAllSelected(false);
  };
  contentView->addSubview(deselect);

  // Two steps of 125 from the right edge, button plus gap: in a width of 900 this button covers
  // 650 to 750 and its neighbour 775 to 875.
  auto select = std::make_shared<UIButton>(text(TEXT_SELECT_ALL), UIPoint{w - 2.0f * (100.0f + 25.0f), 10.0f},
                                           UISize{100.0f, 40.0f}, 0);
  select->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_TopFixed);
  styleSharingButton(select.get(), 0, 1);
  setSharingHelp(select.get(), TEXT_INCLUDE_ALL);
  select->onClick = [link](UIButton*, const UIEvent&) {
    if (std::shared_ptr<SharingControllerBase*> self = link.lock()) (*self)->setAllSelected(true);
  };
  contentView->addSubview(select);

  // Starts 10 beyond the 300-wide options column and ends 10 before the right edge. A content
  // width of 900 leaves 580, exactly two tiles of 290.
  gridView_ = std::make_shared<ScrollGridView>(UIPoint{310.0f, 50.0f}, UISize{w - 320.0f, h - 50.0f});
  gridView_->setAutoresizingMask(15);
  gridView_->setDataSource(this);
  gridView_->setTileSize(&kTileSize);
  gridView_->setCentered(false);
  contentView->addSubview(gridView_);

  statusLabel_ = std::make_shared<UILabel>(UIPoint{(w - 300.0f - 200.0f) / 2.0f, h - 40.0f}, UISize{200.0f, 30.0f}, u"");
  statusLabel_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_BottomFixed);
  UIStyle::styleLabel(statusLabel_.get(), 1);
  statusLabel_->setTextAlignment(2);
  statusLabel_->setVerticalAlignment(2);
  statusLabel_->setHidden(true);
  contentView->addSubview(statusLabel_);

  setConfirmCallback([link](UIDialog* dialog, AnyData*) {
    // Dismissing may release the last outside reference to the dialog, so this one keeps it alive
    // until the callback returns. When perform() gives false the dialog stays open.
    std::shared_ptr<UIViewController> keep = dialog->shared_from_this();
    std::shared_ptr<SharingControllerBase*> self = link.lock();
    if (self && (*self)->perform()) dialog->dismiss({});
  });
  buildOptionsView();
  gridView_->reloadData(false);
}

void SharingControllerBase::getAccessoryView(std::shared_ptr<UIView>* out, uint32_t index) {
  out->reset();
  if (index != 0) return;
  // Made on the first request and kept, so later requests get the same button with its handler.
  if (!openFolderButton_) {
    openFolderButton_ = std::make_shared<UIButton>(text(TEXT_OPEN_FOLDER), UIPoint{0.0f, 0.0f}, UISize{80.0f, 32.0f}, 0);
    UIStyle::styleButton(openFolderButton_.get(), 6, 1);
    setSharingHelp(openFolderButton_.get(), TEXT_OPEN_FOLDER_HELP);
    UIRect bounds;
    openFolderButton_->getContentBounds(&bounds);
    // The caption gets 20 on each side, with 80 as the least width: a caption 70 wide gives 110,
    // one 30 wide gives 80.
    const float width = std::max(2.0f * 20.0f + bounds.width(), 80.0f);
    openFolderButton_->setSize(UISize{width, 32.0f});
    std::weak_ptr<SharingControllerBase*> link = link_;
    openFolderButton_->onClick = [link](UIButton*, const UIEvent&) {
      if (std::shared_ptr<SharingControllerBase*> self = link.lock()) (*self)->openTargetFolder();
    };
  }
  *out = openFolderButton_;
}

// The inverse of tileIdAtIndex: id 1 is index 0. Zero, negative ids and ids past the last item
// give kNoTile, which callers must test before indexing items_.
uint64_t SharingControllerBase::indexOfTileId(int32_t tileId) {
  if (tileId < 1 || static_cast<size_t>(tileId) > items_.size()) return kNoTile;
  return static_cast<uint64_t>(tileId - 1);
}

void SharingControllerBase::createTileView(std::shared_ptr<UIView>& out) {
  std::shared_ptr<SnapshotView> tile;
  // A subclass may supply its own tile here; the base hook leaves the pointer null and a plain
  // SnapshotView is used.
  makeSnapshotView(&tile);
  if (!tile) tile = std::make_shared<SnapshotView>();
  std::weak_ptr<SharingControllerBase*> link = link_;
  // Captured as a raw pointer because the recognizer belongs to the tile's own content; a shared
  // pointer there would keep the tile alive through itself.
  UIView* tileView = tile.get();
  tile->contentView()->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
      [link, tileView](UIEventRecognizer*, const UIInputEvent*) {
        if (std::shared_ptr<SharingControllerBase*> self = link.lock()) (*self)->onTileTapped(tileView);
      },
      1));
  out = tile;
}

void SharingControllerBase::configureTile(UIView* tileView, int32_t tileId) {
  auto* tile = dynamic_cast<SnapshotView*>(tileView);
  const uint64_t index = indexOfTileId(tileId);
  if (!tile || index == kNoTile) return;
  const SnapshotItem& item = items_[index];
  // onTileTapped finds the item through this tag at the time of the tap, so a view given to
  // another item must get the new id here.
  tile->setTag(static_cast<uint64_t>(tileId));
  tile->imageView()->setBitmap(item.thumbnail);
  tile->titleLabel()->setText(item.deviceName.c_str());
  tile->setSelected(item.selected && !item.disabled);
}

void SharingControllerBase::showTileState(uint64_t index) {
  if (!gridView_) return;
  // A tile without a view gives null and is passed over; configureTile applies the item's state
  // when a view is set up for it. index must be within items_, as it is not checked here.
  auto* tile = dynamic_cast<SnapshotView*>(gridView_->getTileView(static_cast<int32_t>(index) + 1));
  if (tile) tile->setSelected(items_[index].selected && !items_[index].disabled);
}

// Flips one flag, moves the count by one to match and repaints just the tapped tile. A null view,
// an unknown tag or a disabled item changes nothing.
void SharingControllerBase::onTileTapped(UIView* tileView) {
  const uint64_t index = tileView ? indexOfTileId(static_cast<int32_t>(tileView->getTag())) : kNoTile;
  if (index == kNoTile) return;
  SnapshotItem& item = items_[index];
  if (item.disabled) return;
  item.selected = item.selected ? 0 : 1;
  if (item.selected) {
    ++selectedCount_;
  } else {
    --selectedCount_;
  }
  if (auto* tile = dynamic_cast<SnapshotView*>(tileView)) tile->setSelected(item.selected != 0);
  updateActionButton();
}

void SharingControllerBase::setAllSelected(bool value) {
  bool changed = false;
  for (size_t i = 0; i < items_.size(); ++i) {
    SnapshotItem& item = items_[i];
    // Disabled items keep their own flag, and items already in the wanted state are not repainted.
    if (item.disabled || (item.selected != 0) == value) continue;
    item.selected = value ? 1 : 0;
    changed = true;
    showTileState(i);
  }
  // Disabled items are never counted as selected.
  selectedCount_ = 0;
  // After clearing, no enabled item is selected, so zero stands. After selecting, the count is
  // taken afresh: five items with one disabled give 4, whatever flag the disabled one carries.
  if (value) {
    for (const SnapshotItem& item : items_) selectedCount_ += item.selected && !item.disabled ? 1 : 0;
  }
  if (changed) updateActionButton();
}

void SharingControllerBase::showFolderError(uint32_t kind) {
  if (kind != 0) return;
  auto alert = std::make_shared<UIAlertDialog>(text(TEXT_EXPORT_FAILED), text(TEXT_FOLDER_DENIED), DDB_OK | DDB_Cancel,
                                               DDB_OK, nullptr);
  alert->setButtonTitle(DDB_OK, text(TEXT_SELECT_FOLDER));
  std::weak_ptr<SharingControllerBase*> link = link_;
  alert->setConfirmCallback([link](UIDialog* dialog, AnyData*) {
    std::shared_ptr<UIViewController> keep = dialog->shared_from_this();
    // The alert is dismissed before the folder selection starts; keep holds it until the callback
    // ends.
    dialog->dismiss({});
    if (std::shared_ptr<SharingControllerBase*> self = link.lock()) (*self)->selectTargetFolder();
  });
  // Held weakly, so that remembering the alert does not prolong its life.
  folderAlert_ = alert;
  alert->show(nullptr);
}

}  // namespace app
