#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/utils/callback.h"
#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"

// A small panel of item views (texts, icons, small controls) that opens next to an anchor, lets
// the user highlight and choose one item with the pointer or the keys, and closes again. The
// container subview owns the items. Stays alive between openings with its items and current
// item. Main thread only; made with std::make_shared.
class UIFlyout : public UIView {
 public:
  // Orientations: a vertical list, or (any other value) the items at their own frames.
  enum : uint32_t { LO_Vertical = 1 };
  // Open modes.
  enum : uint32_t { OM_FullSize = 0, OM_Expand = 1 };
  static constexpr float kAnimationSeconds = 0.3f;
  // The distance kept from the container view's edges; on the modal layer the top and bottom
  // also keep clear of the 60-unit header bar.
  static constexpr float kEdgeMargin = 5.0f;
  static constexpr float kHeaderEdgeMargin = 65.0f;

  struct Section {
    uint32_t number;
    uint32_t firstItem;
    float y;  // -1 until the first layout
  };

  UIFlyout(const UIPoint& origin, const UISize& size);
  ~UIFlyout() override;

  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  bool onEvent(const UIInputEvent* form) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onPointerHover(const UIInputEvent* form) override;
  bool onKeyDown(const UIInputEvent* form) override;
  void getContentBounds(UIRect* out) const override;

  // Appends when index is at or past the end.
  void insertItem(std::shared_ptr<UIView> item, uint32_t index);
  // A section starting at the next item added; answers its number.
  uint32_t addSection();
  // Removes the section records of that number.
  void removeSection(uint32_t number);
  // Empty (and nothing removed) past the end.
  std::shared_ptr<UIView> removeItemAt(uint32_t index);
  void clear();
  void setCurrentView(std::shared_ptr<UIView> view);
  void setNeedsRelayout();
  std::shared_ptr<UIView> getItem(uint32_t index) const;
  uint32_t getItemCount() const { return static_cast<uint32_t>(items_.size()); }
  // anchor in window coordinates; container null: the flyout's parent bounds it.
  void open(const UIRect& anchor, UIView* container);
  void close();
  bool chooseItem(const std::shared_ptr<UIView>& item);
  // The row of item in container coordinates.
  UIRect itemFrame(const UIView* item) const;
  // The plain, enabled item under point (flyout coordinates), or null.
  UIView* itemAt(const UIPoint& point) const;

  void setLayout(uint32_t layout) { layout_ = layout; }
  void setOpenMode(uint32_t mode) { openMode_ = mode; }
  void setMinWidth(float width) { minWidth_ = width; }
  void setHighlightColor(const UIColor& color) { highlightColor_ = color; }
  bool isOpen() const { return open_; }
  const std::shared_ptr<UIView>& getCurrentView() const { return currentView_; }
  const std::shared_ptr<UIView>& getHighlightedView() const { return highlightedView_; }
  const std::shared_ptr<UIView>& getContainer() const { return container_; }
  const std::vector<Section>& getSections() const { return sections_; }
  float getMaxWidth() const { return maxWidth_; }

  // Asked when the user cancels; true makes the flyout close itself.
  utils::Callback<bool(UIFlyout*)> dismissRequestCallback_;
  // Told of a choice; true makes the flyout close itself.
  utils::Callback<bool(UIFlyout*, const std::shared_ptr<UIView>&)> itemChosenCallback_;
  // When the close animation has finished, with the current item.
  utils::Callback<void(UIFlyout*, const std::shared_ptr<UIView>&)> closedCallback_;

 private:
  void relayout();
  // Runs the dismiss request; closes on true.
  bool requestDismiss();
  bool containsPoint(const UIInputEvent* form, UIPoint* local) const;
  void moveHighlight(int step);

  uint32_t layout_ = LO_Vertical;
  uint32_t openMode_ = OM_Expand;
  float margin_ = 10.0f;
  float separatorThickness_ = 1.0f;
  std::shared_ptr<UIView> currentView_;
  std::shared_ptr<UIView> pressedView_;
  std::shared_ptr<UIView> highlightedView_;
  std::shared_ptr<UIView> container_;
  std::vector<UIView*> items_;  // owned by container_
  std::vector<Section> sections_;
  UIPoint restingPosition_;  // in the parent, where the panel opens from and closes to
  UIColor highlightColor_{162 / 255.0f, 186 / 255.0f, 210 / 255.0f, 1.0f};
  bool needsRelayout_ = true;
  bool open_ = false;
  bool closing_ = false;  // the close runs; an open meanwhile takes the panel back
  float minWidth_ = 0.0f;
  float maxWidth_ = 0.0f;
  float itemWidth_ = 0.0f;
};
