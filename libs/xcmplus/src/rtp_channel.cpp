/*
 * Carries RTP packets between a device and a caller's receiver, over a UDP socket or through the
 * Connection. A connect is prepared with openUdp and setPendingConnect; onConnectReply then fills
 * in the device's port and sets connected_, which transmit requires. Incoming datagrams pass from
 * onIoEvent through a sender check to deliver, which calls the receiver with the registry
 * released. The registry mutex guards callbacks and connect serials, mutex_ guards socket and
 * packet state, and where both are held the registry is taken first.
 */
#include "rtp_channel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cstring>

#include "connection.h"
#include "logger.h"
#include "url.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace xcmplus {

namespace {
constexpr size_t RTP_HEADER_SIZE = 12;

// Whether two socket addresses name the same host; their ports may differ.
bool sameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) {
    return false;
  }
  if (a.ss_family == AF_INET) {
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& a6 = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& b6 = reinterpret_cast<const sockaddr_in6&>(b);
    // A link-local IPv6 address is unique only within its interface, so the scope must match as
    // well as the 16 address bytes.
    return std::memcmp(&a6.sin6_addr, &b6.sin6_addr, sizeof a6.sin6_addr) == 0 &&
           a6.sin6_scope_id == b6.sin6_scope_id;
  }
  return false;
}
}  // namespace

// The object has to be held by a shared_ptr before use, because openUdp and setVideoTimeout take
// shared or weak pointers to it. It joins the owner list only once fully built, since
// removeCallbacks can be called from then on.
std::shared_ptr<RtpChannel> RtpChannel::create(const std::shared_ptr<Connection>& connection,
                                               RtpStreamer* owner) {
  std::shared_ptr<RtpChannel> c(new RtpChannel(connection, owner));
  std::lock_guard lock(Runtime::get().registry());
  Runtime::get().addOwner(c.get());
  return c;
}

RtpChannel::RtpChannel(const std::shared_ptr<Connection>& connection, RtpStreamer* owner)
    : connection_(connection), owner_(owner) {
  // RTP streams start from a random source id and sequence number, so that two streams are
  // unlikely to be confused.
  RAND_bytes(reinterpret_cast<unsigned char*>(&ssrc_), sizeof ssrc_);
  RAND_bytes(reinterpret_cast<unsigned char*>(&sequence_), sizeof sequence_);
}

// Leaves the owner list first, under the registry, so that no unregister on another thread calls
// removeCallbacks on an object being torn down.
RtpChannel::~RtpChannel() {
  {
    std::lock_guard lock(Runtime::get().registry());
    Runtime::get().removeOwner(this);
  }
  close();
  Runtime::get().cancel(timeoutTimer_);
}

// onConnectReply uses owner_ under the same mutex, so once this returns it no longer touches the
// streamer, even if the channel outlives it.
void RtpChannel::detachOwner() {
  std::lock_guard lock(Runtime::get().registry());
  owner_ = nullptr;
}

