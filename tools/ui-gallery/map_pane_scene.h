#pragma once

#include <memory>

class UIView;

// The map pane scene at 1024 x 600: a session map over the tile proxy of tests/fakes (started on
// loopback: run it in a network namespace) with the pins of a simulated site's cameras: a group
// of close cameras, directional, wall and ceiling fisheye pins, a focused camera with the others
// grey and its pulse ring, and tracked objects with their trails.
std::shared_ptr<UIView> makeMapPaneScene();
