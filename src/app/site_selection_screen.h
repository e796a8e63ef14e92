#pragma once

#include <memory>

#include "foundation/utils/callback.h"

class AnyData;
class UIViewController;
class UserSettings;

namespace app {

struct AppServices;

// What the start screen reports to the root.
struct StartScreenCallbacks {
  // Given a SiteSelectionTransitionData: the user picked or added a site.
  utils::Callback<void(const std::shared_ptr<AnyData>& data)> siteChosen;
  utils::Callback<void()> settingsRequested;
};

// Makes the start screen with the callbacks installed; the root holds it for the whole run.
using StartScreenFactory = std::shared_ptr<UIViewController> (*)(AppServices* services,
                                                                 UserSettings* settings,
                                                                 const StartScreenCallbacks& callbacks);

// The site selection screen.
std::shared_ptr<UIViewController> makeSiteSelectionScreen(AppServices* services, UserSettings* settings,
                                                          const StartScreenCallbacks& callbacks);

}  // namespace app
