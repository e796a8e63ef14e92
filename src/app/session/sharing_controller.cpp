/*
 * Builds the sharing popover: a header, up to two action rows that open dialogs, and a table of
 * export jobs. The controller reads the jobs through a pointer to the panel's provider slot and
 * registers as a listener when it appears. List events then become row changes, and a change in
 * the number of jobs also resizes the view and its popover. Clicks in a cell travel back as a row
 * number, which is checked against the list before the provider is called. The panel has to
 * announce a provider change or its own end, because the controller holds plain pointers to both.
 */
#include "app/session/sharing_controller.h"

#include <cstring>
#include <string>

#include "app/app_context.h"
#include "app/session/sharing_button_style.h"
#include "app/session/export_item_cell.h"
#include "app/session/export_record.h"
#include "app/session/mail_handoff.h"
#include "app/session/session_exports_data_provider.h"
#include "app/session/sharing_controller_exports.h"
#include "app/session/sharing_controller_snapshots.h"
#include "app/session/sharing_panel.h"
#include "app/session/ui_sharing_view.h"
#include "app/user_settings.h"
#include "app/platform/app_services.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/platform/open_url.h"
#include "foundation/utils/text_conversion.h"
#include "ui/button.h"
#include "ui/core/clipboard/clipboard.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/notificationcenter.h"
#include "ui/label.h"
#include "ui/popover_style.h"
#include "ui/popovercontroller.h"
#include "ui/tableview.h"

namespace app {
namespace {

constexpr uint32_t TEXT_CLEAR = 332;
constexpr uint32_t TEXT_EXPORT_VIDEO = 339;
constexpr uint32_t TEXT_EXPORTS = 352;
constexpr uint32_t TEXT_LINK_COPIED = 342;
constexpr uint32_t TEXT_MULTIPLE_FILES = 343;
constexpr uint32_t TEXT_PROGRESS = 345;
constexpr uint32_t TEXT_SAVE_SNAPSHOTS = 351;
constexpr uint32_t kSnapshotIcon = 59;
constexpr uint32_t kExportIcon = 52;

// The language is looked up at the call, while the labels made in loadView() are given their text
// once.
const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// Counts the two lowest bits and ignores the rest: flags 3 give 2, flags 2 give 1.
uint32_t offeredActions(uint16_t flags) { return (flags & 1u) + ((flags >> 1) & 1u); }

// Without a view manager or a notification center the message is dropped silently.
void notify(const char16_t* message, uint32_t kind) {
  IUIViewManager* manager = UIViewManager::instance();
  UINotificationCenter* center = manager ? manager->getNotificationCenter() : nullptr;
  if (center) center->postNotificationDefault(message, kind);
}

// A local result is the URL of a file or folder ("file://" and the path, not escaped); the
// desktop is handed the path.
const char* localPath(const char* result) {
  constexpr char kFileScheme[] = "file://";
  return std::strncmp(result, kFileScheme, sizeof(kFileScheme) - 1) == 0 ? result + sizeof(kFileScheme) - 1 : result;
}

}  // namespace

// Returns null when there is no panel or the panel has no provider yet. The view is loaded before
// the popover is styled, because its computed size becomes the preferred size and its width the
// minimum width.
std::shared_ptr<SharingController> showSharingPopover(SharingPanel* panel, UIView* source) {
  if (!panel || !panel->exportsProvider()) return nullptr;
  auto popover = std::make_shared<UIPopoverController>();
  auto controller = std::make_shared<SharingController>(panel, panel->exportsProviderSlot(), panel->actionFlags());
  std::shared_ptr<UIView> view;
  controller->getView(&view);
  UIPopoverStyle style;
  UIStyle::stylePopover(&style, 0);
  style.preferredSize = *view->getSize();
  style.minimumSize = UISize{view->getSize()->width, SharingController::kMinimumPopoverHeight};
  UIStyle::color(&style.backgroundColor, 4);
  style.permittedArrowDirections = UIPopoverStyle::AD_Bottom;
  popover->setContentViewController(controller, &style);
  popover->setSourceView(source);
  // The panel receives the controller and the popover before present(), so it already knows both
  // when the view starts to appear.
  panel->setPopoverContent(controller, popover);
  popover->present(nullptr);
  return controller;
}

// Takes the address of the provider slot, not the provider, so a replacement is seen without a new
// controller. Whether a mail client exists is asked once here and holds for the life of the
// controller. link_ wraps a plain this pointer; button handlers keep weak references to it and so
// do not keep the controller alive.
SharingController::SharingController(SharingPanel* panel, SessionExportsDataProvider* const* exportsProvider,
                                     uint16_t actionFlags)
    : actionFlags_(actionFlags),
      mailClientAvailable_(isMailClientAvailable() ? 1 : 0),
      panel_(panel),
      exportsProvider_(exportsProvider),
      link_(std::make_shared<SharingController*>(this)) {}

// link_ goes first, so a button handler that runs from here on finds nothing to call. The listener
// entry and the table's two pointers are plain pointers to this object and must be cleared before
// it is gone.
SharingController::~SharingController() {
  link_.reset();
  if (registered_) registered_->removeListener(&SharingController::onListEvent, this);
  if (tableView_) {
    tableView_->setDataSource(nullptr);
    tableView_->setDelegate(nullptr);
  }
}

// Stacks the parts from top to bottom with y as the running edge. With both actions the section
// starts at 3 * kRowHeight + 1 and the table one row lower, at 4 * kRowHeight + 1. contentHeight()
// counts the same rows, so a change in this layout needs the same change there.
void SharingController::loadView(std::shared_ptr<UIView>* out) {
  auto root = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{kWidth, kMaxHeight});
  root->setBackgroundColor(palette(4));

