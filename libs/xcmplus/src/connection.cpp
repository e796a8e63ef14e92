/*
 * Carries requests, replies, messages and RTP over one device connection, moving from idle through
 * connecting, an optional TLS handshake with a certificate decision, and login to open. ioMutex_
 * guards the socket, state and buffers; the runtime's registry mutex guards pending requests,
 * subscriptions and the client count, and is taken second when both are needed. Steps made under
 * ioMutex_ collect their effects in an Outcome, and finish() delivers them to callbacks after the
 * lock is released. Requests made before the connection is open wait in queued_ until the login
 * reply.
 */
#include "connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "certificate_store.h"
#include "logger.h"
#include "rtp_channel.h"
#include "xcmplus/login_proof.h"
#include "xcmplus/socket_bio.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace xcmplus {

// Milliseconds. The first limits a whole attempt up to the login reply, the second applies to
// requests registered with time-out 0.
std::atomic<uint32_t> Connection::connectTimeoutMs_{10000};
std::atomic<uint32_t> Connection::defaultTimeoutMs_{10000};

namespace {

SSL_CTX* makeClientContext(bool systemStore) {
  SSL_CTX* c = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
  // Verification runs, but its verdict only informs the certificate store: an unknown
  // certificate is shown to the user instead of failing the handshake.
  SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
  if (systemStore) {
    SSL_CTX_set_default_verify_paths(c);
  }
  // An unfinished write is retried from out_, at another address than the data first passed;
  // without the moving-buffer mode OpenSSL would reject that retry.
  SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return c;
}

// The system's authorities are loaded only when the caller trusts them.
SSL_CTX* clientContext(bool systemStore) {
  // Each context is built once, on first need, and shared by all connections for the life of the
  // process.
  static SSL_CTX* plain = makeClientContext(false);
  if (!systemStore) {
    return plain;
  }
  static SSL_CTX* trusting = makeClientContext(true);
  return trusting;
}

bool isIpLiteral(const std::string& host) {
  in6_addr a6;
  in_addr a4;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

}  // namespace

std::shared_ptr<Connection> Connection::create(const char* url) {
  CertificateStore::get();   // made before any registry lock can be held around it
  std::shared_ptr<Connection> c(new Connection(url, parseDeviceUrl(url)));
  std::lock_guard lock(Runtime::get().registry());
  // The runtime gets a raw pointer; the destructor takes it out again under the same mutex.
  Runtime::get().addOwner(c.get());
  return c;
}

std::shared_ptr<Connection> Connection::create(const char* url, const char* user, const char* password) {
  CertificateStore::get();
  DeviceUrl parsed = parseDeviceUrl(url);
  // The separate credentials replace any in the URL; null counts as empty, so it also clears them.
  parsed.user = user ? user : "";
  parsed.password = password ? password : "";
  std::shared_ptr<Connection> c(new Connection(url, std::move(parsed)));
  std::lock_guard lock(Runtime::get().registry());
  Runtime::get().addOwner(c.get());
  return c;
}

Connection::Connection(const char* url, DeviceUrl parsed) : url_(url ? url : ""), parsed_(std::move(parsed)) {}

// Pending callbacks are not called from here; only their timers are cancelled.
Connection::~Connection() {
  {
    std::lock_guard lock(Runtime::get().registry());
    Runtime::get().removeOwner(this);
    CertificateStore::get().forgetWaiting(this);
    for (auto& [id, p] : pending_) {
      Runtime::get().cancel(p.timer);
    }
  }
  Runtime::get().cancel(connectTimer_);
  Runtime::get().cancel(liveTimer_);
  if (fd_ >= 0) {
    Runtime::get().unwatch(fd_);
    ::close(fd_);
  }
  if (ssl_) {
    SSL_free(ssl_);
  }
}

// Only a refused connection has its own reason; an unreachable network, for example, gives
// CONNECT_FAILURE_NONE.
uint32_t Connection::failureOf(int error) {
  return error == ECONNREFUSED ? protocol::CONNECT_FAILURE_REFUSED : protocol::CONNECT_FAILURE_NONE;
}

bool Connection::resolve(const std::string& host, uint16_t port, sockaddr_storage& out,
                         socklen_t& length) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // A literal address needs no name lookup. For a name, getaddrinfo() may block until the resolver
  // answers.
  hints.ai_flags = isIpLiteral(host) ? AI_NUMERICHOST : 0;
  addrinfo* result = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &result) != 0 || !result) {
    return false;
  }
  // Only the first address found is used; further ones are not tried.
  std::memcpy(&out, result->ai_addr, result->ai_addrlen);
  length = result->ai_addrlen;
  freeaddrinfo(result);
  return true;
}

void Connection::addClient() {
  std::lock_guard lock(Runtime::get().registry());
  ++clients_;
}

// When the last client leaves while requests are pending, self_ keeps the object alive until they
// are answered or fail. With none pending it closes at once, after the registry mutex is released,
// since closing takes ioMutex_ first.
void Connection::removeClient() {
  bool closeNow = false;
  {
    std::lock_guard lock(Runtime::get().registry());
    if (--clients_ == 0) {
      if (pending_.empty()) {
        closeNow = true;
      } else {
        self_ = shared_from_this();
      }
    }
  }
  if (closeNow) {
    closeQuietly();
  }
}

