#pragma once

#include <cstdint>

#include "foundation/net/net_address.h"

namespace net {
struct URIComponents;
}

namespace lby {

constexpr char LAUNCH_URI_SCHEME[] = "tavikvireska";

// Results of parseLaunchUri.
enum LaunchUriResult : int {
  LUR_Connect = 0,       // the request is filled and the site is to be opened
  LUR_OtherScheme = 1,
  LUR_BadAddress = 2,
  LUR_NoConnect = 3,     // the request is filled; nothing is to be opened
  LUR_Invalid = 4,       // not a valid URI, or a repeat that is not accepted
};

// What a program URI asks for. The address carries the password of the URI: a secret, never
// printed or stored.
struct LaunchRequest {
  net::NetAddress address;  // flags: 1 for HTTPS, else 0
  uint32_t siteType;        // 0 when absent or not recognised
  int32_t line;             // -1 when absent
  uint8_t mac[6];           // zero when absent
  uint32_t connect;
};

// The application root's memory of the last program URI, kept for the whole run. The URI is
// remembered with its password cut out, so the secret stays only in the request. Main thread.
class LaunchUriState {
 public:
  explicit LaunchUriState(uint8_t acceptRepeats);
  void reset();
  // The last accepted URI without its password.
  const char* lastUri() const { return lastUriStr_; }
  uint8_t acceptRepeats() const { return acceptRepeats_; }

 private:
  friend int parseLaunchUri(LaunchUriState* state, const char* uri, LaunchRequest* out);

  uint8_t acceptRepeats_;
  char lastUriStr_[256];
};

int parseLaunchUri(LaunchUriState* state, const char* uri, LaunchRequest* out);
// The second half of parseLaunchUri: results 0 to 3.
int splitLaunchUri(LaunchUriState* state, const net::URIComponents& components, LaunchRequest* out);
// Writes the URI with the password of its user information removed ("user:secret@" becomes
// "user@"); the text is cut to fit.
void stripUriPassword(const char* uri, char* destination, uint32_t capacity);

}  // namespace lby
