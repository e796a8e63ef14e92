#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

// A self-signed certificate for 127.0.0.1 made at run time, with its DER fingerprint.
struct TestCertificate {
  TestCertificate();
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  // Writes the certificate as PEM, for a client that trusts it as its authority.
  bool writePem(const std::string& path) const;

  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
  uint8_t fingerprint[32] = {};
};

// Adds the certificate to the authorities that verified requests of this process trust (one
// bundle file per process, removed at exit); false when it cannot be written.
bool trustCertificate(const TestCertificate& certificate);

// An HTTP or HTTPS server on 127.0.0.1 with a free port and these routes:
//   /status/N        status N with the body "status N"
//   /echo            200 with "METHOD path" and one "name: value" line per request header
//   /slow/N          waits N ms (or until stop) and answers 200 "slow"
//   /chunked/N       200 with N bytes (i % 251) in chunks of 1000, no content length
//   /bytes/N         200 with N bytes (i % 251) and a content length
//   /headers/N       200 with N headers "X-Hn: vn"
//   /basic, /digest  200 "welcome" for user "admin" and the password given to requireCredentials
// Tests add routes of their own through server(). Handlers run on the server's threads.
class FakeHTTPServer {
 public:
  explicit FakeHTTPServer(bool secure = false);
  ~FakeHTTPServer();
  FakeHTTPServer(const FakeHTTPServer&) = delete;
  FakeHTTPServer& operator=(const FakeHTTPServer&) = delete;

  httplib::Server& server() { return *server_; }
  // Binds and starts serving; false when no port could be had.
  bool start();
  void stop();

  int port() const { return port_; }
  bool secure() const { return secure_; }
  // "http://127.0.0.1:port" or "https://...".
  std::string baseURL() const;
  const TestCertificate* certificate() const { return certificate_.get(); }

  void requireCredentials(const std::string& user, const std::string& password);
  // Distinct client connections and requests seen so far.
  size_t connectionCount();
  size_t requestCount() const { return requests_.load(); }
  // Authorization headers received, in order.
  std::vector<std::string> authorizations();

 private:
  void addRoutes();
  bool checkDigest(const httplib::Request& request);
  void noteRequest(const httplib::Request& request);

  bool secure_;
  std::unique_ptr<TestCertificate> certificate_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string user_ = "admin";
  std::string password_ = "secret";
  std::atomic<size_t> requests_{0};
  std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;                // guarded by mutex_
  std::set<int> clientPorts_;           // guarded by mutex_
  std::vector<std::string> authorizations_;  // guarded by mutex_
};

}  // namespace fakes