// The Outcome is thrown away, so neither subscribers nor requests hear of this close.
void Connection::closeQuietly() {
  Outcome out;
  std::lock_guard lock(ioMutex_);
  closeLocked(0, out);
}

void Connection::afterPendingChanged(std::unique_lock<std::mutex>& lk) {
  if (clients_ == 0 && pending_.empty() && self_) {
    // self_ is emptied before the mutex is released, so no other thread can start the same close.
    // The caller needs its own reference: keep is dropped with the mutex locked again, and the
    // destructor takes that mutex.
    std::shared_ptr<Connection> keep = std::move(self_);
    lk.unlock();
    closeQuietly();
    lk.lock();
  }
}

// True means an attempt is running or the connection is open. False means the URL is unusable, and
// the state stays idle.
bool Connection::beginConnectLocked() {
  if (state_ != State::Idle) {
    return true;
  }
  if (!parsed_.valid) {
    return false;
  }
  state_ = State::Connecting;
  // Lets a late timer recognise that its attempt is over. closeLocked() counts up too: the first
  // attempt is 1, its end makes 2, the next attempt is 3, and a timer still carrying 1 does
  // nothing.
  uint64_t attempt = ++attempt_;
  std::weak_ptr<Connection> weak = weak_from_this();
  Runtime::get().post([weak] {
    if (auto self = weak.lock()) {
      self->startConnect();
    }
  });
  // Runs on through handshake, certificate wait and login, and is cancelled only by the login
  // reply or a close.
  connectTimer_ = Runtime::get().schedule(connectTimeoutMs_.load(), [weak, attempt] {
    if (auto self = weak.lock()) {
      self->onConnectTimeout(attempt);
    }
  });
  return true;
}

// The result is -1 if the connection is already open and 0 otherwise, even for a bad URL, whose
// failure arrives later as a message.
void Connection::connect(int* result) {
  bool failed = false;
  {
    std::lock_guard lock(ioMutex_);
    if (result) {
      *result = state_ == State::Open ? -1 : 0;
    }
    if (state_ == State::Open) {
      return;
    }
    failed = !beginConnectLocked();
  }
  if (failed) {
    logLine(LogLevel::Error, "connect: not a device URL");
    std::weak_ptr<Connection> weak = weak_from_this();
    Runtime::get().post([weak] {
      if (auto self = weak.lock()) {
        // closeLocked() also collects requests already registered, so their callbacks end with
        // error 263 when finish() runs.
        Outcome out;
        {
          std::lock_guard lock(self->ioMutex_);
          // Never left idle, so closing reports nothing by itself: the attempt still fails.
          self->closeLocked(0, out);
        }
        out.messages.push_back(protocol::MSG_CONNECT_FAILED);
        self->finish(out);
      }
    });
  }
}

void Connection::disconnect() {
  auto out = std::make_shared<Outcome>();
  {
    std::lock_guard lock(ioMutex_);
    if (state_ == State::Idle) {
      return;
    }
    closeLocked(protocol::MSG_IDLE, *out);
  }
  // A strong reference, unlike in the other tasks: the idle message must be delivered even if the
  // caller drops its last reference now.
  std::shared_ptr<Connection> keep = shared_from_this();
  Runtime::get().post([keep, out] { keep->finish(*out); });
}

// 0 switches the check off. If the connection is not open, the value is only stored, and the login
// reply starts the timer.
void Connection::setLiveCheckInterval(uint32_t seconds) {
  std::lock_guard lock(ioMutex_);
  if (liveCheckSeconds_ == seconds) {
    return;
  }
  liveCheckSeconds_ = seconds;
  Runtime::get().cancel(liveTimer_);
  liveTimer_ = 0;
  if (state_ == State::Open && seconds) {
    std::weak_ptr<Connection> weak = weak_from_this();
    uint64_t attempt = attempt_;
    // Multiplied in 64 bits: 5000000 seconds are 5000000000 ms, more than 32 bits hold.
    liveTimer_ = Runtime::get().schedule(seconds * 1000ull, [weak, attempt] {
      if (auto self = weak.lock()) {
        self->onLiveCheck(attempt);
      }
    });
  }
}

