#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/utils/callback.h"

class UIRunLoop;
class UIWindow;

namespace utils {
class IHeap;
}

namespace app {

class AppSettings;
struct AppServices;

// What the creator of the updater fills. Texts are cut at 64 characters.
struct AutoUpdaterDesc {
  static constexpr uint32_t TEXT_CAPACITY = 65;
  static constexpr uint32_t SIGNING_KEY_SIZE = 32;

  // A text of at most 64 characters, terminated.
  struct ShortText {
    char chars[TEXT_CAPACITY];
    bool empty() const { return chars[0] == 0; }
    const char* c_str() const { return chars; }
  };
  struct DownloadStore {
    ShortText product_key;  // the program's product key in the download store (a short code)
  };

  char version[TEXT_CAPACITY];  // the running program's version, e.g. "2.2.0.36"
  uint32_t versionNumbers[4];   // major, minor, patch, build of the same version
  DownloadStore ulvo_download_store;
  char installerPath[TEXT_CAPACITY];  // the store's name of the package; not read by the updater
  AppSettings* settings;
  // The download store's base URL, an https address ending in "/" (a build-time setting).
  char storeURL[256];
  // The raw Ed25519 public key that every downloaded package must be signed with.
  uint8_t signingKey[SIGNING_KEY_SIZE];
  // Whether loadUpdateSigningKey filled signingKey; without a loaded key no update is offered.
  bool signingKeyLoaded;
  // The window's run loop, whose frames drive the 24-hour timer; none runs without it.
  UIRunLoop* runLoop;

  // Copies the texts, cut at 64 characters (the URL at 255).
  void setVersion(const char* text);
  void setProductKey(const char* key);
  void setInstallerPath(const char* path);
  void setStoreURL(const char* url);
};

// The offered update, handed to the listener and the dialog.
struct UpdateInfo {
  std::u16string version;
  std::u16string description;
  std::vector<std::u16string> highlights;
  std::string downloadPath;  // relative to the store's base URL
  uint8_t checksum[32];      // SHA-256 of the package
};

enum UpdateCheckMode : uint32_t {
  UCM_Manual = 0,     // the user asked
  UCM_Automatic = 1,  // the daily or start-up check
  UCM_Forced = 2,     // a manual check that reports version 0.0.0.0, so the newest release is offered
};

enum UpdateEvent : uint32_t {
  UE_CheckStarted = 0,
  UE_UpdateAvailable = 1,  // a release was offered and its notes fetched (or not)
  UE_UpToDate = 2,         // no release offered, or an unreadable reply
  UE_CheckFailed = 3,
  UE_DownloadComplete = 4,  // downloaded, checksum and signature verified
  UE_DownloadFailed = 5,
};

// Checks the download store for new releases of the program, offers them in the update dialog,
// downloads and verifies the package and hands it to the desktop. Made by the root view
// controller with create and ended with destroy; called on the main thread.
class AutoUpdater {
 public:
  using Listener = utils::Callback<void(uint32_t event, const UpdateInfo& info)>;

  static AutoUpdater* create(utils::IHeap* heap, const AutoUpdaterDesc& desc, AppServices* services,
                             UIWindow* window);
  static void destroy(AutoUpdater* updater);

  virtual ~AutoUpdater() = default;
  // Starts a query of the store in the mode (UpdateCheckMode); false when it did not start.
  virtual bool checkNow(uint32_t mode) = 0;
  virtual bool isCheckPending() = 0;
  // Starts the download of the offered package; false when it did not start.
  virtual bool startUpdate() = 0;
  virtual bool cancelUpdate() = 0;
  // The automatic check: runs when enabled and a day has passed since the last one.
  virtual void onCheckUpdateTimer() = 0;

  // Called on the main thread with every event; set and emptied by the settings screen.
  Listener listener_;
};

// The built-in store address (VIRESKA_UPDATE_STORE_URL).
const char* defaultUpdateStoreURL();
// Reads the store's public key from the data folder's "update/signing_key.pem"; false when it
// is missing, not an Ed25519 key or a key of small order.
bool loadUpdateSigningKey(const char* pemPath, uint8_t out[AutoUpdaterDesc::SIGNING_KEY_SIZE]);

}  // namespace app
