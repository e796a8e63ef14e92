#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime.h"
#include "xcmplus/rtp_streamer.h"

namespace xcmplus {

class Connection;
struct DeviceUrl;

// The RTP side of an RtpStreamer: its UDP socket, receiver callback, video time-out and the
// state of transmitted packets. Owned by the streamer through a shared pointer; the I/O thread
// and the timer thread hold weak ones.
class RtpChannel : public IoHandler,
                   public CallbackOwner,
                   public std::enable_shared_from_this<RtpChannel> {
 public:
  static std::shared_ptr<RtpChannel> create(const std::shared_ptr<Connection>& connection,
                                            RtpStreamer* owner);
  ~RtpChannel() override;

  // Binds a UDP socket on the local address that routes to the device; gives its port.
  bool openUdp(const DeviceUrl& url, uint16_t& port);
  void close();
  // The callback of the next connect reply; gives the serial that connect's request carries as
  // its user value.
  uint64_t setPendingConnect(MessageCallback callback, void* context, bool overTcp);
  // Gives up the connects sent so far: their callbacks are not called, and a stream the device
  // opens for one of them is ended at once.
  void cancelPendingConnects();
  static void onConnectReply(void* context, const XcmHeader& header, XcmInputStream& payload);

  void setReceiver(ReceiverCallback callback, void* context);
  void setVideoTimeout(uint32_t milliseconds);
  void deliver(const uint8_t* packet, size_t size);
  bool transmit(uint8_t payloadType, const void* data, uint32_t length, uint32_t timestamp,
                bool marker);
  bool connected() const { return connected_.load(std::memory_order_acquire); }
  uint64_t received() const { return received_.load(std::memory_order_relaxed); }
  void detachOwner();

  void onIoEvent(uint32_t events) override;
  void removeCallbacks(uintptr_t callback, void* context) override;

 private:
  RtpChannel(const std::shared_ptr<Connection>& connection, RtpStreamer* owner);
  void onTimeoutCheck();

  std::weak_ptr<Connection> connection_;

  std::mutex mutex_;
  int udp_ = -1;                        // guarded by mutex_
  sockaddr_storage device_{};           // where transmitted packets go; guarded by mutex_
  socklen_t deviceLength_ = 0;          // guarded by mutex_
  bool overTcp_ = false;                // guarded by mutex_
  uint16_t sequence_ = 0;               // guarded by mutex_
  uint32_t timestamp_ = 0;              // guarded by mutex_
  uint32_t ssrc_ = 0;                   // guarded by mutex_
  uint32_t videoTimeoutMs_ = 0;         // guarded by mutex_
  uint64_t timeoutTimer_ = 0;           // guarded by mutex_
  bool lostReported_ = false;           // guarded by mutex_
  std::vector<uint8_t> buffer_;         // I/O thread only

  // Guarded by the runtime's registry mutex.
  RtpStreamer* owner_;
  ReceiverCallback receiver_ = nullptr;
  void* receiverContext_ = nullptr;
  MessageCallback connectCallback_ = nullptr;
  void* connectContext_ = nullptr;
  uint64_t connectSerial_ = 0;     // of the last connect sent
  uint64_t cancelledSerial_ = 0;   // connects up to this one were given up

  std::atomic<bool> connected_{false};
  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> lastPacketMs_{0};
};

}  // namespace xcmplus
