/*
 * Checks the shortening of over-long names by appending each sample to a fresh list and comparing
 * what the list then holds.
 */
#include "video/configuration/line_name_list.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/utils/heap.h"

namespace {

std::u16string stored(const std::u16string& name) {
  cfg::LineNameList list(utils::defaultHeap());
  // EXPECT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(list.append(name.c_str(), 1));
  return list[0].name;
}

}  // namespace

// A name is cut at 32 units, never between the halves of a surrogate pair.
TEST(LineNameList, ANameIsCutAtItsLimitKeepingWholeCharacters) {
  const std::u16string emoji = u"\U0001F3A5";  // two units
  const std::u16string a31(31, u'a');
  // With the emoji 30 units make exactly 32 and fit; 31 make 33, and a cut at 32 would leave half
  // a pair, so 31 remain.
  const std::u16string a30(30, u'a');
  struct Case {
    std::u16string name;
    std::u16string expected;
  } cases[] = {
      {a31 + u"b", a31 + u"b"},
      {a31 + u"bc", a31 + u"b"},
      {a30 + emoji, a30 + emoji},
      {a30 + emoji + u"c", a30 + emoji},
      {a31 + emoji, a31},
      {u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stored(c.name), c.expected) << c.name.size();
  }
}
