// Start-up, the main loop and shut-down of the application.
#include "app/platform/windows_app.h"

#include <SDL.h>

#include <cstdio>
#include <string>

#include "about/legal_documents.h"
#include "app/platform/window.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "app/rendering/ui_text_context_impl.h"
#include "foundation/io/io_manager.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/map/tile_renderer.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/platform/app_state.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/crash_handler.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/logger.h"
#include "foundation/platform/profiler_hook.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/text_conversion.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/toolkit_shutdown.h"
#include "ui/utils/onscreenkeyboard.h"
#include "video/video_manager/video_manager.h"

namespace app {

namespace {

// The target length of a pass in milliseconds: runPass waits out the rest of it, and
// updateIdleMainLoop draws no sooner unless forced.
constexpr uint64_t FRAME_MS = 16;
constexpr int MAX_EVENTS_PER_PASS = 32;
constexpr size_t NAME_CAPACITY = 256;

// Static storage, so the pointer given to setFatalAssertInfo stays valid until the process ends.
char versionText[128];

// The console mirror of the logger: a colour per level, then the record's category.
void consoleSink(void*, uint32_t flags, const char* text, uint32_t length) {
  // The low four bits of the flags hold the level: 1 prints red, 2 yellow, 8 white and the others
  // grey.
  const uint32_t level = flags & 0xF;
  const char* colour = level == 1 ? "\033[91m" : level == 2 ? "\033[93m" : level == 8 ? "\033[97m" : "\033[90m";
  const char* category = sys::Logger::categoryName(sys::Logger::instance(), flags);
  // The length bounds the print, so the text needs no terminator.
  std::fprintf(stdout, "%s%s%s%s%.*s\033[0m\n", colour, category ? "[" : "", category ? category : "",
               category ? "] " : "", static_cast<int>(length), text);
  // Flushed per record, so the last lines are out even if the process dies right after.
  std::fflush(stdout);
}

void writeFullDumpNow() { sys::writeCrashDumpNow(1); }

// A null text gives an empty string, because the buffer starts zeroed.
std::string utf8(const char16_t* text) {
  char buffer[NAME_CAPACITY] = {};
  if (text) utils::wideToUtf8(text, buffer, sizeof(buffer));
  return buffer;
}

}  // namespace

// The IO manager comes first, since the text context and the legal documents are both made with
// it.
WindowsApp::WindowsApp(utils::IHeap* heap, const AppDescription& desc)
    : args_(desc.argc, desc.argv), heap_(heap) {
  const std::string name = utf8(desc.name);
  const std::string displayName = utf8(desc.displayName);
  ioManager_ = io::createIOManager(heap, name.c_str(), displayName.c_str());
  textContext_ = UITextContextImpl::create(heap, ioManager_, desc.fontList);
  LegalCatalogue catalogue;
  LegalDocuments::initCatalogue(&catalogue, "legal-linux");
  LegalAppInfo info;
  for (size_t i = 0; i < 64 && desc.displayName && desc.displayName[i]; ++i) info.displayName[i] = desc.displayName[i];
  LegalDocuments::setVersion(&info, desc.version[0], desc.version[1], desc.version[2], desc.version[3]);
  LegalDocuments::instance().load(ioManager_, &info, &catalogue);
}

// The window was placed in memory from heap_, so it is destroyed by hand and given back there.
// After shutdown the pointer is already null and nothing is left to do here.
WindowsApp::~WindowsApp() {
  if (window_) {
    window_->~Window();
    heap_->deallocate(window_);
    window_ = nullptr;
  }
}

// Brings up logging and crash handling first, then SDL, the application, its window and the
// services, and pushes the root controller last. Gives null on failure; otherwise the result must
// end in shutdown, which destroys it and returns its memory to the same heap.
WindowsApp* WindowsApp::initialize(utils::IHeap* heap, const AppDescription& desc,
                                   std::shared_ptr<UIViewController> rootController) {
  sys::selectLanguage(nullptr, false);
  // COM and the socket library need no start on this platform.
  sys::initProfilerHook(desc.argc, desc.argv, utf8(desc.name).c_str());
  sys::Logger::start();
  if (desc.openConsole) sys::Logger::instance()->setDefaultSink(consoleSink, nullptr);
  std::snprintf(versionText, sizeof(versionText), "%d.%d.%d.%d", desc.version[0], desc.version[1], desc.version[2],
                desc.version[3]);
  // Mode 0 installs no crash handling; 2 passes true to the crash handler and any other value
  // false.
  if (desc.dumpMode != 0) {
    sys::setFatalAssertInfo(versionText, writeFullDumpNow);
    sys::installCrashHandler(desc.dumpMode == 2, nullptr, desc.version[0], desc.version[1], desc.version[2],
                             desc.version[3]);
  }
  // Closing the window asks the close question; SIGTERM and SIGINT alone arrive as SDL's quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // An input method's composition comes whole with its caret (SDL_TEXTEDITING_EXT when long),
  // not cut to 31 bytes or in pieces.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
    return nullptr;
  }
  void* memory = heap->allocate(sizeof(WindowsApp), alignof(WindowsApp));
  if (!memory) return nullptr;
  WindowsApp* app = new (memory) WindowsApp(heap, desc);
  if (!app->createWindow(desc)) {
    // Printed before shutdown, whose own SDL calls could replace the error text.
    std::fprintf(stderr, "The window cannot be made: %s\n", SDL_GetError());
    shutdown(app);
    return nullptr;
  }
  OnScreenKeyboard::instance()->attachWindow(app->window_->getHandle());
  // Needs the window made before it and fills services_, whose appState the started event right
  // below goes to.
  createServices(&app->services_, {heap, app->ioManager_, app->textContext_, &app->renderSystem_, app->args_});
  sys::AppState::postEventType(app->services_.appState, sys::APP_STATE_STARTED);
  if (rootController) {
    if (UINavigationController* root = app->window_->viewManager()->getRootNavigationController()) {
      root->pushViewController(rootController, 0, nullptr);
    }
  }
  return app;
}

