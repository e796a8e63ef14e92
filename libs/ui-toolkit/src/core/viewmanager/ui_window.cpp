/*
 * Gives UIWindow neutral answers that touch no native window: the handle is null, the setters
 * report failure, points pass through unchanged and the scale is 1.
 */
#include "ui/core/view/ui_window.h"

#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/view/ui_view.h"

void* UIWindow::getHandle() { return nullptr; }

bool UIWindow::setFrame(int32_t, int32_t, int32_t, int32_t) { return false; }

UIWindow::Frame UIWindow::getFrame() { return {}; }

UIWindow::MonitorSize UIWindow::getMonitorSize() { return {}; }

bool UIWindow::setViewMode(uint32_t) { return false; }

bool UIWindow::setWindowState(uint32_t) { return false; }

uint32_t UIWindow::getWindowState() { return 0; }

UIWindow::ViewMode UIWindow::getViewMode() { return {2, false}; }

bool UIWindow::setCaptionVisible(bool) { return false; }

// The output is cleared, so a caller never mistakes an earlier bitmap for a new screenshot.
void UIWindow::createScreenshot(std::shared_ptr<UIBitmap>& out, std::shared_ptr<UIView>&, uint32_t) { out.reset(); }

UIPoint UIWindow::clientToScreen(UIPoint point) { return point; }

float UIWindow::getWindowScale() { return 1.0f; }
