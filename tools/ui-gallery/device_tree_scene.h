#pragma once

#include <memory>

class UIView;

// The device tree scene at 1024 x 600: the session sidebar's tree over a site of its own (a
// group open with an opened camera row showing its snapshot, a collapsed group whose red badge
// tells of a problem, a camera with limited reachability and one not reachable, and two
// favorites), and beside it the favorite panel in its three states.
std::shared_ptr<UIView> makeDeviceTreeScene();