  auto header = std::make_shared<UILabel>(UIPoint{5.0f, 0.0f}, UISize{310.0f, kRowHeight}, text(TEXT_EXPORTS));
  UIStyle::styleLabel(header.get(), 0);
  header->setTextAlignment(2);
  header->setVerticalAlignment(2);
  root->addSubview(header);

  // The handlers below capture this weak pointer by value; a click after the controller is
  // destroyed fails the lock and does nothing.
  std::weak_ptr<SharingController*> link = link_;
  float y = kRowHeight;
  if (actionFlags_ & 1u) {
    auto row = std::make_shared<UISharingView>(UIPoint{0.0f, y}, UISize{kWidth, kRowHeight}, text(TEXT_SAVE_SNAPSHOTS),
                                               iconGlyph(static_cast<EIcon>(kSnapshotIcon)));
    row->action_ = [link] {
      if (std::shared_ptr<SharingController*> self = link.lock()) (*self)->openSnapshotDialog();
    };
    root->addSubview(row);
    snapshotRow_ = row;
    y += kRowHeight;
  }
  if (actionFlags_ & 2u) {
    // The extra unit leaves a thin gap above this row, and y is advanced by the same unit
    // afterwards.
    auto row = std::make_shared<UISharingView>(UIPoint{0.0f, y + 1.0f}, UISize{kWidth, kRowHeight},
                                               text(TEXT_EXPORT_VIDEO), iconGlyph(static_cast<EIcon>(kExportIcon)));
    row->action_ = [link] {
      if (std::shared_ptr<SharingController*> self = link.lock()) (*self)->openExportDialog();
    };
    root->addSubview(row);
    exportRow_ = row;
    y += kRowHeight + 1.0f;
  }

