/*
 * Drives the text storage with a link that only records calls, so its editing rules can be checked
 * without a text field. Keys go straight to the storage, while compositions go through the shared
 * manager, which hands them to whichever storage has the focus; setFocus therefore comes before a
 * composition that should arrive. A second fixture adds a Cairo surface and a Pango text context
 * and judges drawText by the pixels it leaves. It also checks that drawing leaves the layout's
 * attributes as they were.
 */
#include "build_paths.h"

#include "platform/linux/text/tsf_text_storage_impl.h"

#include <gtest/gtest.h>
#include <pango/pango.h>

#include <memory>
#include <string>
#include <vector>

#include "app/rendering/ui_text_context_impl.h"
#include "platform/linux/text/i_tsf_field_link.h"
#include "platform/linux/text/tsf_manager.h"
#include "rendering/cairo/native_text_layout.h"
#include "surface_fixture.h"
#include "ui/core/rendering/ui_text_layout.h"
#include "ui/core/text/tsf_text_storage.h"
#include "ui/core/ui_rect.h"

namespace {

// Stands in for the text field: records the storage's calls; one unit of x per character.
class RecordingLink : public ITSFFieldLink {
 public:
  void onTextChanged(bool) override { ++textChanges; }
  void resetCaretBlink() override { ++caretResets; }
  // The start positions asked for are kept because a focused storage asks for the bounds at its
  // caret; the last entry thus tells where it believes the caret to be.
  bool getTextRangeBounds(uint32_t start, uint32_t end, UIRect* out, bool* clipped) override {
    boundsAsked.push_back(start);
    *out = {float(start) * 10.0f + 0.7f, 2.0f, float(end) * 10.0f + 1.0f, 20.9f};
    *clipped = false;
    return true;
  }
  bool hitTestTextRange(const UIRect& points, uint32_t* start, uint32_t* end) override {
    *start = uint32_t(points.left);
    *end = uint32_t(points.right);
    return true;
  }
  void setNeedsDisplay() override { ++redraws; }

  int textChanges = 0;
  int caretResets = 0;
  int redraws = 0;
  std::vector<uint32_t> boundsAsked;
};

class TextStorageTest : public ::testing::Test {
 protected:
  // Runs before storage_ is destroyed, so the shared manager is reset while the storage it may
  // have in focus still exists.
  void TearDown() override { TSFManager::reset(); }
  // Sends one UTF-16 unit per key, so a character beyond the basic plane would arrive as two
  // calls.
  void type(const std::u16string& text) {
    for (char16_t c : text) storage_.handleKey(TEC_InsertCharacter, c, false);
  }

  RecordingLink link_;
  TSFTextStorageImpl storage_{utils::defaultHeap(), &link_, nullptr};
};

TEST_F(TextStorageTest, KeysAndSelection) {
  type(u"0123456789");
  // Carriage return and line feed are refused and leave the text as it was.
  EXPECT_FALSE(storage_.handleKey(TEC_InsertCharacter, 13, false));
  EXPECT_FALSE(storage_.handleKey(TEC_InsertCharacter, 10, false));
  // An unknown command number falls back to inserting its character, here at the end of the text.
  EXPECT_TRUE(storage_.handleKey(42, u'x', false));
  EXPECT_EQ(std::u16string(storage_.getText()), u"0123456789x");
  storage_.handleKey(TEC_Backspace, 0, false);

  // Both ends are limited to the length of 10, and a start beyond the end then drops to the end: 5
  // and 2 become 2 and 2, 99 and 99 become 10 and 10.
  const struct {
    uint32_t start, end, expectedStart, expectedEnd;
  } selections[] = {{5, 2, 2, 2}, {3, 99, 3, 10}, {0, 0, 0, 0}, {99, 99, 10, 10}};
  for (const auto& s : selections) {
    storage_.setSelection(s.start, s.end);
    EXPECT_EQ(storage_.getSelectionStart(), s.expectedStart);
    EXPECT_EQ(storage_.getSelectionEnd(), s.expectedEnd);
  }

  storage_.setSelection(2, 7);
  // The question marks and the 99 show whether the call writes the terminator and the length
  // itself. Units 2 to 7 hold "23456", of which a capacity of 4 leaves room for three.
  char16_t buffer[4] = {u'?', u'?', u'?', u'?'};
  uint32_t length = 99;
  EXPECT_TRUE(storage_.getSelectedText(buffer, 4, &length));
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::u16string(buffer), u"234");

