#pragma once

#include <cstddef>
#include <cstdint>

namespace app {

// A kind of cloud service account the account settings offer.
struct AccountTypeEntry {
  const char16_t* displayName;
  const char16_t* logoPath;  // an image of the data folder, without extension
  uint32_t typeCode;
};

inline constexpr size_t kAccountTypeCount = 1;
extern const AccountTypeEntry accountTypes[kAccountTypeCount];

// Null for a type code the table does not list.
const AccountTypeEntry* findAccountType(uint32_t typeCode);

}  // namespace app
