// The device tree's search as the sidebar's search bar runs it, typed and erased one character at
// a time, against a flat scan of the same devices for the same texts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/devicetree/device_tree_controller.h"
#include "app/devicetree/tree_data_model.h"
#include "app/lobby/lobby_user_data.h"
#include "app/lobby_room.h"
#include "app/scripted_device_manager.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/casing.h"
#include "foundation/utils/format_wide.h"
#include "kit/view_manager_harness.h"
#include "ui/tableview.h"
#include "ui/treeitem.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"

namespace {

constexpr int kCameras = 10000;
constexpr int kGroups = 500;
// Room for one lower-cased name, URL or search text with its terminator.
constexpr size_t kTextBytes = 256;

// "c", "ca", ... "camera 9876", then erased back to "" again: 22 changes.
std::vector<std::u16string> searchTexts() {
  const std::u16string full = u"camera 9876";
  std::vector<std::u16string> texts;
  for (size_t n = 1; n <= full.size(); ++n) texts.push_back(full.substr(0, n));
  // The decrement in the condition makes the first text here ten characters long, so the full text
  // is not repeated, and the last one empty.
  for (size_t n = full.size(); n-- > 0;) texts.push_back(full.substr(0, n));
  return texts;
}

// Camera n is "Camera n" at http://10.x.y.z, in group n % 500 + 1 ("Group g") below "Cameras".
struct SearchSite {
  SearchSite() : lobby(lby::createLobby(utils::defaultHeap(), true, nullptr)), userData(nullptr) {
    if (!makeRoom(lobby, kGroups, kCameras)) std::abort();
    char16_t name[32];
    for (int g = 0; g < kGroups; ++g) {
      lby::LobbyGroupEntry* group = &lobby->getGroup(g);
      group->groupId = static_cast<uint32_t>(g + 1);
      group->parentId = 0;
      utils::snwprintf(name, 32, u"Group %d", g + 1);
      lby::copyText(group->name, lby::LOBBY_LABEL_UNITS, name);
    }
    for (int c = 0; c < kCameras; ++c) {
      lby::LobbyDeviceEntry* entry = &lobby->getDevice(c);
      // The camera's number goes into the first four bytes, where address() reads it back. The
      // last byte keeps camera 0 from having an id of zeros.
      std::memcpy(entry->deviceId.bytes, &c, sizeof c);
      entry->deviceId.bytes[15] = 2;
      entry->groupId = static_cast<uint32_t>(c % kGroups + 1);
      entry->kind = 2;
      utils::snwprintf(name, 32, u"Camera %d", c);
      lby::copyText(entry->name, lby::LOBBY_LABEL_UNITS, name);
    }
    userData.getTreeState().categoryStates = {{0, 0, 1}, {1, 1, 1}};
  }
  ~SearchSite() { lby::destroyLobby(lobby); }

  // Gives every device made from the site its address.
  void address(ScriptedDeviceManager& devices) const {
    // The devices exist only once a model has been given the lobby, so this has to run after
    // setLobby.
    for (const auto& device : devices.devices) {
      uint32_t n = 0;
      std::memcpy(&n, device->id.bytes, sizeof n);
      char host[32];
      // Spreads the low 24 bits of the number over three fields: camera 9876 is 0x2694 and gets
      // 10.0.38.148.
      std::snprintf(host, sizeof host, "10.%u.%u.%u", (n >> 16) & 255, (n >> 8) & 255, n & 255);
      if (!device->address.setHost(host, 0)) std::abort();
    }
  }

  lby::Lobby* lobby;
  LobbyUserData userData;
};

// The main task queue, which the controller's image cache hands its pictures over through.
struct MainQueue {
  MainQueue()
      : queue(sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                          sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap())) {
    sys::setMainTaskQueue(queue);
  }
  ~MainQueue() {
    // The global pointer is cleared first, so that nothing can reach the queue through it once it
    // is destroyed.
    sys::setMainTaskQueue(nullptr);
    sys::destroyTaskQueueManaged(queue);
  }
  sys::TaskQueueManaged* queue;
};

SearchSite& searchSite() {
  static SearchSite s;
  return s;
}

