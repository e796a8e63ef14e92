/*
 * Shows the program's version and its legal documents, either for reading or, in acceptance mode,
 * one after the other until the user ticks a box and accepts. The constructor hides every
 * document, so the owner opens them with setDocumentFlag before the dialog appears. viewWillAppear
 * then finds the files for the current language, fills the selector and hands on to showDocument,
 * which loads the text and sets the OK button's title. The selector and onButtonPressed come back
 * to showDocument for each change. They all work on entries_, which viewDidDisappear empties
 * except for the hidden flags.
 */
#include "app/about/app_about_dialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "about/legal_documents.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/heap.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/documentview.h"
#include "ui/dropdown_list.h"
#include "ui/label.h"
#include "ui/notificationcenter.h"
#include "ui/scrollview.h"
#include "ui/text_box.h"
#include "ui/toggle_button.h"
#include "ui/utils/layouting_forms.h"

namespace app {

namespace {

// Ids for sys::localizedText. The titles in DOCUMENT_TABLE, 5 to 8, are ids of the same kind.
constexpr uint32_t TEXT_ACCEPT = 1;
constexpr uint32_t TEXT_I_ACCEPT = 2;
constexpr uint32_t TEXT_CLOSE = 3;
constexpr uint32_t TEXT_PLEASE_READ = 4;
constexpr uint32_t TEXT_SELECT_DOCUMENT = 9;
constexpr uint32_t TEXT_NEXT = 10;
constexpr uint32_t TEXT_ABOUT = 11;
constexpr uint32_t TEXT_VERSION = 75;

// The dialog's geometry and colours.
constexpr float WIDTH = 500.0f;
constexpr uint32_t DIALOG_KIND = 1;
constexpr uint32_t POPOVER_LAYOUT = 2;
constexpr float VERSION_HEIGHT = 68.0f;
constexpr uint32_t VERSION_FONT_CLASS = 2;
// The version on the button row: the palette's secondary grey, 5.3:1 on the row.
constexpr int32_t VERSION_COLOR = 28;
constexpr float ACCEPTANCE_HEADER_HEIGHT = 100.0f;
constexpr float ABOUT_HEADER_HEIGHT = 52.0f;
constexpr float FORM_INSETS[4] = {5.0f, 10.0f, 5.0f, 10.0f};
constexpr float LABEL_FRACTION = 0.45f;
constexpr UISize DOCUMENT_SIZE{280.0f, 400.0f};
constexpr float DOCUMENT_INSET = 5.0f;
constexpr UIColor DOCUMENT_BORDER{195.0f / 255.0f, 195.0f / 255.0f, 196.0f / 255.0f, 1.0f};
constexpr UISize TOGGLE_SIZE{44.0f, 30.0f};
constexpr uint32_t ACCEPT_LABEL_FONT_CLASS = 2;
constexpr uint32_t ACCEPT_LABEL_MASK = 7;
constexpr UISize ITEM_SIZE{200.0f, 40.0f};
constexpr uint32_t HINT_KIND = 1;
constexpr size_t VERSION_CAPACITY = 128;

// The selector's rows: document and title, in the order listed.
struct DocumentRow {
  uint32_t documentId;
  uint32_t title;
};
// A row's index equals its document's id. setDocumentFlag and showDocument index entries_ by id
// while viewWillAppear fills it by row, so reordering the rows would mix up the hidden flags.
constexpr DocumentRow DOCUMENT_TABLE[AppAboutDialog::DOCUMENT_COUNT] = {
    {LD_Imprint, 7}, {LD_Eula, 6}, {LD_DataPolicy, 5}, {LD_OpenSourceLicenses, 8}};

// The language is asked for on each call. entries_ keep the returned pointer as title, so the text
// must stay valid while the dialog is shown.
const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

std::u16string decimal(uint32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// The length test keeps the pointer inside the string. The comparison is case-sensitive, so
// "eula.MD" does not count.
bool isMarkdown(const char* path) {
  const size_t length = std::strlen(path);
  return length >= 3 && std::strcmp(path + length - 3, ".md") == 0;
}

}  // namespace

AppAboutDialog::AppAboutDialog(io::IOManager* ioManager, uint32_t mode, float height)
    : UIDialog({WIDTH, height}, DDB_OK, DIALOG_KIND, nullptr, POPOVER_LAYOUT), mode_(mode), ioMgr_(ioManager) {
  versionLabel_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{WIDTH, VERSION_HEIGHT}, u"");
  versionLabel_->setDebugName("-#UILabel");
  versionLabel_->setFont(VERSION_FONT_CLASS, 0.0f);
  versionLabel_->setWordWrap(true);
  UIColor versionColor;
  versionLabel_->setTextColor(*UIStyle::color(&versionColor, VERSION_COLOR));
  setTitle(text(TEXT_ABOUT));
  const bool acceptance = mode_ == ADM_Acceptance;
  headerBox_ = std::make_shared<UITextBox>(UIPoint{0.0f, 0.0f},
                                           UISize{WIDTH, acceptance ? ACCEPTANCE_HEADER_HEIGHT : ABOUT_HEADER_HEIGHT},
                                           acceptance ? text(TEXT_PLEASE_READ) : u"");
  headerBox_->setDebugName("-#UITextBox");
  headerBox_->setHorizontalScrollEnabled(false);
  headerBox_->getLabel()->setTextColor(UIStyle::WHITE);
  headerBox_->getLabel()->setVerticalAlignment(2);
  // Set before resetEntries(true), which carries these flags over: a document stays hidden until
  // setDocumentFlag opens it.
  for (Entry& entry : entries_) entry.hidden = 1;
  resetEntries(true);
}

AppAboutDialog::~AppAboutDialog() = default;

// Drops paths and titles. With keepHidden the owner's choice of documents survives, without it
// every document becomes hidden.
void AppAboutDialog::resetEntries(bool keepHidden) {
  for (Entry& entry : entries_) {
    const uint8_t hidden = entry.hidden;
    entry = Entry{};
    entry.documentId = LD_None;
    entry.hidden = keepHidden ? hidden : 1;
  }
}

void AppAboutDialog::createContentView(std::shared_ptr<UIView>* out, const UISize*) { *out = headerBox_; }

void AppAboutDialog::getAccessoryView(std::shared_ptr<UIView>* out, uint32_t) { *out = versionLabel_; }

void AppAboutDialog::buildContent(std::shared_ptr<UIView>& contentView) {
  const float W = contentView->getSize()->width;
  const float H = contentView->getSize()->height;
  margin_ = 5.0f;
  UIFormLayouter form;
  formView_ = form.begin({0.0f, 0.0f}, {W, H}, FORM_INSETS, LABEL_FRACTION, 0.0f);
  // The distributor may be called from here on; it returns at once until both the document view
  // and the column exist.
  formView_->setLink(&sizeDistributor_);
  formColumn_ = form.getRootColumn();

  selector_ = form.addDropDownList(text(TEXT_SELECT_DOCUMENT), 0, FormRowInfo{}, nullptr, 0, 0);
  selector_->setWheelSelectionEnabled(true);
  selector_->selectionChangedCallback_ = [this](UIDropDownList*, const std::shared_ptr<UIView>& item) {
    // The tag is the row index given in viewWillAppear. Without an item k becomes DOCUMENT_COUNT
    // and fails the range test below.
    const uint64_t k = item ? item->getTag() : DOCUMENT_COUNT;
    if (k < DOCUMENT_COUNT && entries_[k].title) showDocument(entries_[k].documentId);
  };
  updateSelectorVisibility();

  documentView_ = std::make_shared<UIDocumentView>(utils::defaultHeap(), UIPoint{0.0f, 0.0f}, DOCUMENT_SIZE);
  documentView_->setDebugName("-#UIDocumentView");
  documentView_->setAutoresizingMask(0);
  documentView_->setUniformInset(DOCUMENT_INSET);
  documentView_->setLink(this);
  const float border[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  documentView_->setInsetBorder(border, DOCUMENT_BORDER);
  form.addView(documentView_, 0.0f);
  // The text takes the focus between the selector and the tick box, to scroll by keys.
  form.link(documentView_);

  if (mode_ == ADM_Acceptance) {
    std::shared_ptr<UIFormLayouter::UIRowPanel> row = form.beginRow(nullptr, 0, FormRowInfo{}, FORM_INSETS);
    row->setAlignment(2);
    acceptToggle_ = std::make_shared<UIToggleButton>(UIPoint{0.0f, 0.0f}, TOGGLE_SIZE, 0u);
    acceptToggle_->setDebugName("-#UIToggleButton");
    // The row's own insets narrow it; a wider label would wrap below the toggle.
    const float labelWidth = form.getElementSize().width - TOGGLE_SIZE.width - form.getSpacing();
    auto label = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{labelWidth, form.getElementHeight()},
                                           text(TEXT_I_ACCEPT));
    label->setDebugName("-#UILabel");
    label->setFont(ACCEPT_LABEL_FONT_CLASS, 0.0f);
    label->setWordWrap(true);
    UIRect needed;
    label->measureTextBounds(needed, true, labelWidth);
    const float height = needed.isEmpty() ? 0.0f : needed.height();
    // The label grows with wrapped text but is never lower than a normal form row.
    label->setSize({labelWidth, height > form.getElementHeight() ? height : form.getElementHeight()});
    label->setTextAlignment(2);
    label->setVerticalAlignment(2);
    label->setAutoresizingMask(ACCEPT_LABEL_MASK);
    form.addElement(acceptToggle_, TOGGLE_SIZE.width, 3);
    form.addElement(label, labelWidth, 1);
    // Attached after the form linked its fields: a tap on the label ticks the box, but Tab goes
    // from the box straight on to the buttons.
    acceptToggle_->attachLabel(label);
    form.endRow();
    // The box stays disabled until showDocument reaches the last document.
    acceptToggle_->setEnabled(false);
  }
  form.end();
  formView_->setSize({W, H});
  formView_->setAutoresizingMask(15);
  contentView->addSubview(formView_);
  // The first fit is done by hand, as the document view starts with the fixed DOCUMENT_SIZE.
  sizeDistributor_.contentSizeChanged(formView_->getContentViewSize());
}

// Gives the document view the height the other rows leave over, so that the form fills the content
// area. With 600 available, rows of 650 and a document of 400, growth is 50 and the document
// shrinks to 350; rows of 550 would let it grow to 450. If the other rows alone are too tall, the
// height stops at 0.
void AppAboutDialog::FormVerticalSizeDistributor::contentSizeChanged(const UISize& contentViewSize) {
  AppAboutDialog& d = *dialog_;
  if (!d.documentView_ || !d.formColumn_) return;
  std::shared_ptr<UIView> content = d.getContentView();
  const UISize available = *content->getSize();
  // The rows measured as they stand: the scroll view's sizes never drop below its viewport and
  // still hold the document view's old height until the form is laid out again.
  UIRect rows;
  d.formColumn_->getContentBounds(&rows);
  const float growth = rows.height() - available.height;
  const UISize current = *d.documentView_->getSize();
  const UISize wanted{contentViewSize.width - 2.0f * d.margin_, std::max(0.0f, current.height - growth)};
  // Ends the cycle: resizing lays the form out again, which can lead back here, and by then growth
  // is 0 and the size no longer changes.
  if (wanted == current) return;
  d.documentView_->setSize(wanted);
  // The column places the rows; it lays itself out only when marked or resized.
  d.formColumn_->setNeedsLayout(false);
}

void AppAboutDialog::viewDidResize(const UISize* size, const UISize* oldSize) {
  UIDialog::viewDidResize(size, oldSize);
  // The header box is fitted to its text on every call, which moves the content area's bottom
  // edge even when the dialog keeps its size.
  if (formView_) sizeDistributor_.contentSizeChanged(formView_->getContentViewSize());
}

// With fewer than two open documents there is nothing to choose. The count uses the flags alone,
// not whether a file was found.
void AppAboutDialog::updateSelectorVisibility() {
  if (!selector_) return;
  uint32_t visible = 0;
  for (const Entry& entry : entries_) visible += entry.hidden == 0;
  selector_->setHidden(visible < 2);
  if (formView_) formView_->setNeedsLayout(false);
}

// Changes only the flag and the selector's visibility. The selector's items and the paths follow
// at the next viewWillAppear.
void AppAboutDialog::setDocumentFlag(uint32_t documentId, bool hidden) {
  if (documentId >= DOCUMENT_COUNT) return;
  entries_[documentId].hidden = hidden ? 1 : 0;
  updateSelectorVisibility();
}

void AppAboutDialog::setHeaderText(const std::u16string& headerText) { headerBox_->setText(headerText); }

void AppAboutDialog::viewWillAppear(UIViewController* other, AnyData* data) {
  UIDialog::viewWillAppear(other, data);
  const LegalAppInfo& info = LegalDocuments::instance().getAppInfo();
  // The record keeps the version as its first, second, fourth and third number.
  std::u16string version = info.displayName;
  version += u'\n';
  version += text(TEXT_VERSION);
  version += u' ';
  version += decimal(info.version[0]) + u"." + decimal(info.version[1]) + u"." + decimal(info.version[3]) + u"." +
             decimal(info.version[2]);
  if (version.size() > VERSION_CAPACITY) version.resize(VERSION_CAPACITY);
  versionLabel_->setText(version);

  // Emptied first, so that a repeated appearance does not list the documents twice.
  if (selector_) selector_->removeAllItems();
  const char* tag = sys::currentLanguageTag();
  for (uint32_t k = 0; k < DOCUMENT_COUNT; ++k) {
    Entry& entry = entries_[k];
    entry.documentId = DOCUMENT_TABLE[k].documentId;
    // A null title marks a row that cannot be shown, because it is hidden or has no file; the
    // selector, showDocument and the Next button all test it.
    entry.title = nullptr;
    LegalDocumentPath path;
    if (entry.hidden || !LegalDocuments::instance().getDocumentPath(entry.documentId, tag, &path)) continue;
    entry.folderId = path.folderId;
    // Copies as many bytes as the entry holds, so entry.path must not be larger than
    // LegalDocumentPath::path.
    std::memcpy(entry.path, path.path, sizeof(entry.path));
    entry.title = text(DOCUMENT_TABLE[k].title);
    if (selector_) {
      auto item = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, ITEM_SIZE, entry.title);
      item->setTextAlignment(2);
      item->setTag(k);
      selector_->insertItem(item, selector_->getItemCount());
    }
    // The first document found becomes current unless one is remembered from an earlier
    // appearance, as viewDidDisappear leaves current_ alone.
    if (current_ == LD_None) current_ = entry.documentId;
  }
  showDocument(current_);
}

