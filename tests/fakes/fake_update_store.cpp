#include "fakes/fake_update_store.h"

#include <openssl/evp.h>

#include <cstdio>
#include <string>

namespace fakes {

namespace {

constexpr size_t PACKAGE_SIZE = 300000;

std::string sign(EVP_PKEY* key, const std::string& bytes) {
  std::string signature(64, '\0');
  size_t length = signature.size();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
  EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                 reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  EVP_MD_CTX_free(context);
  return signature;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The encodings (sign bit clear) of the points of order 1, 2, 4 and 8, canonical or not.
const char* const SMALL_ORDER_POINTS[] = {
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0100000000000000000000000000000000000000000000000000000000000000",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
};

bool verifies(const unsigned char publicKey[32], const std::string& signature, const std::string& bytes) {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey, 32);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool valid = key && context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                     EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()),
                                      signature.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                      bytes.size()) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return valid;
}

// A signature that the all-zero public key accepts for the bytes: R one of the small-order
// points (with either sign) and S = 0; empty when none does. Each R matches with a chance of a
// quarter, since [k]A for that key of order 4 is one of four points and k depends on R.
std::string forgeForZeroKey(const std::string& bytes) {
  const unsigned char zeroKey[32] = {};
  for (const char* hex : SMALL_ORDER_POINTS) {
    for (unsigned char sign : {0x00, 0x80}) {
      std::string signature(64, '\0');
      for (size_t i = 0; i < 32; ++i) signature[i] = static_cast<char>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
      signature[31] = static_cast<char>(signature[31] | sign);
      if (verifies(zeroKey, signature, bytes)) return signature;
    }
  }
  return {};
}

}  // namespace

FakeUpdateStore::FakeUpdateStore() {
  signingKey_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  package_.resize(PACKAGE_SIZE);
  for (size_t i = 0; i < PACKAGE_SIZE; ++i) package_[i] = static_cast<char>((i * 7) % 253);
  signature_ = sign(signingKey_, package_);
  otherSignature_ = sign(signingKey_, package_ + "x");
  // The attacker's script, varied until a forgery for the zero key matches it.
  for (int variant = 0; forgedSignature_.empty() && variant < 64; ++variant) {
    forgedPackage_ = "#!/bin/sh\necho forged " + std::to_string(variant) + "\n";
    forgedSignature_ = forgeForZeroKey(forgedPackage_);
  }

  httplib::Server& server = server_.server();
  server.Get("/index.php", [this](const httplib::Request& request, httplib::Response& response) {
    std::map<std::string, std::string> parameters;
    for (const auto& [name, value] : request.params) parameters[name] = value;
    Switches switches;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queries_.push_back(parameters);
      switches = switches_;
    }
    if (switches.failQuery) {
      response.status = 500;
      return;
    }
    response.set_content(queryReply(), "application/json");
  });
  server.Get(R"(/notes/([0-9.]+)\.json)", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++notesRequests_;
    if (switches_.noReleaseNotes) {
      response.status = 404;
      return;
    }
    std::string body = "{\"description\": \"Release " + std::string(VERSION) + " of the client.\", \"highlights\": [";
    for (size_t i = 0; i < highlights_.size(); ++i) body += (i ? ", " : "") + jsonString(highlights_[i]);
    response.set_content(body + "]}", "application/json");
  });
  server.Get("/" + std::string(PACKAGE_PATH), [this](const httplib::Request&, httplib::Response& response) {
    bool cut;
    const std::string* bytes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++packageRequests_;
      cut = switches_.cutDownload;
      bytes = switches_.forgedSignature ? &forgedPackage_ : &package_;
    }
    response.set_content_provider(bytes->size(), "application/octet-stream",
                                  [bytes, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                                    if (cut && offset >= bytes->size() / 2) return false;
                                    const size_t chunk = std::min<size_t>(length, 16384);
                                    return sink.write(bytes->data() + offset, chunk);
                                  });
  });
  server.Get("/" + std::string(PACKAGE_PATH) + ".sig", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++signatureRequests_;
    const std::string& signature = switches_.forgedSignature ? forgedSignature_
                                   : switches_.badSignature  ? otherSignature_
                                                             : signature_;
    response.set_content(signature, "application/octet-stream");
  });
}

FakeUpdateStore::~FakeUpdateStore() {
  server_.stop();
  EVP_PKEY_free(signingKey_);
}

void FakeUpdateStore::publicKey(uint8_t out[32]) const {
  size_t length = 32;
  EVP_PKEY_get_raw_public_key(signingKey_, out, &length);
}

std::string FakeUpdateStore::hexDigest(const std::string& bytes, bool upper) const {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof(pair), upper ? "%02X" : "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string FakeUpdateStore::queryReply() {
  Switches switches;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    switches = switches_;
  }
  if (switches.noVersions) return "{\"versions\": []}";
  const std::string origin = "https://" + host() + "/";
  const std::string url = switches.foreignHost ? "https://downloads.example.invalid/" + std::string(PACKAGE_PATH)
                                               : origin + PACKAGE_PATH;
  const std::string& offered = switches.forgedSignature ? forgedPackage_ : package_;
  const std::string checksum = hexDigest(switches.wrongChecksum ? offered + "x" : offered, switches.upperCaseChecksum);
  return "{\"versions\": [{\"version\": \"" + std::string(VERSION) + "\", \"releasenote\": \"" + origin + "notes/" +
         VERSION + ".json\", \"url\": \"" + url + "\", \"checksum\": \"" + checksum + "\"}]}";
}

void FakeUpdateStore::setSwitches(const Switches& switches) {
  std::lock_guard<std::mutex> lock(mutex_);
  switches_ = switches;
}

void FakeUpdateStore::setHighlights(const std::vector<std::string>& highlights) {
  std::lock_guard<std::mutex> lock(mutex_);
  highlights_ = highlights;
}

std::vector<std::map<std::string, std::string>> FakeUpdateStore::queries() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queries_;
}

size_t FakeUpdateStore::packageRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return packageRequests_;
}

size_t FakeUpdateStore::signatureRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return signatureRequests_;
}

size_t FakeUpdateStore::notesRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return notesRequests_;
}

}  // namespace fakes
