#include "app/devicetree/configuration/typed_address.h"

namespace {

bool equalsIgnoringCase(const std::u16string& text, const char16_t* lower) {
  size_t i = 0;
  for (; lower[i]; ++i) {
    if (i >= text.size()) return false;
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != lower[i]) return false;
  }
  return i == text.size();
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The port after a host's colon, 0 when none is given (nothing, or no digits: the scheme's port
// applies). False for digits that are no port (above 65535, or with more after them), which must
// not fall back to the scheme's port of an address that was not typed.
bool readPort(const std::u16string& text, uint16_t* port) {
  *port = 0;
  if (text.empty() || !isDigit(text[0])) return true;
  uint32_t value = 0;
  for (char16_t c : text) {
    if (!isDigit(c)) return false;
    value = value * 10 + static_cast<uint32_t>(c - u'0');
    if (value > 65535) return false;
  }
  *port = static_cast<uint16_t>(value);
  return true;
}

// The host and the port after it; an address whose port is none keeps no host.
void setHostAndPort(TypedAddress& out, std::u16string host, const std::u16string& port) {
  if (!readPort(port, &out.port)) return;
  out.host = std::move(host);
}

}  // namespace

bool TypedAddress::isHttps() const { return equalsIgnoringCase(scheme, u"https"); }

TypedAddress parseTypedAddress(const std::u16string& text) {
  TypedAddress out;
  size_t start = 0;
  const size_t schemeEnd = text.find(u"://");
  if (schemeEnd != std::u16string::npos) {
    out.scheme = text.substr(0, schemeEnd);
    start = schemeEnd + 3;
  }
  const size_t at = text.rfind(u'@');
  size_t hostStart = start;
  if (at != std::u16string::npos && at >= start) {
    out.hasUserInfo = true;
    out.userInfoStart = start;
    out.userInfoEnd = at + 1;
    const std::u16string info = text.substr(start, at - start);
    const size_t colon = info.find(u':');
    out.user = info.substr(0, colon);
    if (colon != std::u16string::npos) {
      out.password = info.substr(colon + 1);
      out.passwordStart = start + colon + 1;
      out.passwordEnd = at;
    }
    hostStart = at + 1;
  }
  const size_t end = text.find_first_of(u"/?#", hostStart);
  const std::u16string hostPort = text.substr(hostStart, end == std::u16string::npos ? std::u16string::npos : end - hostStart);
  if (!hostPort.empty() && hostPort[0] == u'[') {
    const size_t close = hostPort.find(u']');
    if (close == std::u16string::npos) return out;
    // The brackets stay: wherever the host goes, a port may be joined to it again.
    const bool port = close + 1 < hostPort.size() && hostPort[close + 1] == u':';
    setHostAndPort(out, hostPort.substr(0, close + 1), port ? hostPort.substr(close + 2) : std::u16string());
    return out;
  }
  // More than one colon: an IPv6 literal without brackets, which can carry no port.
  if (hostPort.find(u':') != hostPort.rfind(u':')) {
    out.host = u"[" + hostPort + u"]";
    return out;
  }
  const size_t colon = hostPort.rfind(u':');
  setHostAndPort(out, hostPort.substr(0, colon),
                 colon != std::u16string::npos ? hostPort.substr(colon + 1) : std::u16string());
  return out;
}

std::u16string withoutUserInfo(const std::u16string& text) {
  const TypedAddress typed = parseTypedAddress(text);
  if (!typed.hasUserInfo) return text;
  return text.substr(0, typed.userInfoStart) + text.substr(typed.userInfoEnd);
}