  storage_.setSelection(5, 5);
  // The fixed end stays at 5 and the moving end goes to 4, so the caret is at the start of the
  // selection. selectAll below puts the moving end last again.
  storage_.handleKey(TEC_MoveLeft, 0, true);
  EXPECT_EQ(storage_.getCaretPosition(), 4u);
  EXPECT_FALSE(storage_.isActiveEndAtEnd());
  storage_.selectAll();
  EXPECT_EQ(storage_.getSelectionEnd(), 10u);
  EXPECT_TRUE(storage_.isActiveEndAtEnd());
  EXPECT_EQ(storage_.getCaretPosition(), 10u);

  TSFTextStorage::destroy(nullptr);
}

// A copy cut to its buffer ends before a character it would split.
TEST_F(TextStorageTest, ACutCopyKeepsCharactersWhole) {
  // The text is five units long, with the pair at 2 and 3. A capacity of 4 has room for three
  // units besides the terminator, but the third would be half of the pair, so only "ab" is copied;
  // 5 takes the pair whole.
  storage_.setText(u"ab\U0001F600c", false);
  storage_.selectAll();
  const struct {
    uint64_t capacity;
    std::u16string expected;
  } cases[] = {{3, u"ab"}, {4, u"ab"}, {5, u"ab\U0001F600"}, {6, u"ab\U0001F600c"}};
  for (const auto& c : cases) {
    char16_t buffer[6];
    uint32_t length = 99;
    EXPECT_TRUE(storage_.getSelectedText(buffer, c.capacity, &length));
    EXPECT_EQ(std::u16string(buffer), c.expected) << c.capacity;
    EXPECT_EQ(length, c.expected.size()) << c.capacity;
  }
}

TEST_F(TextStorageTest, TruncationFlashesTheField) {
  storage_.setMaxTextLength(3);
  // Only the fourth character exceeds the maximum, hence exactly one blink reset on the link.
  type(u"abcd");
  EXPECT_EQ(std::u16string(storage_.getText()), u"abc");
  EXPECT_EQ(link_.caretResets, 1);
}

TEST_F(TextStorageTest, FocusedStorageTakesTheComposition) {
  TSFManager& manager = TSFManager::instance();
  type(u"ab");
  storage_.setFocus();
  EXPECT_EQ(manager.getFocusedStorage(), &storage_);
  ASSERT_FALSE(link_.boundsAsked.empty());
  // Taking the focus already asks for the caret's bounds, here behind "ab", before a composition
  // exists.
  EXPECT_EQ(link_.boundsAsked.back(), 2u);

  manager.onTextEditing("ni", 2, 0);
  // Each event carries the whole composition, so "nih" replaces "ni" and is not appended to it.
  // The attribute covers 2 to 5, the three composed units after "ab".
  manager.onTextEditing("nih", 3, 0);
  EXPECT_EQ(std::u16string(storage_.getText()), u"abnih");
  ASSERT_EQ(storage_.compositionAttributes().size(), 1u);
  EXPECT_EQ(storage_.compositionAttributes()[0].start, 2);
  EXPECT_EQ(storage_.compositionAttributes()[0].end, 5);
  // The input method's window follows the caret.
  EXPECT_EQ(link_.boundsAsked.back(), 5u);

  // A composition with a character beyond the basic plane and the caret before it.
  manager.onTextEditing("n\xF0\x9F\x98\x80", 1, 0);
  // The caret is given as 1 within the composition and lands at 2 + 1 = 3, between the n and the
  // surrogate pair.
  EXPECT_EQ(std::u16string(storage_.getText()), u"abn\U0001F600");
  EXPECT_EQ(storage_.getCaretPosition(), 3u);

  // Uncommitted text belongs to the composition, so it goes with the focus and only the typed "ab"
  // stays.
  storage_.killFocus();
  EXPECT_EQ(std::u16string(storage_.getText()), u"ab");
  EXPECT_TRUE(storage_.compositionAttributes().empty());
  EXPECT_EQ(manager.getFocusedStorage(), nullptr);
  // With no storage in focus the event has nowhere to go and the text must not change.
  manager.onTextEditing("ka", 2, 0);
  EXPECT_EQ(std::u16string(storage_.getText()), u"ab");
}

