#pragma once

#include <memory>

class UIView;

// The map scene at 1024 x 600: a map view over the tile proxy of tests/fakes, started on
// loopback by the scene (run it in a network namespace), with 300 pins over a city in groups
// with their counts, an open pin label, the attribution and the info button. The scene's root
// owns the proxy, the provider and the renderer, and pumps them on every run-loop pass; it waits
// for the first tiles before it is handed out.
std::shared_ptr<UIView> makeMapScene();
