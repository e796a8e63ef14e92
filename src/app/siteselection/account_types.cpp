/*
 * Holds the table of account types on offer and looks up an entry by comparing type codes one
 * after another.
 */
#include "app/siteselection/account_types.h"

#include "foundation/io/archive_types.h"

namespace app {

const AccountTypeEntry accountTypes[kAccountTypeCount] = {
    {u"Tavik Farlink", u"images/ovt-logo-small", io::fourCC("ovtr")},
};

const AccountTypeEntry* findAccountType(uint32_t typeCode) {
  for (const AccountTypeEntry& entry : accountTypes) {
    if (entry.typeCode == typeCode) return &entry;
  }
  return nullptr;
}

}  // namespace app