TEST_F(TextStorageTest, MalformedCompositionReadsAsReplacementCharacters) {
  // Overlong forms, a surrogate half, leads that start no sequence and a cut sequence: none may
  // spell the character it would decode to (a NUL, "/", U+8000).
  const char* const cases[] = {"\xC0\x80", "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xED\xA0\x80",
                               "\xF8\x88\x80\x80\x80", "\xFC\x80\x80\x80\x80\x80", "\xE6\x97"};
  storage_.setFocus();
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    TSFManager::instance().onTextEditing(text, 0, 0);
    const std::u16string stored = storage_.getText();
    // How many replacement characters a sequence yields is left open; there must be at least one,
    // and nothing else beside them.
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find_first_not_of(u'\uFFFD'), std::u16string::npos);
  }
}

TEST_F(TextStorageTest, CommittedTextReplacesTheComposition) {
  storage_.setFocus();
  TSFManager::instance().onTextEditing("nih", 3, 0);
  // SDL_TEXTINPUT reaches the field as characters.
  type(u"\u65E5\u672C");
  // The first character takes the place of "nih" and ends the composition; the second is then
  // inserted after it. Were the composition still open, the second would replace the first.
  EXPECT_EQ(std::u16string(storage_.getText()), u"\u65E5\u672C");
  EXPECT_EQ(storage_.getCaretPosition(), 2u);
  EXPECT_TRUE(storage_.compositionAttributes().empty());
}

TEST_F(TextStorageTest, PasswordFieldTakesNoComposition) {
  // The mode is set before the focus is taken. It turns away compositions only: plain characters
  // are still stored, as "pw" shows.
  storage_.setInputMode(TSFTextStorageImpl::PASSWORD_INPUT_MODE);
  storage_.setFocus();
  TSFManager::instance().onTextEditing("ni", 2, 0);
  EXPECT_EQ(storage_.getLength(), 0u);
  EXPECT_TRUE(storage_.compositionAttributes().empty());
  type(u"pw");
  EXPECT_EQ(std::u16string(storage_.getText()), u"pw");
}

TEST_F(TextStorageTest, ManagerActivatesOnceAndPumpsNothing) {
  TSFManager& manager = TSFManager::instance();
  EXPECT_EQ(manager.deactivate(), 0);
  EXPECT_EQ(manager.activate(), 0);
  // A second activation succeeds but is not counted, so the single deactivate below is enough.
  // Deactivating while inactive also returns 0.
  EXPECT_EQ(manager.activate(), 0);
  EXPECT_TRUE(manager.isActivated());
  // Starts at 7 so that the 0 checked below must have been written by pumpMessage.
  int exitCode = 7;
  EXPECT_EQ(manager.pumpMessage(&exitCode), 0);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(manager.deactivate(), 0);
  EXPECT_FALSE(manager.isActivated());
}

constexpr const char* kDataFolder = VIRESKA_BINARY_DIR "/data";

// Adds drawing to the storage fixture. The text context is made once and shared by the suite's
// tests, while the draw context and the surface are made anew for each test from it.
class TextStorageDrawTest : public TextStorageTest, public SurfaceFixture {
 protected:
  static void SetUpTestSuite() {
    text_ = UITextContextImpl::createWithDataFolder(utils::defaultHeap(), kDataFolder, nullptr);
  }
  static void TearDownTestSuite() {
    UITextContextImpl::destroy(text_);
    text_ = nullptr;
  }
  void SetUp() override {
    context_ = UIDrawContextImpl::create(utils::defaultHeap(), text_);
    start(200, 40, 1.0f);
  }
  std::shared_ptr<UITextLayout> layoutOf(const std::u16string& text) {
    UITextLayoutParams params;
    return UITextLayout::create(text_, text_->createTextLayout(text.data(), uint32_t(text.size()),
                                                               text_->getTextFormat(1, 0), &params));
  }
  // Counts pixels of the colour (red, green or blue channel dominant) in a column band.
  int countColour(int x0, int x1, int y0, int y1, int channel) {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const uint32_t p = pixel(x, y);
        const int c[3] = {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
        // The wanted channel must be strong and the other two weak, with the modulo picking those
        // two: channel 2 is checked against 0 and 1. Pale, blended edge pixels count for no
        // colour.
        if (c[channel] > 120 && c[(channel + 1) % 3] < 60 && c[(channel + 2) % 3] < 60) ++count;
      }
    }
    return count;
  }

  static UITextContextImpl* text_;
};

