#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "xcmplus/xcm_header.h"

namespace xcmplus {

class Connection;
class XcmOutputStream;

// A protocol client of one device: its URL (scheme http/xcm plain, https/xcms TLS, with user and
// password), a session id and a line. Copies share one connection; the connection closes when the
// last copy is gone and its requests are answered. Any thread may call it; callbacks run on the
// library's threads, never inside the call that caused them.
class XcmClient {
 public:
  XcmClient(const char* url, uint32_t sessionId, uint16_t line);
  // For a URL without credentials: the log-on takes user and password as given, and no URL text
  // (getUrl, the callbacks' headers, the log) ever holds them.
  XcmClient(const char* url, const char* user, const char* password, uint32_t sessionId, uint16_t line);
  XcmClient(const XcmClient& other, uint32_t sessionId, uint16_t line);
  XcmClient(const XcmClient& other);
  XcmClient& operator=(const XcmClient& other);
  virtual ~XcmClient();

  // Starts connecting when the connection is not open. result -1: already open and usable at
  // once; 0: the outcome arrives as a connection message (MSG_CONNECTED, MSG_ACCESS_DENIED or one
  // of the failures). disconnect() closes it: open requests end with error 263, MSG_IDLE follows.
  void connect();
  void connect(int& result);
  void disconnect();
  bool isConnected() const;

  static void setConnectTimeout(uint32_t milliseconds);
  static void setDefaultTimeout(uint32_t milliseconds);
  // Seconds between live checks of this client's connection; 0 turns them off.
  void setLiveCheckInterval(uint32_t seconds);

  // mode 1: every certificate not approved before goes to the callback (command MSG_CERTIFICATE_*,
  // the URL, the DER bytes) and the connection waits for approved(); trustSystemStore also lets
  // certificates that the system's authorities vouch for through. mode 0: no callback; an
  // unapproved certificate ends the connection. A certificate is never accepted unseen.
  static void setCertificateCheckingMode(uint32_t mode, bool trustSystemStore,
                                         MessageCallback callback, void* context);
  // Accepts that certificate (the DER bytes the callback handed over) for this client's host and
  // port: a connection that waits with it goes on, one that waits with another ends
  // (MSG_CONNECT_FAILED) and asks again at its next try.
  void approved(const std::vector<uint8_t>& certificate);
  // Forgets the approval of this client's host and port: the next connection asks again.
  void revokeApproval();
  // The file that keeps the approvals across starts (made 0600; lines of host, port and the
  // certificate's SHA-256). Replaces the approvals held so far with the file's; an empty path
  // keeps them in memory only.
  static void setApprovalFile(const char* path);

  const char* getUrl() const;
  // 0 none (not logged in or refused), 1 user, 2 service, 3 live.
  uint32_t getPrivilegeLevel() const;

  uint32_t getSessionId() const { return sessionId_.load(std::memory_order_relaxed); }
  void setSessionId(uint32_t sessionId) { sessionId_.store(sessionId, std::memory_order_relaxed); }
  uint16_t getLine() const { return line_; }
  void setLine(uint16_t line) { line_ = line; }

  // One callback per request with a callback, also after this copy is gone: the reply, error 257
  // when no answer comes within the time-out (0 = the default), 263 when the connection fails.
  // A payload above 1 MiB is not sent and ends with error 64. noResponse (or null) sends without
  // a callback. Returns the request id (never 0).
  uint16_t sendRequest(uint32_t timeoutMs, uint32_t command, const XcmOutputStream& payload,
                       MessageCallback callback, void* context, uint64_t user = 0);
  uint16_t sendRequest(uint32_t timeoutMs, uint32_t command, uint32_t value, uint16_t line,
                       const XcmOutputStream& payload, MessageCallback callback, void* context,
                       uint64_t user = 0);
  static void noResponse(void* context, const XcmHeader& header, XcmInputStream& payload);

  // Device and connection messages whose command word is among ids (count 0: all) go to the
  // callback. Subscribing a context again replaces its ids.
  void subscribeMessageCallback(MessageCallback callback, void* context, const uint32_t* ids,
                                uint32_t count, void* reserved);
  void unsubscribeMessageCallback(MessageCallback callback, void* context);
  // Removes this connection's request callbacks and subscriptions of the context (of that
  // callback only when not null); waits like System::unregisterCallback.
  void unregisterCallback(MessageCallback callback, void* context);

 protected:
  const std::shared_ptr<Connection>& connection() const { return connection_; }

 private:
  std::shared_ptr<Connection> connection_;   // shared by the copies; each copy is counted
  std::atomic<uint32_t> sessionId_{0};   // also set by a video connect's reply
  uint16_t line_ = 0;
};

}  // namespace xcmplus
