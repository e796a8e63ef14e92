#pragma once

#include <memory>

class GalleryViewManager;
class UIView;

// The sharing scene at 1024 x 600: the workspace's bottom bar with the "Exports" panel, its bar
// showing the running exports' progress, and the panel's popover open above it with both actions
// and five jobs: running at 42 % ("Pause"), a live export ("LIVE"), finished locally ("Open"),
// finished on the camera's FTP account ("Copy link"), and failed without recordings (no action,
// the wider detail). The popover presents itself through
// the view manager, so the scene's root becomes the manager's root view first.
std::shared_ptr<UIView> makeSharingScene(GalleryViewManager& manager);
