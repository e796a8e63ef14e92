#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/utils/inline_vector.h"
#include "ui/core/rendering/ui_native_handles.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_rect.h"
#include "ui/scrollview.h"

class UIBitmap;
class UITextContext;

namespace utils {
class IHeap;
}

// A short formatted document (headings, paragraphs, bulleted and numbered lists, rules and small
// pictures of the data folder) drawn by the view itself in a vertical scroll view. The text comes
// as line markup (setDocument) or node by node; texts are copied into one buffer of the heap or
// referenced. Main thread only; made with std::make_shared.
class UIDocumentView : public UIScrollView {
 public:
  enum : uint32_t { NK_Heading = 1, NK_Subheading = 2, NK_Paragraph = 3, NK_Rule = 4, NK_Image = 5 };
  // Texts are stored with a 16-bit length; longer ones are cut to this.
  static constexpr uint32_t MAX_TEXT_LENGTH = 0xFFFE;
  static constexpr uint32_t MAX_IMAGE_PATH = 31;
  static constexpr uint32_t MAX_BULLET = 8;

  // What a test or an owner reads back of a node.
  struct NodeInfo {
    uint32_t kind;
    std::u16string text;
    int32_t level;  // the list record's level, -1 without one
    std::u16string bullet;
    bool hasPicture;
    float height;
    float indent;
    float topSpacing;
  };

  UIDocumentView(utils::IHeap* heap, UIPoint origin, UISize size);
  ~UIDocumentView() override;

  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  void releaseResources() override;
  void onContentOffsetChanged(const UIPoint& delta, const UIPoint& velocity) override;
  // Arrows move by a line, Page Up and Down by the viewport, Home and End to the edges; false
  // when the text is already at that edge.
  bool onKeyDown(const UIInputEvent* form) override;

  // length -1 reads up to the terminator. Without copy the nodes point into text, which must
  // outlive the document.
  void setDocument(const char16_t* text, int32_t length, bool copy);
  void addHeading(const char16_t* text, bool copy);
  void addParagraph(const char16_t* text, bool copy);
  void addImage(const std::shared_ptr<UIBitmap>& bitmap, const char16_t* alt, uint32_t altLength, bool copy);
  void clear();
  void setContentInsets(float left, float top, float right, float bottom);
  void setUniformInset(float inset) { setContentInsets(inset, inset, inset, inset); }
  float getContentHeight(bool withInsets);

  size_t nodeCount() const { return nodes_.size(); }
  NodeInfo describeNode(size_t index) const;
  uint32_t textBufferCapacity() const { return textBuffer_.capacity; }
  // The number of the markup's "[rev]:(n)" header; 0 without one.
  int32_t getRevision() const { return revision_; }

 private:
  struct Node {
    uint32_t kind;
    uint32_t textOffset;
    const char16_t* externalText;
    int32_t imageIndex;
    UIRect imageRect;
    int32_t layoutIndex;
    float indent;
    float topSpacing;
    int32_t listIndex;
    float height;
  };
  struct ListItem {
    int32_t level;
    char16_t bullet[MAX_BULLET + 1];
    int32_t bulletLayoutIndex;
    float bulletWidth;
  };
  struct TextBuffer {
    char16_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
  };

  void addNode(uint32_t kind, const char16_t* text, uint32_t length, bool copy, int32_t imageIndex);
  void addListRecord(int32_t level, const char16_t* bullet, uint32_t bulletLength);
  uint32_t storeText(const char16_t* text, uint32_t length, bool copy);
  const char16_t* nodeText(const Node& node, uint32_t* length) const;
  int32_t nodeLevel(size_t index) const;
  // The height of a laid-out picture's block above the node's caption.
  float pictureExtent(const Node& node) const;
  void parseLine(const char16_t* line, const char16_t* end, bool copy, bool* listFlag, int32_t* listLevel);
  void parseImage(const char16_t* p, const char16_t* end, bool copy);
  void layoutDocument(float width);
  void layoutNode(size_t index, float width);
  int32_t keepLayout(UINativeTextLayout* layout);
  void releaseLayouts();
  void markNeedsDocumentLayout();

  utils::IHeap* heap_;
  UITextContext* textContext_;
  TextBuffer textBuffer_;
  std::vector<std::shared_ptr<UIBitmap>> images_;
  utils::InlineVector<Node, 32> nodes_;
  utils::InlineVector<UINativeTextLayout*, 32> textLayouts_;
  utils::InlineVector<ListItem, 32> listItems_;
  float insets_[4] = {20.0f, 20.0f, 20.0f, 20.0f};
  UIColor headingColor_{34 / 255.0f, 34 / 255.0f, 34 / 255.0f, 1.0f};
  UIColor bodyColor_{34 / 255.0f, 34 / 255.0f, 34 / 255.0f, 1.0f};
  float contentHeight_ = 0.0f;
  bool needsDocumentLayout_ = false;
  float spacingScale_ = 1.0f;
  float laidOutWidth_ = -1.0f;
  int32_t revision_ = 0;
};
