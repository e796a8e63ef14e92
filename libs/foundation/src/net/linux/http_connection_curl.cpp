/*
 * Runs HTTP requests through curl, one easy handle for each request, with CurlEngine driving the
 * transfers. createRequest checks the input, sets up the handle, links the request into its
 * connection's pending list and starts it. While it runs, onHeader and onWrite gather the status,
 * headers and body; completeRequest then turns the outcome into a call of the completion and
 * releases the request. Release can also come earlier, from the caller or a cancel, so callbacks
 * work on a copy of the descriptor taken by lockResponse, and release waits for a callback running
 * on another thread. Reference counts keep the connection record alive until its last request
 * record is freed.
 */
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sched.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/net/certificate_approvals.h"
#include "foundation/net/http_connection.h"
#include "foundation/net/net_address.h"
#include "foundation/net/trusted_certificates.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"
#include "net/linux/curl_engine.h"
#include "net/linux/http_records.h"
#include "foundation/net/release_pending_request.h"

namespace net {

// The connection record behind HTTPConnection. Its mutex guards the pending list, every
// request's descriptor and the closing flag. Freed when destroyed and its last request is gone.
class HTTPConnectionImpl final : public HTTPConnection {
 public:
  explicit HTTPConnectionImpl(utils::IHeap* heap) : heap_(heap) {}

  // The caller must not hold mutex_ or touch the record afterwards, since this call may free both.
  void dropReference() {
    if (references_.fetch_sub(1) == 1) utils::heapDelete(heap_, this);
  }

  utils::IHeap* heap_;
  HTTPCredentials* credentials_ = nullptr;  // guarded by mutex_; not owned
  char basePath_[HTTP_MAX_PATH_LENGTH + 1] = {};  // set once
  NetAddress address_{};                          // host, port and secure flag; set once
  // The list's fixed head, not a request: a walk starts at its next and ends on coming back to it.
  utils::intrusive_list_node pendingRequests_;    // guarded by mutex_
  sys::Mutex mutex_{"http: pending requests"};
  bool closing_ = false;  // guarded by mutex_
  // Atomic because completeRequest stores it without the mutex. It holds the scheme learned from a
  // successful reply and lets createRequest offer just that one.
  std::atomic<uint32_t> rememberedScheme_{HAS_None};
  // One for the open connection, one per request record.
  std::atomic<int> references_{1};
};

namespace {

HTTPConnectionImpl* impl(HTTPConnection* connection) {
  return static_cast<HTTPConnectionImpl*>(connection);
}
HTTPRequestImpl* impl(HTTPRequest* request) { return static_cast<HTTPRequestImpl*>(request); }

// Replaces a released request's descriptor; its null handlers tell a late callback that there is
// nobody left to call.
const HTTPRequestDesc EMPTY_DESC = {HV_Get, nullptr, 0, 0, nullptr, 0, 0, nullptr, nullptr, 0};

// The slot is reserved once for the whole process, and the local static makes a first use from
// several threads at once harmless.
int certificateIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Accepts the chain only when the server's own certificate is the approved one for the host
// and port; the issuers of a self-signed or private chain do not matter then.
int verifyApproved(int, X509_STORE_CTX* store) {
  // Depth 0 is the server's own certificate, higher depths are its issuers. The ignored first
  // argument is OpenSSL's own verdict, which the value returned here replaces.
  if (X509_STORE_CTX_get_error_depth(store) > 0) return 1;
  auto* ssl = static_cast<SSL*>(
      X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* request = static_cast<const HTTPRequestImpl*>(
      SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), certificateIndex()));
  X509* certificate = X509_STORE_CTX_get_current_cert(store);
  if (!request || !certificate) return 0;
  uint8_t fingerprint[CERTIFICATE_FINGERPRINT_SIZE];
  unsigned int length = 0;
  // The approval is looked up by the SHA-256 digest of the whole certificate, so a renewed
  // certificate needs a new approval even if its key is the same.
  if (X509_digest(certificate, EVP_sha256(), fingerprint, &length) != 1 ||
      length != CERTIFICATE_FINGERPRINT_SIZE) {
    return 0;
  }
  return isCertificateApproved(request->host_, request->port_, fingerprint) ? 1 : 0;
}

// curl calls this for a new TLS context before the handshake. The request goes into the context so
// that verifyApproved can find its host and port. SSL_VERIFY_PEER has to be set again because
// curl, told not to verify, turns it off, and then a 0 from the callback would not end the
// handshake.
CURLcode setUpApprovedCertificate(CURL*, void* sslContext, void* request) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  SSL_CTX_set_ex_data(context, certificateIndex(), request);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, verifyApproved);
  return CURLE_OK;
}

