// Opening a site's device tree: the model's build against the same hierarchy put into a bare tree.
// The program's main prints each pair's ratio with the machine's load.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "app/devicetree/device_data.h"
#include "common/ratio_main.h"
#include "app/devicetree/tree_data_model.h"
#include "app/lobby/lobby_user_data.h"
#include "app/lobby_room.h"
#include "app/scripted_device_manager.h"
#include "app/silent_tree_delegate.h"
#include "ui/treeitem.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"

namespace {

constexpr int kCameras = 10000;
constexpr int kGroups = 500;
constexpr int kDepth = 5;

// 500 groups in chains of five levels below top-level groups; 20 cameras in each.
struct Site {
  Site() : lobby(lby::createLobby(utils::defaultHeap(), true, nullptr)), userData(nullptr) {
    // The room must have space for all groups and cameras before the loops below fill the entries
    // in place.
    if (!makeRoom(lobby, kGroups, kCameras)) std::abort();
    for (int g = 0; g < kGroups; ++g) {
      lby::LobbyGroupEntry* group = &lobby->getGroup(g);
      group->groupId = static_cast<uint32_t>(g + 1);
      // Ids start at 1, so parentId g names the group made just before this one, and 0 means no
      // parent. Groups 0 to 4 get the parents 0, 1, 2, 3, 4 and group 5 starts a new chain with 0.
      // A parent therefore comes before its children, which the baseline's lookup by id relies on.
      group->parentId = g % kDepth == 0 ? 0 : static_cast<uint32_t>(g);
      lby::copyText(group->name, lby::LOBBY_LABEL_UNITS, u"Group");
      userData.getTreeState().groupStates.push_back(
          TreeGroupState{static_cast<uint8_t>(g + 1), static_cast<uint8_t>(g % 7), 1});
    }
    for (int c = 0; c < kCameras; ++c) {
      lby::LobbyDeviceEntry* entry = &lobby->getDevice(c);
      // The camera's number fills the first four bytes and makes the id unique. The last byte
      // keeps camera 0 from having an id of zeros.
      std::memcpy(entry->deviceId.bytes, &c, sizeof c);
      entry->deviceId.bytes[15] = 1;
      // Deals the cameras out in turn: 0, 500, 1000 and so on go to group 1, which gives each
      // group 20.
      entry->groupId = static_cast<uint32_t>(c % kGroups + 1);
      entry->kind = 2;
      lby::copyText(entry->name, lby::LOBBY_LABEL_UNITS, u"Camera");
      TreeDeviceState state;
      state.deviceId = entry->deviceId;
      state.siblingOrder = static_cast<uint32_t>((c * 7919) % 20);
      userData.getTreeState().deviceStates.push_back(state);
    }
    userData.getTreeState().categoryStates = {{0, 0, 1}, {1, 1, 1}};
  }
  ~Site() { lby::destroyLobby(lobby); }

