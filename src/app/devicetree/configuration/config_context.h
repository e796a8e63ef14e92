#pragma once

#include "foundation/utils/callback.h"

class IConfigResultDelegate;
namespace cfg {
class ConfigData;
}
namespace lby {
class Lobby;
}
namespace sys {
struct TaskQueueManaged;
}
namespace tree {
class Data;
}
namespace utils {
class IHeap;
}
namespace video {
class DeviceManager;
}

// What the pages of one configuration flow share. A member of the configuration host, handed to
// the pages by reference in begin, commit and cancel; main thread only.
struct ConfigContext {
  IConfigResultDelegate* resultDelegate = nullptr;  // the tree data model; never changed
  tree::Data* targetData = nullptr;                  // the item whose properties are edited
  video::DeviceManager* deviceManager = nullptr;
  cfg::ConfigData* data = nullptr;                   // owned by the host
  utils::IHeap* heap = nullptr;
  sys::TaskQueueManaged* taskQueue = nullptr;
  lby::Lobby* lobby = nullptr;                       // null until a configuration starts
};

// A page's action: offered only when the title is not empty and the action is set.
struct ConfigPageAction {
  const char16_t* title = nullptr;
  utils::Callback<void()> action;
};
