/*
 * Builds a scrollable form from top to bottom through a series of calls. begin() creates the
 * scroll view and its root column, each add call appends to the column on top of a stack, and
 * end() lays out the root and closes it. Elements with a label go into a row, which must be opened
 * before they are added and closed before the next row starts in that column. The available width
 * shrinks with each nested column and returns when it closes, and interactive elements are chained
 * in the order they are added so that focus can move from one to the next.
 */
#include "ui/utils/layouting_forms.h"

#include <algorithm>

#include "foundation/platform/fatal_assert.h"
#include "ui/button.h"
#include "ui/dropdown_list.h"
#include "ui/label.h"
#include "ui/core/style/ui_style.h"
#include "ui/scrollview.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"
#include "ui/toggle_button_group.h"
#include "ui/utils/form_style.h"

namespace {

constexpr float kZeroInsets[4] = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr uint32_t kIconCount = ICON_Last + 1;

// A plain text whose height follows its wrapped text at its width.
class PlainTextLayout : public UILabel {
 public:
  PlainTextLayout(UISize size, const char16_t* text) : UILabel({}, size, text) {}
  void getContentBounds(UIRect* out) const override {
    UIRect text;
    const_cast<PlainTextLayout*>(this)->measureTextBounds(text, true, getSize()->width);
    *out = {0.0f, 0.0f, getSize()->width, text.isEmpty() ? 0.0f : text.height()};
  }
};

// An icon and a text centred as one group.
class IconTextLayout : public UIView {
 public:
  IconTextLayout(UISize size, const char16_t* text, EIcon icon) : UIView({}, size) {
    setCacheMode(0);
    // An icon outside the known range leaves the view without an icon label; the gap beside the
    // text is still counted.
    if (icon < kIconCount) {
      icon_ = std::make_shared<UILabel>(UIPoint{}, UISize{67.0f, 67.0f}, iconGlyph(icon));
      icon_->setFont(7, 0.0f);
      UIColor colour;
      UIStyle::color(&colour, 32);
      icon_->setTextColor(colour);
      icon_->setTextAlignment(2);
      icon_->setVerticalAlignment(2);
      icon_->setFrameInsets(true, kZeroInsets);
      // Kept as a copy, so measuring also works when there is no icon.
      iconSize_ = *icon_->getSize();
      addSubview(icon_);
    }
    text_ = std::make_shared<UILabel>(UIPoint{}, size, text);
    text_->setTextColor(formStyle().textColor);
    text_->setWordWrap(true);
    addSubview(text_);
  }
  void getContentBounds(UIRect* out) const override {
    const UISize text = measureText();
    *out = {0.0f, 0.0f, getSize()->width, std::max(text.height, iconSize_.height)};
  }
  void layoutSubviews(const UILayoutChange& change) override {
    if (!(change.flags & UILayoutChange::LC_Size)) return;
    const float w = getSize()->width;
    const UISize text = measureText();
    const float h = std::max(text.height, iconSize_.height);
    // Centres icon, gap and text together: in a width of 400, 67 + 5 + 200 = 272 starts at 64,
    // with the text at 136.
    const float x0 = (w - (text.width + gap_ + iconSize_.width)) * 0.5f;
    if (icon_) icon_->setPosition({x0, (h - iconSize_.height) * 0.5f});
    text_->setPosition({x0 + iconSize_.width + gap_, (h - text.height) * 0.5f});
    // The same width that measureText() wraps at, so the lines break where the measured height
    // assumed.
    text_->setSize({w - (iconSize_.width + gap_), text.height});
  }

 private:
  UISize measureText() const {
    UIRect bounds;
    // The icon and gap are taken off first, so the text wraps in the space beside the icon.
    text_->measureTextBounds(bounds, true, getSize()->width - (iconSize_.width + gap_));
    return bounds.isEmpty() ? UISize{} : bounds.size();
  }

