#pragma once

#include <memory>

class UIView;

// The playback bar at 1024 x 600 over four made-up sessions with a month of recordings (one-minute
// slices with a ten-minute gap every six hours, an event every five minutes): the full bar as the
// replay pane shows it, 250 wide on the left, showing the hour around one of the gaps, and a
// compact bar as an image pane shows it below a stand-in picture on the right. Made once the
// gallery's view manager exists.
std::shared_ptr<UIView> makeTimelineScene();
