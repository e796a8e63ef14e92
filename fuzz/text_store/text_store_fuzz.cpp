// Feeds pasted UTF-16, input-method compositions in UTF-8 and edit commands into a text field's
// storage, whose change callback may edit again; the text stays within its maximum and the
// selection inside the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/utils/heap.h"
#include "platform/linux/text/i_tsf_field_link.h"
#include "platform/linux/text/tsf_manager.h"
#include "platform/linux/text/tsf_text_storage_impl.h"
#include "ui/core/ui_rect.h"

namespace {

// A field whose positions are the points' x coordinates, whatever they are. Its change callback
// edits again as a field's owner may: nothing, clear the text, drop the last character (a refused
// one) or insert one; the edits it causes do not edit once more.
class FuzzLink : public ITSFFieldLink {
 public:
  void onTextChanged(bool) override {
    if (!storage || editing_) return;
    editing_ = true;
    switch (reentry) {
      case 1:
        storage->setText(u"", false);
        break;
      case 2: {
        std::u16string text = storage->getText();
        if (!text.empty()) text.pop_back();
        storage->setText(text.c_str(), false);
        break;
      }
      case 3:
        storage->insertText(u"#");
        break;
      default:
        break;
    }
    editing_ = false;
  }
  void resetCaretBlink() override {}
  bool getTextRangeBounds(uint32_t start, uint32_t end, UIRect* out, bool*) override {
    *out = {float(start), 0.0f, float(end), 10.0f};
    return true;
  }
  bool hitTestTextRange(const UIRect& points, uint32_t* start, uint32_t* end) override {
    *start = uint32_t(points.left);
    *end = uint32_t(points.right);
    return true;
  }
  void setNeedsDisplay() override {}

  IUITextFieldStorage* storage = nullptr;
  uint8_t reentry = 0;

 private:
  bool editing_ = false;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Up to count bytes.
  std::string bytes(size_t count) {
    const size_t n = count < size_ - at_ ? count : size_ - at_;
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void check(TSFTextStorageImpl& storage) {
  const TSFTextStoreACP& store = storage.store();
  if (store.length() > store.maxTextLength()) __builtin_trap();
  if (store.selectionStart() < 0 || store.selectionStart() > store.selectionEnd() ||
      uint64_t(store.selectionEnd()) > store.length()) {
    __builtin_trap();
  }
  if (store.hasComposition() &&
      (store.compositionStart() < 0 || uint64_t(store.compositionEnd()) > store.length())) {
    __builtin_trap();
  }
  if (storage.getText()[store.length()] != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLink link;
  TSFTextStorageImpl storage(utils::defaultHeap(), &link, nullptr);
  TSFManager& manager = TSFManager::instance();
  link.storage = &storage;
  storage.setFocus();
  Reader in(data, size);
  while (!in.done()) {
    const uint8_t op = in.byte();
    if (op >= 0xF0) {  // what the change callback does from now on
      link.reentry = op & 3;
      continue;
    }
    switch (op % 9) {
      case 0: {  // paste UTF-16 of any length; an odd last byte is dropped
        std::string raw = in.bytes(in.byte());
        std::u16string text(raw.size() / 2, u'\0');
        std::memcpy(text.data(), raw.data(), text.size() * 2);
        // The storage takes NUL-terminated text: a NUL ends it early.
        storage.insertText(text.c_str());
        break;
      }
      case 1: {  // composition
        const std::string text = in.bytes(in.byte());
        manager.onTextEditing(text.c_str(), int32_t(int8_t(in.byte())), 0);
        break;
      }
      case 2: {
        const uint8_t command = in.byte();
        const uint16_t character = uint16_t(in.byte() | (in.byte() << 8));
        storage.handleKey(command, character, (op & 0x80) != 0);
        break;
      }
      case 3: {
        const uint32_t start = in.byte();
        storage.setSelection(start, in.byte());
        break;
      }
      case 4:
        storage.setMaxTextLength(in.byte());
        break;
      case 5: {
        const float x1 = float(int8_t(in.byte())) * 3.0f;
        storage.selectFromPoints(x1, 0.0f, float(int8_t(in.byte())) * 3.0f, 0.0f);
        break;
      }
      case 6:
        if (op & 0x80) {
          storage.killFocus();
        } else {
          storage.setFocus();
        }
        break;
      case 7: {
        std::string raw = in.bytes(in.byte());
        std::u16string text(raw.size() / 2, u'\0');
        std::memcpy(text.data(), raw.data(), text.size() * 2);
        storage.setText(text.c_str(), (op & 0x80) != 0);
        break;
      }
      case 8: {
        char16_t buffer[64];
        uint32_t length = 0;
        storage.getSelectedText(buffer, 1 + in.byte() % 64, &length);
        if (buffer[length] != 0) __builtin_trap();
        storage.setInputMode(op & 0x80 ? TSFTextStorageImpl::PASSWORD_INPUT_MODE : 0);
        break;
      }
    }
    check(storage);
  }
  storage.killFocus();
  TSFManager::reset();
  return 0;
}
