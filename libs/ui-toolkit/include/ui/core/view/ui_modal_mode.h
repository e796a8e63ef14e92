#pragma once

#include <cstdint>

// How a modal view controller is presented.
enum UIModalMode : uint32_t {
  MM_Plain = 0,       // added over the content unchanged
  MM_Dimmed = 1,      // a dimming view fades in under it
  MM_FullScreen = 2,  // the caption is hidden while shown, the content layer once it appeared
};
