#pragma once

#include <cstdint>
#include <memory>

class UITableView;
class UITableViewCell;

// Rows of a table view: counts, cells and what may be edited and moved. Implemented by the
// application; not owned by the table. Main thread only.
class IUITableViewDataSource {
 public:
  virtual ~IUITableViewDataSource() = default;
  virtual uint64_t numberOfRowsInSection(uint64_t section) = 0;
  // The cell must come from UITableView::dequeueReusableCell; heightChanged only from a reload
  // that found a new height.
  virtual void cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table, uint64_t index,
                          bool heightChanged) = 0;
  virtual uint64_t numberOfSections() { return 1; }
  virtual bool canEditRow(uint64_t index) { return true; }
  // The remove button of the row was pressed (style 2).
  virtual void commitEditingStyle(uint32_t style, uint64_t index) {}
  virtual bool canMoveRow(uint64_t index) { return true; }
  // Whether the row may move to that index and level.
  virtual bool moveRow(uint64_t from, uint64_t to, int32_t level) { return true; }
  // The levels a row moved from one index to another may take; false leaves the outputs alone.
  virtual bool moveIndentationRange(uint64_t from, uint64_t to, int32_t* min, int32_t* max, int32_t* level,
                                    int32_t* base) {
    return false;
  }
  // A cell of a reuse identifier the table has none of; left empty for the default cell.
  virtual void createCell(std::shared_ptr<UITableViewCell>& out, uint32_t reuseIdentifier) {}
  virtual void cellWillBeRecycled(UITableViewCell* cell) {}
};
