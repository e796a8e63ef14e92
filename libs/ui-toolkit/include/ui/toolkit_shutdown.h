#pragma once

namespace ui {

// Ends the toolkit's process-wide objects: the selection helper's drawing resources, the helper
// itself, then the on-screen keyboard link. Called by the application's shut-down while the view
// manager and the text context still exist. Main thread only.
void shutdownToolkit();

}  // namespace ui