// Used twice, and the two must agree: onHeader decides with it whether to store a body,
// completeRequest whether to hand it over.
bool isBodyStatus(int32_t status) {
  return status == 200 || status == 400 || status == 409 || status == 429;
}

// A line break in a name or value would start another header line. The length limit also lets
// createRequest format "name: value" in a buffer of fixed size.
bool headerTextIsSafe(const char* text, bool isName) {
  const size_t length = std::strlen(text);
  if (length > HTTP_MAX_HEADER_LENGTH || (isName && length == 0)) return false;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') return false;
    if (isName && (c <= ' ' || c == ':' || c >= 0x7F)) return false;
  }
  return true;
}

// A space or control character would break up the request line. Bytes from 0x80 up pass unchanged.
bool pathIsSafe(const char* path) {
  for (; *path; ++path) {
    const auto c = static_cast<unsigned char>(*path);
    if (c <= ' ' || c == 0x7F) return false;
  }
  return true;
}

// curl passes one complete header line per call, not zero-terminated. Returning any count other
// than the one received would end the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* request = static_cast<HTTPRequestImpl*>(user);
  const size_t bytes = size * count;
  request->lastActivity_ = sys::performanceCounter();
  if (bytes >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    // A new response (after an authentication round or an interim reply) replaces the last.
    request->rawHeaders_.clear();
    request->body_.clear();
    request->contentLength_ = HTTP_UNKNOWN_CONTENT_LENGTH;
    const char* space = static_cast<const char*>(std::memchr(data, ' ', bytes));
    int32_t status = 0;
    // For "HTTP/1.1 200 OK" the status grows 2, 20, 200 and stops at the space. A line without a
    // space gives 0, and the check against 999 keeps a long run of digits from overflowing.
    for (const char* p = space ? space + 1 : data + bytes; p < data + bytes && *p >= '0' && *p <= '9'; ++p) {
      status = status * 10 + (*p - '0');
      if (status > 999) break;
    }
    request->status_ = status;
    request->keepBody_ = isBodyStatus(status);
  }
  // A line that would take the total past 65536 bytes is left out whole, so no header is stored
  // cut in half.
  if ((request->flags_ & HRF_CollectHeaders) && request->rawHeaders_.size() + bytes <= 65536) {
    request->rawHeaders_.append(data, bytes);
  }
  // The blank line ends the headers, and curl knows the length by then. It reports -1 when there
  // is none; that, and a length too big for the 32-bit field, becomes HTTP_UNKNOWN_CONTENT_LENGTH.
  if (bytes <= 2 && (data[0] == '\r' || data[0] == '\n')) {
    curl_off_t length = -1;
    curl_easy_getinfo(static_cast<CURL*>(request->easy_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    request->contentLength_ = length >= 0 && length < HTTP_UNKNOWN_CONTENT_LENGTH
                                  ? static_cast<uint32_t>(length)
                                  : HTTP_UNKNOWN_CONTENT_LENGTH;
  }
  return bytes;
}

size_t onWrite(char* data, size_t size, size_t count, void* user) {
  auto* request = static_cast<HTTPRequestImpl*>(user);
  const size_t bytes = size * count;
  request->lastActivity_ = sys::performanceCounter();
  // The bytes are reported as taken, so the transfer runs on to its end and the status still
  // reaches the completion.
  if (!request->keepBody_) return bytes;  // a body that is not read
  if (request->flags_ & HRF_ChunkedReceive) {
    HTTPRequestDesc copy;
    request->lockResponse(&copy);
    size_t taken = 0;
    if (copy.bufferGetHandler && copy.bufferCommitHandler) {
      void* currentChunkResponseBufferPtr_ = copy.bufferGetHandler(
          copy.context1, copy.context2, static_cast<uint32_t>(bytes), request->contentLength_);
      FATAL_ASSERT_MSG(currentChunkResponseBufferPtr_, "No buffer memory available!");
      std::memcpy(currentChunkResponseBufferPtr_, data, bytes);
      copy.bufferCommitHandler(copy.context1, copy.context2, currentChunkResponseBufferPtr_,
                               static_cast<uint32_t>(bytes));
      taken = bytes;
    }
    // Cleared only after the commit handler has returned: until then a release on another thread
    // waits, so the caller's context stays in use no longer than release takes.
    request->beingRead_.store(0);
    return taken;  // released meanwhile: ends the transfer
  }
  // The limit is inclusive: with 90 bytes held and a limit of 100, 10 more fit and 11 do not. A
  // failed allocation is treated the same way. Returning 0 makes curl stop with a write error, and
  // the flag tells completeRequest why.
  if (request->body_.size() + bytes > request->maxBody_ || !request->body_.append(data, bytes)) {
    request->bodyTooLarge_ = true;
    return 0;
  }
  return bytes;
}

// Splits the raw headers of the last response in place into at most 20 named pairs.
void parseHeaders(HTTPRequestImpl* request) {
  request->numHeaders_ = 0;
  // The zero lets the string functions below stop at the end. It must be added before any pointer
  // is taken, because append may move the buffer.
  if (!request->rawHeaders_.append("", 1)) return;
  char* text = reinterpret_cast<char*>(request->rawHeaders_.data());
  char* line = std::strchr(text, '\n');  // skips the status line
  while (line && request->numHeaders_ < HTTP_MAX_RESPONSE_HEADERS) {
    ++line;
    char* next = std::strchr(line, '\n');
    if (next) *next = 0;
    size_t length = std::strlen(line);
    // "Server: x\r\n" becomes the name "Server" and the value "x", both pointing into rawHeaders_,
    // so they last only as long as that buffer.
    if (length && line[length - 1] == '\r') line[--length] = 0;
    if (length == 0) break;
    // A line without a colon is skipped and uses up no entry.
    if (char* colon = std::strchr(line, ':')) {
      *colon = 0;
      char* value = colon + 1;
      while (*value == ' ' || *value == '\t') ++value;
      request->headers_[request->numHeaders_++] = {line, value};
    }
    // Points at the newline that was zeroed, which the increment at the top steps over; null after
    // the last line ends the loop.
    line = next;
  }
}

// Digest wins when the server offers both. A transfer that met no challenge yields HAS_None, and
// completeRequest then keeps what it remembered.
uint32_t schemeOffered(CURL* easy, long allowed) {
  long offered = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTPAUTH_AVAIL, &offered);
  if (offered & allowed & CURLAUTH_DIGEST) return HAS_Digest;
  if (offered & allowed & CURLAUTH_BASIC) return HAS_Basic;
  return HAS_None;
}

