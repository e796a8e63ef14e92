#pragma once

#include <memory>

class GalleryViewManager;
class UIView;

// The program's settings dialog with an updater: the maker's version line, the update row with
// the automatic check on and "Check now", then the application settings' rows.
std::shared_ptr<UIView> makeUserSettingsScene(GalleryViewManager& manager);
