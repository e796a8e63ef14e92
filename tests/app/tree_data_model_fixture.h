/*
 * Builds lobby sites by hand, opens them in a tree data model and lets tests check the resulting
 * items, their parents and the delegate calls. A test adds entries with group() and device(),
 * calls open() to pass the lobby to the model, then looks items up by the same small numbers. The
 * two recording delegates turn model callbacks into strings that can be compared. ScriptedTreeTest
 * keeps this setup but swaps in a model over scripted devices, and its reopen() passes the same
 * lobby and user data to the model again.
 */
#pragma once

// A site of the real lobby, the real lobby and device managers on a scratch home, the tree data
// model over them and a delegate that records every call in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/devicetree/category_data.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/favorite_data.h"
#include "app/devicetree/group_data.h"
#include "app/devicetree/i_config_delegate.h"
#include "app/devicetree/i_tree_data_model_delegate.h"
#include "app/devicetree/tree_data_model.h"
#include "app/lobby/lobby_user_data.h"
#include "lobby_room.h"
#include "lobby/lobby_test_support.h"
#include "scripted_device_manager.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"

// Calls become short strings in one list, so a test can compare their order: insertRow(3, 1, true)
// gives "insert 3 1 selected". Some arguments are dropped: moves carry no rows, and "expand" is
// logged for collapsing too.
struct RecordingTreeDelegate : ITreeDataModelDelegate {
  void setIndentOffset(int8_t offset) override { log("indent " + std::to_string(offset)); }
  void reloadData() override { log("reloadData"); }
  void beginUpdates() override { log("begin"); }
  void itemRemoved(tree::Data* item) override { log("removed " + std::to_string(item->dataType)); }
  void endUpdates() override { log("end"); }
  void insertRow(int32_t row, uint32_t kind, bool select) override {
    log("insert " + std::to_string(row) + " " + std::to_string(kind) + (select ? " selected" : ""));
  }
  void deleteRow(int32_t row, uint32_t kind) override { log("delete " + std::to_string(row) + " " + std::to_string(kind)); }
  void moveRow(int32_t, int32_t) override { log("move"); }
  // Kept apart from calls, so row reloads don't disturb comparisons of the call list; their order
  // relative to the other calls is not recorded.
  void reloadRow(int32_t row) override { reloads.push_back(row); }
  void selectRow(int32_t row, bool) override { log("select " + std::to_string(row)); }
  void deselectRow(int32_t row) override { log("deselect " + std::to_string(row)); }
  void setItemExpanded(int32_t row, bool) override { log("expand " + std::to_string(row)); }
  void log(const std::string& call) { calls.push_back(call); }
  std::vector<std::string> calls;
  std::vector<int32_t> reloads;
};

struct RecordingConfigDelegate : IConfigDelegate {
  void startDeviceSiteConfiguration(lby::Lobby*) override { calls.push_back("device site"); }
  void startRemoteSiteConfiguration(uint32_t, uint32_t mode, const std::u16string& url, lby::Lobby*) override {
    calls.push_back("remote site " + std::to_string(mode));
    // Only the last URL is kept; a later remote configuration overwrites it.
    gatewayUrl = url;
  }
  void closeConfiguration() override { calls.push_back("close"); }
  void showItemProperties(tree::Data* item, int32_t row, bool) override {
    calls.push_back("properties " + std::to_string(item->dataType) + " " + std::to_string(row));
  }
  void itemRemoved(tree::Data* item) override { calls.push_back("item removed " + std::to_string(item->dataType)); }
  std::vector<std::string> calls;
  std::u16string gatewayUrl;
};

class TreeDataModelTest : public lobbytest::LobbyEnvironment {
 protected:
  void SetUp() override {
    LobbyEnvironment::SetUp();
    startManager();
    devices_ = video::createDeviceManager(utils::defaultHeap(), queue_, nullptr, 60000);
    model_ = std::make_unique<TreeDataModel>(devices_, manager_, utils::defaultHeap());
    model_->setDelegate(&delegate_);
    model_->setConfigDelegate(&config_);
    userData_ = std::make_unique<LobbyUserData>(io_);
    lobby_ = lby::createLobby(utils::defaultHeap(), true, nullptr);
  }
  void TearDown() override {
    // The model goes first because it was built on the device manager and the lobby manager, which
    // are torn down below.
    model_.reset();
    if (devices_) {
      devices_->destroyAllDevices(false);
      drain();
      video::destroyDeviceManager(devices_);
    }
    if (lobby_) lby::destroyLobby(lobby_);
    LobbyEnvironment::TearDown();
  }

