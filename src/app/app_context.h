#pragma once

class UserSettings;

namespace app {

class CertificateManager;

// What every screen reaches without being handed it: the user settings and the certificate
// approval. Both are set by the root view controller for its lifetime and null otherwise (the
// settings also stay null when their file path cannot be formed). Main thread only.
struct AppContext {
  UserSettings* userSettings = nullptr;
  CertificateManager* certificateManager = nullptr;
};

AppContext* getAppContext();

}  // namespace app
