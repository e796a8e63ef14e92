#pragma once

#include <memory>

class GalleryViewManager;
class UIView;

// The dialogs scene at 1024 x 600: a kind-1 dialog with OK, Cancel and the option, a kind-3 dialog
// with a text box header and its watermark, a dialog on its second page showing the back button,
// and a navigation controller with an item in its bar. The controllers lay out against the
// content layer, so the scene's root becomes the manager's root view first.
std::shared_ptr<UIView> makeDialogsScene(GalleryViewManager& manager);