  std::shared_ptr<UILabel> icon_;
  std::shared_ptr<UILabel> text_;
  UISize iconSize_;
  float gap_ = 5.0f;
};

// A caller's view, kept at its aspect ratio within its initial size.
class WrappedViewLayout : public UIView {
 public:
  WrappedViewLayout(std::shared_ptr<UIView> view, float aspect)
      : UIView({}, *view->getSize()), aspect_(aspect), initial_(*view->getSize()), view_(view.get()) {
    setCacheMode(0);
    addSubview(std::move(view));
  }
  void getContentBounds(UIRect* out) const override {
    // An aspect ratio of zero or less means none: the base class's bounds decide the size.
    if (aspect_ <= 0.0f) {
      UIView::getContentBounds(out);
      return;
    }
    *out = {0.0f, 0.0f, getSize()->width, fitted().height};
  }
  void layoutSubviews(const UILayoutChange& change) override {
    if (!(change.flags & UILayoutChange::LC_Size)) return;
    if (aspect_ <= 0.0f) {
      UIRect united;
      UIView::getContentBounds(&united);
      if (!united.isEmpty()) view_->setSize(united.size());
      return;
    }
    const UISize size = fitted();
    view_->setSize(size);
    // Centred across the width and kept at the top, as getContentBounds() reports no more height
    // than the fitted view has.
    view_->setPosition({(getSize()->width - size.width) * 0.5f, 0.0f});
  }

 private:
  // Never enlarges the view beyond its first size. With aspect 2, a first size of 400 by 100 and a
  // width of 300, the height would be 150, so it is held at 100 and the width becomes 200.
  UISize fitted() const {
    float w = std::min(getSize()->width, initial_.width);
    float h = w / aspect_;
    if (h > initial_.height) {
      h = initial_.height;
      w = aspect_ * initial_.height;
    }
    return {w, h};
  }

  float aspect_;
  UISize initial_;
  UIView* view_;  // a subview
};

// A large option button with its icon above the title.
class OptionButton : public UIButton {
 public:
  OptionButton(const char16_t* title, UISize size, EIcon icon) : UIButton(title, {}, size, 0) {
    UIStyle::styleButton(this, 0, 1);
    setTitleVerticalAlignment(1);
    setTitleOffset({0.0f, -20.0f});
    // The icon label has the button's own size and centres its glyph, which keeps it in the middle
    // of the button.
    auto glyph = std::make_shared<UILabel>(UIPoint{}, size, iconGlyph(icon));
    glyph->setAutoresizingMask(15);
    glyph->setTextAlignment(2);
    glyph->setVerticalAlignment(2);
    glyph->setFont(8, 60.0f);
    glyph->setCacheMode(0x30001);
    addSubview(glyph);
  }
};

}  // namespace

UIFormLayouter::~UIFormLayouter() = default;

std::shared_ptr<UIScrollView> UIFormLayouter::begin(UIPoint origin, UISize size, const float insets[4],
                                                    float labelFraction, float maxContentWidth) {
  // Calling begin() again while the layouter still holds a view aborts.
  FATAL_ASSERT(!view_);
  std::copy(insets, insets + 4, insets_);
  labelFraction_ = labelFraction;
  lastResponder_.reset();
  view_ = std::make_shared<UIScrollView>(origin, size);
  panelStack_.clear();
  panelStack_.reserve(6);
  // Set before pushColumn(), which sizes the root column from it.
  currentWidth_ = size.width;
  view_->setHorizontalScrollEnabled(false);
  view_->setContentSize(size);
  std::shared_ptr<UIColumnPanel> root;
  pushColumn(insets, &root);
  // Stored after the push, so the root is created without a parent while later columns get the
  // root as theirs.
  rootColumn_ = root.get();
  root->setMaxContentWidth(maxContentWidth);
  root->setAutoresizingMask(7);
  // The scroll view owns the root column and so this callback; a strong pointer here would form a
  // cycle that keeps them alive.
  std::weak_ptr<UIScrollView> weak = view_;
  root->sizeChangedCallback = [weak](UIColumnPanel*, const UISize& size) {
    // A content width of 0 goes with the disabled horizontal scrolling; just the height follows
    // the column.
    if (std::shared_ptr<UIScrollView> scroll = weak.lock()) scroll->setContentSize({0.0f, size.height});
  };
  return view_;
}

