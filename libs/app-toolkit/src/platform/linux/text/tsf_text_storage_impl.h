#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/text/i_tsf_text_field.h"
#include "platform/linux/text/tsf_composition_attribute.h"
#include "platform/linux/text/tsf_text_store_acp.h"
#include "ui/core/text/i_ui_text_field_storage.h"
#include "ui/core/ui_color.h"

class ITSFFieldLink;

namespace utils {
class IHeap;
}

// The text storage of one text field: its text store, the composition's decorations and the
// focus of the process's text input. Main thread only; owned by the field (TSFTextStorage::create
// and destroy), which it reaches through its link.
class TSFTextStorageImpl final : public ITSFTextField, public IUITextFieldStorage {
 public:
  // Password fields (input mode 3) take no composition.
  static constexpr int PASSWORD_INPUT_MODE = 3;

  // ownedLink is destroyed with the storage through heap.
  TSFTextStorageImpl(utils::IHeap* heap, ITSFFieldLink* link, ITSFFieldLink* ownedLink);
  ~TSFTextStorageImpl() override;
  TSFTextStorageImpl(const TSFTextStorageImpl&) = delete;
  TSFTextStorageImpl& operator=(const TSFTextStorageImpl&) = delete;

  utils::IHeap* heap() const { return heap_; }
  ITSFFieldLink* ownedLink() const { return ownedLink_; }
  const TSFTextStoreACP& store() const { return m_textStoreACP; }
  const std::vector<TSFCompositionAttribute>& compositionAttributes() const {
    return compositionAttributes_;
  }
  // From the manager while the storage has the focus.
  void onComposition(const char16_t* text, uint64_t count, int32_t cursor);

  // IUITextFieldStorage
  const char16_t* getText() override;
  uint64_t getLength() override;
  bool setText(const char16_t* text, bool resetSelection) override;
  void insertText(const char16_t* text) override;
  void setFocus() override;
  void killFocus() override;
  bool handleKey(uint32_t command, uint16_t character, bool extend) override;
  void selectFromPoints(float x1, float y1, float x2, float y2) override;
  void setSelection(uint32_t start, uint32_t end) override;
  void selectAll() override;
  bool getSelectedText(char16_t* buffer, uint64_t capacity, uint32_t* length) override;
  uint64_t getMaxTextLength() override;
  void setMaxTextLength(uint64_t length) override;
  uint32_t getSelectionStart() override;
  uint32_t getSelectionEnd() override;
  bool moveCaretToEnd() override;
  bool moveCaretToStart() override;
  bool isActiveEndAtEnd() override;
  uint32_t getCaretPosition() override;
  void setInputMode(int mode) override { inputMode_ = mode; }
  void drawText(UIDrawContext* ctx, UITextLayout* layout, const UIPoint& origin,
                const UIColor& selectionColor, const UIColor& textColor) override;

  // ITSFTextField
  bool getTextExtent(int32_t start, int32_t end, TSFTextRect* rect, bool* clipped) override;
  void onStoreChanged() override {}
  void onTextReplaced(uint64_t oldLength, uint64_t position, uint64_t removed,
                      uint64_t inserted) override;
  void onTextInserted(uint64_t oldLength, uint64_t position, uint64_t count) override;
  void onTextErased(uint64_t oldLength, uint64_t position, uint64_t count) override;
  void addCompositionAttribute(const TSFCompositionAttribute& attribute) override;
  void invalidate() override;
  void clearCompositionAttributes() override { compositionAttributes_.clear(); }
  void hitTestRange(float x1, float y1, float x2, float y2, bool* ok, int32_t* start, int32_t* end,
                    uint32_t* activeEnd) override;
  void onTextTruncated(const char16_t* dropped, uint64_t count) override;

 private:
  // After every change of the layout: the input method's candidates follow the caret.
  void layoutChanged();
  void selectRange(uint64_t start, uint64_t end);

  ITSFFieldLink* link_;
  TSFTextStoreACP m_textStoreACP;
  UIColor compositionUnderlineColor_;
  std::vector<TSFCompositionAttribute> compositionAttributes_;
  int inputMode_ = 0;
  ITSFFieldLink* ownedLink_;
  utils::IHeap* heap_;
};
