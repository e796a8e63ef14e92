/*
 * Shows a small text markup in a scroll view: headings, paragraphs, list items, rules and
 * pictures. setDocument splits the text into lines, and parseLine and parseImage turn these into
 * nodes. Layout waits until a layout pass, a height query or a draw needs it; layoutNode then
 * gives a node its height and native text layouts for the current width, and onDraw stacks the
 * nodes by those heights. Nodes refer to layouts, pictures and list records by index, so whoever
 * empties one of those arrays must also reset or remove what points into it.
 */
#include "ui/documentview.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/parse_decimal.h"
#include "foundation/utils/text_conversion.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_bitmap_holder.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"

namespace {

constexpr char16_t kBom = 0xFEFF;
// The distance of one arrow key; a page key moves the viewport less this, so a line stays.
constexpr float kKeyScrollLine = 20.0f;
constexpr char16_t kBulletDot = 0x2022;
constexpr float kListIndent = 40.0f;
constexpr float kEmptyNodeHeight = 14.0f;
constexpr float kRuleHeight = 20.0f;
constexpr float kPictureHeight = 100.0f;
constexpr float kPicturePad = 5.0f;
constexpr float kBulletGap = 5.0f;
constexpr uint32_t kCopiedGrowth = 1024;
constexpr uint32_t kReferencedGrowth = 64;
constexpr UIColor kRuleColor{34 / 255.0f, 34 / 255.0f, 34 / 255.0f, 1.0f};

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool isSpace(char16_t c) { return isBlank(c) || c == u'\r' || c == u'\n'; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

const char16_t* skipBlanks(const char16_t* p, const char16_t* end) {
  while (p < end && isBlank(*p)) ++p;
  return p;
}

const char16_t* trimBlanks(const char16_t* start, const char16_t* end) {
  while (end > start && isBlank(end[-1])) --end;
  return end;
}

const char16_t* find(const char16_t* p, const char16_t* end, char16_t c) {
  while (p < end && *p != c) ++p;
  return p;
}

// A picture path stays inside the data folder: relative, without "..", at most 31 units.
bool isAllowedPicturePath(const char16_t* path, size_t length) {
  if (length == 0 || length > UIDocumentView::MAX_IMAGE_PATH) return false;
  if (path[0] == u'/' || path[0] == u'\\') return false;
  size_t componentStart = 0;
  // The loop runs one step past the last unit so that the final component is checked too. In
  // "a/../b" the slash at 4 closes the component that starts at 2, which is two dots, so the path
  // is refused.
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && path[i] == 0) return false;
    if (i == length || path[i] == u'/' || path[i] == u'\\' || path[i] == u':') {
      if (i < length && path[i] == u':') return false;
      if (i - componentStart == 2 && path[componentStart] == u'.' && path[componentStart + 1] == u'.') return false;
      componentStart = i + 1;
    }
  }
  return true;
}

uint32_t formatClass(uint32_t kind) {
  switch (kind) {
    case UIDocumentView::NK_Heading: return 0;
    case UIDocumentView::NK_Subheading: return 4;
    case UIDocumentView::NK_Image: return 2;
    default: return 1;
  }
}

}  // namespace

// Without a view manager or graphics context textContext_ stays null; parsing and layout still
// run, but no text layouts are made.
UIDocumentView::UIDocumentView(utils::IHeap* heap, UIPoint origin, UISize size)
    : UIScrollView(origin, size), heap_(heap), textContext_(nullptr) {
  IUIViewManager* manager = UIViewManager::instance();
  UIGraphicsContext* graphics = manager ? manager->getGraphicsContext() : nullptr;
  textContext_ = graphics ? graphics->getTextContext() : nullptr;
  setVerticalScrollEnabled(true);
  setHorizontalScrollEnabled(false);
  setBackgroundColor({1.0f, 1.0f, 1.0f, 1.0f});
  getContentView()->setHidden(true);
}

UIDocumentView::~UIDocumentView() { clear(); }