  lby::Lobby* lobby;
  LobbyUserData userData;
};

// Built on first use, before the caller's timed loop, and shared by all the benchmarks here. Code
// that changes it changes the input of those that run later.
Site& site() {
  static Site s;
  return s;
}

void BM_SiteOpen_Ours(benchmark::State& state) {
  Site& s = site();
  ScriptedDeviceManager devices;
  SilentTreeDelegate delegate;
  TreeDataModel model(&devices, nullptr, utils::defaultHeap());
  model.setDelegate(&delegate);
  for (auto _ : state) {
    model.setLobby(s.lobby, 1, &s.userData);
    benchmark::DoNotOptimize(model.root().listedCount());
    state.PauseTiming();
    // The model's items point to their devices, so the items go before the devices do. Both steps
    // are untimed, and the next iteration builds from nothing again.
    model.clear();
    devices.destroyAllDevices(false);
    state.ResumeTiming();
  }
  // One item is one opening of the whole site, not one row.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["rows"] = kCameras + kGroups;
}

// Adds the nodes straight to a tree, without devices, a delegate or item data, then sorts and
// indexes them. What the model costs beyond this is its own work.
void BM_SiteOpen_Baseline(benchmark::State& state) {
  Site& s = site();
  for (auto _ : state) {
    TreeRoot root;
    root.addChild(TreeNode(TreeKey{0, 0}));
    root.addChild(TreeNode(TreeKey{0, 1}));
    // Maps a group id to its node. The nodes lie in their parent's child storage, so a pointer
    // here goes stale when that storage moves and has to be looked up again.
    std::unordered_map<uint32_t, TreeNode*> byId;
    // Keys 0 and 1 belong to the two top nodes. Groups take 2 to 501 and cameras follow from 502,
    // so a key alone tells a group from a camera.
    uint64_t key = 2;
    for (int g = 0; g < s.lobby->getGroupCount(); ++g) {
      const lby::LobbyGroupEntry& group = s.lobby->getGroup(g);
      // Top-level groups go below the first top node. For the others the parent must already be in
      // the map, or the lookup would insert a null pointer.
      TreeNode* parent = group.parentId == 0 ? &root.getChild(0) : byId[group.parentId];
      TreeNode node(TreeKey{0, key++});
      node.setSiblingOrder(g % 7);
      parent->addChild(node);
      byId[group.groupId] = &parent->getChild(parent->getChildCount() - 1);
      // A parent's children may have moved: the groups among them are found again.
      for (size_t i = 0; i < parent->getChildCount(); ++i) {
        const uint64_t k = parent->getChild(i).getKey().low;
        // A group's key is its id plus one, so key 2 is written back as group 1. The range check
        // leaves out the cameras.
        if (k >= 2 && k < 2 + static_cast<uint64_t>(kGroups)) byId[static_cast<uint32_t>(k - 1)] = &parent->getChild(i);
      }
    }
    for (int c = 0; c < s.lobby->getDeviceCount(); ++c) {
      TreeNode* parent = byId[s.lobby->getDevice(c).groupId];
      // The first child's address shows whether addChild moved the storage. With no children yet
      // there is no group pointer to go stale, so null skips the check.
      const TreeNode* first = parent->getChildCount() ? &parent->getChild(0) : nullptr;
      TreeNode node(TreeKey{0, key++});
      node.setSiblingOrder((c * 7919) % 20);
      parent->addChild(node);
      // Only a move calls for the scan, which saves walking the children for each of the 10000
      // cameras.
      if (first && first != &parent->getChild(0)) {
        for (size_t i = 0; i < parent->getChildCount(); ++i) {
          const uint64_t k = parent->getChild(i).getKey().low;
          if (k >= 2 && k < 2 + static_cast<uint64_t>(kGroups)) byId[static_cast<uint32_t>(k - 1)] = &parent->getChild(i);
        }
      }
    }
    root.sortChildren(true, true);
    root.rebuildIndexCache();
    // Read after the sort and the index rebuild, so that both count as part of opening the tree.
    benchmark::DoNotOptimize(root.listedCount());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["rows"] = kCameras + kGroups;
}

// Closing the site: the tree state of every row written into the user data (the build untimed).
void BM_StoreTreeState(benchmark::State& state) {
  Site& s = site();
  ScriptedDeviceManager devices;
  SilentTreeDelegate delegate;
  TreeDataModel model(&devices, nullptr, utils::defaultHeap());
  model.setDelegate(&delegate);
  // The site's stored state stays as it is for the other cases.
  LobbyUserData userData(nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    // Copied back before each build, so that every iteration starts from the site's state and not
    // from what the last store wrote.
    userData.getTreeState() = s.userData.getTreeState();
    model.setLobby(s.lobby, 1, &userData);
    state.ResumeTiming();
    model.storeTreeState();
    benchmark::DoNotOptimize(userData.getTreeState().deviceStates.size());
    state.PauseTiming();
    devices.destroyAllDevices(false);
    state.ResumeTiming();
  }
  // Here an item is a row, 10500 for each iteration, so the rate is rows stored per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kCameras + kGroups));
}

// Every camera reporting a new state once, each update reloading the camera's row.
void BM_StatusUpdate(benchmark::State& state) {
  Site& s = site();
  ScriptedDeviceManager devices;
  SilentTreeDelegate delegate;
  TreeDataModel model(&devices, nullptr, utils::defaultHeap());
  model.setDelegate(&delegate);
  model.setLobby(s.lobby, 1, &s.userData);
  std::vector<video::Device*> cameras;
  for (size_t i = 0; i < model.itemCount(); ++i) {
    tree::Data* item = model.item(i);
    // The cast holds only for items of the device type. Groups and other rows are passed over.
    if (item->dataType == tree::CT_Device) cameras.push_back(static_cast<tree::DeviceData*>(item)->device);
  }
  // The item count below assumes one update for each of the 10000 cameras, so a model that lists
  // another number must not be measured.
  if (cameras.size() != static_cast<size_t>(kCameras)) std::abort();
  // Flipped before it is used, so the first pass sends 4, the second 2, and so on.
  uint32_t deviceState = 2;
  for (auto _ : state) {
    // Not reachable and authentication failed in turn, so that every update changes the item.
    deviceState = deviceState == 2 ? 4 : 2;
    for (video::Device* camera : cameras) model.updateDeviceStatus(camera, deviceState);
    benchmark::DoNotOptimize(model.root().listedCount());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCameras);
  model.clear();
  devices.destroyAllDevices(false);
}

}  // namespace

BENCHMARK(BM_StoreTreeState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SiteOpen_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SiteOpen_Baseline)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) { return bench::runWithRatios(argc, argv); }
