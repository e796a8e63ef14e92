#pragma once

#include <cstdint>

namespace video {

// What one sub-view of a fisheye picture shows; stored as u16 in a layout entry.
enum DewarpViewKind : uint16_t {
  DVK_Original = 0,    // the whole picture, undewarped (also the calibration editor)
  DVK_VirtualPtz = 1,  // a perspective view in one direction
  DVK_Panorama = 2,
};

// How the camera is mounted. DM_Automatic appears only in layouts and menus; the dewarp state
// resolves it to one of the other three.
enum DewarpMount : uint8_t {
  DM_Wall = 0,
  DM_Ceiling = 1,
  DM_Floor = 2,
  DM_Automatic = 3,
};

// Localized text ids of the mounting menu.
constexpr uint32_t DEWARP_MOUNT_MENU_TITLE_TEXT = 512;    // "Mounting"
constexpr uint32_t DEWARP_MOUNT_MENU_TOOLTIP_TEXT = 265;  // "Select mounting mode of the camera"

// The menu text id of a mount; 0 for a value outside the enumeration.
uint32_t dewarpMountTextId(uint32_t mount);

}  // namespace video
