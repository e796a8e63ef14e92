#pragma once

#include <memory>

class GalleryViewManager;
class UIView;

// The sharing export scene at 1024 x 720: the "Export video" dialog (900 x 700) with the tiles of
// three image panes of colour bars, its target the cameras' FTP accounts: "Entrance" with its accounts listed and the
// first chosen (green mark), "Yard" without the export right ("Access denied", greyed), "Gate"
// whose chosen account is not ready (red mark). The dialog presents itself in the scene, whose
// root becomes the manager's root view first; its snapshots go to a scratch folder that the
// scene removes.
std::shared_ptr<UIView> makeSharingExportScene(GalleryViewManager& manager);