// Slots may be null where layoutNode has vacated them. The indices in nodes and list items go back
// to -1 because they pointed into the emptied array.
void UIDocumentView::releaseLayouts() {
  for (UINativeTextLayout* layout : textLayouts_) {
    if (layout && textContext_) textContext_->releaseTextLayout(layout);
  }
  textLayouts_.clear();
  for (Node& node : nodes_) node.layoutIndex = -1;
  for (ListItem& item : listItems_) item.bulletLayoutIndex = -1;
}

// Layouts go first, while the text context can still take them back and before the arrays that
// index them are emptied.
void UIDocumentView::clear() {
  releaseLayouts();
  images_.clear();
  nodes_.clear();
  listItems_.clear();
  if (textBuffer_.data) heap_->deallocate(textBuffer_.data);
  textBuffer_ = {};
  contentHeight_ = 0.0f;
  revision_ = 0;
  setContentOffset({0.0f, 0.0f}, false, true);
}

// Only marks the heights as stale. The work waits for layoutSubviews, getContentHeight or onDraw,
// so many nodes can be added before one layout.
void UIDocumentView::markNeedsDocumentLayout() {
  needsDocumentLayout_ = true;
  setNeedsLayout(false);
}

void UIDocumentView::setContentInsets(float left, float top, float right, float bottom) {
  insets_[0] = left;
  insets_[1] = top;
  insets_[2] = right;
  insets_[3] = bottom;
  markNeedsDocumentLayout();
}

// Appends a record and returns its offset: one unit with the length, then the text itself if copy
// is set. It returns an offset because growth moves the buffer. The length has to fit one
// char16_t, so addNode caps it beforehand.
uint32_t UIDocumentView::storeText(const char16_t* text, uint32_t length, bool copy) {
  const uint32_t need = 1 + (copy ? length : 0);
  if (textBuffer_.length + need > textBuffer_.capacity) {
    // With 11 of 1024 units used, a copied text of 2000 needs 2001 units, so the capacity becomes
    // 1024 + 2001 = 3025.
    const uint32_t capacity = textBuffer_.capacity + std::max(need, copy ? kCopiedGrowth : kReferencedGrowth);
    auto* data = static_cast<char16_t*>(heap_->allocate(uint64_t{capacity} * sizeof(char16_t), alignof(char16_t)));
    FATAL_ASSERT_MSG(data, "The document's text buffer could not grow");
    if (textBuffer_.length) std::memcpy(data, textBuffer_.data, textBuffer_.length * sizeof(char16_t));
    if (textBuffer_.data) heap_->deallocate(textBuffer_.data);
    textBuffer_.data = data;
    textBuffer_.capacity = capacity;
  }
  FATAL_ASSERT(textBuffer_.length + need <= textBuffer_.capacity);
  const uint32_t offset = textBuffer_.length;
  textBuffer_.data[offset] = static_cast<char16_t>(length);
  if (copy && length) std::memcpy(textBuffer_.data + offset + 1, text, length * sizeof(char16_t));
  textBuffer_.length += need;
  return offset;
}

// For referenced text only the length comes from the buffer. The result need not be
// null-terminated, and a pointer into the buffer holds only until the next storeText or clear.
const char16_t* UIDocumentView::nodeText(const Node& node, uint32_t* length) const {
  *length = textBuffer_.data[node.textOffset];
  return node.externalText ? node.externalText : textBuffer_.data + node.textOffset + 1;
}

// With copy false the node keeps the caller's pointer, so that memory must outlive the node. Null
// text gives an empty node. An index of -1 means none.
void UIDocumentView::addNode(uint32_t kind, const char16_t* text, uint32_t length, bool copy, int32_t imageIndex) {
  if (!text) length = 0;
  length = std::min(length, MAX_TEXT_LENGTH);
  Node node{};
  node.kind = kind;
  node.textOffset = storeText(text, length, copy);
  node.externalText = copy || !length ? nullptr : text;
  node.imageIndex = imageIndex;
  node.layoutIndex = -1;
  node.listIndex = -1;
  nodes_.push_back(node);
  markNeedsDocumentLayout();
}