void UIFormLayouter::end() {
  FATAL_ASSERT(view_);
  if (!panelStack_.empty()) {
    // Places the whole form and, through the callback set in begin(), gives the scroll view its
    // content height.
    panelStack_.back().column->layout(false);
    endColumn();
  }
  // One column was closed above, so a nested column left open makes this abort.
  FATAL_ASSERT(panelStack_.empty());
}

void UIFormLayouter::pushColumn(const float insets[4], std::shared_ptr<UIColumnPanel>* out) {
  // Columns are as wide as the root, so the side insets add up from level to level. With a root of
  // 400 and insets of 20, a nested column with insets of 10 gets 30 on each side; top and bottom
  // are not inherited.
  float own[4] = {insets[0], insets[1], insets[2], insets[3]};
  if (!panelStack_.empty()) {
    const float* top = panelStack_.back().column->getInsets();
    own[0] += top[0];
    own[2] += top[2];
  }
  const float width = rootColumn_ ? rootColumn_->getSize()->width : currentWidth_;
  // The parent is the root and not the enclosing column, so expanding a nested column lays out the
  // form from the top.
  auto column = std::make_shared<UIColumnPanel>(UIPoint{}, UISize{width, elementHeight_}, own, kColumnSpacing,
                                                rootColumn_);
  const bool first = panelStack_.empty();
  UIColumnPanel* previous = first ? nullptr : panelStack_.back().column;
  // The width is saved before it shrinks, for endColumn() to restore. The null element means that
  // no row is open.
  panelStack_.push_back({column.get(), currentWidth_, nullptr});
  column->setAutoresizingMask(UIView::AR_TopFixed);
  if (first) {
    view_->addSubview(column);
  } else {
    previous->addSubview(column);
  }
  // Matches the summed insets: 400 - 40 = 360 in the root, then 340 in the nested column, which is
  // 400 - 2 * 30.
  currentWidth_ -= insets[0] + insets[2];
  *out = column;
}

void UIFormLayouter::endColumn() {
  if (panelStack_.empty()) return;
  currentWidth_ = panelStack_.back().savedWidth;
  panelStack_.pop_back();
}

// Needs an open column; the stack is not checked here.
void UIFormLayouter::addToColumn(std::shared_ptr<UIView> view) { panelStack_.back().column->addSubview(std::move(view)); }

// Makes view the next focus target of the element linked before it. The first element has no
// predecessor, so its own link is reset instead.
void UIFormLayouter::link(const std::shared_ptr<UIView>& view) {
  std::shared_ptr<UIView> next = view;
  if (lastResponder_) {
    lastResponder_->setNextFirstResponder(next);
  } else {
    view->resetNextFirstResponder();
  }
  lastResponder_ = view;
}

UIFormLayouter::UIRowPanel* UIFormLayouter::currentRow() const {
  // The cast holds because beginRow() stores nothing but row panels in element.
  return panelStack_.empty() ? nullptr : static_cast<UIRowPanel*>(panelStack_.back().element.get());
}

// The width beside the label, not counting items already in the row: 400 less a label column of
// 120 and spacing of 10 is 270. Without an open row it is 0.
float UIFormLayouter::remainingRowWidth() const {
  const UIRowPanel* row = currentRow();
  if (!row) return 0.0f;
  const float* insets = row->getInsets();
  float width = row->getSize()->width - insets[0] - insets[2];
  if (row->hasLabel()) width -= row->getSpacing() + row->getLabelColumnWidth();
  return width;
}

