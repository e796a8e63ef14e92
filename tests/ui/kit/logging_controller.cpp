/*
 * Logs controller callbacks and keeps what a bare callback name would lose: the other controller,
 * the data and the root view's interaction mode.
 */
#include "kit/logging_controller.h"

#include "ui/core/view/ui_view.h"

namespace uitest {

void LoggingController::loadView(std::shared_ptr<UIView>* out) {
  note("load view");
  UIViewController::loadView(out);
}

void LoggingController::viewWillAppear(UIViewController* other, AnyData* data) {
  std::shared_ptr<UIView> view;
  getView(&view);
  interactionInWillAppear = view->getUserInteraction();
  lastOther = other;
  lastData = data;
  note("will appear");
}

// Sizes lose their fraction before logging, so a width of 99.9 reads as 99 in the expected text.
void LoggingController::viewDidResize(const UISize* size, const UISize* oldSize) {
  note("resize " + std::to_string(static_cast<int>(size->width)) + "x" + std::to_string(static_cast<int>(size->height)) +
       " from " + std::to_string(static_cast<int>(oldSize->width)) + "x" +
       std::to_string(static_cast<int>(oldSize->height)));
}

}  // namespace uitest
