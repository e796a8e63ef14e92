#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_http_server.h"

namespace fakes {

// The download store of the updater over HTTPS on 127.0.0.1:
//   GET /index.php?type=K&format=json&v[K]=V&os=O&lang=L   the releases newer than V (one), each
//       query recorded with its parameters
//   GET /notes/<version>.json                              the release notes
//   GET /files/vireska_<version>.deb                       the package
//   GET /files/vireska_<version>.deb.sig                   its Ed25519 signature (64 bytes)
// The package is signed with a key made per store; the updater is given its public half.
// Switches change the answers to provoke each failure of the update path.
class FakeUpdateStore {
 public:
  static constexpr char VERSION[] = "2.3.0.1";
  static constexpr char PACKAGE_PATH[] = "files/vireska_2.3.0.1.deb";

  FakeUpdateStore();
  ~FakeUpdateStore();

  bool start() { return server_.start(); }
  // "https://127.0.0.1:port/".
  std::string baseURL() const { return server_.baseURL() + "/"; }
  std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  const TestCertificate* certificate() const { return server_.certificate(); }
  void publicKey(uint8_t out[32]) const;
  const std::string& package() const { return package_; }
  // The script and signature served with forgedSignature; the signature is empty when no
  // forgery matched.
  const std::string& forgedPackage() const { return forgedPackage_; }
  const std::string& forgedSignature() const { return forgedSignature_; }

  struct Switches {
    bool noVersions = false;       // {"versions": []}
    bool failQuery = false;        // the query answers 500
    bool noReleaseNotes = false;   // the notes answer 404
    bool upperCaseChecksum = false;
    bool wrongChecksum = false;    // the checksum of other bytes
    bool badSignature = false;     // a signature of other bytes
    bool forgedSignature = false;  // a forged script signed with a small-order R and S = 0,
                                   // which verifies against the zero key
    bool foreignHost = false;      // "url" names another host
    bool cutDownload = false;      // the package ends after half its announced length
  };
  void setSwitches(const Switches& switches);
  void setHighlights(const std::vector<std::string>& highlights);

  // The parameters of each query, in order.
  std::vector<std::map<std::string, std::string>> queries();
  size_t packageRequests();
  size_t signatureRequests();
  size_t notesRequests();

 private:
  std::string queryReply();
  std::string hexDigest(const std::string& bytes, bool upper) const;

  FakeHTTPServer server_{true};
  EVP_PKEY* signingKey_ = nullptr;
  std::string package_;
  std::string signature_;
  std::string otherSignature_;
  std::string forgedPackage_;
  std::string forgedSignature_;
  std::mutex mutex_;
  Switches switches_;                                         // guarded by mutex_
  std::vector<std::string> highlights_{"Faster start", "Maps offline", "Export to MP4"};  // guarded by mutex_
  std::vector<std::map<std::string, std::string>> queries_;   // guarded by mutex_
  size_t packageRequests_ = 0;                                // guarded by mutex_
  size_t signatureRequests_ = 0;                              // guarded by mutex_
  size_t notesRequests_ = 0;                                  // guarded by mutex_
};

}  // namespace fakes