std::shared_ptr<UIFormLayouter::UIRowPanel> UIFormLayouter::beginRow(const char16_t* label, uint32_t labelAlignment,
                                                                     const FormRowInfo& info, const float insets[4]) {
  auto row = std::make_shared<UIRowPanel>(UIPoint{}, UISize{currentWidth_, elementHeight_}, insets, spacing_);
  row->setLabel(label, labelAlignment, labelFraction_);
  row->setRowInfo(info, true);
  row->setAutoresizingMask(7);
  // Without a label the items are centred by default; with one they start next to it.
  row->setAlignment(label ? 0 : 2);
  addToColumn(row);
  PanelEntry& column = panelStack_.back();
  // A column has at most one open row: a second beginRow() before endRow() aborts.
  FATAL_ASSERT(column.element == nullptr);
  column.element = row;
  return row;
}

void UIFormLayouter::endRow() {
  PanelEntry& column = panelStack_.back();
  FATAL_ASSERT(column.element);
  // Drops just the stack's reference; the row lives on as a subview of its column.
  column.element.reset();
}

// Adds view to the open row, with its present size as the natural size. Views that take no input
// stay out of the focus chain.
void UIFormLayouter::addElement(std::shared_ptr<UIView> view, float width, uint32_t alignment) {
  PanelEntry& column = panelStack_.back();
  FATAL_ASSERT(column.element);
  // view is passed as a copy because it is still needed for the link below.
  static_cast<UIRowPanel*>(column.element.get())->addItem(view, width, *view->getSize(), alignment);
  if (view->isUserInteractionEnabled()) link(view);
}

UISize UIFormLayouter::getElementSize() const {
  const PanelEntry& column = panelStack_.back();
  FATAL_ASSERT(column.element);
  return {remainingRowWidth(), elementHeight_};
}

std::shared_ptr<UITextField> UIFormLayouter::addTextField(const char16_t* label, uint32_t labelAlignment,
                                                          const FormRowInfo& info, uint32_t mode, int32_t buttons) {
  beginRow(label, labelAlignment, info, kZeroInsets);
  auto field = std::make_shared<UITextField>(UIPoint{}, UISize{currentWidth_, elementHeight_}, mode,
                                             static_cast<uint8_t>(buttons), UIRect{});
  // Asks for the space beside the label. The field was created at the full column width, so in a
  // labelled row it counts as flexible and can take spare width.
  addElement(field, remainingRowWidth(), 0);
  endRow();
  return field;
}

std::shared_ptr<UITextField> UIFormLayouter::addUnlabeledTextField(uint32_t mode, int32_t buttons) {
  auto field = std::make_shared<UITextField>(UIPoint{}, UISize{currentWidth_, elementHeight_}, mode,
                                             static_cast<uint8_t>(buttons), UIRect{});
  field->setAutoresizingMask(7);
  // The field goes straight into the column, past addElement(), so it has to be linked here.
  link(field);
  addToColumn(field);
  return field;
}

std::shared_ptr<UIToggleButton> UIFormLayouter::addToggle(const char16_t* label, uint32_t labelAlignment,
                                                          const FormRowInfo& info) {
  std::shared_ptr<UIRowPanel> row = beginRow(label, labelAlignment, info, kZeroInsets);
  auto toggle = std::make_shared<UIToggleButton>(UIPoint{}, UISize{44.0f, elementHeight_}, 0u);
  toggle->setTitleAlignment(0);
  // An unlabelled row has no label to attach.
  if (row->getLabel()) toggle->attachLabel(row->getLabel());
  addElement(toggle, remainingRowWidth(), 0);
  endRow();
  return toggle;
}