void Connection::startConnect() {
  Outcome out;
  {
    std::lock_guard lock(ioMutex_);
    // disconnect() may have come before this task ran, or the task of an earlier attempt may
    // already have opened the socket for this one.
    if (state_ != State::Connecting || fd_ >= 0) {
      return;
    }
    sockaddr_storage address;
    socklen_t length = 0;
    if (!resolve(parsed_.host, parsed_.port, address, length)) {
      logLine(LogLevel::Warning, "%s: host not found", parsed_.safe.c_str());
      out.failure = protocol::CONNECT_FAILURE_HOST_NOT_FOUND;
      closeLocked(protocol::MSG_CONNECT_FAILED, out);
    } else {
      fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      int one = 1;
      setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      int rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), length);
      // EINPROGRESS is the normal case for a non-blocking socket; the result is read in
      // stepLocked() once epoll reports the socket.
      if (rc != 0 && errno != EINPROGRESS) {
        logLine(LogLevel::Info, "%s: connect failed: %s", parsed_.safe.c_str(), strerror(errno));
        out.failure = failureOf(errno);
        closeLocked(protocol::MSG_CONNECT_FAILED, out);
      } else {
        watched_ = EPOLLOUT | EPOLLIN;
        Runtime::get().watch(fd_, watched_, shared_from_this());
      }
    }
  }
  // Called after the block because finish() runs callbacks, and those may call back into this
  // connection and take ioMutex_.
  finish(out);
}

void Connection::onIoEvent(uint32_t events) {
  Outcome out;
  {
    std::lock_guard lock(ioMutex_);
    stepLocked(events, out);
    updateWatchLocked();
  }
  finish(out);
}

void Connection::stepLocked(uint32_t events, Outcome& out) {
  // An event may have been fetched before another thread closed the socket.
  if (fd_ < 0) {
    return;
  }
  if (state_ == State::Connecting) {
    int error = 0;
    socklen_t length = sizeof error;
    // Gives the result of the non-blocking connect. No error without EPOLLOUT means that it is
    // still under way.
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
      logLine(LogLevel::Info, "%s: connect failed: %s", parsed_.safe.c_str(), strerror(error));
      out.failure = failureOf(error);
      closeLocked(protocol::MSG_CONNECT_FAILED, out);
      return;
    }
    if (!(events & EPOLLOUT)) {
      return;
    }
    if (parsed_.secure) {
      ssl_ = SSL_new(clientContext(CertificateStore::get().trustsSystemStore()));
      BIO* bio = newSocketBio(fd_);
      // The same BIO serves reading and writing. ssl_ owns it from here, and SSL_free() releases
      // it.
      SSL_set_bio(ssl_, bio, bio);
      // SNI carries host names only, so an IP address is set just for verification. Either way, a
      // valid certificate issued for another host does not count as trusted by the system.
      if (!isIpLiteral(parsed_.host)) {
        SSL_set_tlsext_host_name(ssl_, parsed_.host.c_str());
        SSL_set1_host(ssl_, parsed_.host.c_str());
      } else {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), parsed_.host.c_str());
      }
      // Falls through to the handshake below, as the client has to speak first and no further
      // event is needed.
      state_ = State::Handshake;
    } else {
      state_ = State::Login;
      writeLocked(reinterpret_cast<const uint8_t*>(protocol::PREFACE), sizeof protocol::PREFACE);
      return;
    }
  }
  if (state_ == State::Handshake) {
    tlsHandshakeLocked(out);
    return;
  }
  if (state_ == State::CertificateWait) {
    // Nothing is watched while the user decides, but epoll reports hang-up and error regardless of
    // the mask.
    if (events & (EPOLLHUP | EPOLLERR)) {
      closeLocked(protocol::MSG_CONNECT_FAILED, out);
    }
    return;
  }
  if (state_ == State::Login || state_ == State::Open) {
    // Written before reading, so that a failed write, which shuts the socket down, is noticed by
    // the read in the same step.
    flushLocked();
    readLocked(out);
  }
}

bool Connection::tlsHandshakeLocked(Outcome& out) {
  // SSL_get_error() also looks at this thread's error queue, so an old entry would turn a plain
  // "would block" into a failure.
  ERR_clear_error();
  int rc = SSL_connect(ssl_);
  if (rc == 1) {
    X509* cert = SSL_get1_peer_certificate(ssl_);
    if (!cert) {
      closeLocked(protocol::MSG_CONNECT_FAILED, out);
      return false;
    }
    // The first call only measures the DER form; the second writes it and moves p, hence the
    // separate pointer.
    int size = i2d_X509(cert, nullptr);
    out.certificate.resize(size > 0 ? size : 0);
    unsigned char* p = out.certificate.data();
    i2d_X509(cert, &p);
    X509_free(cert);
    out.systemTrusted = SSL_get_verify_result(ssl_) == X509_V_OK;
    // The store is asked in finish(), without ioMutex_, because its callback may take as long as
    // it likes or call back into this connection.
    out.askCertificate = true;
    state_ = State::CertificateWait;
    tlsWantsWrite_ = false;
    return true;
  }
  int error = SSL_get_error(ssl_, rc);
  if (error == SSL_ERROR_WANT_READ) {
    tlsWantsWrite_ = false;
  } else if (error == SSL_ERROR_WANT_WRITE) {
    // Makes updateWatchLocked() ask for EPOLLOUT although out_ is empty; otherwise the handshake
    // would never be resumed.
    tlsWantsWrite_ = true;
  } else {
    logLine(LogLevel::Info, "%s: TLS handshake failed", parsed_.safe.c_str());
    closeLocked(protocol::MSG_CONNECT_FAILED, out);
  }
  return false;
}