// Loads one document and brings selector, current_ and OK button in line with it. LD_None stands
// for the first row that can be shown, and a hidden document is treated the same way. Returns
// false, with the view unchanged, when no row could be loaded.
bool AppAboutDialog::showDocument(uint32_t documentId) {
  FATAL_ASSERT(ioMgr_);
  if (documentId < DOCUMENT_COUNT && entries_[documentId].hidden) documentId = LD_None;
  for (uint32_t k = 0; k < DOCUMENT_COUNT; ++k) {
    Entry& entry = entries_[k];
    if (documentId != LD_None && entry.documentId != documentId) continue;
    if (!entry.title || entry.hidden || !isMarkdown(entry.path)) continue;
    io::MappedFileRecord mapped = ioMgr_->mapFileInFolder(entry.folderId, entry.path, io::OM_Read, 0, 0);
    // Under LD_None a file that cannot be mapped passes the turn to the next row; for a given id
    // no other row matches and the loop runs out.
    if (!mapped.data) continue;
    if (documentView_) {
      // The file is taken as UTF-16, two bytes a unit: 2001 bytes give 1000 units and the odd byte
      // is dropped. The mapping ends right after this call, so its pointer must not be used later.
      documentView_->setDocument(static_cast<const char16_t*>(mapped.data), static_cast<int32_t>(mapped.size / 2),
                                 true);
    }
    ioMgr_->unmapFile(&mapped);
    // Must come before the test for the last document, which reads the selected index.
    if (selector_) selector_->selectItemByTag(k);
    current_ = entry.documentId;
    setOKButtonEnabled(true);
    const bool last = selector_ && selector_->getItemCount() > 0 &&
                      selector_->getSelectedIndex() == static_cast<int32_t>(selector_->getItemCount()) - 1;
    if (mode_ == ADM_About) {
      setButtonTitle(DDB_OK, text(TEXT_CLOSE));
    } else if (last) {
      setButtonTitle(DDB_OK, text(TEXT_ACCEPT));
      // Nothing here disables the box again when the user goes back to an earlier document; only
      // the button's title returns to Next.
      if (acceptToggle_) acceptToggle_->setEnabled(true);
    } else {
      setButtonTitle(DDB_OK, text(TEXT_NEXT));
    }
    return true;
  }
  return false;
}