UITextContextImpl* TextStorageDrawTest::text_ = nullptr;

TEST_F(TextStorageDrawTest, CompositionIsUnderlinedAtNineTenthsOfTheLine) {
  storage_.setText(u"ab", true);
  storage_.setFocus();
  TSFManager::instance().onTextEditing("nih", 3, 0);
  auto layout = layoutOf(storage_.getText());
  const UIPoint origin{10, 5};
  const UIColor blue{0, 0, 1, 1};
  storage_.drawText(context_, layout.get(), origin, {1, 0, 0, 1}, blue);

  UIRect rects[4];
  // The range is a start and a length: 2 and 3 mean the three composed units. One rectangle is
  // expected because the text stays on one line.
  ASSERT_EQ(text_->getTextRangeRects(layout->getLayout(), 2, 3, rects, 4), 1u);
  // With a rectangle from 0 to 20 and the origin at 5, the row is 5 + 0 + 18 = 23. The columns
  // below are drawn in by one pixel at each side to keep clear of blended edges.
  const int y = int(origin.y + rects[0].top + 0.9f * rects[0].height());
  const int left = int(origin.x + rects[0].left) + 1;
  const int right = int(origin.x + rects[0].right) - 1;
  // A 1-unit line in the text colour across the composition, none under "ab".
  int underline = 0;
  for (int x = left; x < right; ++x) underline += alpha(x, y) > 200 ? 1 : 0;
  EXPECT_GE(underline, right - left - 1);
  int beside = 0;
  // Stops three pixels before the composition, so that the blended start of the line is not taken
  // for an underline below "ab".
  for (int x = int(origin.x); x < left - 3; ++x) beside += alpha(x, y) > 200 ? 1 : 0;
  EXPECT_EQ(beside, 0);
  // The layout had no attribute list before drawing, so there must be none afterwards either.
  EXPECT_EQ(pango_layout_get_attributes(layout->getLayout()->layout), nullptr);
}

TEST_F(TextStorageDrawTest, SelectionIsDrawnInItsColourAndLeavesNoAttribute) {
  storage_.setText(u"MMMM", true);
  storage_.setSelection(2, 4);
  auto layout = layoutOf(storage_.getText());
  PangoAttrList* own = pango_attr_list_new();
  // The layout takes its own reference, so after the unref below it alone keeps the list alive,
  // and the pointer can still be compared after drawing.
  pango_layout_set_attributes(layout->getLayout()->layout, own);
  pango_attr_list_unref(own);
  UIRect rects[4];
  ASSERT_EQ(text_->getTextRangeRects(layout->getLayout(), 2, 2, rects, 4), 1u);
  const UIPoint origin{10, 5};
  // The first colour is for selected text and the second for the rest: red is expected from split
  // onwards, blue before it.
  storage_.drawText(context_, layout.get(), origin, {1, 0, 0, 1}, {0, 0, 1, 1});
  const int split = int(origin.x + rects[0].left);
  const int end = int(origin.x + rects[0].right) + 1;
  EXPECT_GT(countColour(split, end, 0, height(), 0), 20);
  EXPECT_EQ(countColour(split, end, 0, height(), 2), 0);
  EXPECT_GT(countColour(0, split, 0, height(), 2), 20);
  EXPECT_EQ(countColour(0, split, 0, height(), 0), 0);
  PangoAttrList* after = pango_layout_get_attributes(layout->getLayout()->layout);
  // The very same list must be back in place, and the iterator below shows that no selection
  // colour was left in it.
  ASSERT_EQ(after, own);
  PangoAttrIterator* it = pango_attr_list_get_iterator(after);
  EXPECT_EQ(pango_attr_iterator_get(it, PANGO_ATTR_FOREGROUND), nullptr);
  pango_attr_iterator_destroy(it);
}

}  // namespace
