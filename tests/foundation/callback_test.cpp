/*
 * Checks a type-erased callable wrapper: that copying, moving, assigning and destroying it run the
 * matching operations of the callable inside, and that calling it reaches that callable. Ownership
 * is checked by arithmetic on counters kept outside the callable: objects constructed minus
 * objects destroyed gives those still alive. The remaining tests cover 64-byte captures, calling
 * an empty callback and callbacks that return a stored value.
 */
#include "foundation/utils/callback.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

// Counts what happens to callables of its type.
struct Counts {
  int copies = 0;
  int moves = 0;
  int destroyed = 0;
  int calls = 0;
};

// The counters are reached through a pointer, so all copies of one callable add to the same
// record, which must outlive them. The plain constructor counts nothing, which is why the sums
// below add 1 for the first object. Moved-from objects still run their destructor and are counted
// there.
struct Tracked {
  Counts* counts;
  int tag;
  Tracked(Counts* c, int t) : counts(c), tag(t) {}
  Tracked(const Tracked& o) : counts(o.counts), tag(o.tag) { ++counts->copies; }
  Tracked(Tracked&& o) noexcept : counts(o.counts), tag(o.tag) { ++counts->moves; }
  ~Tracked() { ++counts->destroyed; }
  int operator()(int x) const {
    ++counts->calls;
    return x + tag;
  }
};

static_assert(sizeof(utils::Callback<void()>) == 80, "a callback is 80 bytes");

TEST(Callback, CopyMoveAndDestroyGoThroughTheCallablesOperations) {
  Counts counts;
  {
    utils::Callback<int(int)> a(Tracked(&counts, 10));
    EXPECT_EQ(counts.moves, 1);  // the temporary moved into the storage
    EXPECT_EQ(a(1), 11);

    utils::Callback<int(int)> b(a);
    EXPECT_EQ(counts.copies, 1);
    utils::Callback<int(int)> c(std::move(a));
    EXPECT_EQ(counts.moves, 2);
    EXPECT_FALSE(a);  // a moved-from callback is empty
    // The copy gives 2 + 10 and the moved one 3 + 10, so both kept the tag.
    EXPECT_EQ(b(2) + c(3), 25);
    EXPECT_EQ(counts.calls, 3);
    // One original, 1 copy and 2 moves make 4 objects. The temporary and the one left behind in a
    // are destroyed, so b and c hold the 2 alive.
    int live = counts.copies + counts.moves + 1 - counts.destroyed;
    EXPECT_EQ(live, 2);
  }
  EXPECT_EQ(counts.copies + counts.moves + 1, counts.destroyed);
}

TEST(Callback, MoveAssignmentDestroysThePreviousTarget) {
  Counts old, incoming;
  utils::Callback<int(int)> target(Tracked(&old, 1));
  utils::Callback<int(int)> source(Tracked(&incoming, 100));
  int oldLiveBefore = old.copies + old.moves + 1 - old.destroyed;
  EXPECT_EQ(oldLiveBefore, 1);
  target = std::move(source);
  EXPECT_EQ(old.copies + old.moves + 1 - old.destroyed, 0);
  EXPECT_EQ(target(1), 101);
  EXPECT_FALSE(source);

  utils::Callback<int(int)> empty;
  // Assigning an empty callback must also destroy the old target, or the count for incoming below
  // would stay at 1.
  target = std::move(empty);
  EXPECT_FALSE(target);
  EXPECT_EQ(incoming.copies + incoming.moves + 1 - incoming.destroyed, 0);
}

TEST(Callback, CopyAssignmentKeepsBothAndCapturesUpTo64Bytes) {
  struct Big {
    char bytes[64];
    char operator()() const { return bytes[63]; }
  };
  Big big{};
  // The mark sits in the last of the 64 bytes, so a capture cut short anywhere would lose it.
  big.bytes[63] = 'z';
  utils::Callback<char()> a(big);
  utils::Callback<char()> b;
  EXPECT_FALSE(b);
  b = a;
  EXPECT_EQ(a(), 'z');
  EXPECT_EQ(b(), 'z');
}

TEST(CallbackDeathTest, CallingAnEmptyCallbackIsFatal) {
  utils::Callback<void()> empty;
  // The call runs in a child process, and its error output must contain this text.
  EXPECT_DEATH(empty(), "invoker_");
}

TEST(Callback, MakeValueHandsOutACopyOfItsRecordEachCall) {
  struct HelpRecord {
    const char16_t* title;
    const char16_t* text;
    uint32_t words[2];
  };
  HelpRecord record{u"Title", nullptr, {1, 2}};
  utils::Callback<HelpRecord()> help = utils::Callback<HelpRecord()>::makeValue(record);
  record.words[0] = 9;  // captured by value
  utils::Callback<HelpRecord()> copy = help;
  // Pointers are listed so that the loop calls these two callbacks themselves and makes no further
  // copies.
  for (const auto* callback : {&help, &copy}) {
    const HelpRecord first = (*callback)();
    EXPECT_EQ(std::u16string(first.title), u"Title");
    EXPECT_EQ(first.text, nullptr);
    EXPECT_EQ(first.words[0], 1u);
    EXPECT_EQ((*callback)().words[1], 2u);
  }
}

}  // namespace
