#pragma once

#include <memory>

class GalleryViewManager;
class UIView;

// The application's dialogs: the update dialog offering a release with three highlights and the
// same dialog on its progress page at 40 %; below them the licence question of the first start and
// the program's settings dialog. 1024 x 1220.
std::shared_ptr<UIView> makeAppDialogsScene(GalleryViewManager& manager);
