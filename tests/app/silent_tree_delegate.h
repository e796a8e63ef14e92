#pragma once

// A tree data model's delegate that takes every call and does nothing: the table of a sidebar that
// nobody looks at.
#include "app/devicetree/i_tree_data_model_delegate.h"

struct SilentTreeDelegate final : ITreeDataModelDelegate {
  void setIndentOffset(int8_t) override {}
  void reloadData() override {}
  void beginUpdates() override {}
  void itemRemoved(tree::Data*) override {}
  void endUpdates() override {}
  void insertRow(int32_t, uint32_t, bool) override {}
  void deleteRow(int32_t, uint32_t) override {}
  void moveRow(int32_t, int32_t) override {}
  void reloadRow(int32_t) override {}
  void selectRow(int32_t, bool) override {}
  void deselectRow(int32_t) override {}
  void setItemExpanded(int32_t, bool) override {}
};