long allowedSchemes(bool secure, uint32_t flags) {
  // Basic sends the password in clear: only inside TLS, or when the caller asks for it.
  return (secure || (flags & HRF_AllowPlainBasic)) ? (CURLAUTH_DIGEST | CURLAUTH_BASIC)
                                                   : CURLAUTH_DIGEST;
}

}  // namespace

// Returns null when a string does not fit with its terminator or memory runs out. Null strings
// count as empty.
HTTPCredentials* createHTTPCredentials(utils::IHeap* heap, const char* user, const char* password) {
  if (!user) user = "";
  if (!password) password = "";
  const size_t userLength = std::strlen(user);
  const size_t passwordLength = std::strlen(password);
  if (userLength >= sizeof(HTTPCredentials::user) ||
      passwordLength >= sizeof(HTTPCredentials::password)) {
    return nullptr;
  }
  auto* credentials = utils::heapNew<HTTPCredentials>(heap);
  if (!credentials) return nullptr;
  std::memcpy(credentials->user, user, userLength + 1);
  std::memcpy(credentials->password, password, passwordLength + 1);
  credentials->heap = heap;
  return credentials;
}

// A connection keeps only the pointer, so before this call it must be given other credentials or
// be destroyed. Requests already created have their own copy inside curl.
void destroyHTTPCredentials(HTTPCredentials* credentials) {
  if (!credentials) return;
  // The password is not left behind in freed memory.
  OPENSSL_cleanse(credentials->password, sizeof(credentials->password));
  utils::heapDelete(credentials->heap, credentials);
}

