#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime.h"
#include "url.h"
#include "xcmplus/frame_decoder.h"

typedef struct ssl_st SSL;

namespace xcmplus {

class RtpChannel;

// One TCP (or TLS) connection to a device, shared by the copies of an XcmClient. Socket work
// runs on the I/O thread except writes, which go out from the caller's thread under ioMutex_.
// Owned by shared pointers of its clients; it keeps itself alive while requests of a client that
// is gone still wait for their answer.
class Connection : public IoHandler,
                   public CallbackOwner,
                   public std::enable_shared_from_this<Connection> {
 public:
  static std::shared_ptr<Connection> create(const char* url);
  // For a URL without credentials: user and password are held apart and never part of url().
  static std::shared_ptr<Connection> create(const char* url, const char* user, const char* password);
  ~Connection() override;

  void addClient();
  void removeClient();

  // result: -1 when already open, else 0.
  void connect(int* result);
  void disconnect();
  bool isOpen() const { return open_.load(std::memory_order_acquire); }
  uint32_t privilege() const { return privilege_.load(std::memory_order_acquire); }
  const std::string& url() const { return url_; }
  const DeviceUrl& parsed() const { return parsed_; }
  void setLiveCheckInterval(uint32_t seconds);

  uint16_t sendRequest(uint32_t timeoutMs, uint32_t command, uint32_t value, uint16_t line,
                       const uint8_t* payload, size_t size, MessageCallback callback,
                       void* context, uint64_t user);
  bool sendRtp(const uint8_t* packet, size_t size);
  void subscribe(MessageCallback callback, void* context, const uint32_t* ids, uint32_t count);
  void unsubscribe(MessageCallback callback, void* context);
  void unregister(MessageCallback callback, void* context);
  void setRtpSink(const std::shared_ptr<RtpChannel>& sink);
  // Gives the dispatcher's message to the subscribers (library threads only).
  void deliverMessage(uint32_t command, uint32_t errorCode);

  void resumeAfterApproval();
  // Ends a connection that waits for the approval of its certificate.
  void refuseCertificate();
  void onIoEvent(uint32_t events) override;
  void removeCallbacks(uintptr_t callback, void* context) override;

  static void setConnectTimeout(uint32_t ms) { connectTimeoutMs_.store(ms); }
  static void setDefaultTimeout(uint32_t ms) { defaultTimeoutMs_.store(ms); }
  static bool resolve(const std::string& host, uint16_t port, sockaddr_storage& out,
                      socklen_t& length);

 private:
  enum class State { Idle, Connecting, Handshake, CertificateWait, Login, Open };

  struct Pending {
    MessageCallback callback;
    void* context;
    uint64_t user;
    uint32_t command;
    uint32_t value;
    uint16_t line;
    uint64_t timer;
  };
  struct Subscription {
    uint64_t serial;
    MessageCallback callback;
    void* context;
    std::vector<uint32_t> ids;
  };
  struct OwnedFrame {
    Frame frame;
    std::vector<uint8_t> payload;
  };
  // What a step under ioMutex_ leaves for the dispatcher once the lock is released.
  struct Outcome {
    std::vector<OwnedFrame> frames;
    std::vector<uint32_t> messages;
    std::vector<uint16_t> failed;    // requests to end with error 263
    uint32_t failure = 0;            // why, for those requests: protocol::CONNECT_FAILURE_*
    std::shared_ptr<RtpChannel> sink;
    bool askCertificate = false;
    bool systemTrusted = false;
    std::vector<uint8_t> certificate;
  };

  Connection(const char* url, DeviceUrl parsed);

  void startConnect();
  // Enters a request (with a callback) as pending and gives its id. Takes the registry.
  uint16_t registerRequest(uint32_t timeoutMs, uint32_t command, uint32_t value, uint16_t line,
                           MessageCallback callback, void* context, uint64_t user);
  void stepLocked(uint32_t events, Outcome& out);
  void readLocked(Outcome& out);
  void handleLoginFrame(const Frame& frame, Outcome& out);
  bool flushLocked();
  void writeLocked(const uint8_t* data, size_t size);
  void updateWatchLocked();
  void closeLocked(uint32_t message, Outcome& out);
  void finish(Outcome& out);
  void dispatchReply(const Frame& frame);
  void deliverFrameMessage(const Frame& frame);
  bool beginConnectLocked();
  void onRequestTimeout(uint16_t id);
  void failRequest(uint16_t id, uint32_t errorCode);
  // Ends one pending request with the error; false when it is no longer pending. Registry held.
  // The reason a connect errno gives, protocol::CONNECT_FAILURE_*.
  static uint32_t failureOf(int error);
  bool failPendingLocked(std::unique_lock<std::mutex>& lk, uint16_t id, uint32_t errorCode,
                         uint32_t connectFailure = 0);
  void onConnectTimeout(uint64_t attempt);
  void onLiveCheck(uint64_t attempt);
  void afterPendingChanged(std::unique_lock<std::mutex>& lk);
  void closeQuietly();
  bool tlsHandshakeLocked(Outcome& out);
  ssize_t rawRead(uint8_t* buffer, size_t size);
  ssize_t rawWrite(const uint8_t* data, size_t size);

  const std::string url_;
  const DeviceUrl parsed_;

  std::mutex ioMutex_;
  State state_ = State::Idle;             // guarded by ioMutex_
  int fd_ = -1;                           // guarded by ioMutex_
  SSL* ssl_ = nullptr;                    // guarded by ioMutex_
  bool tlsWantsWrite_ = false;            // guarded by ioMutex_
  FrameDecoder decoder_;                  // guarded by ioMutex_
  std::vector<uint8_t> out_;              // unsent bytes; guarded by ioMutex_
  std::vector<uint8_t> queued_;           // frames waiting for the login; guarded by ioMutex_
  uint64_t attempt_ = 0;                  // guarded by ioMutex_
  uint64_t connectTimer_ = 0;             // guarded by ioMutex_
  uint64_t liveTimer_ = 0;                // guarded by ioMutex_
  uint32_t liveCheckSeconds_ = 0;         // guarded by ioMutex_
  uint64_t lastReceiveMs_ = 0;            // guarded by ioMutex_
  uint32_t watched_ = 0;                  // epoll events asked for; guarded by ioMutex_
  std::weak_ptr<RtpChannel> rtpSink_;     // guarded by ioMutex_
  std::atomic<bool> open_{false};
  std::atomic<uint32_t> privilege_{0};

  // Guarded by the runtime's registry mutex.
  std::unordered_map<uint16_t, Pending> pending_;
  std::vector<Subscription> subscriptions_;
  uint64_t nextSerial_ = 1;
  uint16_t nextRequestId_ = 1;
  int clients_ = 0;
  std::shared_ptr<Connection> self_;      // set while orphaned with requests still open

  static std::atomic<uint32_t> connectTimeoutMs_;
  static std::atomic<uint32_t> defaultTimeoutMs_;
};

}  // namespace xcmplus
