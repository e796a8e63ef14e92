/*
 * Shows a real device tree over a lobby made up in memory, next to three favorite panels in
 * different states. build() creates the IO manager, queue and managers, fills the lobby, connects
 * model and controller, and then writes in the states that connected devices would report. Last it
 * opens the wanted nodes and runs the animations on, so that the first picture is a settled one.
 * The destructor takes everything down from the controller to the IO manager, and copes with a
 * build() that stopped early.
 */
#include "device_tree_scene.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/devicetree/category_data.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/device_tree_cell.h"
#include "app/devicetree/device_tree_controller.h"
#include "app/devicetree/group_data.h"
#include "app/devicetree/tree_data_model.h"
#include "app/favorites/favorite_manager.h"
#include "app/favorites/ui_favorite_panel.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"
#include "ui/tableview.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace {

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

// One row of the camera table in build(). The group is an id given to addGroup; status, kind and
// severity go into the item's device status as they are.
struct SceneCamera {
  uint32_t group;
  const char16_t* name;
  uint8_t address;  // 127.0.1.n: loopback, where nothing answers
  const char16_t* status;
  uint32_t kind;
  uint32_t severity;
};

// A test picture of the snapshot's size: colour bars over a grey ramp.
std::shared_ptr<UIBitmap> snapshotPicture() {
  constexpr uint32_t w = 320;
  constexpr uint32_t h = 180;
  std::vector<uint32_t> pixels(w * h);
  const uint32_t bars[7] = {0xffc0c0c0, 0xffc0c000, 0xff00c0c0, 0xff00c000, 0xffc000c0, 0xffc00000, 0xff0000c0};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // The bars fill the upper 120 of the 180 rows, the ramp the remaining 60.
      if (y < h * 2 / 3) {
        // Scales x to a bar index from 0 to 6: x = 45 gives 315 / 320 = 0, x = 46 gives 322 / 320
        // = 1, and the last column, 319, gives 6.
        pixels[y * w + x] = bars[x * 7 / w];
      } else {
        // Runs from 0 to 254, as the last column gives 319 * 255 / 320 = 254.
        const uint32_t v = x * 255 / w;
        pixels[y * w + x] = 0xff000000 | (v << 16) | (v << 8) | v;
      }
    }
  }
  std::shared_ptr<UIBitmap> bitmap;
  UIBitmap::createFromPixels(bitmap, w, h, w * 4, pixels.data(), 96.0f, 96.0f);
  return bitmap;
}

class DeviceTreeScene : public UIView {
 public:
  DeviceTreeScene() : UIView({0, 0}, {1024, 600}) { setBackgroundColor(palette(18)); }
  // The favorites are a member and outlive the model, so they let go of it first; the controller
  // goes before the model it points to. The pointers are tested because build() may have returned
  // before setting them.
  ~DeviceTreeScene() override {
    favorites_.setDelegate(nullptr);
    controller_.reset();
    model_.reset();
    if (devices_) {
      devices_->destroyAllDevices(false);
      // Tasks left behind by the destroyed devices run now, while their manager still exists.
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      video::destroyDeviceManager(devices_);
    }
    if (lobby_) lby::destroyLobby(lobby_);
    if (lobbies_) lby::destroyLobbyManager(lobbies_);
    setGraphicsContext(nullptr);
    // The global pointer is cleared before the queue behind it is destroyed.
    sys::setMainTaskQueue(nullptr);
    if (queue_) sys::destroyTaskQueueManaged(queue_);
    if (io_) io::destroyIOManager(io_);
  }

  void build() {
    // A scratch home: the scene never touches the user's own data.
    char folder[] = "/tmp/ui_gallery_device_tree_XXXXXX";
    // Without a scratch folder nothing is built, and the scene stays an empty background.
    if (!::mkdtemp(folder)) return;
    ::setenv("HOME", folder, 1);
    ::setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
    io_ = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    // The snapshot's picture is made through the window's graphics context.
    if (IUIViewManager* manager = UIViewManager::instance()) setGraphicsContext(manager->getGraphicsContext());
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE, sys::MAIN_TASK_INLINE_PAYLOAD,
                                         nullptr);
    // Made the main queue before the managers that work with it are created.
    sys::setMainTaskQueue(queue_);
    lobbies_ = lby::createLobbyManager(utils::defaultHeap(), queue_, io_, nullptr, nullptr);
    devices_ = video::createDeviceManager(utils::defaultHeap(), queue_, nullptr, 60000);
    lobby_ = lby::createLobby(utils::defaultHeap(), true, nullptr);

