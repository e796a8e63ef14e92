#include <algorithm>

#include "app/devicetree/category_data.h"
#include "app/devicetree/favorite_data.h"
#include "app/devicetree/i_tree_data_model_delegate.h"
#include "app/devicetree/tree_data_model.h"
#include "app/lobby/lobby_user_data.h"
#include "foundation/platform/fatal_assert.h"

namespace {

void sortFavorites(TreeNode* favorites, bool renumber) {
  // Sorted with the information row in place: it keeps its order among them.
  favorites->sortChildren(false, renumber);
}

}  // namespace

void TreeDataModel::favoriteAdded(const char16_t* name, const uint32_t& handle, bool initial) {
  FATAL_ASSERT_MSG(delegate_ != nullptr, "delegate_ != nullptr");
  auto* favorite = items_.make<tree::FavoriteData>(name, handle);
  FATAL_ASSERT(favorite);
  appendItem(favorite);
  tree::CategoryData* category = favorites();
  ++category->deviceCount;
  delegate_->beginUpdates();
  TreeNode* infoNode = nodeOf(info());
  if (infoNode && !infoNode->getStateFlag2()) {
    const uint64_t row = root_.getIndexOfNode(infoNode);
    if (row != kInvalidTreeIndex) delegate_->deleteRow(static_cast<int32_t>(row), tree::CT_Info);
    infoNode->setStateFlag2(true);
    infoNode->invalidateRunIndex(true);
  }
  TreeNode* categoryNode = nodeOf(category);
  const bool collapsed = categoryNode->getStateFlag3() || !categoryNode->isExpanded();
  TreeNode node(favorite->key());
  node.setSiblingOrder(-1);
  if (initial) {
    node.setStateFlag3(collapsed);
  } else if (collapsed) {
    const int32_t categoryRow = rowOf(category);
    if (categoryRow >= 0) delegate_->setItemExpanded(categoryRow, true);
    // Nothing was shown below it to expand (only rows that the search or the model hide): it opens
    // as it is, no row appearing but the new one, which would otherwise stand listed inside a
    // collapsed category.
    if (categoryRow >= 0 && !categoryNode->isExpanded()) {
      categoryNode->setExpanded(true);
      for (size_t i = 0; i < categoryNode->getChildCount(); ++i) categoryNode->getChild(i).setStateFlag3(false);
    }
  }
  // A hidden category hides the new row with the others: flagged as its shown rows are, or as
  // collapsed when the category is, to come back when it is shown and expanded.
  if (categoryNode->getStateFlag4()) {
    if (categoryNode->isExpanded()) {
      node.setStateFlag4(true);
    } else {
      node.setStateFlag3(true);
    }
  }
  const TreeFavoriteState* stored = nullptr;
  if (userData_) {
    for (const TreeFavoriteState& state : userData_->getTreeState().favoriteStates) {
      if (favorite->name == state.name) {
        stored = &state;
        break;
      }
    }
  }
  if (stored) node.setSiblingOrder(stored->siblingOrder);
  categoryNode->addChild(node);
  sortFavorites(categoryNode, stored == nullptr);
  root_.rebuildIndexCache();
  const int32_t row = rowOf(favorite);
  delegate_->insertRow(row, tree::CT_Favorite, false);
  const int32_t categoryRow = rowOf(category);
  if (categoryRow >= 0) delegate_->reloadRow(categoryRow);
  delegate_->endUpdates();
}

void TreeDataModel::favoriteChanged(const char16_t* name, const uint32_t& handle) {
  FATAL_ASSERT_MSG(delegate_ != nullptr, "delegate_ != nullptr");
  for (tree::Data* data : treeData_) {
    if (data->dataType != tree::CT_Favorite || static_cast<tree::FavoriteData*>(data)->handle != handle) continue;
    static_cast<tree::FavoriteData*>(data)->name = name ? name : u"";
    reloadRowOf(data);
    return;
  }
}

void TreeDataModel::favoriteRemoved(const char16_t* name, const uint32_t& handle) {
  FATAL_ASSERT_MSG(delegate_ != nullptr, "delegate_ != nullptr");
  tree::FavoriteData* favorite = nullptr;
  for (tree::Data* data : treeData_) {
    if (data->dataType == tree::CT_Favorite && static_cast<tree::FavoriteData*>(data)->handle == handle) {
      favorite = static_cast<tree::FavoriteData*>(data);
      break;
    }
  }
  TreeNode* node = nodeOf(favorite);
  if (!node) return;
  const std::u16string removedName = favorite->name;
  const int32_t row = rowOf(favorite);
  TreeNode* parent = node->getParent();
  FATAL_ASSERT_MSG(parent, "parent");
  parent->removeChild(*node);
  delegate_->beginUpdates();
  deleteItem(favorite);
  if (row >= 0) delegate_->deleteRow(row, 0);
  tree::CategoryData* category = favorites();
  --category->deviceCount;
  // By the count of favorites, not of rows: hidden favorites have no rows but still count.
  if (category->deviceCount == 0) {
    if (TreeNode* infoNode = nodeOf(info())) {
      infoNode->setStateFlag2(false);
      infoNode->invalidateRunIndex(true);
      root_.rebuildIndexCache();
      const int32_t infoRow = rowOf(info());
      if (infoRow >= 0) delegate_->insertRow(infoRow, tree::CT_Info, false);
    }
  }
  const int32_t categoryRow = rowOf(category);
  if (categoryRow >= 0) delegate_->reloadRow(categoryRow);
  delegate_->endUpdates();
  if (userData_) {
    std::erase_if(userData_->getTreeState().favoriteStates,
                  [&](const TreeFavoriteState& state) { return removedName == state.name; });
  }
}