std::shared_ptr<UIDropDownList> UIFormLayouter::addDropDownList(const char16_t* label, uint32_t labelAlignment,
                                                                const FormRowInfo& info,
                                                                const char16_t* const* options, uint64_t count,
                                                                uint32_t selected) {
  beginRow(label, labelAlignment, info, kZeroInsets);
  auto list = std::make_shared<UIDropDownList>(UIPoint{}, UISize{currentWidth_, elementHeight_});
  list->setTitle(u"", 0.0f);
  for (uint64_t i = 0; i < count; ++i) {
    auto option = std::make_shared<UILabel>(UIPoint{}, UISize{currentWidth_, elementHeight_}, options[i]);
    // The tag is the index in options, which identifies the chosen option.
    option->setTag(i);
    option->setFont(1, 0.0f);
    option->setFrameInsets(true, kZeroInsets);
    option->setScrollingEnabled(true);
    // Inserting at the current count appends, so the list keeps the order of options.
    list->insertItem(option, static_cast<uint32_t>(list->getItemCount()));
  }
  // An empty list has nothing to select.
  if (count > 0) list->selectItemAt(selected);
  addElement(list, remainingRowWidth(), 0);
  endRow();
  return list;
}

std::shared_ptr<UIButton> UIFormLayouter::addButton(const char16_t* label, uint32_t labelAlignment,
                                                    const FormRowInfo& info, const char16_t* buttonTitle) {
  // Without a button title, label becomes the title and the row gets no label, which also centres
  // the button.
  beginRow(buttonTitle ? label : nullptr, labelAlignment, info, kZeroInsets);
  auto button = std::make_shared<UIButton>(buttonTitle ? buttonTitle : label, UIPoint{},
                                           UISize{currentWidth_, elementHeight_}, 0);
  // Styled before measuring, since the style can affect the content bounds.
  UIStyle::styleButton(button.get(), 2, 1);
  UIRect content;
  button->getContentBounds(&content);
  // Asks for the content width, capped at what the row has left; placeLine() may still widen the
  // button towards its own size.
  addElement(button, std::min(remainingRowWidth(), content.width()), 0);
  endRow();
  return button;
}

void UIFormLayouter::addOptionGroup(const char16_t* label, uint32_t labelAlignment, const FormRowInfo& info,
                                    const char16_t* const* options, uint64_t num_options, UIToggleButtonGroup* group) {
  // Zero options would wrap num_options - 1 around and divide by zero below.
  FATAL_ASSERT(num_options > 0);
  beginRow(label, labelAlignment, info, kZeroInsets);
  // Equal widths that fill the row exactly: 320 for 3 options with spacing 10 gives 100 each, and
  // 3 * 100 + 2 * 10 is 320 again.
  const float width =
      (remainingRowWidth() - static_cast<float>(num_options - 1) * spacing_) / static_cast<float>(num_options);
  float x = 0.0f;
  for (uint64_t i = 0; i < num_options; ++i) {
    auto option = std::make_shared<UIToggleButton>(UIPoint{x, 0.0f}, UISize{width, elementHeight_},
                                                   std::u16string(options[i]));
    option->setTag(i);
    UIStyle::styleToggleButton(option.get(), 1);
    option->setTitleColor(formStyle().secondaryTextColor, UIToggleButton::TS_Normal);
    option->setFontClass(1);
    option->setAutoresizingMask(6);
    addElement(option, width, 0);
    // The group is optional; without one the options are added but not tied together here.
    if (group) group->addButton(option);
    x += width;
  }
  endRow();
}

// Needs an open row. Several of these can share it, and they wrap onto further lines when the row
// is too narrow.
std::shared_ptr<UIButton> UIFormLayouter::addActionLargeToRow(const char16_t* title, EIcon icon) {
  auto button = std::make_shared<OptionButton>(title, UISize{200.0f, 150.0f}, icon);
  button->setTitleWordWrap(true);
  addElement(button, 200.0f, 0);
  return button;
}

std::shared_ptr<UILabel> UIFormLayouter::addPlainText(const char16_t* text, bool secondary) {
  auto label = std::make_shared<PlainTextLayout>(UISize{currentWidth_, elementHeight_}, text);
  label->setWordWrap(true);
  label->setTextColor(formStyle().textColor);
  label->setAutoresizingMask(7);
  label->setTextAlignment(2);
  // Comes after the general settings because it replaces the colour and alignment set there.
  if (secondary) {
    label->setCacheMode(0x10005);
    label->setFont(2, 0.0f);
    label->setTextColor(formStyle().secondaryTextColor);
    label->setVerticalAlignment(2);
    label->setTextAlignment(0);
  }
  addToColumn(label);
  return label;
}

