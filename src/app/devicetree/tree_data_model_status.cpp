/*
 * Turns the connection state of a video device into what its tree item shows: a status with text,
 * kind and severity, a reachability flag, and the login and snapshot address that a working
 * connection supplies. A device finds its item through the index kept in its user data. The result
 * is built locally, stored in the item, and then announced by a row reload and an observer call. A
 * full refresh feeds each device's current state through the same path as a single update.
 */
#include <cstdio>
#include <cstring>

#include "app/devicetree/device_data.h"
#include "app/devicetree/i_tree_data_model_delegate.h"
#include "app/devicetree/tree_data_model.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "video/device/device.h"
#include "video/device_details.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"

namespace {

constexpr uint32_t TEXT_LIMITED_DETAIL = 289;
constexpr uint32_t TEXT_AUTHENTICATION_FAILED = 293;
constexpr uint32_t TEXT_CERTIFICATE_NOT_APPROVED = 294;
constexpr uint32_t TEXT_CONNECTING = 295;
constexpr uint32_t TEXT_REPLACED = 296;
constexpr uint32_t TEXT_TYPE_NOT_SUPPORTED = 297;
constexpr uint32_t TEXT_NOT_REACHABLE = 298;
constexpr uint32_t TEXT_FIRMWARE_NOT_SUPPORTED = 299;
constexpr uint32_t TEXT_LIMITED = 300;

constexpr uint32_t RECORDER_FIRMWARE_FOR_CAMERAS = 0x03020000;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

// Stops at the terminator, at limit characters or one short of capacity, whichever comes first.
// Null text gives an empty string. The terminator is always written, so capacity must be at least
// 1.
void copyField(char* destination, size_t capacity, size_t limit, const char* text) {
  size_t n = 0;
  while (n < limit && n + 1 < capacity && text && text[n]) {
    destination[n] = text[n];
    ++n;
  }
  destination[n] = 0;
}

// "<scheme>://<host>[:port]" with the path when it says more than "/", then the size parameter
// joined as the path's query asks. Empty when it does not fit: a cut address fetches another.
void composeSnapshotUrl(const net::NetAddress& address, const char* path, char (&out)[tree::SNAPSHOT_URL_BYTES]) {
  out[0] = 0;
  char base[tree::SNAPSHOT_URL_BYTES];
  if (!address.isValid() || !address.toURL(base, sizeof base, false)) return;
  // A bare "/" is dropped, so the base is followed directly by "?JpegSize=S", while a path such as
  // "/a?b=1" gets "&JpegSize=S".
  const char* shownPath = std::strlen(path) > 1 ? path : "";
  const char* joint = std::strchr(shownPath, '?') ? "&" : "?";
  const int n = std::snprintf(out, sizeof out, "%s%s%sJpegSize=S", base, shownPath, joint);
  if (n < 0 || static_cast<size_t>(n) >= sizeof out) out[0] = 0;
}

}  // namespace

