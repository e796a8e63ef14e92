#pragma once

#include <cstdint>

// Constant-buffer layouts that the image-processing stages write and their kernels read.
namespace gfx {

struct ConvertConstants {
  float srcRect[4];                // left, top, right, bottom, normalised
  float chromaUnpackTransform[4];  // scale u, scale v, offset u, offset v
  float colorTransferMatrix[12];   // rows R, G, B applied to (Y, U, V, 1)
  float offsetsOrPeekingColor[4];  // conversion: offsets; focus peeking: peeking colour
  float invPixelSize[2];
  float padding[2];
};
static_assert(sizeof(ConvertConstants) == 112);

struct VptzConstants {
  float aspect;
  float radius;
  float offset[2];
  float cameraTransform[16];  // the three rotation rows each followed by 0, then 0, 0, 0, 1
  float viewImageAxisX[4];
  float viewImageAxisY[4];
  float viewOpticalAxis[4];
  float uvSrcROI[4];
  float subViewBounds[4];
};
static_assert(sizeof(VptzConstants) == 160);

struct PanoramaConstants {
  float radius;
  float aspect;
  float offset[2];
  float fov;
  float azimuth;
  float vertical;
  float viewParam;
  float maxFov;
  float padding[3];
  float uvSrcROI[4];
  float subViewBounds[4];
};
static_assert(sizeof(PanoramaConstants) == 80);

}  // namespace gfx