void UIFormLayouter::addPlainTextWithIcon(const char16_t* text, EIcon icon) {
  addToColumn(std::make_shared<IconTextLayout>(UISize{currentWidth_, elementHeight_}, text, icon));
}

std::shared_ptr<UILabel> UIFormLayouter::addSectionTitle(const char16_t* text) {
  const UIFormStyle& style = formStyle();
  // The height of 50 is a start value: the column's layout sets the height from the content
  // bounds.
  auto title = std::make_shared<UILabel>(UIPoint{}, UISize{currentWidth_, 50.0f}, text);
  title->setBorder(style.sectionTitleBorderEdges, style.sectionTitleBorderColor, 1.0f);
  title->setFont(style.sectionTitleFontClass, style.sectionTitleFontSize);
  title->setTextColor(style.sectionTitleColor);
  title->setTextAlignment(1);
  title->setVerticalAlignment(0);
  title->setAutoresizingMask(7);
  addToColumn(title);
  return title;
}

void UIFormLayouter::addSeparator(float height) {
  const UIFormStyle& style = formStyle();
  // This view reports its given height as content, so the column's layout keeps it; the visible
  // line is the border.
  auto line = std::make_shared<UIFormLayouterFixedHeightView>(UIPoint{}, UISize{currentWidth_, height}, height);
  line->setCacheMode(0);
  // Mask 7 has its low two bits set, so the column keeps the line within its insets. With 4 they
  // are clear and the line would run across the whole width.
  line->setAutoresizingMask(style.separatorsStretch ? 7 : 4);
  line->setBorder(8, style.separatorColor, 1.0f);
  addToColumn(line);
}

void UIFormLayouter::addSpacer(float height) {
  auto space = std::make_shared<UIFormLayouterFixedHeightView>(UIPoint{}, UISize{currentWidth_, height}, height);
  space->setAutoresizingMask(7);
  addToColumn(space);
}

// The wrapper reads the view's size at once, so view must not be null. An aspect ratio of 0 or
// less leaves the proportions free.
void UIFormLayouter::addView(std::shared_ptr<UIView> view, float aspectRatio) {
  addToColumn(std::make_shared<WrappedViewLayout>(std::move(view), aspectRatio));
}

// Adds a toggle row to the current column and opens a new column right below it. Later add calls
// fill that column until the caller closes it with endColumn().
std::shared_ptr<UIFormLayouter::UIColumnPanel> UIFormLayouter::beginCollapsibleColumn(const char16_t* title,
                                                                                      const FormRowInfo& info,
                                                                                      bool collapsed) {
  // The header keeps its own glyphs: it is checked exactly while the column is shown, so a column
  // that starts collapsed shows the empty box until it opens, as one that starts open shows the
  // checked box.
  std::shared_ptr<UIToggleButton> header = addToggle(title, 1, info);
  std::shared_ptr<UIColumnPanel> column;
  pushColumn(kZeroInsets, &column);
  if (collapsed) {
    // Transparent as well as hidden, so that the first opening fades in from 0.
    column->setAlpha(0.0f);
    column->setHidden(true);
  } else {
    header->setChecked(true, false);
  }
  column->setHeader(header);
  // Installed after the initial setChecked(), which therefore cannot start an animation. The
  // header refers to the column weakly, and so does the column to its header, so neither keeps the
  // other alive.
  std::weak_ptr<UIColumnPanel> weak = column;
  header->onChange = [weak](UIToggleButton* toggle, const UIInputEvent*) {
    if (std::shared_ptr<UIColumnPanel> panel = weak.lock()) panel->setExpanded(toggle->isChecked(), true, true);
  };
  return column;
}
