#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_rect.h"
#include "ui/core/view/ui_view.h"
#include "ui/table_view_cell_overlay_view.h"
#include "ui/table_view_index.h"

class UIButton;
class UILabel;
class UITableView;

// The view of one table row: a content view that holds the cell's subviews and shows the
// selection colours, the edit controls (remove button, reorder handle), an indentation strip and
// a separator. Made by the table (or its data source) and pooled by it while no row shows it.
// Main thread only; made with std::make_shared.
class UITableViewCell : public UIView {
 public:
  enum : uint32_t { SS_Normal = 0, SS_Highlighted = 1, SS_Selected = 2 };
  static constexpr UIColor kHighlightedColor{162 / 255.0f, 186 / 255.0f, 210 / 255.0f, 1.0f};
  static constexpr UIColor kSelectedColor{98 / 255.0f, 140 / 255.0f, 178 / 255.0f, 1.0f};
  static constexpr float kEditControlSize = 32.0f;
  using Separator = UITableViewCellOverlayView::Separator;

  // Told when the table renumbers the cell.
  utils::Callback<void(UITableViewCell*, uint64_t newIndex)> onIndexChanged;

  UITableViewCell(UIPoint origin, UISize size, const UIRect& insets);
  ~UITableViewCell() override;

  bool removeSubview(std::shared_ptr<UIView>& view, bool releaseResources) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;
  void didResignFirstResponder(std::shared_ptr<UIView>& next) override;
  // Subviews go into the content view; the first one replaces the default labels.
  void addSubview(std::shared_ptr<UIView> view) override;

  virtual void setCellBackgroundColor(const UIColor& color);
  virtual void onEditingChanged() {}
  virtual void onSelectionStateChanged() {}

  uint64_t getCurrentIndex() const { return currentIndex_; }
  uint32_t getReuseIdentifier() const { return reuseIdentifier_; }
  uint32_t getSelectionState() const { return selectionState_; }
  void setSelectionState(uint32_t state, bool animated);
  void setSelectedBackgroundColor(const UIColor& color) { selectedColor_ = color; }
  void setIndentation(float indentation);
  void setIndentationColor(const UIColor& color);
  void setSeparator(const Separator& separator);
  void setEditControls(bool editing, uint32_t style, bool canMove, bool animated);
  void layoutContent();
  void createOverlayView();

  UIView* getContentView() const { return contentView_.get(); }
  UIView* getBackgroundView() const { return backgroundView_.get(); }
  UITableViewCellOverlayView* getOverlayView() const { return overlay_.get(); }
  UIButton* getRemoveButton() const { return removeButton_.get(); }
  UIButton* getReorderHandle() const { return reorderHandle_.get(); }
  // The default title and detail labels, made in the content view on first use.
  UILabel* getTitleLabel();
  UILabel* getDetailLabel();
  bool isEditing() const { return editing_; }
  const UIColor& getNormalColor() const { return normalColor_; }

 private:
  friend class UITableView;
  using PointerCallback = utils::Callback<void(UITableViewCell*, const UIInputEvent*)>;

  void clearLabels();
  void updateInsetBorder();
  void removeEditControls(bool removeButton, bool reorderHandle);
  const UIColor& colorOf(uint32_t state) const;

  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<UITableViewCellOverlayView> overlay_;
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UILabel> detailLabel_;
  bool editing_ = false;
  float editControlWidth_ = 30.0f;
  uint32_t editingStyle_ = 0;
  bool canMove_ = false;
  PointerCallback dragCallback_;
  uint32_t selectionState_ = SS_Normal;
  uint32_t animationKind_ = 7;
  std::shared_ptr<UIView> backgroundView_;
  std::shared_ptr<UIButton> removeButton_;
  std::shared_ptr<UIButton> reorderHandle_;
  uint64_t currentIndex_ = kInvalidTableIndex;
  bool pressed_ = false;
  UIColor highlightedColor_ = kHighlightedColor;
  UIColor selectedColor_ = kSelectedColor;
  UIColor normalColor_;
  UIColor editControlColor_;
  UIRect insets_;
  uint32_t reuseIdentifier_ = 0;
  float indentation_ = 0.0f;
  UIColor indentationColor_;
  PointerCallback pressCallback_;
  PointerCallback releaseCallback_;
  utils::Callback<void(UITableViewCell*)> removeCallback_;
  // A press of the cell that ended without a release on it (cancelled, or released off the cell).
  utils::Callback<void(UITableViewCell*)> abandonCallback_;
};
