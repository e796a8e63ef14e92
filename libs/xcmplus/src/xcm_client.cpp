/*
 * Each client is a light handle on a shared Connection, plus its own session id and line.
 * Constructors add the handle to the connection's clients and the destructor removes it, so the
 * two calls stay balanced across copies and assignment. Connecting, disconnecting, the live check
 * interval and subscriptions act on the shared connection, not on one handle. Timeouts and
 * certificate settings go to class-wide or process-wide state instead.
 */
#include "xcmplus/xcm_client.h"

#include "certificate_store.h"
#include "connection.h"
#include "xcmplus/xcm_output_stream.h"

namespace xcmplus {

XcmClient::XcmClient(const char* url, uint32_t sessionId, uint16_t line)
    : connection_(Connection::create(url)), sessionId_(sessionId), line_(line) {
  connection_->addClient();
}

XcmClient::XcmClient(const char* url, const char* user, const char* password, uint32_t sessionId,
                     uint16_t line)
    : connection_(Connection::create(url, user, password)), sessionId_(sessionId), line_(line) {
  connection_->addClient();
}

// Shares the other client's connection but takes its own session id and line, so several sessions
// can run over one connection.
XcmClient::XcmClient(const XcmClient& other, uint32_t sessionId, uint16_t line)
    : connection_(other.connection_), sessionId_(sessionId), line_(line) {
  connection_->addClient();
}

XcmClient::XcmClient(const XcmClient& other)
    : connection_(other.connection_), sessionId_(other.getSessionId()), line_(other.line_) {
  connection_->addClient();
}

XcmClient& XcmClient::operator=(const XcmClient& other) {
  if (this == &other) {
    return *this;
  }
  // Adding before removing keeps the count from falling to zero in between when both handles
  // already share one connection.
  other.connection_->addClient();
  connection_->removeClient();
  connection_ = other.connection_;
  setSessionId(other.getSessionId());
  line_ = other.line_;
  return *this;
}

XcmClient::~XcmClient() { connection_->removeClient(); }

void XcmClient::connect() { connection_->connect(nullptr); }

void XcmClient::connect(int& result) { connection_->connect(&result); }

void XcmClient::disconnect() { connection_->disconnect(); }

bool XcmClient::isConnected() const { return connection_->isOpen(); }

// Calls a static setter of Connection, so it is not limited to this client's connection.
void XcmClient::setConnectTimeout(uint32_t milliseconds) {
  Connection::setConnectTimeout(milliseconds);
}

void XcmClient::setDefaultTimeout(uint32_t milliseconds) {
  Connection::setDefaultTimeout(milliseconds);
}

void XcmClient::setLiveCheckInterval(uint32_t seconds) {
  connection_->setLiveCheckInterval(seconds);
}

void XcmClient::setCertificateCheckingMode(uint32_t mode, bool trustSystemStore,
                                           MessageCallback callback, void* context) {
  CertificateStore::get().setMode(mode, trustSystemStore, callback, context);
}

void XcmClient::approved(const std::vector<uint8_t>& certificate) {
  // Approvals are filed under the parsed URL, so a URL that did not parse has none to add.
  if (connection_->parsed().valid) {
    CertificateStore::get().approve(connection_->parsed(), certificate);
  }
}

void XcmClient::revokeApproval() {
  if (connection_->parsed().valid) {
    CertificateStore::get().revoke(connection_->parsed());
  }
}

void XcmClient::setApprovalFile(const char* path) { CertificateStore::get().setFile(path ? path : ""); }

const char* XcmClient::getUrl() const { return connection_->url().c_str(); }

uint32_t XcmClient::getPrivilegeLevel() const { return connection_->privilege(); }

// Serves as a marker: sendRequest replaces it with a null callback, so this body is not run for a
// reply.
void XcmClient::noResponse(void*, const XcmHeader&, XcmInputStream&) {}

uint16_t XcmClient::sendRequest(uint32_t timeoutMs, uint32_t command,
                                const XcmOutputStream& payload, MessageCallback callback,
                                void* context, uint64_t user) {
  // Sends the session id as the command's value, together with this client's line.
  return sendRequest(timeoutMs, command, getSessionId(), line_, payload, callback, context, user);
}

uint16_t XcmClient::sendRequest(uint32_t timeoutMs, uint32_t command, uint32_t value,
                                uint16_t line, const XcmOutputStream& payload,
                                MessageCallback callback, void* context, uint64_t user) {
  if (callback == &XcmClient::noResponse) {
    callback = nullptr;
  }
  return connection_->sendRequest(timeoutMs, command, value, line, payload.data(), payload.size(),
                                  callback, context, user);
}

void XcmClient::subscribeMessageCallback(MessageCallback callback, void* context,
                                         const uint32_t* ids, uint32_t count, void*) {
  // The unnamed last argument is ignored.
  connection_->subscribe(callback, context, ids, count);
}

void XcmClient::unsubscribeMessageCallback(MessageCallback callback, void* context) {
  connection_->unsubscribe(callback, context);
}

void XcmClient::unregisterCallback(MessageCallback callback, void* context) {
  connection_->unregister(callback, context);
}

}  // namespace xcmplus
