/*
 * Sets style defaults; a minimum of FLT_MAX rules out shrunk placements beside a source.
 */
#include "ui/popover_style.h"

#include <cfloat>

#include "ui/core/style/ui_style.h"

UIPopoverStyle::UIPopoverStyle() : minimumSize{FLT_MAX, FLT_MAX} { UIStyle::color(&backgroundColor, 4); }
