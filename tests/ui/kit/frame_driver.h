#pragma once

#include <cstdint>

class UIDrawContext;
class UIView;

namespace uitest {

// The window's per-frame order for a view tree: lay out; paint only when the tree needs display
// or an animation runs (prepare the frame, bring the surface caches up to date, begin the
// display, display the tree, end). Returns whether the frame was painted. Main thread.
bool runFrame(UIView* root, UIDrawContext* ctx, uint32_t pixelWidth, uint32_t pixelHeight, float scale);

}  // namespace uitest