// Attaches the record to the node added last, so it must directly follow addNode. Cutting the
// bullet to MAX_BULLET leaves room for the terminating null.
void UIDocumentView::addListRecord(int32_t level, const char16_t* bullet, uint32_t bulletLength) {
  ListItem item{};
  item.level = level;
  bulletLength = std::min(bulletLength, MAX_BULLET);
  std::copy(bullet, bullet + bulletLength, item.bullet);
  item.bullet[bulletLength] = 0;
  item.bulletLayoutIndex = -1;
  listItems_.push_back(item);
  nodes_[nodes_.size() - 1].listIndex = static_cast<int32_t>(listItems_.size() - 1);
}

void UIDocumentView::addHeading(const char16_t* text, bool copy) {
  // The length is capped before the cast to 32 bits, so a very long text cannot wrap round to a
  // short one.
  addNode(NK_Heading, text, text ? static_cast<uint32_t>(std::min<uint64_t>(utils::wideLength(text), MAX_TEXT_LENGTH)) : 0,
          copy, -1);
}

void UIDocumentView::addParagraph(const char16_t* text, bool copy) {
  addNode(NK_Paragraph, text,
          text ? static_cast<uint32_t>(std::min<uint64_t>(utils::wideLength(text), MAX_TEXT_LENGTH)) : 0, copy, -1);
}

// An invalid bitmap is not stored; the node gets image index -1 and still shows its alt text.
void UIDocumentView::addImage(const std::shared_ptr<UIBitmap>& bitmap, const char16_t* alt, uint32_t altLength,
                              bool copy) {
  int32_t index = -1;
  if (UIBitmap::isValid(bitmap)) {
    images_.push_back(bitmap);
    index = static_cast<int32_t>(images_.size() - 1);
  }
  addNode(NK_Image, alt, altLength, copy, index);
}

// A negative length means null-terminated text. Unless copy is set, the nodes point into text,
// which must then stay alive until the document is cleared or replaced. Null leaves an empty
// document.
void UIDocumentView::setDocument(const char16_t* text, int32_t length, bool copy) {
  clear();
  if (!text) return;
  const char16_t* end = text + (length < 0 ? utils::wideLength(text) : static_cast<uint64_t>(length));
  const char16_t* p = text;
  while (p < end && *p == kBom) ++p;
  const char16_t* q = p;
  while (q < end && isSpace(*q)) ++q;
  static constexpr char16_t kHeader[] = u"[rev]:";
  constexpr size_t kHeaderLength = 6;
  // "[rev]: (12) Title" sets revision_ to 12 and parsing goes on after the round bracket. If that
  // bracket is not closed on its line, p has not moved and the header is read as ordinary text.
  if (static_cast<size_t>(end - q) > kHeaderLength && std::equal(kHeader, kHeader + kHeaderLength, q)) {
    const char16_t* open = skipBlanks(q + kHeaderLength, end);
    if (open < end && *open == u'(') {
      const char16_t* close = open + 1;
      while (close < end && *close != u')' && *close != u'\r' && *close != u'\n') ++close;
      if (close < end && *close == u')') {
        revision_ = utils::parseWideDecimalInt(open + 1, close);
        p = close + 1;
      }
    }
  }
  while (p < end && isSpace(*p)) ++p;
  // The list state lives across lines, so that a line without a marker can continue the item above
  // it.
  bool listFlag = false;
  int32_t listLevel = -1;
  while (p < end) {
    const char16_t* lineEnd = p;
    while (lineEnd < end && *lineEnd != u'\r' && *lineEnd != u'\n') ++lineEnd;
    parseLine(p, lineEnd, copy, &listFlag, &listLevel);
    // A carriage return with a line feed is one break. Two line feeds in a row leave an empty
    // line, which becomes an empty paragraph.
    p = lineEnd;
    while (p < end && *p == u'\r') ++p;
    if (p < end && *p == u'\n') ++p;
  }
}

