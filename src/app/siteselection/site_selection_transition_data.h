#pragma once

#include <cstdint>

#include "foundation/net/net_address.h"
#include "foundation/utils/uuid.h"
#include "ui/core/any_data.h"

namespace app {

// The device a program URI names, handed unchanged from the site selection to the session.
struct UriDeviceRef {
  int32_t line = -1;    // -1 when none
  uint8_t mac[6] = {};  // all zero when none
  uint32_t connect = 0; // 1 when the logon comes from a program URI ("connect")
};

// A site that is not stored yet: reached by address (kind 1) or created as a new user-managed
// site (kind 2); other kinds start nothing.
struct SiteRequest {
  enum : uint32_t { K_None = 0, K_Address = 1, K_NewSite = 2 };

  uint32_t kind = K_None;
  net::NetAddress address{};  // kind 1
  uint32_t typeCode = 0;      // kind 1: the back-end's type code, 0 when unknown
  char16_t name[65] = {};     // kind 2
  char password[44] = {};     // kind 2, UTF-8
  uint8_t rememberPassword = 0;  // kind 2
};

// What the site selection hands to the logon dialog: a stored site (siteId not all zero) or a
// request.
class SiteSelectionTransitionData : public AnyData {
 public:
  sys::UUID siteId{};
  SiteRequest request{};
  UriDeviceRef device{};
};

}  // namespace app
