#pragma once

#include <memory>

class GalleryViewManager;
class UIView;

// The application's dialogs: the update dialog offering a release with three highlights, and the
// same dialog on its progress page at 40 %.
std::shared_ptr<UIView> makeAppDialogsScene(GalleryViewManager& manager);