  // The progress label and the clear button share one parent, so updateSize() can hide them
  // together when there are no jobs.
  sectionView_ = std::make_shared<UIView>(UIPoint{0.0f, y}, UISize{kWidth, kRowHeight});
  auto progress = std::make_shared<UILabel>(UIPoint{5.0f, 0.0f}, UISize{160.0f, kRowHeight}, text(TEXT_PROGRESS));
  UIStyle::styleLabel(progress.get(), 0);
  progress->setVerticalAlignment(2);
  sectionView_->addSubview(progress);
  clearButton_ = std::make_shared<UIButton>(text(TEXT_CLEAR), UIPoint{180.0f, 0.0f}, UISize{120.0f, kRowHeight}, 0);
  styleSharingButton(clearButton_.get(), 0, 1);
  clearButton_->setTitleAlignment(1);
  clearButton_->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_TopFixed);
  clearButton_->onClick = [link](UIButton*, const UIEvent&) {
    if (std::shared_ptr<SharingController*> self = link.lock()) (*self)->onClearExports();
  };
  sectionView_->addSubview(clearButton_);
  root->addSubview(sectionView_);

  const float tableTop = y + kRowHeight;
  tableView_ = std::make_shared<UITableView>(UIPoint{0.0f, tableTop}, UISize{kWidth, kMaxHeight - tableTop});
  tableView_->setAutoresizingMask(15);
  // Rows are operated through the buttons inside the cells, not by selecting them.
  tableView_->setAllowsSelection(false);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  root->addSubview(tableView_);
  *out = root;
  // Comes after the root is handed out, since updateSize() gets the view back through getView().
  updateSize();
}

// A missing provider counts as no jobs. Two actions without jobs give 3 * kRowHeight + 1; with
// three jobs the section row and the job rows are added, giving 4 * kRowHeight + 1 + 3 *
// kJobRowHeight, capped at kMaxHeight.
float SharingController::contentHeight() const {
  const SessionExportsDataProvider* list = provider();
  const auto a = static_cast<float>(offeredActions(actionFlags_));
  const int32_t n = list ? list->recordCount() : 0;
  if (n <= 0) return (a + 1.0f) * kRowHeight + 1.0f;
  const float height = (a + 2.0f) * kRowHeight + 1.0f + static_cast<float>(n) * kJobRowHeight;
  return height < kMaxHeight ? height : kMaxHeight;
}

void SharingController::updateSize() {
  // Before loading there is no section or table to change, and getView() would load the view as a
  // side effect.
  if (!isViewLoaded()) return;
  std::shared_ptr<UIView> view;
  getView(&view);
  const SessionExportsDataProvider* list = provider();
  const bool jobs = list && list->recordCount() > 0;
  // Visibility is set before the height comparison below, so it is right even when the height
  // stays the same.
  sectionView_->setHidden(!jobs);
  tableView_->setHidden(!jobs);
  const float height = contentHeight();
  // A list that already fills kMaxHeight stops here when more jobs arrive.
  if (height == view->getSize()->height) return;
  view->setSize(UISize{view->getSize()->width, height});
  tableView_->setSize(UISize{tableView_->getSize()->width, height - tableView_->getPosition()->y});
  // The cast gives null when the view is not hosted by this kind of popover; then just the view
  // itself is resized.
  if (auto* host = dynamic_cast<UIPopoverController*>(popover)) host->setContentSize(*view->getSize());
}

void SharingController::viewWillAppear(UIViewController*, AnyData*) {
  // The handler is in place before the rows are read: a job added or removed while the popover
  // comes up would otherwise be missing from the table (or left in it) for good.
  listen();
  tableView_->reloadData();
  updateSize();
}

// Does nothing if viewWillAppear() already registered. Otherwise it catches a provider that was
// replaced while the view was appearing, since exportsProviderChanged() registers only once the
// view has appeared, and it retries a registration that failed.
void SharingController::viewDidAppear() { listen(); }

// May be called repeatedly: the same provider is not registered twice, and an earlier one is
// released before the new one is taken.
void SharingController::listen() {
  SessionExportsDataProvider* list = provider();
  if (!list || list == registered_) return;
  if (registered_) registered_->removeListener(&SharingController::onListEvent, this);
  // A refused registration leaves registered_ null, so the next call tries again.
  registered_ = list->addListener(&SharingController::onListEvent, this) ? list : nullptr;
}

