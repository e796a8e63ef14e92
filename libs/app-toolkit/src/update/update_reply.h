#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace json {
struct Node;
}

namespace app {

// The first release of a query reply, its addresses reduced to paths below the store's host.
struct UpdateOffer {
  std::u16string version;
  std::string releaseNotesPath;  // empty when "releasenote" is not an address on the store's host
  std::string downloadPath;
  uint8_t checksum[32];
};

struct ReleaseNotes {
  std::u16string description;
  std::vector<std::u16string> highlights;
};

// The longest description kept, in UTF-16 units.
constexpr size_t MAX_RELEASE_DESCRIPTION = 4096;

// The host (with its port) of an "https://host/..." address; empty for any other form.
std::string storeHostOf(const char* baseURL);
// An address on the store is "https://<host>/<path>" with exactly that host and a path without
// "..": out gets the path without its leading "/". Nothing is percent-decoded.
bool storePathOf(const char* url, const std::string& host, std::string* out);
// Exactly 64 hexadecimal digits of either case.
bool parseChecksum(const char* text, uint8_t out[32]);
// A reply {"versions": [{"version", "releasenote", "url", "checksum"}, ...]}: false when the
// first release lacks a string member, its checksum is not a SHA-256 or its "url" is not on the
// store's host.
bool parseQueryReply(const json::Node* root, const std::string& host, UpdateOffer* out);
// Release notes {"description": ..., "highlights": [...]}; false when the root is no object.
bool parseReleaseNotes(const json::Node* root, ReleaseNotes* out);

}  // namespace app