HTTPConnection* createHTTPConnection(utils::IHeap* heap, const char* url,
                                     HTTPCredentials* credentials, const uint32_t*) {
  FATAL_ASSERT(url);
  NetAddress connection;
  const char* rest = connection.parseURL(url);
  FATAL_ASSERT(connection.hostname[0] != 0);
  // What follows the host in the URL becomes the base path of each request. A bad path gives null,
  // whereas a missing host is fatal.
  if (std::strlen(rest) > HTTP_MAX_PATH_LENGTH || !pathIsSafe(rest)) return nullptr;
  CurlEngine::instance();
  auto* made = utils::heapNew<HTTPConnectionImpl>(heap, heap);
  if (!made) return nullptr;
  std::strcpy(made->basePath_, rest);
  made->address_.setHost(connection.hostname, connection.port);
  made->address_.flags = connection.flags;
  made->credentials_ = credentials;
  return made;
}

void destroyHTTPConnection(HTTPConnection* connection) {
  if (!connection) return;
  HTTPConnectionImpl* self = impl(connection);
  {
    sys::ScopedLock lock(self->mutex_);
    // Set before the cancel so that no new request can join the list behind it. The record itself
    // may outlive this function, until the last request drops its reference.
    self->closing_ = true;
  }
  self->cancelPendingRequests();
  self->dropReference();
}

uint32_t HTTPConnection::setCredentials(HTTPCredentials* credentials) {
  HTTPConnectionImpl* self = impl(this);
  {
    sys::ScopedLock lock(self->mutex_);
    self->credentials_ = credentials;
  }
  // What was learned with the old credentials is forgotten, so the next request offers all allowed
  // schemes again. The caller gets the old value.
  return self->rememberedScheme_.exchange(HAS_None);
}

HTTPRequest* HTTPConnection::createRequestChecked(const char* path, const HTTPRequestDesc* desc) {
  FATAL_ASSERT(desc);
  return createRequest(path, desc);
}

