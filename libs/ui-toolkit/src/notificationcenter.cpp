/*
 * Shows short-lived notifications as rows of a table at the right of a layer. postNotification
 * measures the text and puts it in queue_. Each run-loop pass ages the entries in shown_, lets a
 * queued repeat prolong its visible twin, drops expired ones, fills free places from queue_ and
 * tells the table which rows changed. The table reads shown_ back through the data source methods,
 * so shown_ is changed before the table is told.
 */
#include "ui/notificationcenter.h"

#include <algorithm>
#include <thread>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/interaction_hint_view.h"
#include "ui/label.h"
#include "ui/notification_cell.h"
#include "ui/tableview.h"

namespace {

// There and back once; running back needs the retargeting bit in the animation manager.
constexpr uint32_t kNudgeOptions = UIAnimation::AO_AutoReverse | UIAnimation::AO_Retarget;

UIRunLoop* runLoop() {
  IUIViewManager* manager = UIViewManager::instance();
  return manager ? manager->getRunLoop() : nullptr;
}

}  // namespace

// The thread that constructs the center is the one that must post.
UINotificationCenter::UINotificationCenter() : mainThread_(std::this_thread::get_id()) {}

UINotificationCenter::~UINotificationCenter() {
  if (registered_) {
    if (UIRunLoop* loop = runLoop()) loop->removeItem(this);
  }
  if (table_) {
    // The layer can keep the table alive after this object, so its plain pointers back are
    // cleared.
    table_->setDataSource(nullptr);
    table_->setDelegate(nullptr);
  }
}

// The layer must not be null. Posting works before this call, but then the text is not measured
// and its row gets the minimum height.
void UINotificationCenter::initialize(std::shared_ptr<UIView> layer) {
  layer_ = std::move(layer);
  insertedRows_.reserve(kMaxShown);
  removedRows_.reserve(kMaxShown);
  const UISize& size = *layer_->getSize();
  table_ = std::make_shared<UITableView>(UIPoint{size.width - 300.0f, 100.0f}, UISize{298.0f, size.height - 200.0f});
  table_->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_TopFixed | UIView::AR_BottomFixed);
  table_->setClipsToBounds(false);
  table_->setUserInteraction(UIView::UI_Ignore);
  table_->setVerticalScrollEnabled(false);
  table_->setDataSource(this);
  table_->setDelegate(this);
  layer_->addSubview(table_);
  measuringLabel_ = std::make_shared<UILabel>(UIPoint{}, UISize{}, u"");
  measuringLabel_->setWordWrap(true);
  // Same font and word wrap as the cell's text label, or the measured heights would not fit the
  // rows.
  measuringLabel_->setFont(1, 0.0f);
  table_->reloadData();
  if (UIRunLoop* loop = runLoop()) registered_ = loop->addItem(this);
}

void UINotificationCenter::postNotification(const char16_t* text, float duration, uint32_t kind) {
  // Other threads post through the main task queue.
  FATAL_ASSERT_MSG(std::this_thread::get_id() == mainThread_, "postNotification off the main thread");
  Entry entry{text ? std::u16string(text) : std::u16string(), duration, kind, 0.0f};
  // Only waiting entries are compared here, and the first one's duration stands. A repeat of a
  // visible notification is queued, and the run loop merges it.
  for (const Entry& queued : queue_) {
    if (queued.kind == entry.kind && queued.text == entry.text) return;
  }
  const float tableWidth = table_ ? table_->getSize()->width : 0.0f;
  // The text width inside the cell: with the table at 298, 218 beside an icon and 278 for kind 0.
  const float wrap = tableWidth - (kind != 0 ? 80.0f : 20.0f);
  UIRect bounds;
  if (measuringLabel_) {
    measuringLabel_->setText(entry.text);
    measuringLabel_->measureTextBounds(bounds, true, wrap);
    entry.textHeight = std::max(0.0f, bounds.height());
  }
  queue_.push_back(std::move(entry));
}

