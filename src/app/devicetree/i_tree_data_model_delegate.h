#pragma once

#include <cstdint>

namespace tree {
class Data;
}

// What the tree data model tells the table that shows its tree. Rows are the run indices of the
// model's listed nodes.
class ITreeDataModelDelegate {
 public:
  virtual ~ITreeDataModelDelegate() = default;
  virtual void setIndentOffset(int8_t offset) = 0;
  virtual void reloadData() = 0;
  virtual void beginUpdates() = 0;
  // The item is about to be destroyed.
  virtual void itemRemoved(tree::Data* item) = 0;
  virtual void endUpdates() = 0;
  // kind: 2 device, 3 group, 4 favorite, 5 information row. A device, group or favorite added
  // without a row (a collapsed group or category holds it) comes with row -1.
  virtual void insertRow(int32_t row, uint32_t kind, bool select) = 0;
  // kind: 2 device, 5 information row, 0 group or favorite.
  virtual void deleteRow(int32_t row, uint32_t kind) = 0;
  virtual void moveRow(int32_t from, int32_t to) = 0;
  virtual void reloadRow(int32_t row) = 0;
  // expand: open the row's own node first when it is collapsed.
  virtual void selectRow(int32_t row, bool expand) = 0;
  virtual void deselectRow(int32_t row) = 0;
  virtual void setItemExpanded(int32_t row, bool expanded) = 0;
};
