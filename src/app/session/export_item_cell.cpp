/*
 * Draws one export job as a table row and updates it in place as the job advances.
 * configureExportCell() is the entry: it writes title, row tags and progress on each call, then
 * compares the job with what the cell last showed. Only a difference leads to applyState(), which
 * picks the icon, status word and buttons, and passes failed jobs on to applyFailure(). The
 * percentage is handled afterwards with a cache of its own, since it changes far more often than
 * the state.
 */
#include "app/session/export_item_cell.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/session/sharing_button_style.h"
#include "app/session/export_record.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/button.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/progress_bar.h"

namespace app {
namespace {

// Ids of localized strings, resolved through text() at the moment a label or button is written.
constexpr uint32_t TEXT_COPY_LINK = 340;
constexpr uint32_t TEXT_OPEN = 344;
constexpr uint32_t TEXT_DONE = 346;
constexpr uint32_t TEXT_ERROR = 347;
constexpr uint32_t TEXT_RESUME = 348;
constexpr uint32_t TEXT_WAIT = 349;
constexpr uint32_t TEXT_WARNING = 350;
constexpr uint32_t TEXT_PAUSE = 326;
constexpr uint32_t TEXT_RETRY = 328;
constexpr uint32_t TEXT_CANNOT_CONNECT = 333;
constexpr uint32_t TEXT_CANNOT_WRITE = 334;
constexpr uint32_t TEXT_INTERNAL = 335;
constexpr uint32_t TEXT_NO_CONNECTION = 336;
constexpr uint32_t TEXT_NO_RECORDINGS = 337;
constexpr uint32_t TEXT_DISK_FULL = 338;

constexpr uint32_t kPendingIcon = 71;
constexpr uint32_t kDoneIcon = 78;
constexpr uint32_t kFailedIcon = 44;
constexpr uint32_t kCancelIcon = 14;
constexpr uint32_t kIconFont = 7;
constexpr float kWidth = 200.0f;
constexpr float kHeight = 50.0f;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// What a failed job shows for its error: status word, detail and the action's title (none for
// an export range without recordings, which a retry cannot mend).
struct FailureTexts {
  uint32_t status;
  uint32_t detail;
  uint32_t action;  // 0: none
};

// Resume goes with the errors shown as warnings, Retry with those shown as errors. An error code
// not listed here is treated as an internal one and can be retried.
FailureTexts failureTexts(uint32_t error) {
  switch (error) {
    case ERE_NoRecordings: return {TEXT_ERROR, TEXT_NO_RECORDINGS, 0};
    case ERE_NoConnection: return {TEXT_WARNING, TEXT_NO_CONNECTION, TEXT_RESUME};
    case ERE_TargetUnreachable: return {TEXT_ERROR, TEXT_CANNOT_CONNECT, TEXT_RETRY};
    case ERE_TargetWrite: return {TEXT_WARNING, TEXT_CANNOT_WRITE, TEXT_RESUME};
    case ERE_DiskFull: return {TEXT_WARNING, TEXT_DISK_FULL, TEXT_RESUME};
    default: return {TEXT_ERROR, TEXT_INTERNAL, TEXT_RETRY};
  }
}

std::shared_ptr<UILabel> makeLabel(UIPoint origin, UISize size, uint8_t mask) {
  auto label = std::make_shared<UILabel>(origin, size, u"");
  label->setAutoresizingMask(mask);
  return label;
}

void centre(UILabel* label) {
  label->setTextAlignment(2);
  label->setVerticalAlignment(2);
}

}  // namespace

// Builds the views for a 200 by 50 cell. The pie, the live glyph and the state icon share one
// rectangle at the left, so applyState() has to keep just one of them visible. Across the row, the
// title spans 60 to 110, the action button 113 to 167 and the cancel button 173 to 200.
ExportItemCell::ExportItemCell() : UITableViewCell(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight}, UIRect{}) {
  const float w = kWidth;
  const float h = kHeight;
  setCellBackgroundColor(palette(6));
  Separator separator;
  separator.color = palette(4);
  separator.width = 1.0f;
  setSeparator(separator);

  progressBar_ = std::make_shared<UIProgressBar>(UIPoint{3.0f, 8.0f}, UISize{54.0f, h - 31.0f}, UIProgressBar::PS_Pie);
  progressBar_->setAutoresizingMask(13);
  progressBar_->setBarColor(palette(36));
  progressBar_->setBackgroundColor(palette(6));
  addSubview(progressBar_);

  liveLabel_ = makeLabel({3.0f, 8.0f}, {54.0f, h - 31.0f}, 13);
  liveLabel_->setText(kLiveGlyph);
  liveLabel_->setFont(kIconFont, 0.0f);
  centre(liveLabel_.get());
  liveLabel_->setHidden(true);
  addSubview(liveLabel_);

  iconLabel_ = makeLabel({3.0f, 8.0f}, {54.0f, h - 31.0f}, 13);
  iconLabel_->setFont(kIconFont, 0.0f);
  centre(iconLabel_.get());
  addSubview(iconLabel_);

  statusLabel_ = makeLabel({3.0f, h - 20.0f}, {54.0f, 12.0f}, 9);
  UIStyle::styleLabel(statusLabel_.get(), 3);
  statusLabel_->setTextAlignment(2);
  addSubview(statusLabel_);

  titleLabel_ = makeLabel({60.0f, 8.0f}, {w - 150.0f, h - 31.0f}, 15);
  UIStyle::styleLabel(titleLabel_.get(), 0);
  titleLabel_->setVerticalAlignment(2);
  addSubview(titleLabel_);

  detailLabel_ = makeLabel({60.0f, h - 20.0f}, {w - 150.0f, 12.0f}, 11);
  UIStyle::styleLabel(detailLabel_.get(), 3);
  addSubview(detailLabel_);

  actionButton_ = std::make_shared<UIButton>(u"", UIPoint{w - 87.0f, 8.0f}, UISize{54.0f, h - 16.0f}, 0);
  actionButton_->setAutoresizingMask(14);
  styleSharingButton(actionButton_.get(), 0, 2);
  addSubview(actionButton_);

  cancelButton_ = std::make_shared<UIButton>(iconGlyph(static_cast<EIcon>(kCancelIcon)), UIPoint{w - 27.0f, 8.0f},
                                             UISize{27.0f, h - 16.0f}, 0);
  cancelButton_->setAutoresizingMask(14);
  styleSharingButton(cancelButton_.get(), 0, 8);
  cancelButton_->setBorder(1, palette(20), 1.0f);
  addSubview(cancelButton_);
}

