#pragma once

#include <cstdint>

class UITableViewCell;

// Heights of a table view's rows and what the user did with them. Implemented by the
// application; not owned by the table. Main thread only.
class IUITableViewDelegate {
 public:
  virtual ~IUITableViewDelegate() = default;
  // A slot the table never calls.
  virtual void reserved() {}
  virtual float heightForRow(uint64_t index) { return 50.0f; }
  virtual void didHighlightRow(uint64_t index) {}
  virtual void didSelectRow(uint64_t index) {}
  virtual void didPressSelectedRow(uint64_t index) {}
  virtual void didDeselectRow(uint64_t index) {}
  virtual uint64_t targetIndexForMove(uint64_t from, uint64_t proposed) { return proposed; }
  // 2 shows the remove button.
  virtual uint32_t editingStyleForRow(uint64_t index) { return 0; }
  virtual void didBeginMoveRow(uint64_t index) {}
  virtual void didDropRow(uint64_t index) {}
  virtual void didEndMoveRow(uint64_t startIndex, uint64_t finalIndex) {}
  virtual void didCommitMoveRow(uint64_t index) {}
  virtual void didReloadRow(uint64_t index) {}
  virtual void didCreateCell(UITableViewCell* cell) {}
  virtual void didTapRow() {}
};
