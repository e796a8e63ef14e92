#pragma once

#include <memory>

class UIView;

// The workspace scene at 1024 x 600: a split view of three panes with the third collapsed; the
// video-wall grid in editing mode with the gizmo on a pane and the remove zone; a small grid with
// a pending swap; spin boxes, a slider with its knob lifted, a collapsible section and a date
// picker in its popover. In the window the grid's panes can be moved, resized, swapped (outside
// editing, switched with the Edit button) and removed. The scene advances the animations from
// the run loop.
std::shared_ptr<UIView> makeWorkspaceScene();