// Adds at most one node, testing for a heading, a picture, a list marker and a rule before it
// settles for plain text. listFlag says that a bulleted item is open; listLevel carries the
// indent. Headings and empty lines reset both, pictures leave them alone.
void UIDocumentView::parseLine(const char16_t* line, const char16_t* end, bool copy, bool* listFlag,
                               int32_t* listLevel) {
  int32_t spaces = 0;
  int32_t tabs = 0;
  const char16_t* p = line;
  for (; p < end && isBlank(*p); ++p) ++(*p == u'\t' ? tabs : spaces);
  // A tab counts like four spaces and leftover spaces are dropped: one tab and five spaces give 1
  // + 5 / 4 = 2.
  const int32_t indent = tabs + spaces / 4;
  if (p < end && *p == u'#') {
    const char16_t* marks = p;
    while (p < end && *p == u'#') ++p;
    const uint32_t kind = p - marks == 1 ? NK_Heading : NK_Subheading;
    p = skipBlanks(p, end);
    addNode(kind, p, static_cast<uint32_t>(std::min<ptrdiff_t>(end - p, MAX_TEXT_LENGTH)), copy, -1);
    *listLevel = -1;
    *listFlag = false;
    return;
  }
  if (end - p >= 2 && p[0] == u'!' && p[1] == u'[') {
    parseImage(p + 2, end, copy);
    return;
  }
  const char16_t* text = p;
  const char16_t* bullet = nullptr;
  uint32_t bulletLength = 0;
  static constexpr char16_t kDot[] = {kBulletDot};
  static constexpr char16_t kDash[] = {u'-'};
  if (p < end && (*p == u'*' || *p == u'+' || *p == u'-')) {
    const char16_t* after = skipBlanks(p + 1, end);
    // A marker needs a blank and then text behind it, so "-5" stays plain text and "---" can reach
    // the rule check.
    if (after > p + 1 && after < end) {
      // "+" items have no bullet of their own.
      bullet = *p == u'-' ? kDash : kDot;
      bulletLength = *p == u'+' ? 0 : 1;
      *listFlag = true;
      *listLevel = indent;
      text = after;
    }
  } else if (p < end && isDigit(*p)) {
    const char16_t* q = p;
    while (q < end && (isDigit(*q) || *q == u'.')) ++q;
    if (q < end) {
      const char16_t* after = skipBlanks(q, end);
      if (after > q && after < end) {
        bullet = p;
        bulletLength = static_cast<uint32_t>(std::min<ptrdiff_t>(q - p, MAX_BULLET));
        text = after;
      }
      *listFlag = false;
      *listLevel = indent + 1;
    }
  }
  // Within an open bulleted item a line of dashes stays text; elsewhere it takes at least three
  // units to make a rule.
  if (!bullet && !*listFlag && end - text >= 3) {
    bool rule = true;
    for (const char16_t* r = text; r < end && rule; ++r) {
      rule = *r == u'*' || *r == u'-' || *r == u'_' || isBlank(*r);
    }
    if (rule) {
      addNode(NK_Rule, nullptr, 0, copy, -1);
      *listLevel = -1;
      return;
    }
  }
  const uint32_t length = static_cast<uint32_t>(std::min<ptrdiff_t>(end - text, MAX_TEXT_LENGTH));
  if (length == 0) {
    *listLevel = -1;
    *listFlag = false;
  }
  addNode(NK_Paragraph, text, length, copy, -1);
  // A dash item at indent 0 has level 1 + 0 = 1 and a numbered one 0 + 1 = 1. Plain text outside a
  // list has 0 - 1 = -1 and gets no record. A continuing line gets a record with an empty bullet,
  // which indents it without a mark.
  const int32_t level = (*listFlag ? 1 : 0) + *listLevel;
  if (level > 0) addListRecord(level, bullet ? bullet : kDot, bullet ? bulletLength : 0);
}