// Unregisters while the provider can still be reached, then forgets the panel and the slot. The
// reload then finds no rows and the view shrinks to its actions; later clicks end at the null
// checks.
void SharingController::detachPanel() {
  if (registered_) registered_->removeListener(&SharingController::onListEvent, this);
  registered_ = nullptr;
  panel_ = nullptr;
  exportsProvider_ = nullptr;
  if (tableView_) tableView_->reloadData();
  updateSize();
}

// Expects the slot to hold the new provider already, because listen() and the reload read it from
// there. The previous provider must still exist if this controller is registered with it.
void SharingController::exportsProviderChanged(SessionExportsDataProvider* previous) {
  if (registered_ && registered_ == previous) {
    registered_->removeListener(&SharingController::onListEvent, this);
    registered_ = nullptr;
  }
  // In other states registering is left to viewWillAppear() and viewDidAppear().
  if (getCurrentState() == AS_DidAppear) listen();
  if (tableView_) tableView_->reloadData();
  updateSize();
}

// The test for a positive count also keeps a negative one from turning into a huge unsigned
// number.
uint64_t SharingController::numberOfRowsInSection(uint64_t) {
  const SessionExportsDataProvider* list = provider();
  return list && list->recordCount() > 0 ? static_cast<uint64_t>(list->recordCount()) : 0;
}

// An unknown reuse id leaves out untouched. The handlers read the button's tag at the moment of
// the click, so a reused cell acts on the row it was last configured for.
void SharingController::createCell(std::shared_ptr<UITableViewCell>& out, uint32_t reuseIdentifier) {
  if (reuseIdentifier != ExportItemCell::kReuseId) return;
  auto cell = std::make_shared<ExportItemCell>();
  std::weak_ptr<SharingController*> link = link_;
  cell->actionButton()->onClick = [link](UIButton* button, const UIEvent&) {
    if (std::shared_ptr<SharingController*> self = link.lock()) (*self)->onExportItemAction(button->getTag());
  };
  cell->cancelButton()->onClick = [link](UIButton* button, const UIEvent&) {
    if (std::shared_ptr<SharingController*> self = link.lock()) (*self)->onCancelExportItem(button->getTag());
  };
  out = cell;
}

// The cell is dequeued before the checks, so an index past the end of the list still yields a
// cell, just without new content.
void SharingController::cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table, uint64_t index, bool) {
  table->dequeueReusableCell(out, ExportItemCell::kReuseId);
  const SessionExportsDataProvider* list = provider();
  auto* cell = dynamic_cast<ExportItemCell*>(out.get());
  if (!cell || !list || index >= static_cast<uint64_t>(list->recordCount())) return;
  configureExportCell(cell, list->recordAt(static_cast<int32_t>(index)), index);
}

// The context is the this pointer passed to addListener(), which is why the listener has to be
// removed before the controller dies.
void SharingController::onListEvent(void* context, const ExportListEvent& event) {
  static_cast<SharingController*>(context)->onExportsChanged(event);
}

// Rows behind an insertion or removal have moved by one, and their cells were configured with the
// old index. Reloading them renews the row number that their buttons report.
void SharingController::reloadFrom(uint64_t first) {
  const uint64_t rows = numberOfRowsInSection(0);
  for (uint64_t row = first; row < rows; ++row) tableView_->reloadRow(row, false);
}

// Relies on the provider having changed its list before it sends the event, as the row count is
// read from it. The table is changed first and the shifted rows are reloaded after: removing row 1
// of four leaves three, and rows 1 and 2 are reloaded.
void SharingController::onExportsChanged(const ExportListEvent& event) {
  if (!tableView_) return;
  switch (event.type) {
    case ELE_Added:
      tableView_->insertRow(event.index, UITableView::RA_None);
      reloadFrom(event.index + 1);
      updateSize();
      break;
    case ELE_Updated:
    case ELE_Finished:
      // An update for a row that the list no longer has is ignored.
      if (event.index < numberOfRowsInSection(0)) tableView_->reloadRow(event.index, true);
      break;
    case ELE_Removed:
      tableView_->deleteRow(event.index, UITableView::RA_None);
      reloadFrom(event.index);
      updateSize();
      break;
    default:
      break;
  }
}

