#pragma once

#include <string>
#include <vector>

#include "devicesim/simulator.h"

namespace devicesim {

// HTTP Digest authentication (RFC 7616, MD5, qop "auth") as the devices' web server checks it.
// Pure; any thread.
//
// The challenge header line (without CRLF) of a 401 answer.
std::string digestChallenge();
// True when the request's Authorization header is a Digest answer to this server's challenge
// for the request's method and target by one of the accounts.
bool digestAuthorized(const std::string& request, const std::vector<UserAccount>& users);
// The scheme word of the request's Authorization header ("Digest", "Basic"), empty for none.
std::string authorizationScheme(const std::string& request);

}  // namespace devicesim
