#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/utils/callback.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/core/view/ui_view.h"

class UIButton;
class UIDropDownList;
class UILabel;
class UIScrollView;
class UITextField;
class UIToggleButton;
class UIToggleButtonGroup;

// What every labelled row takes: a small description under its items and its help.
struct FormRowInfo {
  const char16_t* description = nullptr;  // null or empty for none
  UIHelpItem help;                         // no help when its text and title are both null
};

// A blank form line of a fixed height.
class UIFormLayouterFixedHeightView : public UIView {
 public:
  UIFormLayouterFixedHeightView(UIPoint origin, UISize size, float height) : UIView(origin, size), height_(height) {}
  void getContentBounds(UIRect* out) const override;

 private:
  float height_;
};

// Builds a vertically scrolling form in code: labelled rows of fields, toggles, drop-down lists,
// buttons and option groups, texts, titles, separators and collapsible columns, linked into the
// focus chain in the order of adding. Used once, on the stack: begin, elements, end; the panels
// it makes lay the form out again whenever it changes size. Main thread only.
class UIFormLayouter {
 public:
  static constexpr float kColumnSpacing = 10.0f;

  // Stacks its elements vertically; a collapsible one shows and hides with an animation.
  class UIColumnPanel : public UIView {
   public:
    UIColumnPanel(UIPoint origin, UISize size, const float insets[4], float spacing, UIColumnPanel* parent);
    ~UIColumnPanel() override;
    void layoutSubviews(const UILayoutChange& change) override;
    void onEnabledChanged(bool enabled) override;
    void getContentBounds(UIRect* out) const override;

    UISize layout(bool measureOnly);
    void setExpanded(bool shown, bool animated, bool notify);
    void setHeader(const std::shared_ptr<UIToggleButton>& header) { header_ = header; }
    void setMaxContentWidth(float width) { maxContentWidth_ = width; }
    const float* getInsets() const { return insets_; }

    utils::Callback<void(UIColumnPanel*, bool shown)> expandedChangedCallback;
    utils::Callback<void(UIColumnPanel*, const UISize&)> sizeChangedCallback;

   private:
    float insets_[4];
    float spacing_;
    UIColumnPanel* parent_;  // the form's root column; null for the root
    std::weak_ptr<UIToggleButton> header_;
    float maxContentWidth_ = 0.0f;
  };

  // One form line: an optional label column, a row of items that wraps, an optional help button
  // and description. The label goes above the items when the row gets too narrow.
  class UIRowPanel : public UIView {
   public:
    UIRowPanel(UIPoint origin, UISize size, const float insets[4], float spacing);
    ~UIRowPanel() override;
    void layoutSubviews(const UILayoutChange& change) override;
    bool removeSubview(std::shared_ptr<UIView>& view, bool releaseResources) override;
    bool onPointerDown(const UIInputEvent*) override { return false; }
    void addSubview(std::shared_ptr<UIView> view) override;
    void getContentBounds(UIRect* out) const override;

    // width < 0 takes size.width. Answers the number of items.
    uint32_t addItem(std::shared_ptr<UIView> view, float width, const UISize& size, uint32_t alignment);
    void setAlignment(uint32_t alignment);
    // text null removes the label.
    void setLabel(const char16_t* text, uint32_t alignment, float fraction);
    void setRowInfo(const FormRowInfo& info, bool makeHelpButton);
    UISize layout(bool measureOnly);
    float placeLine(UIPoint origin, uint32_t first, uint32_t end, uint32_t count, float extra, float available);

    bool hasLabel() const { return label_ != nullptr; }
    float getLabelColumnWidth() const { return labelColumnWidth_; }
    const float* getInsets() const { return insets_; }
    float getSpacing() const { return spacing_; }
    const std::shared_ptr<UILabel>& getLabel() const { return label_; }
    const std::shared_ptr<UILabel>& getDescriptionLabel() const { return description_; }
    const std::shared_ptr<UIButton>& getHelpButton() const { return helpButton_; }

   private:
    struct Item {
      std::shared_ptr<UIView> view;
      float width;
      float naturalWidth;
      float height;
      uint32_t alignment;
    };
    void recomputeTotals();
    float innerWidth() const { return getSize()->width - (insets_[0] + insets_[2]); }