// Reads the rest of a line such as ![A cat](cats/tom.png); alt text and path may each stand in
// quotes. If a closing mark or the round bracket is missing, the line adds no node.
void UIDocumentView::parseImage(const char16_t* p, const char16_t* end, bool copy) {
  p = skipBlanks(p, end);
  const char16_t* altStart;
  const char16_t* altEnd;
  if (p < end && (*p == u'"' || *p == u'\'')) {
    altStart = p + 1;
    altEnd = find(altStart, end, *p);
  } else {
    altStart = p;
    altEnd = find(p, end, u']');
  }
  if (altEnd >= end) return;
  const char16_t* open = find(altEnd + 1, end, u'(');
  if (open >= end) return;
  const char16_t* q = skipBlanks(open + 1, end);
  const char16_t* pathStart;
  const char16_t* pathEnd;
  if (q < end && (*q == u'"' || *q == u'\'')) {
    pathStart = q + 1;
    pathEnd = find(pathStart, end, *q);
  } else {
    pathStart = q;
    pathEnd = find(q, end, u')');
  }
  if (pathEnd >= end) return;
  pathEnd = trimBlanks(pathStart, pathEnd);
  altEnd = trimBlanks(altStart, altEnd);
  UIBitmapHolder picture;
  const size_t pathLength = static_cast<size_t>(pathEnd - pathStart);
  if (isAllowedPicturePath(pathStart, pathLength)) {
    char16_t path[MAX_IMAGE_PATH + 1];
    std::copy(pathStart, pathEnd, path);
    path[pathLength] = 0;
    UIBitmap::loadNamed(picture, path, 0);
  }
  addImage(picture.bitmap, altStart, static_cast<uint32_t>(std::min<ptrdiff_t>(altEnd - altStart, MAX_TEXT_LENGTH)),
           copy);
}

// Must equal the drawn height that layoutNode added to the node, or onDraw would misplace the alt
// text below the picture. An empty imageRect means there was no room, so nothing is reserved.
float UIDocumentView::pictureExtent(const Node& node) const {
  if (node.imageIndex < 0 || !(node.imageRect.height() > 0.0f)) return 0.0f;
  return std::min(images_[static_cast<size_t>(node.imageIndex)]->getSize().height, kPictureHeight);
}

int32_t UIDocumentView::nodeLevel(size_t index) const {
  const Node& node = nodes_[index];
  if (node.kind != NK_Paragraph || node.listIndex < 0) return -1;
  return listItems_[static_cast<size_t>(node.listIndex)].level;
}

// Refills a slot vacated by layoutNode before adding one. Slots are not erased, as that would
// shift the indices held elsewhere.
int32_t UIDocumentView::keepLayout(UINativeTextLayout* layout) {
  for (size_t i = 0; i < textLayouts_.size(); ++i) {
    if (!textLayouts_[i]) {
      textLayouts_[i] = layout;
      return static_cast<int32_t>(i);
    }
  }
  textLayouts_.push_back(layout);
  return static_cast<int32_t>(textLayouts_.size() - 1);
}

