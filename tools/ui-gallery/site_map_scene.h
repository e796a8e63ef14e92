#pragma once

#include <memory>

class UIView;

// The site map scene at 1024 x 600: the start screen's map page where the map tab puts it (right
// of the 250 px site list, under the 60 px header), over the tile proxy of tests/fakes started on
// loopback by the scene (run it in a network namespace). A scratch lobby holds sites around a
// city: two share a group badge, one callout is open, one site pin is hovered. The scene's root
// owns the proxy, the lobby and the page and pumps them on every run-loop pass.
std::shared_ptr<UIView> makeSiteMapScene();
