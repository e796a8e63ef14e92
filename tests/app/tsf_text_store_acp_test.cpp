/*
 * Checks the text store directly, without a manager or a real field. Most cases are rows of a
 * table: a start text and selection, one edit, and the text, selection, active end and number of
 * cut units expected after it. Two longer tests follow a composition as it is replaced, committed,
 * ended or cut at the maximum. Positions are UTF-16 units, and the last table checks that no
 * operation leaves half of a surrogate pair. Setting a selection needs the write lock, while the
 * editing calls take no effect under a lock already held.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/linux/text/tsf_text_store_acp.h"
#include "recording_text_field.h"

namespace {

std::u16string repeat(char16_t c, size_t n) { return std::u16string(n, c); }

// Puts the store into a case's starting state. The lock has to be released before returning, since
// an edit made while it is held would be dropped and the case would test nothing.
void setUp(TSFTextStoreACP& store, const std::u16string& text, int32_t start, int32_t end,
           uint32_t activeEnd) {
  store.setText(text.data(), text.size(), true);
  ASSERT_TRUE(store.tryLock(TS_LF_READWRITE));
  store.setSelection(start, end, activeEnd);
  store.unlock();
}

void insert(TSFTextStoreACP& store, const std::u16string& text) {
  store.insertText(text.data(), text.size());
}

// Text and selection before the edit, the edit itself, and the state it must lead to. The active
// end is the one that moves with shift held; for a mere caret it still has a value and is compared
// too.
struct EditCase {
  const char* name;
  std::u16string text;
  int32_t start, end;
  uint32_t activeEnd;
  std::function<void(TSFTextStoreACP&)> edit;
  std::u16string expectedText;
  int32_t expectedStart, expectedEnd;
  uint32_t expectedActiveEnd;
  // Units the owner was told were cut, summed over the whole edit: 300 units into an empty store
  // with room for 256 give 44.
  uint64_t expectedTruncated;
};

// Each case from its text and selection on a fresh store, with a field that counts truncations.
template <size_t N>
void runEditCases(const EditCase (&cases)[N]) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The owner is attached before the start text is set, so a text that was too long already
    // would show in the count as well.
    TSFTextStoreACP store;
    RecordingTextField owner;
    store.setOwner(&owner);
    setUp(store, c.text, c.start, c.end, c.activeEnd);
    c.edit(store);
    EXPECT_EQ(store.text(), c.expectedText);
    EXPECT_EQ(store.selectionStart(), c.expectedStart);
    EXPECT_EQ(store.selectionEnd(), c.expectedEnd);
    EXPECT_EQ(store.activeEnd(), c.expectedActiveEnd);
    EXPECT_EQ(owner.truncated, c.expectedTruncated);
  }
}

TEST(TSFTextStoreACP, ScriptedEdits) {
  // Moving or erasing leaves a caret with TS_AE_START, whereas text that replaces a selection
  // keeps the active end it had. The room for a replacement is counted with the selection already
  // gone: three units over three selected ones still fit into a full store of 256, and a fourth is
  // cut and reported.
  const EditCase cases[] = {
      {"300 into empty", u"", 0, 0, TS_AE_START, [](auto& s) { insert(s, repeat(u'a', 300)); },
       repeat(u'a', 256), 256, 256, TS_AE_START, 44},
      {"shift-left shrinks end", u"abcdefg", 2, 5, TS_AE_END,
       [](auto& s) { s.executeCommand(TEC_MoveLeft, 0, true); }, u"abcdefg", 2, 4, TS_AE_END, 0},
      {"shift-left past start swaps", u"abcdefg", 2, 5, TS_AE_END,
       [](auto& s) {
         // The active end goes from 5 to 4, 3 and 2, then passes the fixed end at 2 and reaches 1.
         // The selection is stored in order, so it becomes 1 to 2 with the start active.
         for (int i = 0; i < 4; ++i) s.executeCommand(TEC_MoveLeft, 0, true);
       },
       u"abcdefg", 1, 2, TS_AE_START, 0},
      {"shift-right past end swaps", u"abcdefg", 2, 4, TS_AE_START,
       [](auto& s) {
         // The mirrored case: the active start goes from 2 to 3, 4 and 5 past the fixed end at 4,
         // leaving 4 to 5 with the end active.
         for (int i = 0; i < 3; ++i) s.executeCommand(TEC_MoveRight, 0, true);
       },
       u"abcdefg", 4, 5, TS_AE_END, 0},
      {"left collapses at start", u"abcdefg", 2, 5, TS_AE_END,
       [](auto& s) { s.executeCommand(TEC_MoveLeft, 0, false); }, u"abcdefg", 2, 2, TS_AE_START, 0},
      {"right collapses at end", u"abcdefg", 2, 5, TS_AE_END,
       [](auto& s) { s.executeCommand(TEC_MoveRight, 0, false); }, u"abcdefg", 5, 5, TS_AE_START, 0},
      {"shift-home from caret", u"abcdefg", 4, 4, TS_AE_START,
       [](auto& s) { s.executeCommand(TEC_MoveHome, 0, true); }, u"abcdefg", 0, 4, TS_AE_START, 0},
      {"shift-end from caret", u"abcdefg", 4, 4, TS_AE_START,
       [](auto& s) { s.executeCommand(TEC_MoveEnd, 0, true); }, u"abcdefg", 4, 7, TS_AE_END, 0},
      {"left stops at 0", u"ab", 0, 0, TS_AE_START,
       [](auto& s) { s.executeCommand(TEC_MoveLeft, 0, false); }, u"ab", 0, 0, TS_AE_START, 0},
      {"backspace at 0", u"abc", 0, 0, TS_AE_START,
       [](auto& s) { s.executeCommand(TEC_Backspace, 0, false); }, u"abc", 0, 0, TS_AE_START, 0},
      {"backspace before caret", u"abc", 2, 2, TS_AE_START,
       [](auto& s) { s.executeCommand(TEC_Backspace, 0, false); }, u"ac", 1, 1, TS_AE_START, 0},
      {"backspace selection", u"abcdef", 1, 4, TS_AE_END,
       [](auto& s) { s.executeCommand(TEC_Backspace, 0, false); }, u"aef", 1, 1, TS_AE_START, 0},
      {"delete after caret", u"abc", 1, 1, TS_AE_START,
       [](auto& s) { s.executeCommand(TEC_Delete, 0, false); }, u"ac", 1, 1, TS_AE_START, 0},
      {"delete at end", u"abc", 3, 3, TS_AE_START,
       [](auto& s) { s.executeCommand(TEC_Delete, 0, false); }, u"abc", 3, 3, TS_AE_START, 0},
      {"commands 1, 2 and 9 do nothing", u"abc", 1, 2, TS_AE_END,
       [](auto& s) {
         // The store ignores unknown numbers together with their character.
         for (uint32_t c : {1u, 2u, 9u, 42u}) s.executeCommand(c, u'x', false);
       },
       u"abc", 1, 2, TS_AE_END, 0},
      {"character replaces selection", u"abcdef", 1, 4, TS_AE_END,
       [](auto& s) { s.executeCommand(TEC_InsertCharacter, u'x', false); }, u"axef", 2, 2, TS_AE_END, 0},
      {"setText 300 with reset", u"", 0, 0, TS_AE_START,
       [](auto& s) {
         // With the reset the caret goes to the end of what was kept, 256, and the 44 units left
         // over are reported.
         auto t = repeat(u'b', 300);
         s.setText(t.data(), t.size(), true);
       },
       repeat(u'b', 256), 256, 256, TS_AE_START, 44},
      {"setText shorter clamps selection", u"abcdef", 2, 6, TS_AE_END,
       [](auto& s) { s.setText(u"xyz", 3, false); }, u"xyz", 2, 3, TS_AE_END, 0},
      {"max length 3 on six", u"abcdef", 2, 6, TS_AE_END, [](auto& s) { s.setMaxTextLength(3); },
       u"abc", 2, 3, TS_AE_END, 0},
      {"exact-fit replacement is kept", repeat(u'a', 256), 10, 13, TS_AE_END,
       [](auto& s) { insert(s, u"xyz"); },
       repeat(u'a', 10) + u"xyz" + repeat(u'a', 243), 13, 13, TS_AE_END, 0},
      {"replacement one over is cut", repeat(u'a', 256), 10, 13, TS_AE_END,
       [](auto& s) { insert(s, u"wxyz"); },
       repeat(u'a', 10) + u"wxy" + repeat(u'a', 243), 13, 13, TS_AE_END, 1},
      {"out-of-range selection is clamped", u"abcde", 0, 0, TS_AE_START,
       [](auto& s) {
         // Limited to the text, -4 becomes 0 and 99 becomes 5.
         s.tryLock(TS_LF_READWRITE);
         s.setSelection(-4, 99, TS_AE_END);
         s.unlock();
       },
       u"abcde", 0, 5, TS_AE_END, 0},
      {"points select in order", u"abcdef", 0, 0, TS_AE_START,
       [](auto& s) { s.selectFromPoints(5, 0, 2, 0); }, u"abcdef", 2, 5, TS_AE_START, 0},
      {"edit under a held lock is dropped", u"abc", 3, 3, TS_AE_START,
       [](auto& s) {
         // Even a read lock keeps both edits out. They are not made up for on unlock either, so
         // the text stays "abc".
         s.tryLock(TS_LF_READ);
         insert(s, u"x");
         s.executeCommand(TEC_Backspace, 0, false);
         s.unlock();
       },
       u"abc", 3, 3, TS_AE_START, 0},
  };
  runEditCases(cases);
}

TEST(TSFTextStoreACP, CompositionReplacesItsRangeAndEnds) {
  TSFTextStoreACP store;
  RecordingTextField owner;
  store.setOwner(&owner);
  setUp(store, u"ab", 1, 1, TS_AE_START);

  store.setComposition(u"ni", 2, 2);
  // Replaces the range of the first composition, 1 to 3, so "anib" becomes "anihb". The caret
  // given as 3 counts from the start of the composition and ends up at 1 + 3 = 4.
  store.setComposition(u"nih", 3, 3);
  EXPECT_EQ(store.text(), u"anihb");
  EXPECT_EQ(store.selectionStart(), 4);
  ASSERT_EQ(owner.attributes.size(), 1u);
  EXPECT_EQ(owner.attributes[0].start, 1);
  EXPECT_EQ(owner.attributes[0].end, 4);
  EXPECT_EQ(owner.attributes[0].lineStyle, uint32_t(TSF_LS_Solid));

  // The committed text takes the composition's place; the next character follows it.
  store.insertText(u"\u65e5", 1);
  // Goes in behind the committed character, which it would replace if the composition's range were
  // still open.
  store.executeCommand(TEC_InsertCharacter, u'!', false);
  EXPECT_EQ(store.text(), u"a\u65e5!b");
  EXPECT_EQ(store.selectionStart(), 3);
  EXPECT_FALSE(store.hasComposition());
  EXPECT_TRUE(owner.attributes.empty());

  // Ended without a commit, the composition takes its text along, and the caret returns from 5 to
  // 3.
  store.setComposition(u"ka", 2, 2);
  store.terminateComposition();
  EXPECT_EQ(store.text(), u"a\u65e5!b");
  EXPECT_EQ(store.selectionStart(), 3);
  EXPECT_FALSE(store.hasComposition());
  EXPECT_TRUE(owner.attributes.empty());
}

TEST(TSFTextStoreACP, CompositionPastTheMaximumIsCutAndReported) {
  TSFTextStoreACP store;
  RecordingTextField owner;
  store.setOwner(&owner);
  store.setMaxTextLength(4);
  setUp(store, u"abc", 3, 3, TS_AE_START);
  // With three units stored and a maximum of 4, only the x fits. The other two are reported as
  // cut, and the composition's range ends at 4, with the text.
  store.setComposition(u"xyz", 3, 3);
  EXPECT_EQ(store.text(), u"abcx");
  EXPECT_EQ(owner.truncated, 2u);
  EXPECT_EQ(store.compositionEnd(), 4);
  // An empty composition removes its text and ends it.
  store.setComposition(u"", 0, 0);
  EXPECT_EQ(store.text(), u"abc");
  EXPECT_FALSE(store.hasComposition());
}

// A character outside the basic plane is two units and moves, goes and is cut as one.
TEST(TSFTextStoreACP, ASurrogatePairIsOneCharacter) {
  // The halves are kept apart as well, because typing delivers such a character as two single
  // units.
  const std::u16string face = u"\U0001F600";
  const std::u16string high = face.substr(0, 1);
  const std::u16string low = face.substr(1, 1);
  // Four units, with the pair from 1 to 3; position 2 therefore lies inside the character.
  const std::u16string text = u"a" + face + u"b";
  // Sets the maximum after the start text is in place and just before the edit. Both values are
  // captured by copy because the returned function runs long after this call.
  const auto maxThen = [](uint64_t max, std::function<void(TSFTextStoreACP&)> edit) {
    return [max, edit](TSFTextStoreACP& s) {
      s.setMaxTextLength(max);
      edit(s);
    };
  };
  // Where a cut would fall inside the pair, the whole pair goes. Three selected units make room
  // for three new ones, but "xy" and a pair need four: "xy" stays, 2 are reported, and the store
  // ends one short of its maximum. A caret inside a pair moves to its start, while a selection
  // grows over it: 1 to 3 across two pairs becomes 0 to 4.
  const EditCase cases[] = {
      {"left over it", text, 3, 3, TS_AE_START, [](auto& s) { s.executeCommand(TEC_MoveLeft, 0, false); }, text, 1,
       1, TS_AE_START, 0},
      {"right over it", text, 1, 1, TS_AE_START, [](auto& s) { s.executeCommand(TEC_MoveRight, 0, false); }, text, 3,
       3, TS_AE_START, 0},
      {"shift-left takes it whole", text, 3, 3, TS_AE_START,
       [](auto& s) { s.executeCommand(TEC_MoveLeft, 0, true); }, text, 1, 3, TS_AE_START, 0},
      {"shift-right takes it whole", text, 1, 1, TS_AE_START,
       [](auto& s) { s.executeCommand(TEC_MoveRight, 0, true); }, text, 1, 3, TS_AE_END, 0},
      {"backspace erases it", text, 3, 3, TS_AE_START, [](auto& s) { s.executeCommand(TEC_Backspace, 0, false); },
       u"ab", 1, 1, TS_AE_START, 0},
      {"delete erases it", text, 1, 1, TS_AE_START, [](auto& s) { s.executeCommand(TEC_Delete, 0, false); }, u"ab", 1,
       1, TS_AE_START, 0},
      {"pasted at the limit", u"abc", 3, 3, TS_AE_START, maxThen(4, [face](auto& s) { insert(s, face); }), u"abc", 3,
       3, TS_AE_START, 2},
      {"typed at the limit", u"abc", 3, 3, TS_AE_START,
       maxThen(4,
               [high, low](auto& s) {
                 // One unit is free, enough for the first half but not for the character. Neither
                 // half may be left in the text, and both count as cut.
                 insert(s, high);
                 insert(s, low);
               }),
       u"abc", 3, 3, TS_AE_START, 2},
      {"typed with room", u"ab", 2, 2, TS_AE_START,
       maxThen(4,
               [high, low](auto& s) {
                 // With two units free the halves come in one by one and join into the pair, and
                 // the caret stands behind it.
                 insert(s, high);
                 insert(s, low);
               }),
       u"ab" + face, 4, 4, TS_AE_START, 0},
      {"replacement cut before it", repeat(u'a', 256), 10, 13, TS_AE_END, [face](auto& s) { insert(s, u"xy" + face); },
       repeat(u'a', 10) + u"xy" + repeat(u'a', 243), 12, 12, TS_AE_END, 2},
      {"set text cut before it", u"", 0, 0, TS_AE_START,
       maxThen(2, [text](auto& s) { s.setText(text.data(), text.size(), true); }), u"a", 1, 1, TS_AE_START, 3},
      {"a lower maximum cuts before it", text, 4, 4, TS_AE_START, [](auto& s) { s.setMaxTextLength(2); }, u"a", 1, 1,
       TS_AE_START, 0},
      {"a caret the program's text would split goes before it", u"abc", 1, 1, TS_AE_START,
       [face](auto& s) { s.setText(face.data(), face.size(), false); }, face, 0, 0, TS_AE_START, 0},
      {"a selection the program's text would split takes it whole", u"abc", 1, 3, TS_AE_END,
       [face](auto& s) { s.setText((face + face).data(), 4, false); }, face + face, 0, 4, TS_AE_END, 0},
      {"a selection set inside it takes it whole", text, 0, 0, TS_AE_START,
       [](auto& s) {
         // An empty selection at 2, within the pair, is moved to 1 and not widened.
         s.tryLock(TS_LF_READWRITE);
         s.setSelection(2, 2, TS_AE_START);
         s.unlock();
       },
       text, 1, 1, TS_AE_START, 0},
  };
  runEditCases(cases);
}

}  // namespace
