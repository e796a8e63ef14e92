// The program's entry: describes the application, runs it and tears it down.
#include <memory>

#include "app/platform/windows_app.h"
#include "foundation/platform/command_line.h"
#include "foundation/utils/heap.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"

int main(int argc, char** argv) {
  const char* bigDump = nullptr;
  const sys::CommandLineOption options[] = {{"bigdump", "Write full-memory crash dumps", &bigDump}};
  sys::parseCommandLine(sys::CommandLineArgs(argc, argv), options, 1, nullptr, 0);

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
  desc.dumpMode = bigDump ? 2 : 1;
  desc.width = 1024;
  desc.height = 600;
  desc.icon = 0;
  desc.fontList = nullptr;

  app::WindowsApp* application = app::WindowsApp::initialize(utils::defaultHeap(), desc, nullptr);
  if (!application) {
    app::WindowsApp::shutdown(nullptr);
    return 1;
  }
  application->run();
  if (IUIViewManager* manager = UIViewManager::instance()) {
    if (UINavigationController* root = manager->getRootNavigationController()) root->popAllViewControllers(0);
  }
  app::WindowsApp::shutdown(application);
  return 0;
}