    // Group 1 is the root, with parent 0, and comes before the two groups that name it as their
    // parent.
    addGroup(1, 0, u"");
    addGroup(2, 1, u"Entrance hall");
    addGroup(3, 1, u"Yard");
    const SceneCamera cameras[] = {
        {2, u"Entrance", 1, u"", 6, 0},
        {2, u"Lobby camera", 2, u"Limited reachability", 4, 1},
        {3, u"Yard north", 3, u"Not reachable", 0, 3},
        {3, u"Yard south", 4, u"", 6, 0},
        {1, u"Gate", 5, u"Authentication failed", 1, 3},
    };
    // Numbers the cameras from 1 in table order. The status loop further down counts the same way,
    // which is how it finds the matching items.
    uint32_t n = 1;
    for (const SceneCamera& camera : cameras) addCamera(camera, n++);

    table_ = std::make_shared<UITableView>(UIPoint{10, 10}, UISize{250, 580});
    table_->setBackgroundColor(palette(31));
    addSubview(table_);
    model_ = std::make_unique<TreeDataModel>(devices_, lobbies_, utils::defaultHeap());
    // The controller takes bare pointers to the table and the model, so both have to stay until it
    // is reset.
    controller_ = std::make_unique<DeviceTreeController>(table_.get(), model_.get());
    model_->setLobby(lobby_, 1, nullptr);
    favorites_.addFavorite(u"Night shift");
    favorites_.addFavorite(u"Entrance");
    favorites_.setDelegate(model_.get());

    // The states the devices would report, as the device status rules give them.
    n = 1;
    for (const SceneCamera& camera : cameras) {
      // The number moves on even when an item is not found, so one missing camera does not shift
      // the states of those after it.
      tree::DeviceData* item = model_->findDeviceDataById(idOf(n++));
      if (!item) continue;
      item->status_ = tree::DeviceStatus{camera.status, u"", camera.kind, camera.severity};
      // Severity 3 means no video: Yard north and Gate get 0, while Lobby camera with severity 1
      // still gets 1.
      item->videoReachable = camera.severity < 3 ? 1 : 0;
      // The fields were written directly, so the observers have to be told by hand.
      item->notifyObservers();
    }
    updateLayout(true);
    controller_->startUpdates();
    // Toggling only flips a node, so its present state is tested first. This leaves the yard
    // closed and the hall open whatever the tree began with.
    if (TreeNode* yard = groupNode(3); yard && yard->isExpanded()) controller_->toggleExpansion(yard);
    if (TreeNode* hall = groupNode(2); hall && !hall->isExpanded()) controller_->toggleExpansion(hall);
    tree::DeviceData* entrance = model_->findDeviceDataById(idOf(1));
    // The row is asked for after the nodes have been toggled, since that moves the rows below
    // them.
    if (entrance) controller_->toggleInfoPanel(static_cast<uint64_t>(model_->rowOf(entrance)));
    table_->updateLayout(true);
    // Moves the running animations forward, and the layout after it brings the visible cells into
    // line with the result.
    UIAnimation::manager()->advance(1.0f);
    table_->updateLayout(true);
    if (entrance) {
      // The cast gives null when the row has no visible cell, and the picture is then left out.
      if (auto* cell = dynamic_cast<DeviceTreeCell*>(table_->getVisibleCell(static_cast<uint64_t>(model_->rowOf(entrance))))) {
        cell->setPreviewImage(snapshotPicture());
      }
    }