void Connection::resumeAfterApproval() {
  Outcome out;
  {
    std::lock_guard lock(ioMutex_);
    // A time-out or disconnect() may have ended the attempt before the approval arrived.
    if (state_ != State::CertificateWait) {
      return;
    }
    state_ = State::Login;
    writeLocked(reinterpret_cast<const uint8_t*>(protocol::PREFACE), sizeof protocol::PREFACE);
    // The device's first bytes may already lie decrypted inside the TLS library, where epoll
    // cannot see them, so it reads without waiting for an event.
    readLocked(out);
    updateWatchLocked();
  }
  finish(out);
}

void Connection::refuseCertificate() {
  Outcome out;
  {
    std::lock_guard lock(ioMutex_);
    if (state_ != State::CertificateWait) {
      return;
    }
    closeLocked(protocol::MSG_CONNECT_FAILED, out);
  }
  finish(out);
}

// Returns the bytes read, 0 if it would block, and -1 if the peer closed or the connection broke.
// The 0 of recv(), an orderly end, therefore becomes -1.
ssize_t Connection::rawRead(uint8_t* buffer, size_t size) {
  if (ssl_) {
    ERR_clear_error();
    int n = SSL_read(ssl_, buffer, static_cast<int>(size));
    if (n > 0) {
      return n;
    }
    int error = SSL_get_error(ssl_, n);
    if (error == SSL_ERROR_WANT_READ) {
      return 0;
    }
    // TLS may have to send protocol data before it can read on.
    if (error == SSL_ERROR_WANT_WRITE) {
      tlsWantsWrite_ = true;
      return 0;
    }
    return -1;
  }
  ssize_t n = ::recv(fd_, buffer, size, 0);
  if (n > 0) {
    return n;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return 0;
  }
  return -1;
}

ssize_t Connection::rawWrite(const uint8_t* data, size_t size) {
  if (ssl_) {
    ERR_clear_error();
    int n = SSL_write(ssl_, data, static_cast<int>(size));
    if (n > 0) {
      return n;
    }
    int error = SSL_get_error(ssl_, n);
    if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
      tlsWantsWrite_ = error == SSL_ERROR_WANT_WRITE;
      return 0;
    }
    return -1;
  }
  // Without MSG_NOSIGNAL, writing to a socket the peer has closed would raise SIGPIPE, which ends
  // the process by default.
  ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
  if (n >= 0) {
    return n;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    return 0;
  }
  return -1;
}

