// The program's entry: the launch URI and the options from the command line, one instance per
// user (a second start hands its URI over and ends), then the application with its root view
// controller, the main loop and the teardown. Every path ends with 0.
#include "app/application_root_view_controller.h"
#include "app/platform/windows_app.h"
#include "foundation/utils/heap.h"
#include "platform/linux/entry_arguments.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/window_icon.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "xcmplus/system.h"

namespace {

app::AppDescription describeApplication(const EntryArguments& arguments, int argc, char** argv) {
  app::AppDescription desc;
  desc.displayName = u"Vireska";
  desc.name = u"Vireska";
  desc.version[0] = 2;
  desc.version[1] = 2;
  desc.version[2] = 0;
  desc.version[3] = 36;
  desc.windowClass = u"VireskaApp";
  desc.argv = argv;
  desc.argc = argc;
  desc.openConsole = 0;
  desc.dumpMode = arguments.dumpMode();
  desc.width = 1024;
  desc.height = 600;
  desc.icon = 0;
  desc.fontList = nullptr;
  return desc;
}

// The root lives for the whole run; its destruction saves the user settings, after every screen
// left the navigation and before the application goes.
void runApplication(app::WindowsApp& application, const EntryArguments& arguments) {
  app::ApplicationRootViewController root(application);
  root.start(arguments.hasLaunchUri() ? arguments.launchUri : nullptr);
  root.checkForUpdates();
  application.run();
  if (IUIViewManager* manager = UIViewManager::instance()) {
    if (UINavigationController* navigation = manager->getRootNavigationController()) {
      navigation->popAllViewControllers(0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const EntryArguments arguments = readEntryArguments(argc, argv);

  // The usage comes first: asked for while an instance runs, it is printed, not handed over.
  if (arguments.helpRequested) {
    printEntryUsage(argc, argv);
    return 0;
  }

  // Held until main returns, so that a later start at any time hands over instead of running.
  SingleInstance instance;
  if (instance.acquire() == SingleInstance::Role::Second) {
    SingleInstance::handOff(arguments.launchUri);
    return 0;
  }
  if (arguments.logDirectory) xcmplus::System::setLoggingDirectory(arguments.logDirectory);
  if (arguments.logFilter) xcmplus::System::setLoggingFilter(arguments.logFilter);

  app::WindowsApp* application =
      app::WindowsApp::initialize(utils::defaultHeap(), describeApplication(arguments, argc, argv), nullptr);
  if (!application) {
    app::WindowsApp::shutdown(nullptr);
    return 0;
  }
  setWindowIcon(*application);
  runApplication(*application, arguments);
  app::WindowsApp::shutdown(application);
  return 0;
}
