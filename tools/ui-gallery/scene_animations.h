#pragma once

// Steps the animation manager from the gallery's run loop, so that a scene's transitions play in
// the window and are finished in the PNG's second frame. Call once per scene.
void runAnimationsFromRunLoop();