// Sends as much of out_ as the socket takes and keeps the rest: if 10 of 25 bytes go out, 15 stay.
// False means the connection is broken.
bool Connection::flushLocked() {
  size_t done = 0;
  while (done < out_.size()) {
    ssize_t n = rawWrite(out_.data() + done, out_.size() - done);
    if (n < 0) {
      // The read side sees the broken socket and closes the connection.
      ::shutdown(fd_, SHUT_RDWR);
      out_.clear();
      return false;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
  out_.erase(out_.begin(), out_.begin() + static_cast<ptrdiff_t>(done));
  return true;
}

void Connection::writeLocked(const uint8_t* data, size_t size) {
  if (fd_ < 0) {
    return;
  }
  // Bytes already waiting must go first; writing directly would put this frame in the middle of an
  // unfinished one.
  if (!out_.empty()) {
    out_.insert(out_.end(), data, data + size);
    return;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n = rawWrite(data + done, size - done);
    if (n < 0) {
      ::shutdown(fd_, SHUT_RDWR);
      return;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The unsent tail waits in out_, and EPOLLOUT is requested so that stepLocked() flushes it.
  if (done < size) {
    out_.insert(out_.end(), data + done, data + size);
    updateWatchLocked();
  }
}

void Connection::updateWatchLocked() {
  if (fd_ < 0) {
    return;
  }
  uint32_t events;
  if (state_ == State::Connecting) {
    events = EPOLLOUT | EPOLLIN;
  } else if (state_ == State::CertificateWait) {
    // Reading is held back until the certificate is decided; with EPOLLIN set, unread data would
    // wake the thread again and again.
    events = 0;
  } else {
    events = EPOLLIN | (!out_.empty() || tlsWantsWrite_ ? uint32_t{EPOLLOUT} : 0u);
  }
  // Skips the epoll call when the mask is already right.
  if (events != watched_) {
    watched_ = events;
    Runtime::get().rewatch(fd_, events);
  }
}

void Connection::readLocked(Outcome& out) {
  bool closed = false;
  for (;;) {
    uint8_t* room = decoder_.reserve(16384);
    ssize_t n = rawRead(room, 16384);
    if (n > 0) {
      decoder_.commit(static_cast<size_t>(n));
      // A short read drained the socket; epoll reports what comes later. TLS may still hold
      // decrypted bytes, so it reads until it would block.
      if (n < 16384 && !ssl_) {
        break;
      }
      continue;
    }
    // 0 means only that nothing more is there now. Even when the peer has closed, the frames
    // received before are decoded first.
    closed = n < 0;
    break;
  }
  Frame frame;
  while (state_ != State::Idle && decoder_.next(frame)) {
    // Any complete frame counts as a sign of life for onLiveCheck(), not just a pong.
    lastReceiveMs_ = Runtime::nowMs();
    // Tested for each frame, so those that follow the login reply in the same read are already
    // handled as on an open connection.
    if (state_ == State::Login) {
      handleLoginFrame(frame, out);
      continue;
    }
    switch (frame.kind) {
      case protocol::FRAME_PING: {
        std::vector<uint8_t> pong;
        Frame f;
        f.kind = protocol::FRAME_PONG;
        encodeFrame(pong, f, nullptr, 0);
        writeLocked(pong.data(), pong.size());
        break;
      }
      case protocol::FRAME_PONG:
        break;
      case protocol::FRAME_REPLY:
      case protocol::FRAME_MESSAGE:
      case protocol::FRAME_RTP: {
        // Looked up once per batch; the strong reference keeps the sink alive until finish() has
        // delivered the packets.
        if (frame.kind == protocol::FRAME_RTP && !out.sink) {
          out.sink = rtpSink_.lock();
        }
        // The payload is copied because finish() uses it after ioMutex_ is released, when another
        // read or a close may have changed the decoder. finish() then points the frame at the
        // copy.
        OwnedFrame owned{frame, std::vector<uint8_t>(frame.payload, frame.payload + frame.payloadSize)};
        owned.frame.payload = nullptr;
        out.frames.push_back(std::move(owned));
        break;
      }
      default:
        Runtime::get().countDropped();
        break;
    }
  }
  if (decoder_.failed()) {
    Runtime::get().countDropped();
    logLine(LogLevel::Warning, "%s: broken frame; connection closed", parsed_.safe.c_str());
    closed = true;
  }
  if (closed && state_ != State::Idle) {
    // A break before the login reply is a failed attempt; only an open connection can be lost.
    closeLocked(state_ == State::Open ? protocol::MSG_CONNECTION_LOST : protocol::MSG_CONNECT_FAILED,
                out);
  }
}

void Connection::handleLoginFrame(const Frame& frame, Outcome& out) {
  // One version byte and a 16-byte nonce, so at least 17 bytes; a shorter hello is counted as
  // dropped.
  if (frame.kind == protocol::FRAME_MESSAGE && frame.command == protocol::CMD_HELLO &&
      frame.payloadSize >= 1 + protocol::NONCE_SIZE) {
    // Stays all zeros when no user is given; the login is sent all the same.
    uint8_t proof[protocol::PROOF_SIZE] = {};
    if (!parsed_.user.empty()) {
      computeLoginProof(parsed_.user.c_str(), parsed_.password.c_str(), frame.payload + 1,
                        protocol::NONCE_SIZE, proof);
    }
    // For user "admin" this is 00 05, the five letters and the 32-byte proof, 39 bytes in all.
    std::vector<uint8_t> payload;
    uint16_t userLength = static_cast<uint16_t>(std::min<size_t>(parsed_.user.size(), 255));
    payload.push_back(static_cast<uint8_t>(userLength >> 8));
    payload.push_back(static_cast<uint8_t>(userLength));
    payload.insert(payload.end(), parsed_.user.begin(), parsed_.user.begin() + userLength);
    payload.insert(payload.end(), proof, proof + sizeof proof);
    Frame login;
    login.kind = protocol::FRAME_REQUEST;
    login.command = protocol::CMD_LOGIN;
    std::vector<uint8_t> bytes;
    encodeFrame(bytes, login, payload.data(), static_cast<uint32_t>(payload.size()));
    writeLocked(bytes.data(), bytes.size());
    return;
  }
  if (frame.kind == protocol::FRAME_REPLY && frame.command == protocol::CMD_LOGIN) {
    // The first payload byte is the privilege. An error, an empty payload or a value above 3 gives
    // 0.
    uint32_t level = frame.errorCode == 0 && frame.payloadSize >= 1 ? frame.payload[0] : 0;
    privilege_.store(level <= 3 ? level : 0, std::memory_order_release);
    // Open even with privilege 0: subscribers then get MSG_ACCESS_DENIED instead of MSG_CONNECTED,
    // and queued requests are still sent.
    state_ = State::Open;
    // Stored after privilege_, so a thread that reads open_ as true with acquire order also sees
    // the new privilege.
    open_.store(true, std::memory_order_release);
    Runtime::get().cancel(connectTimer_);
    connectTimer_ = 0;
    if (!queued_.empty()) {
      std::vector<uint8_t> queued;
      queued.swap(queued_);
      writeLocked(queued.data(), queued.size());
    }
    if (liveCheckSeconds_) {
      std::weak_ptr<Connection> weak = weak_from_this();
      uint64_t attempt = attempt_;
      liveTimer_ = Runtime::get().schedule(liveCheckSeconds_ * 1000ull, [weak, attempt] {
        if (auto self = weak.lock()) {
          self->onLiveCheck(attempt);
        }
      });
    }
    logLine(LogLevel::Info, "%s: open, privilege %u", parsed_.safe.c_str(), privilege_.load());
    out.messages.push_back(privilege_.load() > 0 ? protocol::MSG_CONNECTED
                                                 : protocol::MSG_ACCESS_DENIED);
    return;
  }
  Runtime::get().countDropped();
}

// The common end of failures, time-outs and wanted closes. It resets everything to idle and only
// notes what has to be reported; the caller passes the Outcome to finish() after unlocking.
void Connection::closeLocked(uint32_t message, Outcome& out) {
  if (fd_ >= 0) {
    // Unwatched before it is closed, because the system may give the same descriptor number to
    // another socket right away.
    Runtime::get().unwatch(fd_);
    ::close(fd_);
    fd_ = -1;
  }
  if (ssl_) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  bool wasIdle = state_ == State::Idle;
  state_ = State::Idle;
  open_.store(false, std::memory_order_release);
  privilege_.store(0, std::memory_order_release);
  // Bytes left from this connection must not be joined to the first frame of the next one.
  decoder_.reset();
  out_.clear();
  queued_.clear();
  tlsWantsWrite_ = false;
  watched_ = 0;
  ++attempt_;
  Runtime::get().cancel(connectTimer_);
  Runtime::get().cancel(liveTimer_);
  connectTimer_ = liveTimer_ = 0;
  {
    std::lock_guard lock(Runtime::get().registry());
    for (auto& [id, p] : pending_) {
      // Only the ids are noted. A request that is answered or unregistered before finish() runs is
      // no longer found there and is skipped.
      out.failed.push_back(id);
    }
  }
  // Message 0, or a connection that was idle anyway, reports nothing.
  if (message && !wasIdle) {
    out.messages.push_back(message);
  }
}

// Call without ioMutex_ or the registry mutex, since both are taken here and callbacks run.
// Received frames go out first, then failed requests, then connection messages, so a reply that
// arrived just before a break still reaches its callback.
void Connection::finish(Outcome& out) {
  if (out.askCertificate) {
    out.askCertificate = false;
    auto verdict = CertificateStore::get().check(shared_from_this(), parsed_, url_,
                                                 out.certificate, out.systemTrusted);
    if (verdict == CertificateStore::Verdict::Accept) {
      resumeAfterApproval();
    } else if (verdict == CertificateStore::Verdict::Refuse) {
      std::lock_guard lock(ioMutex_);
      // The state may have changed while the store was asked. The close adds to the same Outcome,
      // which is delivered below.
      if (state_ == State::CertificateWait) {
        closeLocked(protocol::MSG_CONNECT_FAILED, out);
      }
    }
  }
  for (OwnedFrame& owned : out.frames) {
    owned.frame.payload = owned.payload.data();
    if (owned.frame.kind == protocol::FRAME_REPLY) {
      dispatchReply(owned.frame);
    } else if (owned.frame.kind == protocol::FRAME_MESSAGE) {
      deliverFrameMessage(owned.frame);
    } else if (out.sink) {
      out.sink->deliver(owned.frame.payload, owned.frame.payloadSize);
    }
  }
  if (!out.failed.empty()) {
    std::unique_lock lk(Runtime::get().registry());
    for (uint16_t id : out.failed) failPendingLocked(lk, id, protocol::ERROR_CONNECTION, out.failure);
    afterPendingChanged(lk);
  }
  for (uint32_t message : out.messages) {
    deliverMessage(message, 0);
  }
}

void Connection::dispatchReply(const Frame& frame) {
  std::unique_lock lk(Runtime::get().registry());
  auto it = pending_.find(frame.requestId);
  if (it == pending_.end()) {
    return;   // answered late, timed out or unregistered
  }
  // Copied and erased before the callback runs, so that neither the time-out nor a close can
  // answer the same request again.
  Pending p = it->second;
  pending_.erase(it);
  Runtime::get().cancel(p.timer);
  XcmHeader header;
  header.command = frame.command;
  header.status = frame.status;
  header.requestId = frame.requestId;
  header.line = frame.line;
  header.sessionId = frame.value;
  header.errorCode = frame.errorCode;
  header.user = p.user;
  header.url = url_.c_str();
  XcmInputStream payload(frame.payload, frame.payloadSize);
  Runtime::get().dispatch(lk, p.callback, p.context, header, payload);
  afterPendingChanged(lk);
}

void Connection::deliverFrameMessage(const Frame& frame) {
  std::unique_lock lk(Runtime::get().registry());
  // Subscriptions may change while a callback runs, which would invalidate iterators. So the
  // matching serials are noted first and each is looked up again before its call; one removed
  // meanwhile is skipped.
  std::vector<uint64_t> serials;
  for (const Subscription& s : subscriptions_) {
    if (s.ids.empty() || std::find(s.ids.begin(), s.ids.end(), frame.command) != s.ids.end()) {
      serials.push_back(s.serial);
    }
  }
  XcmHeader header;
  header.command = frame.command;
  header.status = frame.status;
  header.requestId = frame.requestId;
  header.line = frame.line;
  header.sessionId = frame.value;
  header.errorCode = frame.errorCode;
  header.url = url_.c_str();
  for (uint64_t serial : serials) {
    auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                           [&](const Subscription& s) { return s.serial == serial; });
    if (it == subscriptions_.end()) {
      continue;
    }
    // A fresh stream for each subscriber, because reading moves its position.
    XcmInputStream payload(frame.payload, frame.payloadSize);
    Runtime::get().dispatch(lk, it->callback, it->context, header, payload);
  }
}

// Sends the connection's own events down the same path as device messages, so the id filter of a
// subscription applies to both.
void Connection::deliverMessage(uint32_t command, uint32_t errorCode) {
  Frame frame;
  frame.kind = protocol::FRAME_MESSAGE;
  frame.command = command;
  frame.errorCode = errorCode;
  deliverFrameMessage(frame);
}

uint16_t Connection::registerRequest(uint32_t timeoutMs, uint32_t command, uint32_t value,
                                     uint16_t line, MessageCallback callback, void* context,
                                     uint64_t user) {
  std::lock_guard lock(Runtime::get().registry());
  uint16_t id;
  // 0 is never given out, and ids still pending are skipped: after 65535 the counter wraps to 0
  // and the next try is 1.
  do {
    id = nextRequestId_++;
  } while (id == 0 || pending_.count(id));
  // Without a callback there is no pending entry and no timer; a reply to that id is dropped in
  // dispatchReply().
  if (callback) {
    uint32_t timeout = timeoutMs ? timeoutMs : defaultTimeoutMs_.load();
    std::weak_ptr<Connection> weak = weak_from_this();
    // The time starts at registration, so waiting for the connection to open counts too.
    uint64_t timer = Runtime::get().schedule(timeout, [weak, id] {
      if (auto self = weak.lock()) {
        self->onRequestTimeout(id);
      }
    });
    pending_[id] = Pending{callback, context, user, command, value, line, timer};
  }
  return id;
}

uint16_t Connection::sendRequest(uint32_t timeoutMs, uint32_t command, uint32_t value,
                                 uint16_t line, const uint8_t* payload, size_t size,
                                 MessageCallback callback, void* context, uint64_t user) {
  if (size > FRAME_MAX_PAYLOAD) {
    // Too large for a frame: it never leaves, and its callback learns so on a library thread.
    uint16_t id = registerRequest(timeoutMs, command, value, line, callback, context, user);
    std::weak_ptr<Connection> weak = weak_from_this();
    Runtime::get().post([weak, id] {
      if (auto self = weak.lock()) {
        self->failRequest(id, protocol::ERROR_REFUSED);
      }
    });
    return id;
  }
  uint16_t id;
  bool failed = false;
  {
    // Registered and written (or queued) in one step, so that a close either fails the request
    // and drops its bytes, or comes before it and leaves it to the next connection.
    std::lock_guard lock(ioMutex_);
    id = registerRequest(timeoutMs, command, value, line, callback, context, user);
    Frame frame;
    frame.kind = protocol::FRAME_REQUEST;
    frame.requestId = id;
    frame.command = command;
    frame.value = value;
    frame.line = line;
    std::vector<uint8_t> bytes;
    encodeFrame(bytes, frame, payload, static_cast<uint32_t>(size));
    if (state_ == State::Open) {
      writeLocked(bytes.data(), bytes.size());
      updateWatchLocked();
    } else {
      // Sent after the login reply, in the order of the calls; the first such request also starts
      // the connection.
      queued_.insert(queued_.end(), bytes.begin(), bytes.end());
      failed = !beginConnectLocked();
    }
  }
  if (failed) {
    // Called after the lock is released, as connect() takes ioMutex_ itself. It finds the URL
    // unusable again and posts the failure, which also ends this request.
    connect(nullptr);
  }
  return id;
}

// Packets are not queued for a later connection: false means dropped. True means written or
// buffered, not received by the device.
bool Connection::sendRtp(const uint8_t* packet, size_t size) {
  Frame frame;
  frame.kind = protocol::FRAME_RTP;
  std::vector<uint8_t> bytes;
  encodeFrame(bytes, frame, packet, static_cast<uint32_t>(size));
  std::lock_guard lock(ioMutex_);
  if (state_ != State::Open) {
    return false;
  }
  writeLocked(bytes.data(), bytes.size());
  updateWatchLocked();
  return true;
}

void Connection::onRequestTimeout(uint16_t id) { failRequest(id, protocol::ERROR_TIMEOUT); }

void Connection::failRequest(uint16_t id, uint32_t errorCode) {
  std::unique_lock lk(Runtime::get().registry());
  if (failPendingLocked(lk, id, errorCode)) afterPendingChanged(lk);
}

// False means the request has already ended, so a reply, a time-out and a close can between them
// call the callback only once.
bool Connection::failPendingLocked(std::unique_lock<std::mutex>& lk, uint16_t id,
                                   uint32_t errorCode, uint32_t connectFailure) {
  auto it = pending_.find(id);
  if (it == pending_.end()) {
    return false;
  }
  Pending p = it->second;
  pending_.erase(it);
  Runtime::get().cancel(p.timer);
  XcmHeader header;
  header.command = p.command;
  header.requestId = id;
  header.line = p.line;
  // There is no reply to take a session id from, so the value sent with the request is returned.
  header.sessionId = p.value;
  header.errorCode = errorCode;
  header.user = p.user;
  header.url = url_.c_str();
  header.connectFailure = connectFailure;
  // Has no bytes, so a callback must look at errorCode first: any read from it throws.
  XcmInputStream empty;
  Runtime::get().dispatch(lk, p.callback, p.context, header, empty);
  return true;
}

void Connection::onConnectTimeout(uint64_t attempt) {
  Outcome out;
  {
    std::lock_guard lock(ioMutex_);
    if (attempt != attempt_ || state_ == State::Open || state_ == State::Idle) {
      return;
    }
    logLine(LogLevel::Info, "%s: connect timed out", parsed_.safe.c_str());
    // Only a missing TCP connection counts as this reason; a device that stalls in the handshake
    // or login leaves it at CONNECT_FAILURE_NONE.
    if (state_ == State::Connecting) out.failure = protocol::CONNECT_FAILURE_TIMED_OUT;
    // The device had answered and the user's decision was missing, so this is reported as failed,
    // not as timed out.
    closeLocked(state_ == State::CertificateWait ? protocol::MSG_CONNECT_FAILED
                                                 : protocol::MSG_CONNECT_TIMEOUT,
                out);
  }
  finish(out);
}

void Connection::onLiveCheck(uint64_t attempt) {
  Outcome out;
  {
    std::lock_guard lock(ioMutex_);
    if (attempt != attempt_ || state_ != State::Open || liveCheckSeconds_ == 0) {
      return;
    }
    uint64_t interval = liveCheckSeconds_ * 1000ull;
    uint64_t silent = Runtime::nowMs() - lastReceiveMs_;
    // With a 10 s interval, 12 s of silence sends a ping and 31 s closes the connection; below 10
    // s the timer is only set again.
    if (silent > 3 * interval) {
      logLine(LogLevel::Info, "%s: live check failed", parsed_.safe.c_str());
      closeLocked(protocol::MSG_CONNECTION_LOST, out);
    } else {
      if (silent >= interval) {
        std::vector<uint8_t> ping;
        Frame f;
        f.kind = protocol::FRAME_PING;
        encodeFrame(ping, f, nullptr, 0);
        writeLocked(ping.data(), ping.size());
        updateWatchLocked();
      }
      std::weak_ptr<Connection> weak = weak_from_this();
      liveTimer_ = Runtime::get().schedule(interval, [weak, attempt] {
        if (auto self = weak.lock()) {
          self->onLiveCheck(attempt);
        }
      });
    }
  }
  finish(out);
}

void Connection::subscribe(MessageCallback callback, void* context, const uint32_t* ids,
                           uint32_t count) {
  std::lock_guard lock(Runtime::get().registry());
  // Null ids give an empty list whatever the count is, and an empty list receives every message.
  std::vector<uint32_t> list(ids, ids + (ids ? count : 0));
  for (Subscription& s : subscriptions_) {
    // Subscribing the same pair again replaces its ids, so no message reaches it twice.
    if (s.context == context && s.callback == callback) {
      s.ids = std::move(list);
      return;
    }
  }
  subscriptions_.push_back(Subscription{nextSerial_++, callback, context, std::move(list)});
}

void Connection::unsubscribe(MessageCallback callback, void* context) {
  std::unique_lock lk(Runtime::get().registry());
  std::erase_if(subscriptions_, [&](const Subscription& s) {
    // A null callback removes all subscriptions of that context.
    return s.context == context && (!callback || s.callback == callback);
  });
  Runtime::get().waitQuiet(lk, callbackId(callback), context);
}

void Connection::unregister(MessageCallback callback, void* context) {
  std::unique_lock lk(Runtime::get().registry());
  removeCallbacks(callbackId(callback), context);
  Runtime::get().waitQuiet(lk, callbackId(callback), context);
  // A call that ran meanwhile may have sent its next request.
  removeCallbacks(callbackId(callback), context);
  afterPendingChanged(lk);
}

// The caller must hold the registry mutex. Removed requests end without a call, and a reply that
// still arrives finds no entry.
void Connection::removeCallbacks(uintptr_t callback, void* context) {
  auto matches = [&](MessageCallback cb, void* ctx) {
    return ctx == context && (callback == 0 || callbackId(cb) == callback);
  };
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (matches(it->second.callback, it->second.context)) {
      Runtime::get().cancel(it->second.timer);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(subscriptions_, [&](const Subscription& s) { return matches(s.callback, s.context); });
  if (clients_ == 0 && pending_.empty() && self_) {
    std::shared_ptr<Connection> keep = std::move(self_);
    // Posted, because closing takes ioMutex_, which must not be locked while the registry mutex is
    // held.
    Runtime::get().post([keep] { keep->closeQuietly(); });
  }
}

void Connection::setRtpSink(const std::shared_ptr<RtpChannel>& sink) {
  std::lock_guard lock(ioMutex_);
  // The connection does not keep the sink alive; once the sink is gone, arriving packets are
  // discarded in finish().
  rtpSink_ = sink;
}

}  // namespace xcmplus
