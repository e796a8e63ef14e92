#pragma once

#include <cstdint>

// Where one device of the verification stands, and why a failed one failed.
enum VerificationState : uint32_t {
  VS_Checking = 0,
  VS_LogOn = 1,       // the device asks for a log-on
  VS_Unreachable = 2,
  VS_Failed = 3,      // for the reason in the detail
  VS_InSite = 4,      // the site holds the device already
  VS_Passed = 6,
};

enum VerificationDetail : uint32_t {
  VD_None = 2,
  VD_Started = 3,
  VD_SeparateSite = 5,
  VD_Firmware = 6,
  VD_UrlOtherDevice = 7,
  VD_AddressOtherDevice = 8,
  VD_NotInLan = 9,
};