ExportItemCell::~ExportItemCell() = default;

// The detail text is cut back to the title's width, so that it ends before the button that now
// shows.
void ExportItemCell::showAction(const char16_t* title) {
  actionButton_->setTitle(title);
  actionButton_->setHidden(false);
  detailLabel_->setSize({titleLabel_->getSize()->width, detailLabel_->getSize()->height});
}

// With widenDetail the detail text also takes the hidden button's width: at the initial sizes 50 +
// 54 = 104, so it ends at 164, still left of the cancel button at 173. Failures use this for their
// longer explanation.
void ExportItemCell::hideAction(bool widenDetail) {
  actionButton_->setHidden(true);
  const float width = titleLabel_->getSize()->width + (widenDetail ? actionButton_->getSize()->width : 0.0f);
  detailLabel_->setSize({width, detailLabel_->getSize()->height});
}

// Replaces the job's subtitle with the reason for the failure. Only a local export offers an
// action; for other targets the button stays hidden even if the error has an action title.
void ExportItemCell::applyFailure(const ExportRecord& job) {
  const FailureTexts texts = failureTexts(job.error);
  statusLabel_->setText(text(texts.status));
  detailLabel_->setText(text(texts.detail));
  if (job.kind == ETK_Local && texts.action != 0) {
    showAction(text(texts.action));
  } else {
    hideAction(true);
  }
}

