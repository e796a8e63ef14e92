/*
 * Chooses an object's colour: a nonzero flag wins, and without a selection all others appear
 * selected.
 */
#include "video/view/vca_colours.h"

namespace video {

uint32_t vcaObjectColour(bool selected, bool selectionExists, uint8_t flag) {
  if (flag != 0) return VCA_OBJECT_FLAGGED;
  return selected || !selectionExists ? VCA_OBJECT_BLUE : VCA_OBJECT_FAINT;
}

}  // namespace video
