#pragma once

// Opaque native resources. Each is defined by the implementation that makes it (the graphics,
// draw or text context of the platform); the toolkit core only passes the pointers around.
struct UINativeBitmap;
struct UINativeGeometry;
struct UINativeRenderTarget;
struct UINativeTextLayout;
