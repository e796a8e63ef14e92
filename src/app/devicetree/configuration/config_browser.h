#pragma once

#include <string>

// The web pages the configuration pane opens in the desktop's browser. Only an http or https
// address with a host is handed on; anything else opens nothing. Main thread only.
namespace configbrowser {

// What hands an address on: sys::openURLInShell unless a test puts its own in place (null
// restores it).
using Opener = bool (*)(const char* url);
void setOpener(Opener opener);

// The opener's answer; false, with nothing handed on, for any other address.
bool open(const std::u16string& url);
// "scheme://" of http or https, then a host.
bool isWebAddressWithHost(const std::u16string& url);
// A dotted IPv4 address or a host name: letters, digits, "-" and ".", not beginning with "-".
bool isHostText(const std::u16string& host);

}  // namespace configbrowser
