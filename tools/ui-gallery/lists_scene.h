#pragma once

#include <memory>

class UIView;

// The lists scene at 1024 x 600: a table in edit mode with highlighted, selected and dragged
// rows, a text box, a honeycomb scroll grid and a formatted document. Row drags need the view
// manager to accept drag-and-drop sessions.
std::shared_ptr<UIView> makeListsScene();