void UIDocumentView::layoutNode(size_t index, float width) {
  FATAL_ASSERT(index < nodes_.size());
  Node& node = nodes_[index];
  const float s = spacingScale_;
  node.topSpacing = (index == 0 || node.kind == NK_Rule) ? 5.0f : node.kind == NK_Image ? 9.0f : 0.0f;
  node.indent = 0.0f;
  node.imageRect = {};
  if (node.kind == NK_Rule) {
    node.height = kRuleHeight;
    return;
  }
  uint32_t length = 0;
  const char16_t* text = nodeText(node, &length);
  if (node.layoutIndex >= 0) {
    if (textContext_) textContext_->releaseTextLayout(textLayouts_[static_cast<size_t>(node.layoutIndex)]);
    textLayouts_[static_cast<size_t>(node.layoutIndex)] = nullptr;
    node.layoutIndex = -1;
  }
  if (length == 0) {
    node.height = kEmptyNodeHeight;
  } else {
    int32_t level = 0;
    if (node.listIndex >= 0) {
      ListItem& item = listItems_[static_cast<size_t>(node.listIndex)];
      level = item.level;
      node.indent = static_cast<float>(item.level) * kListIndent * s;
      // A bullet has no width limit, so its layout survives a change of width and is made again
      // only after releaseLayouts.
      if (item.bulletLayoutIndex < 0 && item.bullet[0] && textContext_) {
        UITextLayoutParams params;
        params.maxWidth = FLT_MAX;
        params.maxHeight = FLT_MAX;
        const uint32_t bulletLength = static_cast<uint32_t>(utils::wideLength(item.bullet));
        if (UINativeTextLayout* layout =
                textContext_->createTextLayout(item.bullet, bulletLength, textContext_->getTextFormat(4, 0.0f), &params)) {
          item.bulletWidth = textContext_->getTextMetrics(layout).width;
          item.bulletLayoutIndex = keepLayout(layout);
        }
      }
    }
    float below = 5.0f;
    if (index + 1 < nodes_.size()) {
      const int32_t next = nodeLevel(index + 1);
      // Plain text has level 0 here, but nodeLevel gives -1 for a plain neighbour. Two plain
      // paragraphs, or the end of a list, thus get 12; the step to a deeper item gets 6 and items
      // of equal level 2.
      below = next < level ? 12.0f : next > level ? 6.0f : 2.0f;
    }
    float textHeight = 0.0f;
    if (textContext_) {
      UITextLayoutParams params;
      params.horizontalAlignment = node.kind == NK_Image ? 2 : 0;
      params.maxWidth = std::max(0.0f, width - insets_[0] - insets_[2] - node.indent);
      params.maxHeight = FLT_MAX;
      UINativeTextLayout* layout =
          textContext_->createTextLayout(text, length, textContext_->getTextFormat(formatClass(node.kind), 0.0f), &params);
      if (layout) {
        textHeight = textContext_->getTextMetrics(layout).height;
        node.layoutIndex = keepLayout(layout);
      }
    }
    node.height = (below + node.topSpacing) * s + textHeight;
  }
  if (node.kind == NK_Image && node.imageIndex >= 0) {
    const UISize& picture = images_[static_cast<size_t>(node.imageIndex)]->getSize();
    const float available = width - insets_[2] - (node.indent + insets_[0]);
    const float pad = kPicturePad * s;
    const float drawn = std::min(picture.height, kPictureHeight);
    if (available > 0.0f && picture.width > 0.0f && picture.height > 0.0f && drawn > pad) {
      const float top = node.topSpacing * s + pad;
      const float left = insets_[0] + node.indent;
      // Fits the picture into a box of available by drawn - pad. At scale 1 with 400 available, a
      // 200 x 100 picture passes, as 95 / 400 is below 0.5: it becomes 190 x 95 and starts 105
      // from the left. A 1000 x 100 one fails and takes the full width instead: 400 x 40, moved
      // 27.5 down to the middle.
      if ((drawn - pad) / available <= picture.height / picture.width) {
        const float h = drawn - pad;
        const float w = h * picture.width / picture.height;
        node.imageRect = {left + (available - w) / 2.0f, top, left + (available + w) / 2.0f, top + h};
      } else {
        const float h = available * picture.height / picture.width;
        const float y = top + (drawn - pad - h) / 2.0f;
        node.imageRect = {left, y, left + available, y + h};
      }
      node.height += drawn;
    }
  }
}

// contentHeight_ leaves the insets out, while the scrollable size includes the top and bottom
// ones. The stored width lets callers see later that the layout is out of date.
void UIDocumentView::layoutDocument(float width) {
  laidOutWidth_ = width;
  float height = 0.0f;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    layoutNode(i, width);
    height += nodes_[i].height;
  }
  needsDocumentLayout_ = false;
  if (height != contentHeight_) setNeedsDisplay(false);
  contentHeight_ = height;
  setContentSize({width, height + insets_[1] + insets_[3]});
}

float UIDocumentView::getContentHeight(bool withInsets) {
  if (needsDocumentLayout_ || laidOutWidth_ != getSize()->width) layoutDocument(getSize()->width);
  return contentHeight_ + (withInsets ? insets_[1] + insets_[3] : 0.0f);
}

void UIDocumentView::layoutSubviews(const UILayoutChange& change) {
  if (needsDocumentLayout_ || laidOutWidth_ != getSize()->width) layoutDocument(getSize()->width);
  UIScrollView::layoutSubviews(change);
}

// Text, nodes and pictures stay; the flag makes the next draw, layout pass or height query build
// the text layouts again.
void UIDocumentView::releaseResources() {
  releaseLayouts();
  needsDocumentLayout_ = true;
}

