/*
 * Turns the store's parsed JSON replies into an UpdateOffer or ReleaseNotes. Addresses are cut
 * down to paths below one expected host, which storeHostOf takes from the base URL and storePathOf
 * then demands of each address. A bad download address or checksum rejects the offer, while a bad
 * release notes address only leaves that path empty.
 */
#include "update/update_reply.h"

#include <cstring>

#include "foundation/json/json.h"
#include "foundation/utils/text_conversion.h"

namespace app {

namespace {

constexpr char HTTPS[] = "https://";
constexpr size_t HTTPS_LENGTH = sizeof(HTTPS) - 1;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::u16string widen(const char* text) {
  const uint64_t bytes = std::strlen(text);
  std::u16string out(bytes, u'\0');  // UTF-8 never takes fewer bytes than UTF-16 units
  // Capacity and result are in bytes, hence the doubling and halving: a two-byte "é" reserves two
  // units, has 2 bytes written and shrinks to one unit.
  const uint64_t written = utils::utf8ToUtf16(text, bytes, out.data(), out.size() * 2, nullptr);
  out.resize(written / 2);
  return out;
}

const char* stringMember(const json::Node* object, const char* name) {
  const json::Node* node = json::findChild(object, name, json::JT_String);
  return node ? node->value.string : nullptr;
}

}  // namespace

std::string storeHostOf(const char* baseURL) {
  if (!baseURL || std::strncmp(baseURL, HTTPS, HTTPS_LENGTH) != 0) return {};
  const char* host = baseURL + HTTPS_LENGTH;
  const char* end = std::strchr(host, '/');
  return end ? std::string(host, end) : std::string(host);
}

bool storePathOf(const char* url, const std::string& host, std::string* out) {
  if (!url || host.empty() || std::strncmp(url, HTTPS, HTTPS_LENGTH) != 0) return false;
  const char* rest = url + HTTPS_LENGTH;
  if (std::strncmp(rest, host.c_str(), host.size()) != 0 || rest[host.size()] != '/') return false;
  const char* path = rest + host.size() + 1;
  // An empty path is refused, and so is any "..", even inside a name such as "a..b".
  if (!*path || std::strstr(path, "..")) return false;
  out->assign(path);
  return true;
}

bool parseChecksum(const char* text, uint8_t out[32]) {
  if (!text || std::strlen(text) != 64) return false;
  for (size_t i = 0; i < 32; ++i) {
    const int high = hexValue(text[2 * i]);
    const int low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // The first digit is the high half: "A7" gives 10 << 4 | 7 = 167.
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

bool parseQueryReply(const json::Node* root, const std::string& host, UpdateOffer* out) {
  if (!root || root->type != json::JT_Object) return false;
  const json::Node* versions = json::findChild(root, "versions", json::JT_Array);
  if (!versions || !versions->firstChild || versions->firstChild->type != json::JT_Object) return false;
  const json::Node* first = versions->firstChild;
  const char* version = stringMember(first, "version");
  const char* notes = stringMember(first, "releasenote");
  const char* url = stringMember(first, "url");
  const char* checksum = stringMember(first, "checksum");
  if (!version || !notes || !url || !checksum) return false;
  // The output is filled step by step, so after a false return it may be partly written and must
  // not be used.
  if (!parseChecksum(checksum, out->checksum)) return false;
  if (!storePathOf(url, host, &out->downloadPath)) return false;
  if (!storePathOf(notes, host, &out->releaseNotesPath)) out->releaseNotesPath.clear();
  out->version = widen(version);
  return true;
}

bool parseReleaseNotes(const json::Node* root, ReleaseNotes* out) {
  if (!root || root->type != json::JT_Object) return false;
  const char* description = stringMember(root, "description");
  out->description = description ? widen(description) : std::u16string();
  if (out->description.size() > MAX_RELEASE_DESCRIPTION) out->description.resize(MAX_RELEASE_DESCRIPTION);
  out->highlights.clear();
  if (const json::Node* highlights = json::findChild(root, "highlights", json::JT_Array)) {
    for (const json::Node* item = highlights->firstChild; item; item = item->nextSibling) {
      // Items that are not strings are skipped, and the rest keep their order.
      if (item->type == json::JT_String) out->highlights.push_back(widen(item->value.string));
    }
  }
  return true;
}

}  // namespace app
