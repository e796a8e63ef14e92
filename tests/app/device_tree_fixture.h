/*
 * Wires a device manager, tree model, lobby, table and controller together for each test and logs
 * the row operations the controller reports. SetUp leaves the lobby empty and unopened: a test
 * fills it with group(), device() and camera(), then calls start(), which opens it, connects the
 * favorites and begins updates. After that the lookup helpers translate between lobby entries,
 * model items, tree nodes and table rows, so that a test can compare the log, the model and the
 * table.
 */
#pragma once

// The device tree controller over the real tree data model and a real 250 x 800 table under the
// real view manager with the manual clock; every row change the table is asked for is recorded in
// order as the controller asks for them: "b", "e" (batch), "i <row> <kind>", "d <row> <kind>", "r <row>" and "s <row> <position>".
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/devicetree/device_tree_controller.h"
#include "app/favorites/favorite_manager.h"
#include "foundation/platform/task_queue.h"
#include "app/devicetree/category_data.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/favorite_data.h"
#include "app/devicetree/group_data.h"
#include "app/devicetree/i_config_delegate.h"
#include "app/devicetree/tree_data_model.h"
#include "app/lobby/lobby_user_data.h"
#include "kit/view_manager_harness.h"
#include "lobby/lobby_test_support.h"
#include "ui/tableview.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"

class DeviceTreeTest : public lobbytest::LobbyEnvironment {
 protected:
  void SetUp() override {
    LobbyEnvironment::SetUp();
    startManager();
    devices_ = video::createDeviceManager(utils::defaultHeap(), queue_, nullptr, 60000);
    model_ = std::make_unique<TreeDataModel>(devices_, manager_, utils::defaultHeap());
    model_->setConfigDelegate(&config_);
    userData_ = std::make_unique<LobbyUserData>(io_);
    lobby_ = lby::createLobby(utils::defaultHeap(), true, nullptr);
    sys::setMainTaskQueue(queue_);  // the image cache hands its pictures over through it
    harness_ = std::make_unique<uitest::ViewManagerHarness>();
    table_ = std::make_shared<UITableView>(UIPoint{0.0f, 0.0f}, UISize{250.0f, 800.0f});
    harness_->manager->getContentLayer()->addSubview(table_);
    // The controller gets bare pointers to the table and the model, so both must outlive it;
    // TearDown resets it before either of them.
    controller_ = std::make_unique<DeviceTreeController>(table_.get(), model_.get());
    controller_->rowChangeObserver = [this](char operation, uint64_t row, uint32_t kind) {
      std::string entry(1, operation);
      if (operation == 'i' || operation == 'd' || operation == 's') {
        // For 's' the third argument is the scroll position rather than a row kind, so one format
        // serves all three: ('i', 5, 4) becomes "i 5 4".
        entry += " " + std::to_string(row) + " " + std::to_string(kind);
      } else if (operation == 'r') {
        entry += " " + std::to_string(row);
      }
      ops_.push_back(entry);
    };
  }
  void TearDown() override {
    // favorites_ is a plain member and lives longer than the model, so it must let go of the model
    // before model_ is reset.
    favorites_.setDelegate(nullptr);
    controller_.reset();
    // The content layer was given the table as a subview; it is taken out there before the fixture
    // drops its own pointer.
    table_->removeFromParent(false);
    table_.reset();
    harness_.reset();
    model_.reset();
    if (devices_) {
      // The model was built on the device manager, so the devices go only after it, and the
      // manager itself last.
      devices_->destroyAllDevices(false);
      drain();
      video::destroyDeviceManager(devices_);
    }
    if (lobby_) lby::destroyLobby(lobby_);
    sys::setMainTaskQueue(nullptr);
    LobbyEnvironment::TearDown();
  }