// On failure window_ may already be set; shutdown then destroys it. The handlers capture this, so
// the window must not outlive the application.
bool WindowsApp::createWindow(const AppDescription& desc) {
  void* memory = heap_->allocate(sizeof(Window), alignof(Window));
  if (!memory) return false;
  window_ = new (memory) Window(textContext_, &renderSystem_, desc.width, desc.height);
  if (UIViewManager* manager = window_->viewManager()) {
    std::u16string imprint;
    if (LegalDocuments::instance().loadText(LD_Imprint, sys::currentLanguageTag(), &imprint)) {
      manager->setHelpText(imprint.c_str());
    }
  }
  if (!window_->create(utf8(desc.displayName).c_str(), desc.width, desc.height)) return false;
  window_->graphicsContext()->setIOManager(ioManager_);
  window_->setIdleFrameHandler([this](Window&, bool force) { updateIdleMainLoop(force); });
  window_->setMinimisedHandler([this](Window&) {
    sys::AppState::postEventType(services_.appState, sys::APP_STATE_MINIMIZING);
    sys::AppState::postEventType(services_.appState, sys::APP_STATE_MINIMIZED);
  });
  window_->setRestoredHandler([this](Window&) {
    sys::AppState::postEventType(services_.appState, sys::APP_STATE_RESTORING);
    sys::AppState::postEventType(services_.appState, sys::APP_STATE_RESTORED);
  });
  // The handler is looked up at each call, so it can be set or replaced after the window exists.
  window_->setCopyDataHandler([this](const char* text, uint32_t length) {
    if (launchTextHandler_) launchTextHandler_(text, length);
  });
  return true;
}

UIWindow* WindowsApp::getWindow() { return window_; }

// Without force this only marks the close as accepted: the next close request ends the loop
// without a question. With force it raises that request too, and handleCloseRequest stops the
// loop.
void WindowsApp::requestQuit(bool force) {
  if (!window_) return;
  window_->setCloseAccepted(true);
  if (force) window_->setQuitRequested(true);
}

void WindowsApp::run() {
  // Both start at the same moment, so the first frame gets a time near 0 instead of one counted
  // from an unset value.
  loopStart_ = lastFrame_ = sys::performanceCounter();
  while (services_.running && runPass()) {
  }
}

void WindowsApp::updateApp(uint64_t frameMs) {
  taskStep_.run(services_.mainTaskQueue);
  video::updateVideoManager(services_.videoManager);
  // Animations advance in seconds: a frame of 16 ms gives 0.016.
  UIAnimation::manager()->advance(static_cast<float>(frameMs) * 0.001f);
}

// One whole frame, shared by the main loop and the idle path. Painting comes last, so it shows
// what the tasks, animations, tiles and images of the same frame produced.
void WindowsApp::updateFrame(uint64_t frameMs, uint64_t appMs) {
  updateApp(frameMs);
  window_->onUpdate(frameMs, appMs);
  if (services_.tileDataProvider) services_.tileDataProvider->update();
  if (services_.tileRenderer) map::TileRendererUpdate(services_.tileRenderer);
  if (services_.imageProcessing) services_.imageProcessing->processInputs();
  window_->onPaint();
}