void UINotificationCenter::postNotificationDefault(const char16_t* text, uint32_t kind) {
  postNotification(text, kDefaultDuration, kind);
}

void UINotificationCenter::showInteractionHint(const std::shared_ptr<UIView>& target, const char16_t* text,
                                               uint32_t kind) {
  // Before initialize there is no layer to put the hint on, so the request is dropped.
  if (!layer_) return;
  auto hint = std::make_shared<UIInteractionHintView>();
  layer_->addSubview(hint);
  hint->configure(target, kind, text);
  hint->setNeedsLayout(false);
  hint->setStays(kind == 1 || kind == 3 || kind == 5);
  hint->setNeedsLayout(false);
}

uint64_t UINotificationCenter::numberOfRowsInSection(uint64_t) { return shown_.size(); }

void UINotificationCenter::cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table, uint64_t index,
                                      bool) {
  table->dequeueReusableCell(out, kReuseIdentifier);
  if (index >= shown_.size()) return;
  if (auto* cell = dynamic_cast<UINotificationCell*>(out.get())) cell->configure(shown_[index].text, shown_[index].kind);
}

void UINotificationCenter::createCell(std::shared_ptr<UITableViewCell>& out, uint32_t) {
  out = std::make_shared<UINotificationCell>();
}

float UINotificationCenter::heightForRow(uint64_t index) {
  if (index >= shown_.size()) return 60.0f;
  // The 30 is a margin of 10 above and below the text plus the cell's gap of 10: a text height of
  // 50 gives a row of 80.
  return std::max(60.0f, shown_[index].textHeight + 30.0f);
}

uint32_t UINotificationCenter::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
  // Nothing ages or changes while the table animates, so row numbers stay in step with it and that
  // time is not counted.
  if (!table_ || table_->isAnimating() || (queue_.empty() && shown_.empty())) return 0;
  insertedRows_.clear();
  removedRows_.clear();
  const float dt = static_cast<float>(elapsedMs) * 0.001f;
  uint32_t row = 0;
  // row also advances past erased entries, so it stays the index the table still uses. If the
  // first and third of three expire, removedRows_ is 0 and 2.
  for (auto it = shown_.begin(); it != shown_.end(); ++row) {
    it->remaining -= dt;
    for (auto queued = queue_.begin(); queued != queue_.end(); ++queued) {
      if (queued->kind != it->kind || queued->text != it->text) continue;
      // Merged before the expiry test, so a repeat saves an entry that has just run out: -0.006
      // with 5 queued becomes 5.
      it->remaining = std::max(it->remaining, queued->remaining);
      queue_.erase(queued);
      if (UITableViewCell* cell = table_->getVisibleCell(row)) {
        cell->setIndentation(0.0f);
        UIAnimation::animate(
            UIAnimation::manager(), kNudgeSeconds, [cell](UIAnimationController*) { cell->setIndentation(-5.0f); },
            {}, UIEasing::linear, kNudgeOptions, nullptr);
      }
      // The erase ended the iterator's life, and queue_ holds no second equal entry.
      break;
    }
    if (it->remaining <= 0.0f) {
      removedRows_.push_back(row);
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
  // Newcomers are added after the ageing loop, so they lose no time on this pass. Their indexes
  // count the list after removals.
  while (!queue_.empty() && shown_.size() < kMaxShown) {
    shown_.push_back(std::move(queue_.front()));
    queue_.pop_front();
    insertedRows_.push_back(static_cast<uint32_t>(shown_.size() - 1));
  }
  if (insertedRows_.empty() && removedRows_.empty()) return 0;
  table_->beginUpdates();
  // Deleted from the highest index down, so that a removal does not shift the rows still to go.
  // Insertions follow, since their indexes assume the removals are done.
  for (auto it = removedRows_.rbegin(); it != removedRows_.rend(); ++it) table_->deleteRow(*it, 1);
  for (uint32_t inserted : insertedRows_) table_->insertRow(inserted, 2);
  table_->endUpdates();
  return 0;
}
