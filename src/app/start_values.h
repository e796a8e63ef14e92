#pragma once

namespace app {

// The process-wide values the program sets before its first screen: the lower-casing rules of
// the user's character-type locale (the application has set the C runtime's locale by then).
void applyStartValues();

}  // namespace app
