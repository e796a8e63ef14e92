#pragma once

#include <cstdint>
#include <memory>

#include "app/platform/app_services.h"
#include "app/platform/render_system.h"
#include "foundation/platform/command_line.h"
#include "foundation/platform/main_task_step.h"
#include "foundation/utils/callback.h"

class UITextContextImpl;
class UIViewController;
class UIWindow;
class Window;

namespace utils {
class IHeap;
}

namespace app {

// The application as the screens see it: the main loop, the services, the window and the way to
// end the program. Main thread only.
class Application {
 public:
  // A second instance handed over its start text.
  using LaunchTextHandler = utils::Callback<void(const char* text, uint32_t length)>;
  // The user asked to close the window while the close-accept flag was clear.
  using CloseRequestHandler = utils::Callback<void(Application& application, const char* reason)>;

  virtual ~Application() = default;
  virtual void run() = 0;
  virtual AppServices* getServices() = 0;
  virtual UIWindow* getWindow() = 0;
  // Accept the next close request; with force also end the loop after the current pass.
  virtual void requestQuit(bool force) = 0;

  void setLaunchTextHandler(LaunchTextHandler handler) { launchTextHandler_ = handler; }
  void setCloseRequestHandler(CloseRequestHandler handler) { closeRequestHandler_ = handler; }

 protected:
  LaunchTextHandler launchTextHandler_;
  CloseRequestHandler closeRequestHandler_;
};

// What the program's entry hands to WindowsApp::initialize.
struct AppDescription {
  uint64_t size = sizeof(AppDescription);
  const char16_t* displayName = nullptr;  // the window title; the pictures and videos folders
  const char16_t* name = nullptr;         // the short product name (application folders)
  uint32_t version[4] = {};
  const char16_t* windowClass = nullptr;
  char** argv = nullptr;
  int32_t argc = 0;
  uint8_t openConsole = 0;  // mirror the logger onto standard output
  uint32_t dumpMode = 0;    // 0 no crash handling, 1 dumps, 2 full dumps
  uint32_t width = 0;       // initial client size in view units; also the minimum
  uint32_t height = 0;
  uint32_t icon = 0;
  const char16_t* const* fontList = nullptr;
};

// The process's application object: it prepares the process, owns the file system, the text
// context, the render system, the window and the services, runs the frame loop and tears
// everything down in a fixed order. Main thread only; made by initialize from the heap given to
// it and destroyed by shutdown.
class WindowsApp final : public Application {
 public:
  // Told the name of each service just before it is destroyed.
  using TeardownObserver = utils::Callback<void(const char* service)>;

  // Null when the window or its renderer cannot be made; the caller must then not run.
  static WindowsApp* initialize(utils::IHeap* heap, const AppDescription& desc,
                                std::shared_ptr<UIViewController> rootController);
  // Null only does the process-level part.
  static void shutdown(WindowsApp* application, const TeardownObserver& observer = {});

  static void createServices(AppServices* services, const AppServicesDesc& desc);
  // Event 2 (terminating) to the listeners, the main queue drained, animations cancelled, then the
  // services that draw into the window's graphics go.
  static void terminateServices(AppServices* services, const TeardownObserver& observer = {});
  static void destroyServices(AppServices* services, const TeardownObserver& observer = {});

  ~WindowsApp() override;
  WindowsApp(const WindowsApp&) = delete;
  WindowsApp& operator=(const WindowsApp&) = delete;

  void run() override;
  AppServices* getServices() override { return &services_; }
  UIWindow* getWindow() override;
  void requestQuit(bool force) override;

  // One pass of the loop; false once the loop has to end.
  bool runPass();
  // A frame while something else holds the loop; nothing within 16 ms of the last one unless
  // forced.
  void updateIdleMainLoop(bool force);
  Window* window() { return window_; }
  // Budgeted task runs in a row that left tasks behind.
  uint32_t taskBacklog() const { return taskStep_.passesLeavingTasks(); }

 private:
  WindowsApp(utils::IHeap* heap, const AppDescription& desc);
  bool createWindow(const AppDescription& desc);
  void updateApp(uint64_t frameMs);
  // Steps 5 to 9 of a pass: tasks, video, animations, the window, tiles, image processing, paint.
  void updateFrame(uint64_t frameMs, uint64_t appMs);
  void handleCloseRequest(bool* stop);

  Window* window_ = nullptr;
  AppServices services_{};
  sys::MainTaskStep taskStep_;  // the backlog counter of the main queue
  uint64_t loopStart_ = 0;
  uint64_t lastFrame_ = 0;
  sys::CommandLineArgs args_;
  utils::IHeap* heap_;
  UITextContextImpl* textContext_ = nullptr;
  io::IOManager* ioManager_ = nullptr;
  RenderSystem renderSystem_;
};

}  // namespace app