bool RtpChannel::openUdp(const DeviceUrl& url, uint16_t& port) {
  sockaddr_storage device;
  socklen_t length = 0;
  if (!url.valid || !Connection::resolve(url.host, url.port, device, length)) {
    return false;
  }
  // A connected datagram socket reveals the local address of the route without sending.
  int probe = ::socket(device.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_storage local{};
  socklen_t localLength = sizeof local;
  bool ok = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&device), length) == 0 &&
            getsockname(probe, reinterpret_cast<sockaddr*>(&local), &localLength) == 0;
  if (probe >= 0) {
    ::close(probe);
  }
  if (!ok) {
    return false;
  }
  if (local.ss_family == AF_INET) {
    // getsockname also gave the probe's own port. Setting it to 0 makes bind pick a free one while
    // keeping the local address that routes to the device.
    reinterpret_cast<sockaddr_in*>(&local)->sin_port = 0;
  } else {
    reinterpret_cast<sockaddr_in6*>(&local)->sin6_port = 0;
  }
  std::lock_guard lock(mutex_);
  // A socket still open from an earlier connect is kept, so repeated calls give the same port
  // until close().
  if (udp_ < 0) {
    udp_ = ::socket(local.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int size = 1 << 20;
    setsockopt(udp_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (udp_ < 0 || ::bind(udp_, reinterpret_cast<sockaddr*>(&local), localLength) != 0) {
      if (udp_ >= 0) {
        ::close(udp_);
      }
      udp_ = -1;
      return false;
    }
    Runtime::get().watch(udp_, EPOLLIN, shared_from_this());
  }
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  getsockname(udp_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  port = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                          : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  // This address holds what resolve() gave until onConnectReply replaces its port with the one the
  // device names.
  device_ = device;
  deviceLength_ = length;
  return true;
}

// Clears connected_ before taking the lock, so transmit starts refusing packets at once. A second
// call finds udp_ at -1 and does nothing more to the socket.
void RtpChannel::close() {
  connected_.store(false, std::memory_order_release);
  std::lock_guard lock(mutex_);
  if (udp_ >= 0) {
    // Must come before the descriptor is closed: its number can be reused immediately, and a late
    // unwatch would then remove another socket's handler.
    Runtime::get().unwatch(udp_);
    ::close(udp_);
    udp_ = -1;
  }
}

uint64_t RtpChannel::setPendingConnect(MessageCallback callback, void* context, bool overTcp) {
  uint64_t serial;
  {
    std::lock_guard lock(Runtime::get().registry());
    connectCallback_ = callback;
    connectContext_ = context;
    // Serials start at 1, while cancelledSerial_ starts at 0, so no connect counts as cancelled
    // until cancelPendingConnects runs.
    serial = ++connectSerial_;
  }
  std::lock_guard lock(mutex_);
  overTcp_ = overTcp;
  return serial;
}

void RtpChannel::cancelPendingConnects() {
  std::lock_guard lock(Runtime::get().registry());
  cancelledSerial_ = connectSerial_;
  connectCallback_ = nullptr;
  connectContext_ = nullptr;
}

// Runs for the reply to a connect request, with the channel as raw context and the connect's
// serial in header.user. A wanted reply updates the channel's state first and calls the caller's
// callback last, so the callback already sees the result in connected().
void RtpChannel::onConnectReply(void* context, const XcmHeader& header, XcmInputStream& payload) {
  auto* self = static_cast<RtpChannel*>(context);
  bool ok = header.errorCode == 0 && header.status == 1;
  std::unique_lock lk(Runtime::get().registry());
  // Decided under the registry, with the connected state, so that a disconnect either sees the
  // stream connected and ends it, or gives up this connect first.
  const bool cancelled = header.user <= self->cancelledSerial_;
  if (cancelled) {
    // The registry is released before sending. The device has opened a stream nobody wants, so it
    // is told to end it, using the session and line from its own reply.
    lk.unlock();
    auto connection = self->connection_.lock();
    if (ok && connection) {
      connection->sendRequest(0, protocol::CMD_VIDEO_DISCONNECT, header.sessionId, header.line, nullptr, 0,
                              nullptr, nullptr, 0);
    }
    return;
  }
  if (ok && payload.unread() >= 2) {
    uint16_t devicePort = payload.readU16();
    // Here mutex_ is taken while the registry is held, so code that holds mutex_ must not take the
    // registry, or two threads could block each other.
    std::lock_guard lock(self->mutex_);
    if (self->device_.ss_family == AF_INET) {
      reinterpret_cast<sockaddr_in*>(&self->device_)->sin_port = htons(devicePort);
    } else {
      reinterpret_cast<sockaddr_in6*>(&self->device_)->sin6_port = htons(devicePort);
    }
    self->lostReported_ = false;
  }
  // Silence is counted from this reply. Without it the first time-out check would measure from 0,
  // or from the last packet of an earlier stream, and report a loss at once.
  self->lastPacketMs_.store(Runtime::nowMs(), std::memory_order_relaxed);
  if (ok && self->owner_) {
    self->owner_->setSessionId(header.sessionId);
  }
  self->connected_.store(ok, std::memory_order_release);
  // Copied and cleared under the registry before the call, so the callback runs at most once per
  // connect and may itself start a new connect without having its registration wiped afterwards.
  MessageCallback callback = self->connectCallback_;
  void* callbackContext = self->connectContext_;
  self->connectCallback_ = nullptr;
  self->connectContext_ = nullptr;
  // After a successful reply the callback's stream begins behind the two port bytes; otherwise it
  // still holds the whole payload.
  XcmInputStream rest(payload.current(), payload.unread());
  Runtime::get().dispatch(lk, callback, callbackContext, header, rest);
}

// When the context changes, waits until no other thread is still in a call with the old one, so
// the caller can then free it. Callback id 0 matches any callback of that context. A call on the
// current thread is not waited for, so a receiver may replace itself.
void RtpChannel::setReceiver(ReceiverCallback callback, void* context) {
  std::unique_lock lk(Runtime::get().registry());
  void* old = receiverContext_;
  receiver_ = callback;
  receiverContext_ = context;
  if (old && old != context) {
    Runtime::get().waitQuiet(lk, 0, old);
  }
}

// Replaces any running check; 0 turns checking off. With 3000 ms the check runs about every 1501
// ms, so a loss is noticed up to roughly one and a half seconds after the limit has passed.
void RtpChannel::setVideoTimeout(uint32_t milliseconds) {
  std::lock_guard lock(mutex_);
  videoTimeoutMs_ = milliseconds;
  Runtime::get().cancel(timeoutTimer_);
  timeoutTimer_ = 0;
  if (milliseconds) {
    // The timer holds only a weak pointer, so a pending check does not keep the channel alive.
    std::weak_ptr<RtpChannel> weak = weak_from_this();
    timeoutTimer_ = Runtime::get().schedule(milliseconds / 2 + 1, [weak] {
      if (auto self = weak.lock()) {
        self->onTimeoutCheck();
      }
    });
  }
}

void RtpChannel::onTimeoutCheck() {
  bool lost = false;
  {
    std::lock_guard lock(mutex_);
    if (videoTimeoutMs_ == 0) {
      return;
    }
    uint64_t silent = Runtime::nowMs() - lastPacketMs_.load(std::memory_order_relaxed);
    // lostReported_ limits this to one message per loss; it is cleared by the next accepted
    // connect reply that carries a port, not by packets resuming.
    if (connected() && silent > videoTimeoutMs_ && !lostReported_) {
      lostReported_ = true;
      lost = true;
    }
    std::weak_ptr<RtpChannel> weak = weak_from_this();
    timeoutTimer_ = Runtime::get().schedule(videoTimeoutMs_ / 2 + 1, [weak] {
      if (auto self = weak.lock()) {
        self->onTimeoutCheck();
      }
    });
  }
  // Delivered after mutex_ is released, so that whatever handles the message can call back into
  // the channel.
  if (lost) {
    if (auto connection = connection_.lock()) {
      connection->deliverMessage(protocol::MSG_VIDEO_LOST, protocol::ERROR_TIMEOUT);
    }
  }
}

void RtpChannel::deliver(const uint8_t* packet, size_t size) {
  // The top two bits of the first byte are the RTP version, which must be 2: 0x80 >> 6 gives 2.
  // Shorter or other packets count as dropped and do not refresh lastPacketMs_.
  if (size < RTP_HEADER_SIZE || (packet[0] >> 6) != 2) {
    Runtime::get().countDropped();
    return;
  }
  received_.fetch_add(1, std::memory_order_relaxed);
  lastPacketMs_.store(Runtime::nowMs(), std::memory_order_relaxed);
  std::unique_lock lk(Runtime::get().registry());
  // A packet without a receiver has still been counted and has reset the silence, so the video
  // time-out works with no receiver set.
  if (!receiver_) {
    return;
  }
  ReceiverCallback callback = receiver_;
  void* context = receiverContext_;
  // The packet pointer is good only during the call, since onIoEvent reads the next datagram into
  // the same buffer.
  Runtime::get().runUnlocked(lk, reinterpret_cast<uintptr_t>(callback), context,
                             [&] { callback(context, packet, static_cast<uint32_t>(size)); });
}

void RtpChannel::onIoEvent(uint32_t events) {
  if (buffer_.empty()) {
    buffer_.resize(65536);
  }
  // At most 256 datagrams are read per wake-up, so a busy stream cannot starve the other
  // descriptors. The watch is level-triggered, so epoll reports whatever is left again.
  for (int i = 0; i < 256; ++i) {
    ssize_t n;
    bool fromDevice;
    {
      // Under the lock, so that close() cannot free the descriptor (and the number be reused by
      // another socket) while it is being read.
      std::lock_guard lock(mutex_);
      if (udp_ < 0) {
        return;
      }
      sockaddr_storage sender{};
      socklen_t senderLength = sizeof sender;
      n = ::recvfrom(udp_, buffer_.data(), buffer_.size(), MSG_DONTWAIT,
                     reinterpret_cast<sockaddr*>(&sender), &senderLength);
      fromDevice = n >= 0 && sameHost(sender, device_);
    }
    if (n < 0) {
      return;
    }
    // Anyone can send to the port: only the device's own host is heard (from any of its ports).
    if (!fromDevice) {
      Runtime::get().countDropped();
      continue;
    }
    // Called with mutex_ released, because deliver takes the registry and runs the receiver, which
    // may call close() or transmit().
    deliver(buffer_.data(), static_cast<size_t>(n));
  }
}

// Builds a 12-byte RTP header plus the data and sends it over UDP or the connection. Gives false
// when not connected or when the send fails; a failed send has still used up its sequence number
// and timestamp.
bool RtpChannel::transmit(uint8_t payloadType, const void* data, uint32_t length,
                          uint32_t timestamp, bool marker) {
  std::vector<uint8_t> packet(RTP_HEADER_SIZE + length);
  bool overTcp;
  {
    std::lock_guard lock(mutex_);
    if (!connected()) {
      return false;
    }
    // A timestamp of 0 means continue from the last one: after 1000, a packet with length 160 gets
    // 1160. This advances one tick per byte.
    timestamp_ = timestamp ? timestamp : timestamp_ + length;
    uint16_t seq = sequence_++;
    packet[0] = 0x80;
    // The marker is the top bit and the payload type the lower seven: type 96 with the marker
    // gives 0xE0.
    packet[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7f));
    packet[2] = static_cast<uint8_t>(seq >> 8);
    packet[3] = static_cast<uint8_t>(seq);
    for (int i = 0; i < 4; ++i) {
      packet[4 + i] = static_cast<uint8_t>(timestamp_ >> (24 - 8 * i));
      packet[8 + i] = static_cast<uint8_t>(ssrc_ >> (24 - 8 * i));
    }
    if (length) {
      std::memcpy(packet.data() + RTP_HEADER_SIZE, data, length);
    }
    overTcp = overTcp_;
    if (!overTcp) {
      return udp_ >= 0 && ::sendto(udp_, packet.data(), packet.size(), 0,
                                   reinterpret_cast<sockaddr*>(&device_), deviceLength_) ==
                              static_cast<ssize_t>(packet.size());
    }
  }
  auto connection = connection_.lock();
  return connection && connection->sendRtp(packet.data(), packet.size());
}

// Runs with the registry held. A callback of 0 drops whatever is registered for the context;
// otherwise both the callback and the context must match.
void RtpChannel::removeCallbacks(uintptr_t callback, void* context) {
  if (receiverContext_ == context &&
      (callback == 0 || reinterpret_cast<uintptr_t>(receiver_) == callback)) {
    receiver_ = nullptr;
    receiverContext_ = nullptr;
  }
  if (connectContext_ == context && (callback == 0 || callbackId(connectCallback_) == callback)) {
    connectCallback_ = nullptr;
    connectContext_ = nullptr;
  }
}

}  // namespace xcmplus