// In acceptance mode a press first moves on to the next document, if there is one, and the dialog
// then stays open. With three documents the first press shows the second one. The next press shows
// the third, which enables the box, so the same press goes on to the hint below. After that the
// base class gets the press only once the box is ticked.
bool AppAboutDialog::onButtonPressed(uint32_t button, AnyData* data, bool force) {
  if (button != DDB_OK) return false;
  if (mode_ == ADM_About) return UIDialog::onButtonPressed(button, data, force);
  bool used = false;
  if (selector_ && selector_->getItemCount() > 0 &&
      selector_->getSelectedIndex() < static_cast<int32_t>(selector_->getItemCount()) - 1) {
    std::shared_ptr<UIView> selected = selector_->getSelectedItem();
    // The search starts behind the selected row, or at row 0 without a selection, and skips rows
    // that are hidden or have no file.
    const uint64_t from = selected ? selected->getTag() + 1 : 0;
    for (uint64_t k = from; k < DOCUMENT_COUNT; ++k) {
      if (entries_[k].hidden || !entries_[k].title) continue;
      showDocument(entries_[k].documentId);
      break;
    }
    used = true;
  }
  if (!acceptToggle_ || !acceptToggle_->isEnabled() || acceptToggle_->isChecked()) {
    return used ? false : UIDialog::onButtonPressed(button, data, force);
  }
  // The box is enabled but not ticked: the hint points to it and the dialog stays open. Without a
  // notification centre the press just has no effect.
  IUIViewManager* manager = UIViewManager::instance();
  if (UINotificationCenter* center = manager ? manager->getNotificationCenter() : nullptr) {
    center->showInteractionHint(acceptToggle_, nullptr, HINT_KIND);
  }
  return false;
}

// In acceptance mode OK follows the tick box. showDocument enables the button on its own, so that
// Next can be pressed before the box is ticked.
void AppAboutDialog::updateButtonStates() {
  if (mode_ == ADM_Acceptance) {
    setOKButtonEnabled(acceptToggle_ && acceptToggle_->isChecked());
  } else {
    setOKButtonEnabled(true);
  }
}

void AppAboutDialog::viewDidDisappear() {
  UIDialog::viewDidDisappear();
  if (documentView_) documentView_->clear();
  // Done before the selector is emptied: if that reports a selection change, the callback finds no
  // titles and loads nothing.
  resetEntries(true);
  if (selector_) selector_->removeAllItems();
}

}  // namespace app
