#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "devicesim/simulator.h"
#include "xcmplus/frame_decoder.h"
#include "xcmplus/xcm_protocol.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace devicesim {

class SimDevice;

// The device's end of one client connection: sniffing (TLS, our preface or anything else),
// TLS, framing and the login state. Reads run on the simulator's network thread; writes come from
// there and from the RTP pump, so every socket and TLS call is made under mutex_.
class ServerConnection {
 public:
  enum class State { Sniff, Tls, Preface, Login, Open, Closed, Http };

  ServerConnection(int fd, SimDevice* device, const sockaddr_in& peer);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  int fd() const { return fd_; }
  SimDevice* device() const { return device_; }
  const sockaddr_in& peer() const { return peer_; }

  // Network thread: reads what arrived; frames of the open stream are handed out by next().
  // False when the connection ended.
  bool onReadable(SSL_CTX* tls);
  bool next(xcmplus::Frame& frame);
  bool wantsWrite();
  bool flush();

  // Any thread.
  bool sendFrame(const xcmplus::Frame& frame, const void* payload, size_t size);
  void close();

  State state() const { return state_; }
  void setOpen() {
    std::lock_guard lock(mutex_);
    if (state_ == State::Login) state_ = State::Open;
  }
  const uint8_t* nonce() const { return nonce_; }
  // A replay snapshot request of a plain connection, for the simulator's HTTP side: the
  // connection ends and a copy of its socket answers the request text.
  bool handedOff() const { return handedOff_; }
  const std::string& httpRequest() const { return http_; }
  uint32_t privilege = 0;      // network thread only
  uint32_t recorderRights = RIGHTS_OF_LEVEL;   // of the logged-in account; network thread only
  std::map<uint16_t, uint32_t> cameraRights;   // of the logged-in account; network thread only
  uint32_t requests = 0;       // network thread only

 private:
  bool writeLocked(const uint8_t* data, size_t size);
  ssize_t readLocked(uint8_t* buffer, size_t size);
  void helloLocked();

  int fd_;
  SimDevice* device_;
  sockaddr_in peer_;
  std::mutex mutex_;
  SSL* ssl_ = nullptr;            // guarded by mutex_
  State state_ = State::Sniff;    // written under mutex_ on the network thread
  xcmplus::FrameDecoder decoder_; // network thread only
  std::vector<uint8_t> out_;      // guarded by mutex_
  std::vector<uint8_t> preface_;  // network thread only
  std::string http_;              // network thread only: an HTTP request being received
  bool handedOff_ = false;        // network thread only: the socket's copy answers the request
  uint8_t nonce_[xcmplus::protocol::NONCE_SIZE];
};

}  // namespace devicesim
