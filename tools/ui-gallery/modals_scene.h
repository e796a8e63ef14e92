#pragma once

#include <string>

class RenderSystem;
class UIDrawContextImpl;
class UIGraphicsContext;

// The modals scene at 1024 x 600 under the toolkit's own view manager: content behind a dimmed
// modal once its 0.3 s have passed, a drag image in flight over a drop target, and a
// first-responder popup beside the focused field of the modal. Written to png when it is given,
// else shown in a window that routes input through the view manager. Returns the exit code.
int runModalsScene(RenderSystem& render, UIDrawContextImpl* draw, UIGraphicsContext* graphics, const std::string& png);
