#include "scene_animations.h"

#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"

namespace {

uint32_t advance(void*, uint32_t elapsedMs, uint64_t) {
  UIAnimation::manager()->advance(static_cast<float>(elapsedMs) / 1000.0f);
  return 0;
}

}  // namespace

void runAnimationsFromRunLoop() {
  IUIViewManager* manager = UIViewManager::instance();
  // The run loop drops entries without a context, so the manager stands in as one.
  if (UIRunLoop* loop = manager ? manager->getRunLoop() : nullptr) loop->add(&advance, manager);
}
