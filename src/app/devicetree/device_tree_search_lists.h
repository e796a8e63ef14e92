#pragma once

#include <cstdint>
#include <vector>

class TreeNode;
namespace video {
class Device;
}

// What one run of the device tree's search collects; lives for that run only.
struct DeviceTreeSearchLists {
  std::vector<uint64_t> rowsToDelete;         // rows as they are before the run
  std::vector<uint64_t> rowsToInsert;         // rows as they are after it
  std::vector<TreeNode*> nodesToReveal;       // their rows are known once the index is rebuilt
  std::vector<video::Device*> matchingDevices;

  void clear() {
    rowsToDelete.clear();
    rowsToInsert.clear();
    nodesToReveal.clear();
    matchingDevices.clear();
  }
};
