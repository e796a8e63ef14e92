/*
 * Runs a small HTTP or HTTPS server on a loopback port, with routes whose URL picks the status,
 * size, delay or kind of authentication. The constructor sets up the routes, start() binds and
 * listens on thread_, and stop() wakes the slow replies and joins it. Requests pass through
 * noteRequest() before routing, which gathers what connectionCount() and authorizations() report.
 * mutex_ guards the credentials and these records between the test and the server's threads. For
 * HTTPS a self-signed certificate is made on the spot, and trustCertificate() adds it to a bundle
 * for the HTTP layer.
 */
#include "fakes/fake_http_server.h"

#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <map>

#include "foundation/net/trusted_certificates.h"

namespace fakes {

namespace {

// The 16 bytes become 32 lower-case hex digits, the form that Digest authentication hashes again
// and compares.
std::string md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// Splits the parameters of a Digest authorization header into name and value.
std::map<std::string, std::string> digestParameters(const std::string& header) {
  std::map<std::string, std::string> result;
  // Parsing starts behind the scheme's name. From Digest username="u", nc=00000001 come username
  // with u and nc with 00000001.
  size_t at = header.find(' ');
  while (at != std::string::npos && at < header.size()) {
    while (at < header.size() && (header[at] == ' ' || header[at] == ',')) ++at;
    const size_t equals = header.find('=', at);
    if (equals == std::string::npos) break;
    const std::string name = header.substr(at, equals - at);
    std::string value;
    at = equals + 1;
    // A quoted value may contain commas, so it ends at the next quote and not at a comma.
    // Backslash escapes are not undone.
    if (at < header.size() && header[at] == '"') {
      const size_t close = header.find('"', at + 1);
      value = header.substr(at + 1, close - at - 1);
      // Without a closing quote the value takes the rest of the header, and npos ends the loop.
      at = close == std::string::npos ? close : close + 1;
    } else {
      const size_t comma = header.find(',', at);
      value = header.substr(at, comma - at);
      at = comma;
    }
    result[name] = value;
  }
  return result;
}

std::string base64(const std::string& text) {
  // Every started group of three bytes takes four characters, and EVP_EncodeBlock() adds a
  // terminating zero that its result does not count. Five bytes need 4 * 2 + 1 = 9 here and are
  // cut to 8 below.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string patternBytes(size_t count) {
  std::string bytes(count, '\0');
  // The pattern repeats after 251 bytes, which has no common factor with 256 or 1000, so a block
  // of such a size that is lost or moved changes the content.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

}  // namespace

TestCertificate::TestCertificate() {
  key = EVP_EC_gen("P-256");
  certificate = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // The start lies an hour back, so a clock that is slightly off does not make the certificate not
  // yet valid.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same, which makes the certificate self-signed; a client accepts it
  // only when it is trusted itself.
  X509_set_issuer_name(certificate, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  // Clients that connect to an IP address look for it among the alternative names. X509_add_ext()
  // stores a copy, so the extension is freed here.
  if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name,
                                                "IP:127.0.0.1")) {
    X509_add_ext(certificate, san, -1);
    X509_EXTENSION_free(san);
  }
  // The signature covers the fields above, so it comes after them, and the fingerprint after it
  // because that covers the signature too.
  X509_sign(certificate, key, EVP_sha256());
  unsigned int length = 0;
  X509_digest(certificate, EVP_sha256(), fingerprint, &length);
}

bool TestCertificate::writePem(const std::string& path) const {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = PEM_write_X509(file, certificate) == 1;
  // fclose() stands first so that the file is closed even after a failed write; it also reports
  // data that could not be flushed.
  return std::fclose(file) == 0 && written;
}

namespace {

// The bundle of trusted test certificates; removed when the process ends.
struct TrustBundle {
  std::mutex mutex;
  // The process id keeps test programs that run at the same time from sharing a bundle.
  std::string path = "/tmp/vireska_test_authorities_" + std::to_string(::getpid()) + ".pem";
  ~TrustBundle() {
    // The HTTP layer lets go of the path before the file disappears.
    net::setTrustedCertificateFile(nullptr);
    std::remove(path.c_str());
  }
};

}  // namespace

bool trustCertificate(const TestCertificate& certificate) {
  static TrustBundle bundle;
  std::lock_guard<std::mutex> lock(bundle.mutex);
  // Appending keeps the certificates of earlier servers trusted, since one bundle serves the whole
  // process.
  FILE* file = std::fopen(bundle.path.c_str(), "ab");
  if (!file) return false;
  const bool written = PEM_write_X509(file, certificate.certificate) == 1;
  if (std::fclose(file) != 0 || !written) return false;
  // Reached only when the certificate is completely written and the file closed.
  net::setTrustedCertificateFile(bundle.path.c_str());
  return true;
}

TestCertificate::~TestCertificate() {
  X509_free(certificate);
  EVP_PKEY_free(key);
}

FakeHTTPServer::FakeHTTPServer(bool secure) : secure_(secure) {
  if (secure) {
    certificate_ = std::make_unique<TestCertificate>();
    server_ = std::make_unique<httplib::SSLServer>(certificate_->certificate, certificate_->key);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  addRoutes();
}

FakeHTTPServer::~FakeHTTPServer() { stop(); }

bool FakeHTTPServer::start() {
  // Binding happens on the caller's thread, so a failure can be returned and the port is known to
  // baseURL(). Listening blocks and therefore gets its own thread; the wait below lasts until it
  // runs, so that a stop() straight after start() finds a running server.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void FakeHTTPServer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a /slow handler cannot miss the wake-up between testing the flag
    // and starting to wait.
    stopped_ = true;
  }
  stopping_.notify_all();
  server_->stop();
  // joinable() allows a second stop(), such as the destructor's after an explicit one, and a
  // stop() without a start().
  if (thread_.joinable()) thread_.join();
}

std::string FakeHTTPServer::baseURL() const {
  return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void FakeHTTPServer::requireCredentials(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  user_ = user;
  password_ = password;
}

size_t FakeHTTPServer::connectionCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clientPorts_.size();
}

std::vector<std::string> FakeHTTPServer::authorizations() {
  std::lock_guard<std::mutex> lock(mutex_);
  return authorizations_;
}

void FakeHTTPServer::noteRequest(const httplib::Request& request) {
  ++requests_;
  std::lock_guard<std::mutex> lock(mutex_);
  // Requests on one kept-alive connection share a client port, so the ports show how far
  // connections were reused.
  clientPorts_.insert(request.remote_port);
  if (request.has_header("Authorization")) {
    authorizations_.push_back(request.get_header_value("Authorization"));
  }
}

bool FakeHTTPServer::checkDigest(const httplib::Request& request) {
  const std::string header = request.get_header_value("Authorization");
  if (header.rfind("Digest ", 0) != 0) return false;
  auto p = digestParameters(header);
  std::string user;
  std::string password;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    user = user_;
    password = password_;
  }
  // operator[] yields an empty string for a missing parameter, so a header without these names
  // fails here.
  if (p["username"] != user || p["realm"] != "fake") return false;
  const std::string ha1 = md5Hex(user + ":fake:" + password);
  const std::string ha2 = md5Hex(request.method + ":" + p["uri"]);
  // With qop the hash also covers the request count and the client's nonce; without it the older,
  // shorter form applies. count() has to look before p["qop"] is read, because operator[] would
  // add the name.
  const std::string expected =
      p.count("qop") ? md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":" +
                              p["qop"] + ":" + ha2)
                     : md5Hex(ha1 + ":" + p["nonce"] + ":" + ha2);
  return p["response"] == expected;
}

