#pragma once

#include <cstddef>
#include <cstdint>

namespace video {

constexpr uint32_t MAX_NUM_DEVICE_ACCOUNTS = 5;

enum DeviceAccountType : uint32_t {
  DAT_None = 0,
  DAT_NetworkA = 2,   // reported by the device as code 1
  DAT_NetworkB = 3,   // reported by the device as code 2
};

// An export account configured on a device: the local account or a network account. The same
// 280 bytes are saved with the session record.
struct DeviceAccount {
  uint32_t type;
  int32_t state;        // -1 unknown, else 0, 1 or 2
  uint32_t number;      // 1 to 4 on the device; 0 for the local account
  char text1[34];
  char text2[66];
  char text3[34];
  char text4[66];
  char text5[68];
};
static_assert(sizeof(DeviceAccount) == 280);
static_assert(offsetof(DeviceAccount, text1) == 12);
static_assert(offsetof(DeviceAccount, text2) == 46);
static_assert(offsetof(DeviceAccount, text3) == 112);
static_assert(offsetof(DeviceAccount, text4) == 146);
static_assert(offsetof(DeviceAccount, text5) == 212);

// Which account an export goes to.
struct DeviceExportTarget {
  uint32_t accountIndex;
  uint64_t value;
};

}  // namespace video
