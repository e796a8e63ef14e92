#pragma once

#include <cstdint>

namespace utils {
class IHeap;
}

namespace net {

class HTTPRequest;

enum HTTPResult : uint32_t {
  HR_Success = 0,  // status 200 and the whole body read
  HR_Failed = 1,
  HR_AuthenticationFailed = 2,
  HR_TimedOut = 3,
};

enum HTTPVerb : uint32_t { HV_Get = 1, HV_Put = 2, HV_Post = 4, HV_Delete = 16 };

enum HTTPRequestFlags : uint32_t {
  HRF_ChunkedReceive = 1,     // the body goes to the buffer handlers
  HRF_VerifyCertificate = 2,  // the usual chain and name check; else the approved-certificate rule
  HRF_CollectHeaders = 4,     // the response headers are handed over
  HRF_AllowPlainBasic = 8,    // Basic authentication may be answered over plain http
};

// Authentication schemes as remembered per connection.
enum HTTPAuthScheme : uint32_t { HAS_None = 0, HAS_Basic = 1, HAS_Digest = 8 };

constexpr uint32_t HTTP_DEFAULT_TIMEOUT_MS = 10000;
constexpr uint32_t HTTP_MAX_PATH_LENGTH = 255;
constexpr uint32_t HTTP_MAX_RESPONSE_HEADERS = 20;
constexpr uint32_t HTTP_MAX_HEADER_LENGTH = 4096;
constexpr uint64_t HTTP_DEFAULT_MAX_BODY = 16u << 20;
constexpr uint32_t HTTP_UNKNOWN_CONTENT_LENGTH = 0xFFFFFFFFu;

struct HTTPHeader {
  const char* name;
  const char* value;
};

// Handed to a completion; body, headers and the record itself are valid only during the call.
// Why a request got no response, where the platform tells.
enum HTTPFailure : uint32_t { HF_None = 0, HF_ConnectionRefused = 1, HF_HostNotFound = 2 };

struct HTTPResponseInfo {
  uint64_t context2;
  uint64_t context1;
  uint64_t bodySize;
  const uint8_t* body;  // null when empty
  const HTTPHeader* headers;
  uint32_t numHeaders;
  int32_t statusCode;  // -1 when no response arrived
  uint32_t failure = HF_None;  // with status -1: HTTPFailure
};

using HTTPCompletion = void (*)(HTTPRequest* request, HTTPResult result, HTTPResponseInfo* info);
// Chunked receive: the buffer for the next bytes; contentLength is HTTP_UNKNOWN_CONTENT_LENGTH
// when the server sent none.
using HTTPBufferGetHandler = void* (*)(uint64_t context1, uint64_t context2, uint32_t bytes,
                                       uint32_t contentLength);
using HTTPBufferCommitHandler = void (*)(uint64_t context1, uint64_t context2, void* buffer,
                                         uint32_t bytes);

struct HTTPRequestDesc {
  uint32_t verb;  // HTTPVerb; any other value sends GET
  HTTPCompletion completion;
  uint64_t context1;
  uint64_t context2;
  const HTTPHeader* headers;  // ended by a null name or value; copied by createRequest
  uint32_t timeout;           // ms without progress before HR_TimedOut; 0 = 10000
  uint32_t flags;             // HTTPRequestFlags
  HTTPBufferGetHandler bufferGetHandler;
  HTTPBufferCommitHandler bufferCommitHandler;
  uint64_t maxBodySize;  // bytes kept in memory; 0 = HTTP_DEFAULT_MAX_BODY; larger fails
};

// User name and password in UTF-8, sent only in answer to a scheme that the server names.
struct HTTPCredentials {
  char user[64];
  char password[44];
  utils::IHeap* heap;
};

// Null when user (63 bytes) or password (43 bytes) is too long.
HTTPCredentials* createHTTPCredentials(utils::IHeap* heap, const char* user, const char* password);
void destroyHTTPCredentials(HTTPCredentials* credentials);

// One server (scheme, host, port, base path). Requests are made and released from any thread;
// each ends with exactly one call of its completion on an HTTP completion thread, or none when
// it was released first. Made by createHTTPConnection, ended by destroyHTTPConnection; the
// record lives on until its last request record is gone.
class HTTPConnection {
 public:
  // Stores the credentials (not owned) and forgets the remembered scheme, which it returns.
  uint32_t setCredentials(HTTPCredentials* credentials);
  // Null when the connection is closing, the path is longer than HTTP_MAX_PATH_LENGTH with the
  // base path or holds blanks or control bytes, a header holds CR, LF or NUL, or the transfer
  // cannot be set up. Nothing of desc is called then.
  HTTPRequest* createRequest(const char* path, const HTTPRequestDesc* desc);
  HTTPRequest* createRequestChecked(const char* path, const HTTPRequestDesc* desc);
  // Releases every pending request; a completion may call this for its own connection.
  void cancelPendingRequests();
  static void cancelPendingRequestsIfAny(HTTPConnection* connection);

 protected:
  HTTPConnection() = default;
  ~HTTPConnection() = default;
};

// Options: the low four bits select TLS versions; every value gives TLS 1.2 or newer.
HTTPConnection* createHTTPConnection(utils::IHeap* heap, const char* url,
                                     HTTPCredentials* credentials, const uint32_t* options);
// Releases all pending requests (none of their completions runs afterwards) and closes.
void destroyHTTPConnection(HTTPConnection* connection);

class HTTPRequest {
 public:
  // Cancels the request: afterwards nothing of its descriptor is called. Waits while its
  // completion runs on another thread; returns at once from inside its own completion. A second
  // release does nothing. Null is accepted.
  static void release(HTTPRequest* request);
  // Copies the current descriptor and marks the request as read by the calling thread.
  void lockResponse(HTTPRequestDesc* out);

 protected:
  HTTPRequest() = default;
  ~HTTPRequest() = default;
};

}  // namespace net
