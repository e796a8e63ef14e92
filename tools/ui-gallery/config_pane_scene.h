#pragma once

#include <memory>

class GalleryViewManager;
class UIView;

// Two configuration panes beside each other: the device selection page with a typed address
// whose password is masked and the warning of an unencrypted log-on, and the properties page
// of a site's camera with its Internet access open.
std::shared_ptr<UIView> makeConfigPaneScene(GalleryViewManager& manager);