    // The favorite panel: none shown, shown, changed since.
    const char16_t* titles[3] = {u"No favorite shown", u"Favorite shown", u"Wall changed since"};
    // A block takes 80 units: the first caption runs from 20 to 40, its panel from 42 to 82, and
    // the next caption starts at 100.
    for (int i = 0; i < 3; ++i) {
      auto label = std::make_shared<UILabel>(UIPoint{300, 20.0f + 80.0f * i}, UISize{430, 20}, titles[i]);
      label->setTextColor(palette(35));
      addSubview(label);
      auto panel = std::make_shared<UIFavoritePanel>(UIPoint{300, 42.0f + 80.0f * i}, UISize{430, 40});
      panel->setBackgroundColor(palette(18));
      addSubview(panel);
      panels_[i] = panel;
    }
    panels_[1]->setFavoriteManager(&favorites_);
    // Index 1 is the favorite added second, Entrance.
    panels_[1]->applyFavorite(favorites_.handleAt(1));
    // This panel has a favorite manager of its own, apart from the one the tree and the second
    // panel share.
    panels_[2]->setFavoriteManager(&panelFavorites_);
    panelFavorites_.addFavorite(u"Night shift");
    panels_[2]->applyFavorite(panelFavorites_.handleAt(0));
    // Comes after applyFavorite, because the change counts against the favorite then shown.
    panels_[2]->onPanesChanged();
  }

 private:
  // Builds a repeatable id from a small number. One byte holds n, so numbers must stay below 256:
  // 257 would give the same id as 1. The fixed last byte keeps the id from being all zero, even
  // for n = 0.
  static sys::UUID idOf(uint32_t n) {
    sys::UUID id{};
    id.bytes[0] = static_cast<uint8_t>(n);
    id.bytes[15] = 0x5A;
    return id;
  }
  // When the lobby hands out no entry, the group is left out without a message; addCamera does the
  // same.
  void addGroup(uint32_t id, uint32_t parent, const char16_t* name) {
    lby::LobbyGroupEntry* entry = lobby_->addGroup();
    if (!entry) return;
    entry->groupId = id;
    entry->parentId = parent;
    lby::copyText(entry->name, lby::LOBBY_LABEL_UNITS, name);
  }
  void addCamera(const SceneCamera& camera, uint32_t n) {
    lby::LobbyDeviceEntry* entry = lobby_->addDevice();
    if (!entry) return;
    entry->deviceId = idOf(n);
    entry->groupId = camera.group;
    entry->kind = 2;
    entry->stream = n == 1 ? 0 : 2;
    const uint8_t address[4] = {127, 0, 1, camera.address};
    std::memcpy(entry->localIpv4, address, 4);
    entry->localHttpPort = 80;
    lby::copyText(entry->name, lby::LOBBY_LABEL_UNITS, camera.name);
  }
  // Searches the model's items in order. The type is tested before the cast, which is valid for
  // groups alone. Returns null for an unknown id, so callers test the result.
  TreeNode* groupNode(uint32_t id) {
    for (size_t i = 0; i < model_->itemCount(); ++i) {
      tree::Data* item = model_->item(i);
      if (item->dataType == tree::CT_Group && static_cast<tree::GroupData*>(item)->groupId == id) return model_->nodeOf(item);
    }
    return nullptr;
  }

  // The raw pointers from here to the lobby are owned by the scene and stay null until build()
  // sets them.
  io::IOManager* io_ = nullptr;
  sys::TaskQueueManaged* queue_ = nullptr;
  lby::LobbyManager* lobbies_ = nullptr;
  video::DeviceManager* devices_ = nullptr;
  lby::Lobby* lobby_ = nullptr;
  std::shared_ptr<UITableView> table_;
  std::unique_ptr<TreeDataModel> model_;
  std::unique_ptr<DeviceTreeController> controller_;
  FavoriteManager favorites_;
  FavoriteManager panelFavorites_;
  std::shared_ptr<UIFavoritePanel> panels_[3];
};

}  // namespace

// build() runs once the scene is held by a shared_ptr, and not from the constructor.
std::shared_ptr<UIView> makeDeviceTreeScene() {
  auto scene = std::make_shared<DeviceTreeScene>();
  scene->build();
  return scene;
}
