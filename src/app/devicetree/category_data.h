#pragma once

#include <cstdint>

#include "app/devicetree/status_entries.h"
#include "app/devicetree/tree_data.h"

namespace tree {

// A top row: "Cameras" (kind 0), which observes the top-level groups, or "Favorites" (kind 1),
// whose device count is the number of favorites.
class CategoryData final : public Data {
 public:
  CategoryData(uint8_t kind, IDataHost* host, uint64_t index);

  // Makes the category an observer of a top-level group and lists the group's problem devices
  // (its devices are counted already or come with events); detaching unlists them.
  void attachGroup(GroupData* group);
  void detachGroup(GroupData* group);

  // Observer callback of the top-level groups; context is the category. Group events (source
  // kind 1) change nothing; nothing is relayed.
  static void onGroupEvent(const ChangeEvent& event, void* category);

  IDataHost* host;
  const char16_t* title;
  uint8_t kind;
  StatusEntries statusEntries;
  uint32_t deviceCount = 0;
};

}  // namespace tree
