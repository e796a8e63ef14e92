#pragma once

// The device tree controller over the real tree data model and a real 250 x 800 table under the
// real view manager with the manual clock; every row change the table is asked for is recorded in
// order as "b", "e" (batch), "i <row> <kind>", "d <row> <kind>", "r <row>" and "s <row> <position>".
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/devicetree/device_tree_controller.h"
#include "app/favorites/favorite_manager.h"
#include "foundation/platform/task_queue.h"
#include "kit/view_manager_harness.h"
#include "tree_data_model_fixture.h"
#include "ui/tableview.h"

class DeviceTreeTest : public TreeDataModelTest {
 protected:
  void SetUp() override {
    TreeDataModelTest::SetUp();
    sys::setMainTaskQueue(queue_);  // the image cache hands its pictures over through it
    harness_ = std::make_unique<uitest::ViewManagerHarness>();
    table_ = std::make_shared<UITableView>(UIPoint{0.0f, 0.0f}, UISize{250.0f, 800.0f});
    harness_->manager->getContentLayer()->addSubview(table_);
    controller_ = std::make_unique<DeviceTreeController>(table_.get(), model_.get());
    table_->rowChangeObserver = [this](char operation, uint64_t row, uint32_t kind) {
      std::string entry(1, operation);
      if (operation == 'i' || operation == 'd' || operation == 's') {
        entry += " " + std::to_string(row) + " " + std::to_string(kind);
      } else if (operation == 'r') {
        entry += " " + std::to_string(row);
      }
      ops_.push_back(entry);
    };
  }
  void TearDown() override {
    favorites_.setDelegate(nullptr);
    controller_.reset();
    table_->removeFromParent(false);
    table_.reset();
    harness_.reset();
    sys::setMainTaskQueue(nullptr);
    TreeDataModelTest::TearDown();
  }

  // A camera of group groupId named name at IPv4 address (empty: none).
  lby::LobbyDeviceEntry* camera(uint32_t groupId, uint32_t n, const char16_t* name, const char* address = "") {
    lby::LobbyDeviceEntry* entry = device(groupId, n);
    lby::copyText(entry->name, lby::LOBBY_LABEL_UNITS, name);
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(address, "%u.%u.%u.%u", &a, &b, &c, &d) == 4) {
      const uint8_t bytes[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                                static_cast<uint8_t>(d)};
      std::memcpy(entry->localIpv4, bytes, 4);
      entry->localHttpPort = 80;
    }
    return entry;
  }
  // Opens the site, shows the favorites as the sidebar does and starts the table's updates.
  void start() {
    open();
    favorites_.setDelegate(model_.get());
    controller_->startUpdates();
    layout();
    ops_.clear();
  }
  void layout() {
    harness_->root->updateLayout(true);
    table_->updateLayout(true);
  }
  void settle() { harness_->settle(); }

  int32_t rowOf(tree::Data* item) { return model_->rowOf(item); }
  TreeNode* node(tree::Data* item) { return model_->nodeOf(item); }
  // The item of each row, from the tree's index.
  std::vector<tree::Data*> rows() {
    std::vector<tree::Data*> out;
    for (uint64_t i = 0; i < model_->root().listedCount(); ++i) out.push_back(model_->itemAtRow(static_cast<int32_t>(i)));
    return out;
  }
  bool anySelected() {
    for (uint64_t i = 0; i < table_->getNumberOfRows(); ++i) {
      if (table_->getCellState(i).selectionState != UITableViewCell::SS_Normal) return true;
    }
    return false;
  }
  static std::string op(char what, int64_t row, uint32_t kind) {
    return std::string(1, what) + " " + std::to_string(row) + " " + std::to_string(kind);
  }

  std::unique_ptr<uitest::ViewManagerHarness> harness_;
  std::shared_ptr<UITableView> table_;
  std::unique_ptr<DeviceTreeController> controller_;
  FavoriteManager favorites_;
  std::vector<std::string> ops_;
};
