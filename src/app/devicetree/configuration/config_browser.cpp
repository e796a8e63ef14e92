/*
 * Decides whether a text is a web address with a host and, if so, hands it to an opener. open
 * relies on isWebAddressWithHost, which cuts the host out of the address and has isHostText check
 * its characters. The opener is a replaceable global; while it is null, the system shell is used.
 */
#include "app/devicetree/configuration/config_browser.h"

#include <cstdint>

#include "foundation/net/net_address.h"
#include "foundation/platform/open_url.h"

namespace configbrowser {

namespace {

constexpr size_t MAX_URL_CHARS = 255;

Opener gOpener = nullptr;

bool isHostCharacter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

bool startsWith(const std::u16string& text, const char16_t* prefix) {
  return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

}  // namespace

void setOpener(Opener opener) { gOpener = opener; }

bool isHostText(const std::u16string& host) {
  if (host.empty() || host.size() > net::MAX_HOSTNAME_LENGTH || host[0] == u'-') return false;
  for (char16_t c : host) {
    if (!isHostCharacter(c)) return false;
  }
  return true;
}

bool isWebAddressWithHost(const std::u16string& url) {
  if (url.size() > MAX_URL_CHARS) return false;
  size_t start;
  if (startsWith(url, u"http://")) {
    start = 7;
  } else if (startsWith(url, u"https://")) {
    start = 8;
  } else {
    return false;
  }
  for (char16_t c : url) {
    // Control characters, spaces and anything beyond ASCII are no part of an address handed on.
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  size_t end = url.find_first_of(u"/?#", start);
  std::u16string authority = url.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
  // Anything up to the last "@" is user information, so the host is what follows it.
  const size_t at = authority.rfind(u'@');
  if (at != std::u16string::npos) authority = authority.substr(at + 1);
  // A missing "]" gives npos, which is also greater than 1, so the second test is needed to refuse
  // it. "[]" finds the bracket at 1 and is refused as well.
  if (!authority.empty() && authority[0] == u'[') return authority.find(u']') > 1 && authority.find(u']') != std::u16string::npos;
  const size_t colon = authority.find(u':');
  return isHostText(authority.substr(0, colon));
}

bool open(const std::u16string& url) {
  if (!isWebAddressWithHost(url)) return false;
  // The check has limited every character to 0x21 through 0x7E, so narrowing loses nothing.
  const std::string narrow(url.begin(), url.end());
  return gOpener ? gOpener(narrow.c_str()) : sys::openURLInShell(narrow.c_str());
}

}  // namespace configbrowser
