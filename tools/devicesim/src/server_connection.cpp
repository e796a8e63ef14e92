/*
 * Takes a client connection from its first byte to framed messages. onReadable() drives the
 * states: the first byte chooses TLS, the preface or HTTP, a complete preface triggers the hello
 * and the login state, and later bytes go to decoder_, from which next() takes the frames. Output
 * passes through writeLocked(), which sends what the socket accepts and queues the rest in out_
 * until flush(). Methods ending in Locked expect mutex_ to be held.
 */
#include "server_connection.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "http_server.h"
#include "http_snapshot.h"
#include "sim_device.h"
#include "xcmplus/socket_bio.h"

namespace devicesim {

using namespace xcmplus;

ServerConnection::ServerConnection(int fd, SimDevice* device, const sockaddr_in& peer)
    : fd_(fd), device_(device), peer_(peer) {
  // One nonce serves the whole connection: helloLocked() sends it, and the login proof is computed
  // over it.
  RAND_bytes(nonce_, sizeof nonce_);
}

ServerConnection::~ServerConnection() {
  // The socket is shut down before the TLS object goes; SSL_free() also releases the BIO that
  // SSL_set_bio() handed to it.
  close();
  if (ssl_) {
    SSL_free(ssl_);
  }
}

void ServerConnection::close() {
  std::lock_guard lock(mutex_);
  // The state makes a second call do nothing. It changes under the mutex together with the close,
  // so a writer on another thread cannot use a descriptor number the system has given out again.
  if (state_ != State::Closed) {
    if (!handedOff_) {   // a handed-off socket lives on in the HTTP side's copy
      ::shutdown(fd_, SHUT_RDWR);
    }
    state_ = State::Closed;
    ::close(fd_);
  }
}

// Returns the bytes read, 0 when nothing is there yet, and -1 when the connection failed or the
// peer closed it.
ssize_t ServerConnection::readLocked(uint8_t* buffer, size_t size) {
  if (ssl_) {
    // SSL_get_error() also looks at the thread's error queue, where an old entry from another
    // connection would be taken for a failure of this call.
    ERR_clear_error();
    int n = SSL_read(ssl_, buffer, static_cast<int>(size));
    if (n > 0) {
      return n;
    }
    int e = SSL_get_error(ssl_, n);
    return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? 0 : -1;
  }
  ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
  if (n > 0) {
    return n;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return 0;
  }
  return -1;
}

bool ServerConnection::writeLocked(const uint8_t* data, size_t size) {
  if (state_ == State::Closed) {
    return false;
  }
  // Once something is queued, new data must go behind it, or the bytes would reach the client out
  // of order.
  if (!out_.empty()) {
    if (out_.size() > (8u << 20)) {
      return false;   // a reader this slow is dropped
    }
    out_.insert(out_.end(), data, data + size);
    return true;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n;
    if (ssl_) {
      ERR_clear_error();
      int r = SSL_write(ssl_, data + done, static_cast<int>(size - done));
      if (r <= 0) {
        int e = SSL_get_error(ssl_, r);
        if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) {
          return false;
        }
        break;
      }
      n = r;
    } else {
      n = ::send(fd_, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          return false;
        }
        break;
      }
    }
    done += static_cast<size_t>(n);
  }
  // Keeps what the socket did not take, possibly nothing; wantsWrite() reports it and flush()
  // tries again.
  out_.insert(out_.end(), data + done, data + size);
  return true;
}

bool ServerConnection::flush() {
  std::lock_guard lock(mutex_);
  if (out_.empty() || state_ == State::Closed) {
    return state_ != State::Closed;
  }
  std::vector<uint8_t> pending;
  // out_ has to be empty here, since writeLocked() would otherwise only append to it and send
  // nothing.
  pending.swap(out_);
  return writeLocked(pending.data(), pending.size());
}

bool ServerConnection::wantsWrite() {
  std::lock_guard lock(mutex_);
  return !out_.empty();
}

bool ServerConnection::sendFrame(const Frame& frame, const void* payload, size_t size) {
  std::vector<uint8_t> bytes;
  encodeFrame(bytes, frame, payload, static_cast<uint32_t>(size));
  std::lock_guard lock(mutex_);
  // Frames are refused before the hello has gone out and on HTTP connections, where they would
  // corrupt the exchange.
  if (state_ != State::Open && state_ != State::Login) {
    return false;
  }
  return writeLocked(bytes.data(), bytes.size());
}

