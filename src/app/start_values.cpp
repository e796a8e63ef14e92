/*
 * Sets the process-wide casing rules by passing no explicit locale.
 */
#include "app/start_values.h"

#include "foundation/utils/casing.h"

namespace app {

void applyStartValues() { utils::setCasingLocale(nullptr); }

}  // namespace app