bool WindowsApp::runPass() {
  const uint64_t passStart = sys::performanceCounter();
  // Measured from start to start, so the wait at the end of the previous pass counts as frame
  // time.
  const uint64_t frameMs = sys::counterToMs(passStart - lastFrame_);
  window_->processTextServiceFrameworkEvents();
  // At most 32 events a pass, taken one at a time; the rest wait in SDL's queue for the next one.
  // One pump, then plain takes: SDL_PollEvent stops at the marker a wait leaves in the queue and
  // would hand out nothing in the pass after every wait.
  SDL_PumpEvents();
  SDL_Event event;
  for (int taken = 0;
       taken < MAX_EVENTS_PER_PASS && SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
       ++taken) {
    window_->handleEvent(event);
  }
  lastFrame_ = passStart;
  updateFrame(frameMs, sys::counterToMs(passStart - loopStart_));
  bool stop = false;
  handleCloseRequest(&stop);
  const uint64_t passMs = sys::counterToMs(sys::performanceCounter() - passStart);
  // The pass time is capped before the unsigned subtraction: 5 ms leaves a wait of 11, and 20 ms
  // leaves 0 instead of wrapping to a huge number.
  const uint64_t waitMs = FRAME_MS - (passMs < FRAME_MS ? passMs : FRAME_MS);
  // The null event leaves what arrives in the queue for the next pass and only cuts the wait
  // short. The swap runs in every pass; when it returns false there is no wait.
  if (window_->swapBuffers() && waitMs > 0) SDL_WaitEventTimeout(nullptr, static_cast<int>(waitMs));
  return !stop;
}

void WindowsApp::handleCloseRequest(bool* stop) {
  // A termination signal runs the normal teardown after the loop, without asking anyone.
  if (window_->terminateRequested()) {
    *stop = true;
    return;
  }
  if (!window_->quitRequested()) return;
  // An accepted close, or one with no handler to ask, stops the loop at once.
  if (window_->closeAccepted() || !closeRequestHandler_) {
    *stop = true;
    return;
  }
  sys::AppStateEvent event{sys::APP_STATE_WANTS_CLOSE, {false, nullptr}};
  // The event goes by pointer so that its receivers can fill in a veto and a reason, which are
  // read back below.
  sys::AppState::postEvent(services_.appState, &event);
  // Cleared before the handler runs, so that a requestQuit(true) made inside it survives and ends
  // the loop in the next pass.
  window_->setQuitRequested(false);
  const char* reason = event.AppStateWantsCloseData.veto && event.AppStateWantsCloseData.reason
                           ? event.AppStateWantsCloseData.reason
                           : "Default";
  closeRequestHandler_(*this, reason);
}

// Draws a frame outside runPass, without taking events or looking at close requests. Called 10 ms
// after the last frame it does nothing unless forced.
void WindowsApp::updateIdleMainLoop(bool force) {
  const uint64_t now = sys::performanceCounter();
  const uint64_t frameMs = sys::counterToMs(now - lastFrame_);
  if (frameMs < FRAME_MS && !force) return;
  updateFrame(frameMs, sys::counterToMs(now - loopStart_));
  window_->swapBuffers();
  // Set to the frame's start, not its end, so the time spent drawing counts in the next frame.
  lastFrame_ = now;
}

// Takes down in dependency order and accepts null or an application whose window failed. Services
// are terminated while the window and toolkit still exist, and destroyed only after both are gone.
void WindowsApp::shutdown(WindowsApp* app, const TeardownObserver& observer) {
  SDL_Window* sdlWindow = nullptr;
  if (app) {
    // Heap and SDL window are kept in locals because they are needed after the objects holding
    // them are destroyed.
    utils::IHeap* heap = app->heap_;
    sdlWindow = app->window_ ? app->window_->sdlWindow() : nullptr;
    if (app->services_.running) terminateServices(&app->services_, observer);
    if (app->window_) {
      app->window_->~Window();
      heap->deallocate(app->window_);
      app->window_ = nullptr;
    }
    ui::shutdownToolkit();
    UITextContextImpl::destroy(app->textContext_);
    app->textContext_ = nullptr;
    if (app->services_.running) destroyServices(&app->services_, observer);
    io::destroyIOManager(app->ioManager_);
    app->ioManager_ = nullptr;
    app->~WindowsApp();
    heap->deallocate(app);
    OnScreenKeyboard::releaseInstance();
  }
  // The renderer went with the application's render system; the window it drew into goes now.
  if (sdlWindow) SDL_DestroyWindow(sdlWindow);
  // Logger and profiler stop last, so the steps above can still use them.
  sys::Logger::stop();
  sys::shutdownProfiler();
  // SDL itself stays initialised until the process ends: quitting it unloads the X libraries it
  // opened, and their process-lifetime allocations would then look like leaks of ours.
}

}  // namespace app