void ServerConnection::helloLocked() {
  std::vector<uint8_t> payload;
  payload.push_back(protocol::VERSION);
  payload.insert(payload.end(), nonce_, nonce_ + sizeof nonce_);
  Frame hello;
  hello.kind = protocol::FRAME_MESSAGE;
  hello.command = protocol::CMD_HELLO;
  std::vector<uint8_t> bytes;
  encodeFrame(bytes, hello, payload.data(), static_cast<uint32_t>(payload.size()));
  state_ = State::Login;
  writeLocked(bytes.data(), bytes.size());
}

bool ServerConnection::onReadable(SSL_CTX* tls) {
  std::lock_guard lock(mutex_);
  if (state_ == State::Closed) {
    return false;
  }
  if (state_ == State::Sniff) {
    uint8_t first;
    // Peeking leaves the byte in the socket, because the TLS handshake or the preface check needs
    // to read it again.
    ssize_t n = ::recv(fd_, &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      return false;
    }
    if (n < 0) {
      return true;
    }
    // 0x16 is the record type that opens a TLS handshake.
    if (first == 0x16) {
      ssl_ = SSL_new(tls);
      BIO* bio = xcmplus::newSocketBio(fd_);
      SSL_set_bio(ssl_, bio, bio);
      state_ = State::Tls;
    } else if (first == static_cast<uint8_t>(protocol::PREFACE[0])) {
      state_ = State::Preface;
    } else if (first == 'G') {
      state_ = State::Http;
    } else {
      static const char refusal[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      ::send(fd_, refusal, sizeof refusal - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      return false;
    }
  }
  if (state_ == State::Tls) {
    ERR_clear_error();
    int rc = SSL_accept(ssl_);
    if (rc != 1) {
      int e = SSL_get_error(ssl_, rc);
      return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
    }
    // Goes straight on to reading: data that came with the end of the handshake may already sit
    // inside the TLS object, where polling the socket would not show it.
    state_ = State::Preface;
  }
  uint8_t buffer[16384];
  for (;;) {
    ssize_t n = readLocked(buffer, sizeof buffer);
    if (n < 0) {
      return false;
    }
    if (n == 0) {
      break;
    }
    size_t used = 0;
    // The web server's requests come over the same ports, in the clear or after TLS.
    if (state_ == State::Preface && preface_.empty() && buffer[0] == 'G') state_ = State::Http;
    if (state_ == State::Http) {
      http_.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
      if (httpRequestComplete(http_)) {
        // The false return ends this connection, but handedOff_ makes close() skip the shutdown,
        // so a copy of the socket can still carry the answer; http_ keeps the request text.
        if (!ssl_ && (isReplayRequest(http_) || isSnapshotRequest(http_))) {
          handedOff_ = true;
          return false;
        }
        const std::string response = answerHttpRequest(http_, device_->users(), device_->loopFrames());
        http_.clear();
        if (!writeLocked(reinterpret_cast<const uint8_t*>(response.data()), response.size())) {
          return false;
        }
      }
      if (!ssl_ && static_cast<size_t>(n) < sizeof buffer) break;
      continue;
    }
    if (state_ == State::Preface) {
      // The preface may arrive in pieces. Bytes after it in the same read are left to the decoder
      // below.
      while (used < static_cast<size_t>(n) && preface_.size() < sizeof protocol::PREFACE) {
        preface_.push_back(buffer[used++]);
      }
      if (preface_.size() == sizeof protocol::PREFACE) {
        if (std::memcmp(preface_.data(), protocol::PREFACE, sizeof protocol::PREFACE) != 0) {
          return false;
        }
        helloLocked();
      }
    }
    decoder_.feed(buffer + used, static_cast<size_t>(n) - used);
    if (!ssl_ && static_cast<size_t>(n) < sizeof buffer) {
      break;   // drained; epoll reports more
    }
  }
  return !decoder_.failed();
}

bool ServerConnection::next(Frame& frame) {
  if (state_ == State::Closed) {
    return false;
  }
  return decoder_.next(frame);
}

}  // namespace devicesim
