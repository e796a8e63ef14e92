#pragma once

// Opaque native resources. Each is defined by the implementation that makes it (the graphics,
// draw or text context of the platform); the toolkit core only passes the pointers around.
struct UINativeBitmap;
// The platform's own objects behind the graphics context's native accessors: the drawing
// factory, the device context every bitmap is made on, the surface of a bitmap, and the 3-D
// device with its immediate context.
struct UINativeFactory;
struct UINativeDeviceContext;
struct UINativeSurface;
struct UINativeDevice;
struct UINativeDeviceImmediateContext;
struct UINativeGeometry;
struct UINativeRenderTarget;
struct UINativeTextLayout;
