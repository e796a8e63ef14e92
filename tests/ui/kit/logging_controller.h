#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/core/controller/ui_view_controller.h"

namespace uitest {

// A view controller that logs its callbacks as "<name> <callback>" into a shared log, with the
// root view's interaction mode during the will-appear step. Main thread; held by shared pointers.
class LoggingController : public UIViewController {
 public:
  LoggingController(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override { note("did unload"); }
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidAppear() override { note("did appear"); }
  void viewWillDisappear(UIViewController*) override { note("will disappear"); }
  void viewDidDisappear() override { note("did disappear"); }
  void viewDidResize(const UISize* size, const UISize* oldSize) override;
  void titleChanged(const char16_t*) override { note("title"); }

  uint8_t interactionInWillAppear = 0;
  AnyData* lastData = nullptr;
  UIViewController* lastOther = nullptr;

 private:
  void note(const std::string& what) { log_->push_back(name_ + " " + what); }

  std::string name_;
  std::vector<std::string>* log_;
};

}  // namespace uitest