// The site's tree in the controller over a 250 x 800 table under the view manager, every group
// expanded.
void BM_TreeSearch_Ours(benchmark::State& state) {
  SearchSite& s = searchSite();
  // Declared first and so destroyed last: the queue is still there while the controller, harness
  // and model go.
  MainQueue mainQueue;
  ScriptedDeviceManager devices;
  TreeDataModel model(&devices, nullptr, utils::defaultHeap());
  uitest::ViewManagerHarness harness;
  auto table = std::make_shared<UITableView>(UIPoint{0.0f, 0.0f}, UISize{250.0f, 800.0f});
  harness.manager->getContentLayer()->addSubview(table);
  {
    // The inner block ends the controller before the table is removed and the model cleared, since
    // it was given plain pointers to both.
    DeviceTreeController controller(table.get(), &model);
    if (!model.setLobby(s.lobby, 1, &s.userData)) std::abort();
    s.address(devices);
    model.root().visit(
        [](TreeNode* node) {
          node->setExpanded(true);
          // False lets the walk go on to the remaining nodes.
          return false;
        },
        true);
    // Expanding changes which rows are listed, so the index is dropped before listedCount is read
    // below.
    model.root().invalidateRunIndex(true);
    controller.startUpdates();
    // The first full layout happens here, so that the first search is not charged for it.
    harness.root->updateLayout(true);
    const size_t allRows = model.root().listedCount();
    const std::vector<std::u16string> texts = searchTexts();
    size_t shown = 0;
    double slowest = 0.0;
    int64_t changes = 0;
    for (auto _ : state) {
      for (const std::u16string& text : texts) {
        // Each change is also timed by itself, because the average over 22 changes would hide a
        // single slow one. The span covers the search, one step of the clock and the layout of the
        // table.
        const auto start = std::chrono::steady_clock::now();
        controller.textChanged(text, false);
        // Moves the harness clock on by 16 ms, about one frame at 60 Hz, without waiting for real
        // time to pass.
        harness.clock.advance(0.016f);
        table->updateLayout(false);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (took.count() > slowest) slowest = took.count();
        // Summed so that the result of every change is used and the work cannot be dropped.
        shown += table->getNumberOfRows();
        ++changes;
      }
    }
    benchmark::DoNotOptimize(shown);
    // Every pass ends with the empty text, so the tree must list as many rows as before the first
    // search. The second test makes sure that this number included at least the 10500 cameras and
    // groups.
    if (model.root().listedCount() != allRows || allRows < static_cast<size_t>(kCameras + kGroups)) {
      state.SkipWithError("the cleared search did not bring every row back");
    }
    // An item is one change of the text, as in the baseline, so the two rates compare.
    state.SetItemsProcessed(changes);
    state.counters["slowest_ms"] = slowest;
    controller.detach();
  }
  table->removeFromParent(false);
  model.clear();
  devices.destroyAllDevices(false);
}

// Compares the lower-cased texts of all devices for each change and collects the matches, with no
// tree to filter and no table to lay out. The model serves only to make the devices from the site.
void BM_TreeSearch_Baseline(benchmark::State& state) {
  SearchSite& s = searchSite();
  ScriptedDeviceManager devices;
  TreeDataModel model(&devices, nullptr, utils::defaultHeap());
  if (!model.setLobby(s.lobby, 1, &s.userData)) std::abort();
  s.address(devices);
  const std::vector<std::u16string> texts = searchTexts();
  size_t found = 0;
  int64_t changes = 0;
  for (auto _ : state) {
    for (const std::u16string& text : texts) {
      char search[kTextBytes];
      // Lower-casing the search text is part of each change, so it is timed along with the scan.
      utils::wideToUtf8Lower(text.c_str(), search, sizeof search);
      std::vector<video::Device*> matches;
      for (const auto& device : devices.devices) {
        char lower[kTextBytes];
        utils::wideToUtf8Lower(device->getName(), lower, sizeof lower);
        // The empty text is found in any string, so it matches all 10000 cameras. "camera 9"
        // matches 1111 names: 9, 90 to 99, 900 to 999 and 9000 to 9999.
        bool match = std::strstr(lower, search) != nullptr;
        if (!match) {
          char url[kTextBytes];
          // The URL is made only when the name did not match, so a text that fits many names costs
          // less. A device that gives no URL stays unmatched.
          if (device->getUrl(url, sizeof url, false)) {
            utils::utf8ToLower(url, lower, sizeof lower);
            match = std::strstr(lower, search) != nullptr;
          }
        }
        if (match) matches.push_back(device);
      }
      found += matches.size();
      ++changes;
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(changes);
  // The model lets go of its items before their devices are destroyed.
  model.clear();
  devices.destroyAllDevices(false);
}

}  // namespace

BENCHMARK(BM_TreeSearch_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeSearch_Baseline)->Unit(benchmark::kMillisecond);
