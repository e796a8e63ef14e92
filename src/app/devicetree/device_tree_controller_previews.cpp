/*
 * Keeps the preview pictures of open devices fresh and runs the actions behind a device's status
 * button. In each pass onRunLoopUpdate serves at most one device of previewDevices_, from the
 * cache or by a new download, and onImageLoaded hands a picture to the visible cell of its device.
 * Cache entries are counted: a cell owns one reference through shownImage, and onImageLoaded takes
 * over the caller's only when it returns true. The dialogs keep a device id and a weak link to the
 * controller, and resolve both when a button is pressed, since either may be gone by then.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/devicetree/device_data.h"
#include "app/devicetree/device_tree_cell.h"
#include "app/devicetree/device_tree_controller.h"
#include "app/devicetree/tree_data_model.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/text_conversion.h"
#include "ui/commondialogs.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "video/device/device.h"

namespace {

constexpr uint32_t TEXT_CONTINUE = 290;
constexpr uint32_t TEXT_LIMITED_REACHABILITY = 291;
constexpr uint32_t TEXT_RETRY = 292;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

// The text as UTF-8 of at most maxBytes bytes, cut before a character that does not fit whole.
std::string utf8Within(const char16_t* value, size_t maxBytes) {
  const uint64_t units = utils::wideLength(value);
  // One UTF-16 unit needs at most 3 bytes in UTF-8, as a surrogate pair makes 4 bytes out of two
  // units; the extra byte is for the terminator.
  std::string out(units * 3 + 1, '\0');
  const uint64_t written = utils::wideToUtf8(value, out.data(), out.size());
  out.resize(written);
  if (out.size() <= maxBytes) return out;
  // The byte at cut is the first one dropped. If it continues a character, the cut moves back to
  // that character's first byte: with a limit of 19 and a two-byte character at 18 and 19, the
  // result has 18 bytes.
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  return out;
}

// The path and query of the snapshot address (what follows the host and port), or null.
const char* snapshotPath(const char* url) {
  // Skips the scheme and stops at the first slash or question mark, so a host and port followed by
  // /a?b=1 give /a?b=1. An address that ends after the port gives null.
  const char* authority = std::strstr(url, "://");
  if (!authority) return nullptr;
  const char* path = authority + 3;
  while (*path && *path != '/' && *path != '?') ++path;
  return *path ? path : nullptr;
}

// The same unit: same MAC and the same address record (host, port, HTTPS).
bool sameUnit(video::Device* a, video::Device* b) {
  if (a == b) return true;
  if (std::memcmp(a->getMacAddress(), b->getMacAddress(), 6) != 0) return false;
  net::NetAddress first;
  net::NetAddress second;
  first.init();
  second.init();
  // A device without an address record matches no other device, even with an equal MAC.
  if (!a->getUrlRecord(first) || !b->getUrlRecord(second)) return false;
  return std::strcmp(first.hostname, second.hostname) == 0 && first.port == second.port &&
         first.isSecure() == second.isSecure();
}

}  // namespace

tree::DeviceData* DeviceTreeController::deviceItemById(const sys::UUID& id) const {
  return model_->findDeviceDataById(id);
}

void DeviceTreeController::addPreviewDevice(tree::DeviceData* device) {
  // Cells are filled again and again, so the check keeps a device from getting more than one turn
  // per round.
  if (std::find(previewDevices_.begin(), previewDevices_.end(), device) == previewDevices_.end()) {
    previewDevices_.push_back(device);
  }
}

void DeviceTreeController::removePreviewDevice(const tree::DeviceData* device) {
  std::erase(previewDevices_, device);
}

void DeviceTreeController::releaseShownImage(DeviceTreeCell* cell) {
  if (!cell->shownImage) return;
  imageCache_->release(cell->shownImage);
  cell->shownImage = nullptr;
}

void DeviceTreeController::toggleInfoPanel(uint64_t row) {
  TreeNode* node = nodeAt(row);
  tree::Data* item = itemAt(row);
  if (!node || !item) return;
  node->setInfoExpanded(!node->isInfoExpanded());
  // fillDeviceCell reads and clears this mark, so it must be set before the reload.
  if (node->isInfoExpanded() && item->dataType == tree::CT_Device) static_cast<tree::DeviceData*>(item)->infoOpened = 1;
  reloadTableRow(row, true);
}

void DeviceTreeController::didReloadRow(uint64_t row) {
  TreeNode* node = nodeAt(row);
  tree::Data* item = itemAt(row);
  // fillDeviceCell leaves the preview visible while a row is closing; it is hidden here once the
  // row has been reloaded.
  if (!node || !item || item->dataType != tree::CT_Device || node->isInfoExpanded()) return;
  if (auto* cell = dynamic_cast<DeviceTreeCell*>(tableView_->getVisibleCell(row))) cell->hidePreview();
}

uint32_t DeviceTreeController::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
  refreshCounter_ += elapsedMs;
  if (refreshCounter_ < kRefreshIntervalMs) return 0;
  // Starts again from zero rather than keeping the rest, so a late pass is not followed by a
  // hurried one.
  refreshCounter_ = 0;
  TreeRoot& root = model_->root();
  auto turn = previewDevices_.end();
  // Takes the first device whose row is open and listed in the tree. Others stay in the list
  // without using up the turn.
  for (auto it = previewDevices_.begin(); it != previewDevices_.end(); ++it) {
    TreeNode* node = model_->nodeOf(*it);
    if (node && node->isInfoExpanded() && root.getIndexOfNode(node) != kInvalidTreeIndex) {
      turn = it;
      break;
    }
  }
  if (turn == previewDevices_.end()) return 0;
  tree::DeviceData* device = *turn;
  if (HTTPImageCache::CachedImage* entry = imageCache_->lookup(device->serial, kRefreshMaxAgeMs)) {
    // The lookup gave a reference. It now belongs to the cell if one took the picture; otherwise
    // it is given back here.
    if (!onImageLoaded(entry)) imageCache_->release(entry);
  } else if (!imageCache_->isPending(device->serial)) {
    // The credentials travel in the address record, apart from the path.
    if (const char* path = snapshotPath(device->snapshotUrl)) {
      // A query straight after the port asks for the root.
      char rooted[tree::SNAPSHOT_URL_BYTES + 1];
      // The path must begin with a slash: ?a=1 becomes /?a=1. The buffer has one byte more than
      // the address for it.
      if (*path == '?') {
        std::snprintf(rooted, sizeof rooted, "/%s", path);
        path = rooted;
      }
      imageCache_->requestImage(device->serial, device->snapshotAddress, path);
    }
  }
  // The served device goes to the end, so with three open devices each is served in every third
  // pass. The erase invalidates turn, which is why the pointer was copied first.
  if (previewDevices_.size() > 1) {
    previewDevices_.erase(turn);
    previewDevices_.push_back(device);
  }
  return 0;
}

bool DeviceTreeController::onImageLoaded(HTTPImageCache::CachedImage* entry) {
  // On false the reference stays with the caller, who must release it.
  if (!entry || !UIBitmap::isValid(entry->picture)) return false;
  tree::DeviceData* device = nullptr;
  // The entry knows its device only by the serial, so the items are searched for it; the first
  // match wins.
  for (size_t i = 0; i < model_->itemCount(); ++i) {
    tree::Data* item = model_->item(i);
    if (item->dataType == tree::CT_Device && static_cast<tree::DeviceData*>(item)->serial == entry->key) {
      device = static_cast<tree::DeviceData*>(item);
      break;
    }
  }
  if (!device || !tableView_) return false;
  TreeNode* node = model_->nodeOf(device);
  const uint64_t row = node ? model_->root().getIndexOfNode(node) : kInvalidTreeIndex;
  // A device inside a collapsed parent has no row, and a row scrolled out of view has no cell;
  // both leave the picture untaken.
  if (row == kInvalidTreeIndex) return false;
  auto* cell = dynamic_cast<DeviceTreeCell*>(tableView_->getVisibleCell(row));
  if (!cell) return false;
  if (cell->shownImage == entry) {
    // The cell holds this entry already: the new reference is not needed.
    imageCache_->release(entry);
  } else {
    releaseShownImage(cell);
    cell->shownImage = entry;
  }
  cell->setPreviewImage(entry->picture);
  return true;
}

void DeviceTreeController::cellWillBeRecycled(UITableViewCell* cell) {
  if (cell->getReuseIdentifier() != RI_Device) return;
  auto* deviceCell = static_cast<DeviceTreeCell*>(cell);
  deviceCell->clearPreview();
  if (!deviceCell->shownImage) return;
  // The key is read first because releaseShownImage gives up the entry and clears the pointer.
  const uint64_t key = deviceCell->shownImage->key;
  releaseShownImage(deviceCell);
  imageCache_->cancelRequest(key);
}

void DeviceTreeController::itemRemoved(tree::Data* item) {
  if (!item || item->dataType != tree::CT_Device) return;
  auto* device = static_cast<tree::DeviceData*>(item);
  // The list holds plain pointers, so a removed device must leave it before the next refresh pass.
  removePreviewDevice(device);
  imageCache_->cancelRequest(device->serial);
}

// Status actions.

void DeviceTreeController::didPressAccessoryButton(uint64_t row) {
  tree::Data* item = itemAt(row);
  if (!item || item->dataType != tree::CT_Device) return;
  auto* device = static_cast<tree::DeviceData*>(item);
  // Kind 0 connects at once, 1 asks for credentials and 4 explains the limited reachability; other
  // kinds have no action.
  switch (device->status_.kind) {
    case 0:
      if (device->device) device->device->connect(true);
      break;
    case 1:
      showLogOnDialog(device);
      break;
    case 4:
      showReachabilityAlert(device);
      break;
    default:
      break;
  }
}

void DeviceTreeController::showLogOnDialog(tree::DeviceData* device) {
  auto dialog = std::make_shared<UIAuthenticationDialog>();
  if (device->device) {
    // Only the user name: the stored password is never shown.
    char16_t user[kUserNameBytes] = {};
    utils::utf8ToWide(device->device->getUserName(), user, kUserNameBytes);
    dialog->setUserName(user);
    dialog->setPassword(u"");
  }
  // The id is captured instead of the pointer, as the device may be removed while the dialog is
  // open.
  const sys::UUID id = device->deviceId;
  // The controller may be gone when the dialog's action runs.
  std::weak_ptr<DeviceTreeController*> link = ownerLink_;
  dialog->setConfirmCallback([link, id](UIDialog* d, AnyData*) {
    if (std::shared_ptr<DeviceTreeController*> owner = link.lock()) {
      (*owner)->applyCredentials(static_cast<UIAuthenticationDialog*>(d), id);
    } else {
      d->dismiss({});
    }
  });
  dialog->show(nullptr);
}

void DeviceTreeController::applyCredentials(UIAuthenticationDialog* dialog, const sys::UUID& deviceId) {
  // The dialog stays alive until its popover has closed.
  std::shared_ptr<UIViewController> keep = dialog->shared_from_this();
  tree::DeviceData* target = deviceItemById(deviceId);
  const char16_t* userText = dialog->getUserName();
  // With the device gone or no user name entered, the dialog closes and nothing is changed.
  if (!target || !target->device || !userText || !userText[0]) {
    dialog->dismiss({});
    return;
  }
  // One byte is kept for the terminator, so the name has at most 19 bytes and the password at most
  // 43.
  const std::string user = utf8Within(userText, kUserNameBytes - 1);
  const char16_t* passwordText = dialog->getPassword();
  // An empty password keeps the device's own.
  const std::string password = passwordText && passwordText[0]
                                   ? utf8Within(passwordText, kPasswordBytes - 1)
                                   : std::string(target->device->getPassword());
  video::Device* unit = target->device;
  // One unit may be in the tree several times, so all entries with its MAC and address get the new
  // credentials. The target matches itself and is covered too.
  for (size_t i = 0; i < model_->itemCount(); ++i) {
    tree::Data* item = model_->item(i);
    if (item->dataType != tree::CT_Device) continue;
    auto* other = static_cast<tree::DeviceData*>(item);
    if (!other->device || !sameUnit(unit, other->device)) continue;
    other->device->setCredentials(user.c_str(), password.c_str());
    if (credentialsChangedCallback_) credentialsChangedCallback_(other);
  }
  dialog->dismiss({});
}

void DeviceTreeController::showReachabilityAlert(tree::DeviceData* device) {
  auto alert = std::make_shared<UIAlertDialog>(text(TEXT_LIMITED_REACHABILITY), device->status_.detail,
                                               DDB_OK | DDB_Cancel, DDB_Cancel, nullptr);
  // The two standard buttons get new meanings: OK goes on with the device as it is, Cancel tries
  // to connect again.
  alert->setButtonTitle(DDB_OK, text(TEXT_CONTINUE));
  alert->setButtonTitle(DDB_Cancel, text(TEXT_RETRY));
  const sys::UUID id = device->deviceId;
  std::weak_ptr<DeviceTreeController*> link = ownerLink_;
  alert->setConfirmCallback([link, id](UIDialog* d, AnyData*) {
    // Keeps the dialog alive through the callback, which may run the owner's code before dismiss
    // is called.
    std::shared_ptr<UIViewController> keep = d->shared_from_this();
    if (std::shared_ptr<DeviceTreeController*> owner = link.lock()) (*owner)->continueWithDevice(id);
    d->dismiss({});
  });
  alert->setCancelCallback([link, id](UIDialog*, AnyData*) {
    if (std::shared_ptr<DeviceTreeController*> owner = link.lock()) (*owner)->retryConnection(id);
  });
  alert->show(nullptr);
}

void DeviceTreeController::continueWithDevice(const sys::UUID& deviceId) {
  tree::DeviceData* device = deviceItemById(deviceId);
  // Does nothing if the device was removed or has no video device, or if the owner set no
  // callback.
  if (device && device->device && deviceActivatedCallback_) deviceActivatedCallback_(device);
}

void DeviceTreeController::retryConnection(const sys::UUID& deviceId) {
  tree::DeviceData* device = deviceItemById(deviceId);
  if (device && device->device) device->device->connect(true);
}