// Sets the visibility of the icon, pie and live glyph together, since a reused cell still carries
// whatever its last job left. The status word is left alone for active and suspended jobs, because
// configureExportCell() writes the percentage or "LIVE" there.
void ExportItemCell::applyState(const ExportRecord& job, bool newJob) {
  const bool local = job.kind == ETK_Local;
  switch (job.state) {
    case ERS_Pending:
      cancelButton_->setHidden(false);
      iconLabel_->setText(iconGlyph(static_cast<EIcon>(kPendingIcon)));
      iconLabel_->setHidden(false);
      progressBar_->setHidden(true);
      liveLabel_->setHidden(true);
      statusLabel_->setText(text(TEXT_WAIT));
      hideAction(false);
      break;
    case ERS_Active:
    case ERS_Suspended:
      cancelButton_->setHidden(false);
      // A paused job keeps the look of its active phase; a cell new to the job has none yet.
      if (job.state == ERS_Active || newJob) {
        iconLabel_->setHidden(true);
        liveLabel_->setHidden(!job.live);
        progressBar_->setHidden(job.live != 0);
      }
      // A suspended job can be resumed whatever its target, while pausing is offered for local
      // exports only.
      if (job.state == ERS_Suspended) {
        showAction(text(TEXT_RESUME));
      } else if (local) {
        showAction(text(TEXT_PAUSE));
      } else {
        hideAction(false);
      }
      break;
    case ERS_Finished:
    case ERS_Cancelled:
      cancelButton_->setHidden(true);
      iconLabel_->setText(iconGlyph(static_cast<EIcon>(kDoneIcon)));
      iconLabel_->setHidden(false);
      progressBar_->setHidden(true);
      liveLabel_->setHidden(true);
      statusLabel_->setText(text(TEXT_DONE));
      // The action depends on where the result went: a local file can be opened, FTP and Dropbox
      // exports give a link to copy, and other targets offer nothing.
      if (local) {
        showAction(text(TEXT_OPEN));
      } else if (job.kind == ETK_Ftp || job.kind == ETK_Dropbox) {
        showAction(text(TEXT_COPY_LINK));
      } else {
        hideAction(false);
      }
      break;
    case ERS_Failed:
      cancelButton_->setHidden(true);
      iconLabel_->setText(iconGlyph(static_cast<EIcon>(kFailedIcon)));
      iconLabel_->setHidden(false);
      progressBar_->setHidden(true);
      liveLabel_->setHidden(true);
      applyFailure(job);
      break;
    default:
      // An unknown state keeps the previous layout.
      break;
  }
}

void configureExportCell(ExportItemCell* cell, const ExportRecord& job, uint64_t row) {
  cell->titleLabel_->setText(job.title);
  // A failed job's detail label belongs to applyFailure(). That runs only on a change, so a
  // subtitle written here would replace the error text on the next unchanged update and stay
  // there.
  if (job.state != ERS_Failed) {
    cell->detailLabel_->setText(job.subtitle);
    cell->detailLabel_->setSize({cell->titleLabel_->getSize()->width, cell->detailLabel_->getSize()->height});
  }
  // Written on each call, because a job can move to another row without changing in any way that
  // the comparison below would notice.
  cell->actionButton_->setTag(row);
  cell->cancelButton_->setTag(row);
  const float progress = std::clamp(job.progress, 0.0f, 1.0f);
  cell->progressBar_->setProgress(progress);

  const ExportItemCell::JobKey key{job.handle, job.startTime, job.endTime, job.device};
  // shown_ covers the first use of a cell, when the zeroed key could match a job whose own fields
  // are zero.
  const bool newJob = !cell->shown_ || !(key == cell->lastJob_);
  const bool rewrite = newJob || job.state != cell->lastState_ || job.kind != cell->lastTarget_ ||
                       job.error != cell->lastError_ || job.live != cell->lastLive_;
  if (rewrite) {
    cell->applyState(job, newJob);
    // The state change may have put a word where the percentage stood. No percentage can equal
    // this value, as they end at 100, so the next one is written even if the number is the same as
    // before.
    cell->lastPercent_ = 0xFFFFFFFF;
  }
  // The percentage (or "LIVE") stands only where the state shows no word of its own.
  if (job.state == ERS_Active || job.state == ERS_Suspended) {
    // Truncates rather than rounds: 0.429 shows 42% and 0.999 shows 99%, so 100% appears only at
    // full progress. Negative progress becomes 0 before the cast, since converting a negative
    // float to an unsigned integer is undefined.
    const auto percent = std::min<uint32_t>(static_cast<uint32_t>(job.progress > 0.0f ? job.progress * 100.0f : 0.0f), 100);
    if (job.live) {
      cell->statusLabel_->setText(u"LIVE");
      cell->lastPercent_ = 0xFFFFFFFF;
    } else if (percent != cell->lastPercent_) {
      char digits[16];
      std::snprintf(digits, sizeof(digits), "%u%%", percent);
      // The digits and the percent sign are ASCII, so widening each char to one UTF-16 unit is a
      // correct conversion.
      cell->statusLabel_->setText(std::u16string(digits, digits + std::char_traits<char>::length(digits)));
      cell->lastPercent_ = percent;
    }
  }
  // Stored last, as the comparisons above need the values of the previous call.
  cell->lastJob_ = key;
  cell->lastState_ = job.state;
  cell->lastTarget_ = job.kind;
  cell->lastError_ = job.error;
  cell->lastLive_ = job.live;
  cell->shown_ = true;
}

}  // namespace app