    float totalWidth_ = 0.0f;
    float maxHeight_ = 0.0f;
    std::vector<Item> items_;  // holds shared pointers, so not a byte-moved inline vector
    std::shared_ptr<UILabel> description_;
    std::shared_ptr<UIButton> helpButton_;
    std::shared_ptr<UILabel> label_;
    uint32_t labelAlignment_ = 0;
    float labelColumnWidth_ = 0.0f;
    float labelFraction_ = 1.0f;
    float insets_[4];
    float spacing_;
    uint32_t defaultAlignment_ = 0;
    UIHelpItem help_;
  };

  UIFormLayouter() = default;
  virtual ~UIFormLayouter();
  UIFormLayouter(const UIFormLayouter&) = delete;
  UIFormLayouter& operator=(const UIFormLayouter&) = delete;

  // insets {left, top, right, bottom}; maxContentWidth 0 is unlimited.
  std::shared_ptr<UIScrollView> begin(UIPoint origin, UISize size, const float insets[4], float labelFraction,
                                      float maxContentWidth);
  void end();
  void endColumn();
  std::shared_ptr<UIRowPanel> beginRow(const char16_t* label, uint32_t labelAlignment, const FormRowInfo& info,
                                       const float insets[4]);
  void endRow();
  // width < 0 takes the view's own width.
  void addElement(std::shared_ptr<UIView> view, float width, uint32_t alignment);

  std::shared_ptr<UITextField> addTextField(const char16_t* label, uint32_t labelAlignment, const FormRowInfo& info,
                                            uint32_t mode, int32_t buttons);
  std::shared_ptr<UITextField> addUnlabeledTextField(uint32_t mode, int32_t buttons);
  std::shared_ptr<UIToggleButton> addToggle(const char16_t* label, uint32_t labelAlignment, const FormRowInfo& info);
  std::shared_ptr<UIDropDownList> addDropDownList(const char16_t* label, uint32_t labelAlignment,
                                                  const FormRowInfo& info, const char16_t* const* options,
                                                  uint64_t count, uint32_t selected);
  // buttonTitle null: the row has no label and the button carries label.
  std::shared_ptr<UIButton> addButton(const char16_t* label, uint32_t labelAlignment, const FormRowInfo& info,
                                      const char16_t* buttonTitle);
  void addOptionGroup(const char16_t* label, uint32_t labelAlignment, const FormRowInfo& info,
                      const char16_t* const* options, uint64_t num_options, UIToggleButtonGroup* group);
  std::shared_ptr<UIButton> addActionLargeToRow(const char16_t* title, EIcon icon);
  std::shared_ptr<UILabel> addPlainText(const char16_t* text, bool secondary);
  void addPlainTextWithIcon(const char16_t* text, EIcon icon);
  std::shared_ptr<UILabel> addSectionTitle(const char16_t* text);
  void addSeparator(float height);
  void addSpacer(float height);
  void addView(std::shared_ptr<UIView> view, float aspectRatio);
  // Appends the view to the form's Tab chain; fields and interactive row elements join it by
  // themselves.
  void link(const std::shared_ptr<UIView>& view);
  std::shared_ptr<UIColumnPanel> beginCollapsibleColumn(const char16_t* title, const FormRowInfo& info,
                                                        bool collapsed);

  float getColumnParameter() const { return currentWidth_; }
  // The column begin made, which holds the whole form.
  UIColumnPanel* getRootColumn() const { return rootColumn_; }
  float getElementHeight() const { return elementHeight_; }
  UISize getElementSize() const;
  const float* getInsets() const { return insets_; }
  float getSpacing() const { return spacing_; }

 private:
  struct PanelEntry {
    UIColumnPanel* column;
    float savedWidth;
    std::shared_ptr<UIView> element;  // the row open in this column
  };

  void pushColumn(const float insets[4], std::shared_ptr<UIColumnPanel>* out);
  void addToColumn(std::shared_ptr<UIView> view);
  UIRowPanel* currentRow() const;
  float remainingRowWidth() const;

  std::shared_ptr<UIScrollView> view_;
  std::shared_ptr<UIView> lastResponder_;
  float elementHeight_ = 30.0f;
  float spacing_ = 10.0f;
  std::vector<PanelEntry> panelStack_;
  UIColumnPanel* rootColumn_ = nullptr;
  float insets_[4] = {};
  float currentWidth_ = 0.0f;
  float labelFraction_ = 0.0f;
};

// Whether the view itself is visible (its ancestors not checked).
bool isViewShownInHierarchy(const UIView* view);
