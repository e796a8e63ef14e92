#pragma once

#include <memory>

#include "app/siteselection/lobby_transition_data.h"
#include "ui/core/controller/ui_view_controller.h"

namespace lby {
class Lobby;
struct LobbyDeviceEntry;
}

namespace app {

struct AppServices;

// The screen of an opened site. It takes the LobbyTransitionData it is pushed with, is titled with
// the site's label, shows the certificate approval by itself while it is on screen, and gives the
// site back to the lobby manager when it goes. Made once by the root; main thread only; held by a
// shared pointer.
class SessionRootViewController : public UIViewController {
 public:
  // The services are not owned and outlive the screen.
  explicit SessionRootViewController(AppServices* services);
  ~SessionRootViewController() override;

  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidAppear() override;
  void viewWillDisappear(UIViewController* other) override;
  void viewDidDisappear() override;

  // The opened site, or null while none is.
  lby::Lobby* currentLobby() const { return lobby_; }
  // Opens the camera a program URI names: the open site's device entry of that MAC and line.
  // False when the site has none.
  bool showDeviceFromUri(const UriDeviceRef& device);
  // The device entry last opened through showDeviceFromUri, or null.
  const lby::LobbyDeviceEntry* shownDevice() const { return shownDevice_; }
  // The record the screen was last pushed with.
  const LobbyTransitionData& transition() const { return transition_; }

 private:
  void closeSite();

  AppServices* services_;
  LobbyTransitionData transition_;
  lby::Lobby* lobby_ = nullptr;
  const lby::LobbyDeviceEntry* shownDevice_ = nullptr;
};

}  // namespace app
