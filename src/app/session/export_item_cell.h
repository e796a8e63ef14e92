#pragma once

#include <cstdint>
#include <memory>

#include "ui/table_view_cell.h"

class UIButton;
class UILabel;
class UIProgressBar;

namespace video {
class Device;
}

namespace app {

struct ExportRecord;

// The sharing popover's row of one export job: state icon or progress, percentage or state word,
// title, detail, an action and a cancel button (both carry the row in their tag). Remembers what
// it last showed so that a reused cell rewrites what differs. Main thread only; pooled by the
// popover's table.
class ExportItemCell : public UITableViewCell {
 public:
  static constexpr uint32_t kReuseId = 1;
  static constexpr char16_t kLiveGlyph[] = u"\uE40B";

  ExportItemCell();
  ~ExportItemCell() override;

  UILabel* titleLabel() const { return titleLabel_.get(); }
  UILabel* detailLabel() const { return detailLabel_.get(); }
  UIProgressBar* progressBar() const { return progressBar_.get(); }
  UILabel* iconLabel() const { return iconLabel_.get(); }
  UILabel* statusLabel() const { return statusLabel_.get(); }
  UILabel* liveLabel() const { return liveLabel_.get(); }
  UIButton* actionButton() const { return actionButton_.get(); }
  UIButton* cancelButton() const { return cancelButton_.get(); }

 private:
  friend void configureExportCell(ExportItemCell* cell, const ExportRecord& job, uint64_t row);

  // What identifies the job a cell shows.
  struct JobKey {
    uint32_t handle = 0;
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    const video::Device* device = nullptr;
    bool operator==(const JobKey&) const = default;
  };

  void applyState(const ExportRecord& job, bool newJob);
  void applyFailure(const ExportRecord& job);
  void showAction(const char16_t* title);
  void hideAction(bool widenDetail);

  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UILabel> detailLabel_;
  std::shared_ptr<UIProgressBar> progressBar_;
  std::shared_ptr<UILabel> iconLabel_;
  std::shared_ptr<UILabel> statusLabel_;
  std::shared_ptr<UILabel> liveLabel_;
  std::shared_ptr<UIButton> actionButton_;
  std::shared_ptr<UIButton> cancelButton_;
  uint32_t lastPercent_ = 0xFFFFFFFF;
  uint32_t lastState_ = 0;
  uint32_t lastTarget_ = 0;
  uint32_t lastError_ = 0;
  uint8_t lastLive_ = 0;
  JobKey lastJob_;
  bool shown_ = false;  // set once a job was shown
};

// Fills the cell from the job of the row.
void configureExportCell(ExportItemCell* cell, const ExportRecord& job, uint64_t row);

}  // namespace app
