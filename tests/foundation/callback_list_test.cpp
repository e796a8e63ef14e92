/*
 * Checks a list of at most 16 callbacks, each identified by its context pointer, and above all
 * what happens when a callback changes the list that is calling it. Listeners append to a shared
 * log, so one comparison shows both who was called and in which order. Most cases dispatch twice
 * with different event texts: the first run shows the effect on the dispatch under way, the second
 * what the list holds afterwards.
 */
#include "foundation/utils/callback_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A listener that logs its calls and may change the list while it is being dispatched.
struct Listener {
  // The log, the list and the other listeners are borrowed, so they must outlive each dispatch
  // that reaches this listener.
  std::vector<std::string>* log;
  std::string name;
  utils::CallbackList* list = nullptr;
  Listener* removes = nullptr;  // removed from inside the call (may be this one)
  Listener* adds = nullptr;     // added from inside the call
};

// Logs the name followed by the event text, such as "a1", before touching the list, so a listener
// that removes itself still shows up. Removal comes before adding, which lets one call take out an
// entry and put the same one back.
void onEvent(void* context, const void* event, const utils::CallbackList::Entry& entry) {
  auto* self = static_cast<Listener*>(context);
  EXPECT_EQ(entry.context, context);
  self->log->push_back(self->name + *static_cast<const std::string*>(event));
  if (self->removes) self->list->remove(nullptr, self->removes);
  if (self->adds) self->list->add(onEvent, self->adds);
}

// A second function with a different address. Its apostrophe tells in the log which of the two was
// called for a context.
void onEventOther(void* context, const void* event, const utils::CallbackList::Entry&) {
  auto* self = static_cast<Listener*>(context);
  self->log->push_back(self->name + "'" + *static_cast<const std::string*>(event));
}

TEST(CallbackList, AddReplacesByContextAndRefusesThe17th) {
  utils::CallbackList list;
  std::vector<std::string> log;
  // All 17 exist before the first add because their addresses serve as contexts; growing the
  // vector later would move them.
  std::vector<Listener> listeners(17, Listener{&log, "l"});
  for (size_t i = 0; i < 16; ++i) ASSERT_TRUE(list.add(onEvent, &listeners[i]));
  // The list is full here, yet this succeeds: the context is already listed, so its function is
  // swapped and no slot is needed.
  EXPECT_TRUE(list.add(onEventOther, &listeners[0]));
  EXPECT_EQ(list.size(), 16u);
  EXPECT_FALSE(list.add(onEvent, &listeners[16]));
  std::string event = "!";
  EXPECT_EQ(list.dispatch(&event), 16u);
  // The replaced entry kept its place at the front and is called through the new function.
  EXPECT_EQ(log.front(), "l'!");
}

TEST(CallbackList, RemoveMatchesFunctionOrAnyAndKeepsOrder) {
  utils::CallbackList list;
  std::vector<std::string> log;
  Listener a{&log, "a"}, b{&log, "b"}, c{&log, "c"};
  list.add(onEvent, &a);
  list.add(onEvent, &b);
  list.add(onEvent, &c);
  list.remove(onEventOther, &b);  // other function: stays
  EXPECT_EQ(list.size(), 3u);
  // A null function matches whichever function the context was added with.
  list.remove(nullptr, &b);
  std::string event = "1";
  list.dispatch(&event);
  EXPECT_EQ(log, (std::vector<std::string>{"a1", "c1"}));
}

TEST(CallbackList, ChangesDuringDispatchTakeEffectAfterIt) {
  struct Case {
    const char* what;
    int remover;  // index of the listener that removes
    int removed;
    std::vector<std::string> first;
    std::vector<std::string> second;
  };
  // A removed entry whose turn has not come is skipped at once: when a removes c, the first run
  // ends at "b1". Removing an entry that was already called must not make the loop skip or repeat
  // a neighbour, so the other two rows still log all three.
  const Case cases[] = {
      {"removes itself", 0, 0, {"a1", "b1", "c1"}, {"b2", "c2"}},
      {"removes a later one", 0, 2, {"a1", "b1"}, {"a2", "b2"}},
      {"removes an earlier one", 2, 0, {"a1", "b1", "c1"}, {"b2", "c2"}},
  };
  for (const Case& c : cases) {
    utils::CallbackList list;
    std::vector<std::string> log;
    Listener listeners[3] = {{&log, "a", &list}, {&log, "b", &list}, {&log, "c", &list}};
    listeners[c.remover].removes = &listeners[c.removed];
    for (Listener& l : listeners) list.add(onEvent, &l);
    std::string one = "1", two = "2";
    list.dispatch(&one);
    EXPECT_EQ(log, c.first) << c.what;
    // Without this the remover would act again in the second run, which is meant to show only what
    // the first one left.
    listeners[c.remover].removes = nullptr;
    log.clear();
    list.dispatch(&two);
    EXPECT_EQ(log, c.second) << c.what;
    EXPECT_EQ(list.size(), 2u) << c.what;
  }
}

TEST(CallbackList, EntryAddedDuringDispatchIsFirstCalledByTheNext) {
  utils::CallbackList list;
  std::vector<std::string> log;
  Listener late{&log, "late", &list};
  Listener a{&log, "a", &list};
  a.adds = &late;
  list.add(onEvent, &a);
  std::string one = "1", two = "2";
  // The result counts the calls made, so the entry added during this run is not included.
  EXPECT_EQ(list.dispatch(&one), 1u);
  a.adds = nullptr;
  EXPECT_EQ(list.dispatch(&two), 2u);
  EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2", "late2"}));
}

TEST(CallbackList, EntryRevivedDuringDispatchWaitsForTheNext) {
  struct Case {
    const char* what;
    bool removeFirst;  // a removes c before adding it again
    std::vector<std::string> first;
  };
  // Removing and adding again makes c a new entry, which waits for the next dispatch. Adding it
  // while it is still listed only replaces it in place, so it keeps its turn in the current one.
  const Case cases[] = {
      {"removed and added again", true, {"a1", "b1"}},
      {"only replaced", false, {"a1", "b1", "c1"}},
  };
  for (const Case& c : cases) {
    utils::CallbackList list;
    std::vector<std::string> log;
    Listener a{&log, "a", &list}, b{&log, "b", &list}, late{&log, "c", &list};
    if (c.removeFirst) a.removes = &late;
    a.adds = &late;
    list.add(onEvent, &a);
    list.add(onEvent, &b);
    list.add(onEvent, &late);
    std::string one = "1", two = "2";
    list.dispatch(&one);
    EXPECT_EQ(log, c.first) << c.what;
    a.removes = a.adds = nullptr;
    log.clear();
    // In both cases c ends up listed exactly once, and still after b.
    EXPECT_EQ(list.dispatch(&two), 3u) << c.what;
    EXPECT_EQ(log, (std::vector<std::string>{"a2", "b2", "c2"})) << c.what;
  }
}

}  // namespace