// Returns null for an unusable path or header, a closing connection or a failed allocation. The
// pointer is good until release, which completeRequest also calls once the completion has
// returned.
HTTPRequest* HTTPConnection::createRequest(const char* path, const HTTPRequestDesc* desc) {
  HTTPConnectionImpl* self = impl(this);
  const HTTPRequestDesc& requestDesc = *desc;
  if (requestDesc.flags & HRF_ChunkedReceive) {
    FATAL_ASSERT(requestDesc.bufferCommitHandler);
    FATAL_ASSERT(requestDesc.bufferGetHandler);
  }
  if (!path) path = "";
  const size_t baseLength = std::strlen(self->basePath_);
  const size_t pathLength = std::strlen(path);
  // The slash goes only in front of the joined path: an empty base with "v1" gives "/v1", and two
  // empty parts give "/". Nothing is put between the parts, so "/api" with "users" gives
  // "/apiusers".
  const bool slash = (baseLength ? self->basePath_[0] : path[0]) != '/';
  if (baseLength + pathLength + slash > HTTP_MAX_PATH_LENGTH || !pathIsSafe(path)) return nullptr;
  // The array ends at the first entry with a null name or value. Checking it before anything is
  // allocated leaves nothing to undo.
  for (const HTTPHeader* h = requestDesc.headers; h && h->name && h->value; ++h) {
    if (!headerTextIsSafe(h->name, true) || !headerTextIsSafe(h->value, false)) return nullptr;
  }

  // Held until the request is linked and started. A concurrent destroy therefore either sets
  // closing_ first, or finds the request in the list and cancels it.
  sys::ScopedLock lock(self->mutex_);
  if (self->closing_) return nullptr;
  auto* request = utils::heapNew<HTTPRequestImpl>(self->heap_, self->heap_, self);
  if (!request) return nullptr;
  request->desc_ = requestDesc;
  request->desc_.headers = nullptr;  // copied into the transfer below
  request->flags_ = requestDesc.flags;
  request->maxBody_ = requestDesc.maxBodySize ? requestDesc.maxBodySize : HTTP_DEFAULT_MAX_BODY;
  const uint32_t timeout = requestDesc.timeout ? requestDesc.timeout : HTTP_DEFAULT_TIMEOUT_MS;
  request->timeoutTicks_ = sys::msToCounter(timeout);
  // Copied for verifyApproved, which sees the request but not the connection's address.
  std::strcpy(request->host_, self->address_.hostname);
  request->port_ = self->address_.port;

  CURL* easy = curl_easy_init();
  if (!easy) {
    // Deleted directly: dropRequestReference would also give back a connection reference that has
    // not been taken yet.
    utils::heapDelete(self->heap_, request);
    return nullptr;
  }
  request->easy_ = easy;
  const bool secure = self->address_.isSecure();
  char url[16 + MAX_HOSTNAME_LENGTH + 8 + HTTP_MAX_PATH_LENGTH + 2];
  std::snprintf(url, sizeof(url), "%s://%s:%u%s%s%s", secure ? "https" : "http",
                self->address_.hostname, static_cast<unsigned>(self->address_.port),
                slash ? "/" : "", self->basePath_, path);
  curl_easy_setopt(easy, CURLOPT_URL, url);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, request);
  // Keeps curl from using signals for its timeouts, which does not work in a process with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");  // no proxy from the environment
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Without this curl would fold "/../" and "/./" and request another path than the one given.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, request);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, request);

  curl_slist* list = nullptr;
  bool hasContentType = false;
  for (const HTTPHeader* h = requestDesc.headers; h && h->name && h->value; ++h) {
    char line[2 * HTTP_MAX_HEADER_LENGTH + 4];
    std::snprintf(line, sizeof(line), "%s: %s", h->name, h->value);
    // curl reads "Name:" as an order to remove a header; "Name;" sends it with an empty value.
    if (h->value[0] == 0) std::snprintf(line, sizeof(line), "%s;", h->name);  // an empty value
    list = curl_slist_append(list, line);
    hasContentType = hasContentType || strcasecmp(h->name, "Content-Type") == 0;
  }
  const uint32_t verb = requestDesc.verb;
  if (verb == HV_Post || verb == HV_Put) {
    // The request carries no body: an empty one, without the form content type curl adds.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    // Setting the post fields has made this a POST; only the method word is replaced.
    if (verb == HV_Put) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
    if (!hasContentType) list = curl_slist_append(list, "Content-Type:");
  } else if (verb == HV_Delete) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
  }
  // curl keeps the pointer and does not copy the list, so it is freed only after the handle, in
  // dropRequestReference.
  request->headerList_ = list;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  if (secure) {
    // This is the lowest version accepted; newer ones may still be negotiated.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (requestDesc.flags & HRF_VerifyCertificate) {
      const std::string trusted = trustedCertificateFile();
      if (!trusted.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, trusted.c_str());  // curl copies it
    } else {
      // curl's chain and name checks are off here, and verifyApproved decides instead, by host,
      // port and fingerprint.
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
      curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);  // every handshake is checked
      // No connection outlives its request, so a revoked approval holds from the next one on.
      curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &setUpApprovedCertificate);
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, request);
    }
  }
  if (HTTPCredentials* credentials = self->credentials_) {
    const long allowed = allowedSchemes(secure, requestDesc.flags);
    const uint32_t remembered = self->rememberedScheme_.load();
    long schemes = allowed;
    // Given a single Basic scheme, curl sends the password at once; given several, it first waits
    // for a challenge. The test of allowed matters when Basic was learned by a request with
    // HRF_AllowPlainBasic: a later plain one without the flag must not use it.
    if (remembered == HAS_Basic && (allowed & CURLAUTH_BASIC)) schemes = CURLAUTH_BASIC;
    if (remembered == HAS_Digest) schemes = CURLAUTH_DIGEST;
    curl_easy_setopt(easy, CURLOPT_USERNAME, credentials->user);
    curl_easy_setopt(easy, CURLOPT_PASSWORD, credentials->password);
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, schemes);
    request->usesCredentials_ = true;
  }

  // Linking and taking the connection reference come before the start, because from then on other
  // threads may finish the request.
  utils::intrusive_list_node::insertBefore(request, &self->pendingRequests_);
  self->references_.fetch_add(1);
  CurlEngine::instance().start(request);
  return request;
}

