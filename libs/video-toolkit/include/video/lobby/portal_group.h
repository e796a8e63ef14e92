#pragma once

#include "foundation/utils/uuid.h"

namespace lby {

constexpr uint32_t PORTAL_NAME_UNITS = 65;      // 64 characters and a terminator
constexpr uint32_t PORTAL_ADDRESS_UNITS = 129;  // 128 characters and a terminator

// A group of an account's devices at the cloud portal. A value type.
struct PortalGroup {
  sys::UUID id;
  char16_t name[PORTAL_NAME_UNITS];
  char16_t address[PORTAL_ADDRESS_UNITS];
  double longitude;  // the largest finite double when unknown
  double latitude;

  void init();
};

}  // namespace lby