void FakeHTTPServer::addRoutes() {
  httplib::Server& s = *server_;
  s.set_keep_alive_timeout(1);
  s.set_tcp_nodelay(true);
  // A low limit would close busy connections early and make connectionCount() grow without the
  // client's doing.
  s.set_keep_alive_max_count(100000);
  // Enough workers that idle keep-alive connections do not hold up the tests' bursts.
  s.new_task_queue = [] { return new httplib::ThreadPool(96); };
  s.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    noteRequest(request);
    // Unhandled lets the normal routing go on after the request is noted; requests that match no
    // route are noted as well.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.status = std::stoi(request.matches[1]);
    // 204 and 304 replies have no body.
    if (response.status != 204 && response.status != 304) {
      response.set_content("status " + std::string(request.matches[1]), "text/plain");
    }
  });
  auto echo = [](const httplib::Request& request, httplib::Response& response) {
    // The target includes the query, so a test sees the request line as it was sent. The request's
    // body is not returned.
    std::string text = request.method + " " + request.target + "\n";
    for (const auto& [name, value] : request.headers) text += name + ": " + value + "\n";
    response.set_content(text, "text/plain");
  };
  s.Get("/echo", echo);
  s.Post("/echo", echo);
  s.Put("/echo", echo);
  s.Delete("/echo", echo);
  s.Get(R"(/slow/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait releases mutex_, so other requests go on meanwhile, and stop() ends it early
    // instead of waiting out the delay.
    stopping_.wait_for(lock, std::chrono::milliseconds(std::stoi(request.matches[1])),
                       [this] { return stopped_; });
    response.set_content("slow", "text/plain");
  });
  s.Get(R"(/chunked/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    const size_t total = std::stoul(request.matches[1]);
    // The provider is called again with the offset reached so far: a total of 2500 gives chunks of
    // 1000, 1000 and 500, and the next call ends the reply.
    response.set_chunked_content_provider(
        "application/octet-stream", [total](size_t offset, httplib::DataSink& sink) {
          if (offset >= total) {
            sink.done();
            return true;
          }
          const size_t count = std::min<size_t>(1000, total - offset);
          std::string chunk(count, '\0');
          // Using the overall offset gives the same bytes as patternBytes(), whatever the chunk
          // borders.
          for (size_t i = 0; i < count; ++i) chunk[i] = static_cast<char>((offset + i) % 251);
          return sink.write(chunk.data(), chunk.size());
        });
  });
  s.Get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(patternBytes(std::stoul(request.matches[1])), "application/octet-stream");
  });
  s.Get(R"(/headers/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    const int count = std::stoi(request.matches[1]);
    for (int i = 0; i < count; ++i) {
      response.set_header("X-H" + std::to_string(i), "v" + std::to_string(i));
    }
    response.set_content("headers", "text/plain");
  });
  s.Get("/basic", [this](const httplib::Request& request, httplib::Response& response) {
    std::string expected;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      expected = "Basic " + base64(user_ + ":" + password_);
    }
    if (request.get_header_value("Authorization") == expected) {
      response.set_content("welcome", "text/plain");
      return;
    }
    response.status = 401;
    response.set_header("WWW-Authenticate", "Basic realm=\"fake\"");
  });
  s.Get("/digest", [this](const httplib::Request& request, httplib::Response& response) {
    // A client's first request usually has no Digest header, so it fails here and gets the
    // challenge below to answer.
    if (checkDigest(request)) {
      response.set_content("welcome", "text/plain");
      return;
    }
    unsigned char nonce[16];
    // Each challenge gets 16 fresh random bytes, sent as 32 hex digits.
    RAND_bytes(nonce, sizeof(nonce));
    std::string hex;
    char pair[3];
    for (unsigned char byte : nonce) {
      std::snprintf(pair, sizeof(pair), "%02x", byte);
      hex += pair;
    }
    response.status = 401;
    response.set_header("WWW-Authenticate",
                        "Digest realm=\"fake\", qop=\"auth\", algorithm=MD5, nonce=\"" + hex + "\"");
  });
}

}  // namespace fakes
