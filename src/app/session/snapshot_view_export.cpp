/*
 * Extends the snapshot tile with a source list, a small state mark and a message label, all placed
 * in the inherited content view. A pick in the list runs through onSourceChosen, which turns the
 * row into its index and hands it to the dialog with the tile's tag. Rows are appended, so their
 * order of adding gives the index the dialog receives.
 */
#include "app/session/snapshot_view_export.h"

#include "app/session/sharing_controller_exports.h"
#include "ui/core/style/ui_style.h"
#include "ui/dropdown_list.h"
#include "ui/label.h"

namespace app {
namespace {

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

}  // namespace

SnapshotViewExport::SnapshotViewExport(SharingControllerExports* dialog) : dialog_(dialog) {
  stateMark_ = std::make_shared<UIView>(UIPoint{10.0f, 210.0f}, UISize{10.0f, 10.0f});
  stateMark_->setBackgroundColor(palette(28));
  contentView()->addSubview(stateMark_);
  sourceList_ = std::make_shared<UIDropDownList>(UIPoint{30.0f, 200.0f}, UISize{180.0f, 26.0f});
  sourceList_->setTitle(u"", 0.0f);
  // The tile owns the list and the list owns this callback, so a bare this avoids an ownership
  // cycle.
  sourceList_->selectionChangedCallback_ = [this](UIDropDownList*, const std::shared_ptr<UIView>& item) {
    onSourceChosen(item);
  };
  contentView()->addSubview(sourceList_);
  messageLabel_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{kSize, kSize}, u"");
  messageLabel_->setAutoresizingMask(15);
  messageLabel_->setFont(0, 0.0f);
  messageLabel_->setTextAlignment(2);
  messageLabel_->setVerticalAlignment(2);
  messageLabel_->setTextColor(palette(6));
  messageLabel_->setHidden(true);
  contentView()->addSubview(messageLabel_);
}

SnapshotViewExport::~SnapshotViewExport() = default;

void SnapshotViewExport::addSourceItem(const char16_t* text) {
  auto item = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{180.0f, 26.0f}, text);
  item->setVerticalAlignment(2);
  sourceList_->insertItem(item, sourceList_->getItemCount());
  // The first item leaves the count at 1 and the interaction setting untouched; the second makes
  // it 2, and only then is there a choice to offer.
  if (sourceList_->getItemCount() > 1) sourceList_->setUserInteraction(UIView::UI_Self);
}

void SnapshotViewExport::selectSourceItem(uint32_t index) { sourceList_->selectItemAt(index); }

void SnapshotViewExport::setMessage(const char16_t* text) {
  messageLabel_->setText(text ? text : u"");
  messageLabel_->setHidden(text == nullptr);
}

void SnapshotViewExport::onSourceChosen(const std::shared_ptr<UIView>& item) {
  // dialog_ is null after detachDialog, so a late pick from a pooled tile ends here.
  if (!dialog_ || !item) return;
  const int32_t position = sourceList_->indexOfItem(item.get());
  if (position >= 0) dialog_->chooseSource(static_cast<int32_t>(getTag()), static_cast<uint32_t>(position));
}

}  // namespace app
