#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/i_notification_center.h"
#include "ui/table_view_data_source.h"
#include "ui/table_view_delegate.h"

class UILabel;
class UITableView;
class UIView;

// The column of short self-expiring messages at the right edge of the window, above everything
// and without taking input. Its own table's data source and delegate, and a run-loop item that
// ages the messages once per frame. One per window, made on the main thread and owned by the view
// manager. Main thread only.
class UINotificationCenter : public IUINotificationCenter,
                             public IUITableViewDataSource,
                             public IUITableViewDelegate,
                             public IUIRunLoopItem {
 public:
  static constexpr size_t kMaxShown = 5;
  static constexpr uint32_t kReuseIdentifier = 1;
  static constexpr float kNudgeSeconds = 0.15f;

  struct Entry {
    std::u16string text;
    float remaining;  // seconds
    uint32_t kind;
    float textHeight;
  };

  UINotificationCenter();
  ~UINotificationCenter() override;

  // layer: the view manager's topmost overlay layer, which passes events to its children only.
  void initialize(std::shared_ptr<UIView> layer);

  void postNotification(const char16_t* text, float duration, uint32_t kind) override;
  void postNotificationDefault(const char16_t* text, uint32_t kind) override;
  void showInteractionHint(const std::shared_ptr<UIView>& target, const char16_t* text, uint32_t kind) override;

  uint64_t numberOfRowsInSection(uint64_t section) override;
  void cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table, uint64_t index,
                  bool heightChanged) override;
  bool canEditRow(uint64_t) override { return false; }
  void createCell(std::shared_ptr<UITableViewCell>& out, uint32_t reuseIdentifier) override;
  float heightForRow(uint64_t index) override;
  uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) override;

  const std::list<Entry>& getQueue() const { return queue_; }
  const std::vector<Entry>& getShown() const { return shown_; }
  const std::shared_ptr<UITableView>& getTable() const { return table_; }

 private:
  std::shared_ptr<UIView> layer_;
  std::shared_ptr<UITableView> table_;
  std::shared_ptr<UILabel> measuringLabel_;
  std::list<Entry> queue_;
  std::vector<Entry> shown_;  // oldest first: entry i is row i
  std::vector<uint32_t> insertedRows_;
  std::vector<uint32_t> removedRows_;
  bool registered_ = false;
  std::thread::id mainThread_;  // the creator's, the main thread
};
