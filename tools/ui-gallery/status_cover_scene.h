#pragma once

#include <memory>

class UIView;

// The video status cover at 1024 x 600: twenty panes of 200 x 150 over a picture stand-in, each
// cover fed one row of the kind table (kind and values in the caption); the hidden rows show the
// bare picture. Made once the gallery's view manager exists.
std::shared_ptr<UIView> makeStatusCoverScene();