  lby::LobbyGroupEntry* group(uint32_t id, uint32_t parent, const char16_t* name = u"G") {
    lby::LobbyGroupEntry* entry = lobby_->addGroup();
    EXPECT_NE(entry, nullptr);
    if (!entry) return nullptr;
    entry->groupId = id;
    entry->parentId = parent;
    lby::copyText(entry->name, lby::LOBBY_LABEL_UNITS, name);
    return entry;
  }
  // Device n of group groupId, its UUID made from n.
  lby::LobbyDeviceEntry* device(uint32_t groupId, uint32_t n) {
    lby::LobbyDeviceEntry* entry = lobby_->addDevice();
    EXPECT_NE(entry, nullptr);
    if (!entry) return nullptr;
    entry->deviceId = idOf(n);
    entry->groupId = groupId;
    entry->kind = 2;
    return entry;
  }
  // Puts the low byte of n in byte 0 and the next in byte 1, so ids differ for n below 65536: 258
  // gives 2 and 1. The constant last byte keeps the id from being all zero for n = 0.
  static sys::UUID idOf(uint32_t n) {
    sys::UUID id{};
    id.bytes[0] = static_cast<uint8_t>(n);
    id.bytes[1] = static_cast<uint8_t>(n >> 8);
    id.bytes[15] = 0x5A;
    return id;
  }
  void open(uint32_t accessKind = 1) { ASSERT_TRUE(model_->setLobby(lobby_, accessKind, userData_.get())); }
  tree::GroupData* groupItem(uint32_t id) {
    // Scans every item of the model, not just the listed rows, so a group inside a collapsed
    // parent is found too. Returns null if no group has the id.
    for (size_t i = 0; i < model_->itemCount(); ++i) {
      tree::Data* data = model_->item(i);
      if (data->dataType == tree::CT_Group && static_cast<tree::GroupData*>(data)->groupId == id) {
        return static_cast<tree::GroupData*>(data);
      }
    }
    return nullptr;
  }
  // Works only for entries that kept the id from device(); after deviceId is overwritten, look the
  // item up by the entry's own id.
  tree::DeviceData* deviceItem(uint32_t n) { return model_->findDeviceDataById(idOf(n)); }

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
    // Drops what opening the site logged, so a test sees only the operations it causes itself.
    ops_.clear();
  }
  void layout() {
    harness_->root->updateLayout(true);
    table_->updateLayout(true);
  }
  void settle() { harness_->settle(); }

  // Gives -1 for an item without a row, so check that an item is listed before casting the result
  // to an unsigned row.
  int32_t rowOf(tree::Data* item) { return model_->rowOf(item); }
  TreeNode* node(tree::Data* item) { return model_->nodeOf(item); }
  // The item of each row, from the tree's index.
  std::vector<tree::Data*> rows() {
    std::vector<tree::Data*> out;
    for (uint64_t i = 0; i < model_->root().listedCount(); ++i) out.push_back(model_->itemAtRow(static_cast<int32_t>(i)));
    return out;
  }
  bool anySelected() {
    // Asks the table for the state of every row, including those scrolled out of view, instead of
    // trusting the model's selection.
    for (uint64_t i = 0; i < table_->getNumberOfRows(); ++i) {
      if (table_->getCellState(i).selectionState != UITableViewCell::SS_Normal) return true;
    }
    return false;
  }
  // Must build the same text as the observer in SetUp, because the tests compare the two as
  // strings.
  static std::string op(char what, int64_t row, uint32_t kind) {
    return std::string(1, what) + " " + std::to_string(row) + " " + std::to_string(kind);
  }

  video::DeviceManager* devices_ = nullptr;
  std::unique_ptr<TreeDataModel> model_;
  IConfigDelegate config_;
  std::unique_ptr<LobbyUserData> userData_;
  lby::Lobby* lobby_ = nullptr;
  std::unique_ptr<uitest::ViewManagerHarness> harness_;
  std::shared_ptr<UITableView> table_;
  std::unique_ptr<DeviceTreeController> controller_;
  FavoriteManager favorites_;
  std::vector<std::string> ops_;
};
