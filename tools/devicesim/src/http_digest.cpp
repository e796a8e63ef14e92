/*
 * Issues the Digest challenge and checks the answers to it. digestAuthorized() takes method and
 * target from the request line and the parameters from the Authorization header, then recomputes
 * the response hash for the accounts with the given user name. Challenge and check share REALM and
 * nonce(), so both must keep using the same values. Parsing is lenient: a missing header or
 * parameter becomes an empty string, which the later comparisons deal with.
 */
#include "http_digest.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <map>

namespace devicesim {

namespace {

constexpr char REALM[] = "devicesim";

// Lower-case hex, as Digest hashes need it: the text of one hash is input to the next, so
// upper-case digits would change the result.
std::string md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// One nonce for the process: clients answer it on every request.
const std::string& nonce() {
  // Initialised once on first use, which C++ makes thread-safe; later calls return the same
  // string, so challenge and check agree.
  static const std::string value = [] {
    unsigned char bytes[16] = {};
    RAND_bytes(bytes, sizeof bytes);
    std::string hex;
    char two[3];
    for (unsigned char b : bytes) {
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    return hex;
  }();
  return value;
}

// The value of a header (first occurrence, name in any case), empty when missing.
std::string headerValue(const std::string& request, const std::string& name) {
  // Starting at the first line end skips the request line, so a colon in the target is not taken
  // for a header.
  size_t at = request.find("\r\n");
  while (at != std::string::npos && at + 2 < request.size()) {
    const size_t lineStart = at + 2;
    const size_t lineEnd = request.find("\r\n", lineStart);
    const std::string line = request.substr(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
    const size_t colon = line.find(':');
    // The length test comes first, so that the loop below compares two names of equal length and
    // stays inside both.
    if (colon == name.size()) {
      bool same = true;
      for (size_t i = 0; i < colon && same; ++i) {
        same = std::tolower(static_cast<unsigned char>(line[i])) == std::tolower(static_cast<unsigned char>(name[i]));
      }
      if (same) {
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        return line.substr(v);
      }
    }
    // Without a further line end this is npos, which ends the loop after the last line.
    at = lineEnd;
  }
  return {};
}

// name=value and name="value" pairs of a Digest answer.
std::map<std::string, std::string> digestParameters(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    const size_t equals = text.find('=', i);
    if (equals == std::string::npos) break;
    const std::string key = text.substr(i, equals - i);
    i = equals + 1;
    std::string value;
    // A quoted value runs to its closing quote, so commas inside it do not split it: uri="/a,b"
    // gives /a,b. An unquoted one ends at the next comma.
    if (i < text.size() && text[i] == '"') {
      const size_t close = text.find('"', i + 1);
      // An unclosed quote ends the parsing; the pairs read before it are kept.
      if (close == std::string::npos) break;
      value = text.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      const size_t comma = text.find(',', i);
      value = text.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
      i = comma == std::string::npos ? text.size() : comma;
    }
    out[key] = value;
  }
  return out;
}

}  // namespace

std::string digestChallenge() {
  return std::string("WWW-Authenticate: Digest realm=\"") + REALM + "\", qop=\"auth\", nonce=\"" +
         nonce() + "\", algorithm=MD5";
}

std::string authorizationScheme(const std::string& request) {
  const std::string value = headerValue(request, "Authorization");
  // Without a space find gives npos and the whole value is returned; a missing header gives an
  // empty text.
  return value.substr(0, value.find(' '));
}

bool digestAuthorized(const std::string& request, const std::vector<UserAccount>& users) {
  const std::string value = headerValue(request, "Authorization");
  if (value.rfind("Digest ", 0) != 0) return false;
  const std::string line = request.substr(0, request.find("\r\n"));
  const size_t space = line.find(' ');
  const size_t targetEnd = line.find(' ', space + 1);
  if (space == std::string::npos || targetEnd == std::string::npos) return false;
  const std::string method = line.substr(0, space);
  const std::string target = line.substr(space + 1, targetEnd - space - 1);
  // 7 is the length of "Digest ", which was checked above.
  auto p = digestParameters(value.substr(7));
  // operator[] yields an empty text for a missing parameter, which fails these comparisons. The
  // uri must equal the target as sent, query included.
  if (p["realm"] != REALM || p["nonce"] != nonce() || p["uri"] != target || p["qop"] != "auth") {
    return false;
  }
  const std::string ha2 = md5Hex(method + ":" + target);
  for (const UserAccount& user : users) {
    // The search goes on after a wrong password, so of several accounts with one name each gets
    // its try.
    if (user.name != p["username"]) continue;
    const std::string ha1 = md5Hex(user.name + ":" + REALM + ":" + user.password);
    // The RFC's order for qop auth: HA1, nonce, nc, cnonce, qop, HA2. nc and cnonce go in exactly
    // as the client sent them.
    const std::string expected = md5Hex(ha1 + ":" + nonce() + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
    if (expected == p["response"]) return true;
  }
  return false;
}

}  // namespace devicesim