// One button whose effect depends on the job's state: pause while waiting or running, resume after
// a pause or failure, open or copy when finished. The row comes from a button tag and may be out
// of date, hence the range check.
void SharingController::onExportItemAction(uint64_t row) {
  SessionExportsDataProvider* list = provider();
  if (!list || row >= static_cast<uint64_t>(list->recordCount())) return;
  const auto index = static_cast<int32_t>(row);
  // This refers to the record inside the list, so it is not touched again after a call that may
  // change the list.
  const ExportRecord& job = list->recordAt(index);
  switch (job.state) {
    case ERS_Pending:
    case ERS_Active:
      list->pauseRecord(index);
      break;
    case ERS_Suspended:
    case ERS_Failed:
      // Jobs of other kinds cannot be resumed from here; the click has no effect.
      if (job.kind == ETK_Local) list->resumeRecord(index);
      break;
    case ERS_Finished: {
      if (job.paths.empty()) return;
      if (job.kind == ETK_Local) {
        // Opens the first path even if the job produced several.
        sys::openPathInShell(localPath(job.paths.front().text));
        return;
      }
      uint32_t count = 0;
      // Empty entries do not count: three paths of which one is empty give 2, which selects the
      // message for several files.
      for (const ExportPath& path : job.paths) count += path.text[0] != 0 ? 1 : 0;
      if (count == 0) return;
      // The first link whole, converted from UTF-8.
      char16_t link[sizeof(ExportPath::text)] = {};
      // UTF-8 text never needs more UTF-16 units than it has bytes, so a buffer with one unit per
      // byte of the source is large enough.
      utils::utf8ToWide(job.paths.front().text, link, sizeof(link) / sizeof(link[0]));
      // The size is in bytes and includes the terminator: a link of 10 units gives 22.
      const uint64_t bytes = (utils::wideLength(link) + 1) * sizeof(char16_t);
      // If the clipboard refuses the text, no message appears, so the user is not told of a copy
      // that did not happen.
      if (!Clipboard::setText(Clipboard::CF_UnicodeText, link, bytes)) return;
      if (count == 1) {
        notify(text(TEXT_LINK_COPIED), 1);
      } else {
        // Just the first link is on the clipboard in this case, so the user gets a different
        // message.
        notify(text(TEXT_MULTIPLE_FILES), 3);
      }
      break;
    }
    default:
      break;
  }
}

void SharingController::onCancelExportItem(uint64_t row) {
  SessionExportsDataProvider* list = provider();
  if (!list || row >= static_cast<uint64_t>(list->recordCount())) return;
  list->cancelRecord(static_cast<int32_t>(row));
}

// Passes -1 in place of a row and leaves the table alone; rows disappear when the provider reports
// their removal.
void SharingController::onClearExports() {
  if (SessionExportsDataProvider* list = provider()) list->removeRecord(-1);
}

// Does nothing after detachPanel() or while the services or user settings are missing. The dialog
// receives a pointer to the sharing settings inside the user settings, not a copy made here.
void SharingController::openSnapshotDialog() {
  if (!panel_ || !panel_->services()) return;
  AppContext* context = getAppContext();
  if (!context || !context->userSettings) return;
  auto dialog = std::make_shared<SharingControllerSnapshots>(&context->userSettings->sharingSettings(), panel_->sessionSource(),
                                                             panel_->siteDataFolder(), panel_->services()->ioManager,
                                                             mailClientAvailable_);
  dialog->show(nullptr);
}

// Has the same conditions as the snapshot dialog, but hands over the device export manager instead
// of the mail client flag.
void SharingController::openExportDialog() {
  if (!panel_ || !panel_->services()) return;
  AppContext* context = getAppContext();
  if (!context || !context->userSettings) return;
  auto dialog = std::make_shared<SharingControllerExports>(&context->userSettings->sharingSettings(), panel_->sessionSource(),
                                                           panel_->siteDataFolder(), panel_->services()->ioManager,
                                                           panel_->services()->deviceExportManager);
  dialog->show(nullptr);
}

}  // namespace app