namespace {

// Releases every pending request that matches. A pending request is alive (its release has not
// run yet), so the reference taken under the mutex keeps it so across the release, which may wait
// without the lock.
template <typename Match>
void releaseMatching(HTTPConnectionImpl* self, Match match) {
  // The search starts over after each release, since the list may have changed while the mutex was
  // free. A request that another thread is releasing can turn up again until that thread unlinks
  // it.
  for (;;) {
    HTTPRequestImpl* request = nullptr;
    {
      sys::ScopedLock lock(self->mutex_);
      for (utils::intrusive_list_node* n = self->pendingRequests_.next; n != &self->pendingRequests_;
           n = n->next) {
        if (match(*static_cast<HTTPRequestImpl*>(n))) {
          request = static_cast<HTTPRequestImpl*>(n);
          break;
        }
      }
      if (!request) return;
      request->references_.fetch_add(1);
    }
    HTTPRequest::release(request);
    dropRequestReference(request);
  }
}

}  // namespace

// Goes on until the list is found empty, so requests added by other threads in the meantime are
// released too.
void HTTPConnection::cancelPendingRequests() {
  releaseMatching(impl(this), [](const HTTPRequestImpl&) { return true; });
}

// Releases all pending requests with this pair of contexts, not just the first.
void releasePendingRequest(HTTPConnection* connection, uint64_t context1, uint64_t context2) {
  releaseMatching(impl(connection), [=](const HTTPRequestImpl& request) {
    return request.desc_.context1 == context1 && request.desc_.context2 == context2;
  });
}

void HTTPConnection::cancelPendingRequestsIfAny(HTTPConnection* connection) {
  if (connection) connection->cancelPendingRequests();
}

void HTTPRequest::lockResponse(HTTPRequestDesc* out) {
  HTTPRequestImpl* self = impl(this);
  // Release clears the descriptor under the same mutex. Either it came first and the copy has null
  // handlers, or it comes later, sees beingRead_ and waits. Whoever calls this must set beingRead_
  // back to 0.
  sys::ScopedLock lock(self->connection_->mutex_);
  *out = self->desc_;
  self->reader_.store(std::this_thread::get_id());
  self->beingRead_.store(1);
}

