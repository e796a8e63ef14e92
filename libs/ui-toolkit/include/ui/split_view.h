#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/utils/callback.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/ui_point.h"
#include "ui/split_view_event_filter.h"

class UIButton;

// Panes side by side (or stacked) sized from per-pane constraints so that they and the gaps
// between them fill the view; thin splitters in the gaps can be dragged to resize or collapse a
// pane; hiding and showing panes relayouts with an animation and reports each change before and
// after. Main thread only; made with std::make_shared.
class UISplitView : public UIViewControllerRootView {
 public:
  enum : uint32_t { O_Stacked = 0, O_SideBySide = 1 };
  enum : uint32_t { PA_Start = 0, PA_Centre = 1, PA_End = 2 };
  // Pane button flags.
  enum : uint32_t { PB_HideAtStart = 2, PB_FarEnd = 4, PB_CentreAcross = 16, PB_FarSideAcross = 32 };

  struct PaneConstraint {
    float minSize = 0.0f;
    float maxSize = FLT_MAX;
    uint32_t alignment = PA_Start;
    uint32_t flexible = 0;  // 1: gives way first and takes what is left
    friend bool operator==(const PaneConstraint&, const PaneConstraint&) = default;
  };

  struct Pane {
    UIView* view = nullptr;
    PaneConstraint constraint;
    bool hidden = false;
    float requestedSize = -1.0f;  // -1 automatic, 0 collapsed
    float currentSize = 0.0f;     // the slot of the last layout
    bool changed = true;
    uint32_t buttonFlags = 10;
    UIPoint buttonOffset;
    uint32_t buttonKind = 0;
    std::weak_ptr<UIButton> button;
  };

  using ChangeCallback = utils::Callback<void(UISplitView*, UIView* pane, bool hidden)>;

  ChangeCallback onWillChange;
  ChangeCallback onDidChange;

  static PaneConstraint makeConstraint(float minSize, float maxSize, uint32_t alignment, uint32_t flexible) {
    return {minSize, maxSize, alignment, flexible};
  }

  UISplitView(UIPoint origin, UISize size, UIViewController* owner = nullptr);
  ~UISplitView() override;

  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  // For a view that is no pane, releaseResources true removes nothing and answers false.
  bool removeSubview(std::shared_ptr<UIView>& view, bool releaseResources) override;
  void onHierarchyChanged(int change, UIView* view) override;
  void onSubviewOrderChanged(UIView* subview, int delta) override;
  // Adds a pane with the default constraint.
  void addSubview(std::shared_ptr<UIView> view) override;
  void addSubview(std::shared_ptr<UIView> view, const PaneConstraint& constraint);

  // Every pane for a null pane.
  void setSubviewHidden(UIView* pane, bool hidden);
  // Ignored past the end; the pane must be owned by a std::shared_ptr.
  void setSubviewHidden(int32_t index, bool hidden);
  // True as well past the end and for a view that is no pane.
  bool isSubviewHidden(int32_t index) const;
  bool isSubviewHidden(const UIView* pane) const;
  void setSpacing(float spacing);
  float getSpacing() const { return spacing_; }
  // Set by the owner before the first layout.
  void setOrientation(uint32_t orientation) { orientation_ = orientation; }
  uint32_t getOrientation() const { return orientation_; }
  // The view that carries the pane buttons, kept above the panes and sized to the split view.
  void setOverlayView(std::shared_ptr<UIView> overlay);
  // The button shown on the overlay for the pane, with its flags, offset and kind.
  void setPaneButton(int32_t index, const std::shared_ptr<UIButton>& button, uint32_t flags, UIPoint offset,
                     uint32_t kind);

  const std::vector<Pane>& getPanes() const { return panes_; }
  std::vector<Pane>& panes() { return panes_; }
  const UISplitViewEventFilter& getEventFilter() const { return filter_; }
  // A pane counts when its flag is clear and it is not collapsed.
  static bool isVisible(const Pane& p) { return !p.hidden && p.requestedSize != 0.0f; }
  static bool isElastic(const Pane& p) { return isVisible(p) && p.constraint.flexible == 1 && p.requestedSize < 0.0f; }
  // The slots of the visible panes (their current sizes for hidden ones) for a length.
  std::vector<float> distribute(float length) const;

 private:
  float startSize(const Pane& p) const;
  void relayout(bool animated);
  void placeButton(const Pane& p, float slotStart, float slot, float cross);

  std::vector<Pane> panes_;
  uint32_t orientation_ = O_SideBySide;
  float spacing_ = 0.0f;
  UISplitViewEventFilter filter_;
  std::shared_ptr<UIView> overlay_;
};