void UIDocumentView::onContentOffsetChanged(const UIPoint&, const UIPoint&) { setNeedsDisplay(false); }

// The offset is 0 at the top and negative further down, so Down subtracts. A viewport of 300 gives
// a page of 280, one of 30 a page of 20. With content of 1000, End goes to 300 - 1000 = -700.
bool UIDocumentView::onKeyDown(const UIInputEvent* form) {
  const float viewport = getSize()->height;
  const float page = std::max(viewport - kKeyScrollLine, kKeyScrollLine);
  const UIPoint offset = getContentOffset();
  float y = offset.y;
  switch (form->key.keyCode) {
    case UIK_Up: y += kKeyScrollLine; break;
    case UIK_Down: y -= kKeyScrollLine; break;
    case UIK_PageUp: y += page; break;
    case UIK_PageDown: y -= page; break;
    case UIK_Home: y = 0.0f; break;
    case UIK_End: y = viewport - getContentViewSize().height; break;
    default: return false;
  }
  setContentOffset({offset.x, y}, false, true);
  // At an edge the key goes on to the views around.
  return getContentOffset().y != offset.y;
}

void UIDocumentView::onDraw(UIDrawContext* ctx) {
  if (needsDocumentLayout_ || laidOutWidth_ != getSize()->width) layoutDocument(getSize()->width);
  const float w = ctx->getSize()->width;
  const float h = ctx->getSize()->height;
  const float left = insets_[0];
  const float top = insets_[1];
  const float right = insets_[2];
  const float bottom = insets_[3];
  ctx->pushClipRect({left, top, w - right, h - bottom});
  // y is the top edge of the current node. It must advance by node.height for skipped nodes too,
  // or those after them would move up.
  float y = top + getContentOffset().y;
  for (const Node& node : nodes_) {
    if (y > h - bottom) break;
    if (y + node.height <= top) {
      y += node.height;
      continue;
    }
    const float textY = y + node.topSpacing * spacingScale_ + pictureExtent(node);
    if (node.imageIndex >= 0 && node.imageRect.height() > 0.0f) {
      const UIRect& r = node.imageRect;
      ctx->drawBitmapInRect(images_[static_cast<size_t>(node.imageIndex)], {r.left, y + r.top, r.right, y + r.bottom},
                            1.0f, 0.0f);
    }
    if (node.kind == NK_Rule) {
      ctx->drawLine({left + node.indent, y + node.topSpacing}, {w - right, y + node.topSpacing}, kRuleColor, 1.0f);
    }
    if (node.layoutIndex >= 0) {
      const bool heading = node.kind == NK_Heading || node.kind == NK_Subheading;
      const float textX = left + node.indent;
      ctx->drawTextLayout(textLayouts_[static_cast<size_t>(node.layoutIndex)], {textX, textY},
                          heading ? headingColor_ : bodyColor_);
      if (node.listIndex >= 0) {
        const ListItem& item = listItems_[static_cast<size_t>(node.listIndex)];
        // The bullet ends kBulletGap before the text: with text at 40 and a bullet 6 wide it
        // starts at 40 - 5 - 6 = 29.
        if (item.bulletLayoutIndex >= 0) {
          ctx->drawTextLayout(textLayouts_[static_cast<size_t>(item.bulletLayoutIndex)],
                              {textX - kBulletGap - item.bulletWidth, textY}, bodyColor_);
        }
      }
    }
    y += node.height;
  }
  ctx->popClipRect();
}

// Returns copies, which stay valid when the document changes. index must be below the node count,
// and the height, indent and spacing are those of the last layout.
UIDocumentView::NodeInfo UIDocumentView::describeNode(size_t index) const {
  const Node& node = nodes_[index];
  uint32_t length = 0;
  const char16_t* text = nodeText(node, &length);
  NodeInfo info{node.kind, std::u16string(text, length), -1, u"", node.imageIndex >= 0, node.height, node.indent,
                node.topSpacing};
  if (node.listIndex >= 0) {
    const ListItem& item = listItems_[static_cast<size_t>(node.listIndex)];
    info.level = item.level;
    info.bullet = item.bullet;
  }
  return info;
}