void HTTPRequest::release(HTTPRequest* request) {
  if (!request) return;
  HTTPRequestImpl* self = impl(request);
  // Only the first call goes on, so a completion may release its own request and the release in
  // completeRequest then does nothing.
  if (self->finished_.exchange(1)) return;
  {
    sys::ScopedLock lock(self->connection_->mutex_);
    self->desc_ = EMPTY_DESC;
    if (self->isLinked()) utils::intrusive_list_node::unlink(self);
  }
  // A callback that releases its own request must not wait here: beingRead_ is cleared only after
  // it returns, so the loop would never end.
  if (self->reader_.load() != std::this_thread::get_id()) {
    while (self->beingRead_.load()) sched_yield();
  }
  CurlEngine::instance().abort(self);
}

void dropRequestReference(HTTPRequestImpl* request) {
  if (request->references_.fetch_sub(1) != 1) return;
  // Read before the request is freed, and dropped last, because that may free the connection too.
  HTTPConnectionImpl* connection = request->connection_;
  curl_easy_cleanup(static_cast<CURL*>(request->easy_));
  curl_slist_free_all(static_cast<curl_slist*>(request->headerList_));
  utils::heapDelete(request->heap_, request);
  connection->dropReference();
}

void completeRequest(HTTPRequestImpl* request, int curlCode, bool timedOut) {
  CURL* easy = static_cast<CURL*>(request->easy_);
  HTTPResult result = HR_Failed;
  int32_t status = -1;
  uint32_t failure = HF_None;
  bool withBody = false;
  // A timeout comes before the other cases, so it reports status -1 even if a response had begun.
  if (timedOut || curlCode == CURLE_OPERATION_TIMEDOUT) {
    result = HR_TimedOut;
  } else if (curlCode == CURLE_COULDNT_RESOLVE_HOST) {
    failure = HF_HostNotFound;
  } else if (curlCode == CURLE_COULDNT_CONNECT) {
    long error = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &error);
    if (error == ECONNREFUSED) failure = HF_ConnectionRefused;
  } else if (curlCode == CURLE_OK || request->bodyTooLarge_) {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    status = static_cast<int32_t>(code);
    // onWrite cut the transfer off, so curl reports an error although the status is known: a 200
    // with too large a body arrives as HR_Failed with status 200 and no body.
    if (request->bodyTooLarge_) {
      result = HR_Failed;
    } else if (status == 200) {
      result = HR_Success;
      withBody = true;
    } else if (status == 401 || status == 419) {
      result = HR_AuthenticationFailed;
    } else {
      // The result stays HR_Failed, but a 409, for example, still brings its body, while a 404
      // does not.
      withBody = isBodyStatus(status);
    }
    if (result == HR_Success && request->usesCredentials_) {
      const uint32_t scheme = schemeOffered(easy, allowedSchemes(request->connection_->address_.isSecure(), request->flags_));
      if (scheme != HAS_None) request->connection_->rememberedScheme_.store(scheme);
    }
  }
  if (request->flags_ & HRF_CollectHeaders) parseHeaders(request);

  HTTPRequestDesc copy;
  request->lockResponse(&copy);
  if (copy.completion) {
    const bool hasBody = withBody && !(request->flags_ & HRF_ChunkedReceive) && request->body_.size();
    HTTPResponseInfo info = {copy.context2,
                             copy.context1,
                             hasBody ? request->body_.size() : 0,
                             hasBody ? request->body_.data() : nullptr,
                             request->numHeaders_ ? request->headers_ : nullptr,
                             request->numHeaders_,
                             status,
                             failure};
    // The body and header pointers belong to the request, so the completion must copy what it
    // wants to keep.
    copy.completion(request, result, &info);
  }
  request->beingRead_.store(0);
  HTTPRequest::release(request);
}

}  // namespace net