  // Static and independent of lobby_, so it can also fill an entry that did not come from group().
  static lby::LobbyGroupEntry* fillGroup(lby::LobbyGroupEntry* entry, uint32_t id, uint32_t parent,
                                         const char16_t* name = u"G") {
    entry->groupId = id;
    entry->parentId = parent;
    lby::copyText(entry->name, lby::LOBBY_LABEL_UNITS, name);
    return entry;
  }
  // Device n of group groupId: its UUID from n, named "Cam <n>".
  static lby::LobbyDeviceEntry* fillDevice(lby::LobbyDeviceEntry* entry, uint32_t groupId, uint32_t n,
                                           uint32_t kind = 2, uint32_t siteHost = 0) {
    entry->deviceId = idOf(n);
    entry->groupId = groupId;
    entry->kind = kind;
    entry->siteHost = siteHost;
    const std::string text = "Cam " + std::to_string(n);
    // Widens char by char, which is correct because the text is plain ASCII.
    const std::u16string name(text.begin(), text.end());
    lby::copyText(entry->name, lby::LOBBY_LABEL_UNITS, name.c_str());
    return entry;
  }
  // Spreads the low 16 bits of n over two bytes: 300 (0x012C) gives bytes 0x2C and 0x01. Numbers
  // that differ by a multiple of 65536 would share an id. The fixed last byte keeps the id of
  // device 0 from being all zeros.
  static sys::UUID idOf(uint32_t n) {
    sys::UUID id{};
    id.bytes[0] = static_cast<uint8_t>(n);
    id.bytes[1] = static_cast<uint8_t>(n >> 8);
    id.bytes[15] = 0x5A;
    return id;
  }
  lby::LobbyGroupEntry* group(uint32_t id, uint32_t parent, const char16_t* name = u"G") {
    lby::LobbyGroupEntry* entry = lobby_->addGroup();
    // A failed add marks the test as failed but lets it run on, so the caller may get null.
    EXPECT_NE(entry, nullptr);
    return entry ? fillGroup(entry, id, parent, name) : nullptr;
  }
  lby::LobbyDeviceEntry* device(uint32_t groupId, uint32_t n, uint32_t kind = 2, uint32_t siteHost = 0) {
    lby::LobbyDeviceEntry* entry = lobby_->addDevice();
    EXPECT_NE(entry, nullptr);
    return entry ? fillDevice(entry, groupId, n, kind, siteHost) : nullptr;
  }
  // A failed assertion here returns only from open(); the test body goes on unless it checks for a
  // fatal failure.
  void open(uint32_t accessKind = 1) { ASSERT_TRUE(model_->setLobby(lobby_, accessKind, userData_.get())); }

  tree::GroupData* groupItem(uint32_t id) {
    for (size_t i = 0; i < model_->itemCount(); ++i) {
      tree::Data* data = model_->item(i);
      // The type is tested before the downcast, since items of other kinds share the list.
      if (data->dataType == tree::CT_Group && static_cast<tree::GroupData*>(data)->groupId == id) {
        return static_cast<tree::GroupData*>(data);
      }
    }
    return nullptr;
  }
  // Finds only devices whose id came from idOf(), as fillDevice() sets it.
  tree::DeviceData* deviceItem(uint32_t n) { return model_->findDeviceDataById(idOf(n)); }
  // The item of the node's parent.
  tree::Data* parentOf(tree::Data* item) {
    TreeNode* node = model_->nodeOf(item);
    // The low part of a node's key is the index of its item in the model. The result is null for
    // an item without a node or a node without a parent.
    return node && node->getParent() ? model_->item(node->getParent()->getKey().low) : nullptr;
  }
  // Index among the siblings, found by node address. The item must have a node with a parent, as
  // neither is checked.
  size_t position(tree::Data* item) {
    TreeNode* node = model_->nodeOf(item);
    TreeNode* parent = node->getParent();
    for (size_t i = 0; i < parent->getChildCount(); ++i) {
      if (&parent->getChild(i) == node) return i;
    }
    return ~size_t{0};
  }

  video::DeviceManager* devices_ = nullptr;
  std::unique_ptr<TreeDataModel> model_;
  RecordingTreeDelegate delegate_;
  RecordingConfigDelegate config_;
  std::unique_ptr<LobbyUserData> userData_;
  lby::Lobby* lobby_ = nullptr;
};

// The same model over scripted devices: states, routes and gathered details as the test sets them.
class ScriptedTreeTest : public TreeDataModelTest {
 protected:
  void SetUp() override {
    TreeDataModelTest::SetUp();
    // Replaces the model the base class made over devices_; that manager stays alive until the
    // base TearDown().
    model_ = std::make_unique<TreeDataModel>(&scripted_, manager_, utils::defaultHeap());
    model_->setDelegate(&delegate_);
    model_->setConfigDelegate(&config_);
  }
  void TearDown() override {
    model_.reset();
    TreeDataModelTest::TearDown();
  }
  // The cast is unchecked, so it holds only for items of a model built over scripted_.
  ScriptedDevice* scriptedOf(tree::DeviceData* item) { return static_cast<ScriptedDevice*>(item->device); }
  void reopen(uint32_t accessKind = 1) {
    // The state is stored while the devices still exist; they are destroyed next, before the lobby
    // is set again.
    model_->storeTreeState();
    scripted_.destroyAllDevices(false);
    open(accessKind);
  }

  ScriptedDeviceManager scripted_;
};