void TreeDataModel::updateDeviceStatus(video::Device* device, uint32_t state) {
  if (!device) return;
  const uint64_t index = device->getUserData();
  // Runs before the index check because the gateway needs this even when its index is 0, which
  // means no tree item.
  if (device == gatewayDevice_ && state == 1) updateConfigurationMode();
  if (index == 0) return;
  FATAL_ASSERT_MSG(index < treeData_.size(), "index < treeData_.size()");
  if (treeData_[index]->dataType != tree::CT_Device) return;
  auto* item = static_cast<tree::DeviceData*>(treeData_[index]);
  // The index alone is not proof: the item must point back to this same device, or another
  // device's row would be changed.
  if (item->device != device) return;

  const uint32_t route = device->getConnectionRoute(nullptr);
  const bool refused = state == 4 || state == 6 || state == 7 || state == 8;
  // Route 2 counts as reachable in every state, other nonzero routes only when not refused: route
  // 1 with state 4 gives 0, route 2 with state 4 gives 1. State 5 is not among the refusals.
  item->videoReachable = ((route != 0 && !refused) || route == 2) ? 1 : 0;
  tree::DeviceStatus status{text(TEXT_CONNECTING), u"", route != 0 ? 6u : 5u, 0};
  if (route == 2 && state != 1) {
    const video::DeviceManagementInfo* management = device->getManagementInfo();
    video::DeviceDetails details;
    if (management && management->type == video::DeviceManagementInfo::MST_Kyvo && management->manager &&
        management->manager->getGatheredDetails(details) &&
        details.firmwareVersion >= RECORDER_FIRMWARE_FOR_CAMERAS) {
      // Handled as connected from here on, so the switch below clears the text and picks up login
      // and snapshot address.
      state = 1;
    } else if (state > 1) {
      status = tree::DeviceStatus{text(TEXT_LIMITED), text(TEXT_LIMITED_DETAIL), 4, 1};
    }
  }
  switch (state) {
    case 1: {
      status.text_ = u"";
      if (!isRemoteAccess()) {
        const char* user = device->getUserName();
        const char* password = device->getPassword();
        if (std::strcmp(user, item->entry.user) != 0 || std::strcmp(password, item->entry.password) != 0) {
          copyField(item->entry.user, sizeof item->entry.user, 63, user);
          copyField(item->entry.password, sizeof item->entry.password, 43, password);
          // The lobby entry must receive the same login as the item, or the two copies would
          // disagree.
          if (lby::LobbyDeviceEntry* entry = lobby_ ? lobby_->findDevice(item->deviceId) : nullptr) {
            copyField(entry->user, sizeof entry->user, 63, user);
            copyField(entry->password, sizeof entry->password, 43, password);
          }
          modified_ = true;
        }
      }
      net::NetAddress address;
      address.init();
      char path[256] = {};
      if (device->getSnapshotUrl(&address, path, sizeof path, false)) {
        composeSnapshotUrl(address, path, item->snapshotUrl);
        // URL and address are kept as a pair: when the URL did not fit, the address is reset too.
        // If the device gives no snapshot address at all, both keep their earlier values.
        item->snapshotAddress = item->snapshotUrl[0] ? address : net::NetAddress{};
        if (!item->snapshotUrl[0]) item->snapshotAddress.init();
      }
      break;
    }
    case 2:
    case 3:
      // On route 2 the limited status set above stays in place.
      if (route != 2) status = tree::DeviceStatus{text(TEXT_NOT_REACHABLE), u"", 0, 3};
      break;
    case 4:
      if (route != 2) status.text_ = text(TEXT_AUTHENTICATION_FAILED);
      status.kind = 1;
      status.severity = 3;
      break;
    case 5:
      status = tree::DeviceStatus{text(TEXT_CERTIFICATE_NOT_APPROVED), u"", 0, 3};
      break;
    case 6:
      status = tree::DeviceStatus{text(TEXT_FIRMWARE_NOT_SUPPORTED), u"", 3, 2};
      break;
    case 7:
      status = tree::DeviceStatus{text(TEXT_TYPE_NOT_SUPPORTED), u"", 3, 2};
      break;
    case 8:
      status = tree::DeviceStatus{text(TEXT_REPLACED), u"", 3, 2};
      break;
    // A state without a case, such as 0, keeps the connecting status.
    default:
      break;
  }
  // Stored before the reload and the notification, so that whoever reads the item in response
  // finds the new status.
  item->status_ = status;
  reloadRowOf(item);
  item->notifyObservers();
}

void TreeDataModel::refreshDeviceStates() {
  if (gatewayDevice_) updateDeviceStatus(gatewayDevice_, gatewayDevice_->getState());
  // A status update never adds or removes items, so the walk by index stays valid.
  for (size_t i = 0; i < treeData_.size(); ++i) {
    if (treeData_[i]->dataType != tree::CT_Device) continue;
    video::Device* device = static_cast<tree::DeviceData*>(treeData_[i])->device;
    if (device) updateDeviceStatus(device, device->getState());
  }
}
