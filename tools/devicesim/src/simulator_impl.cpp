/*
 * Runs the simulated devices on one network thread, an epoll loop over TCP listeners, connections,
 * a UDP socket per device, the scan socket and an eventfd. Calls from other threads that touch
 * connections are queued by post() and run inside that loop, so the connection tables need no
 * lock; faults_ has its own mutex since both sides use it. A request passes from onConnection
 * through handleFrame to reply, which sends it or parks it in delayed_. start() must build
 * everything before the thread begins, and stop() joins the thread before taking anything apart.
 */
#include "simulator_impl.h"

#include <future>
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>

#include "camera_placement.h"
#include "device_export_jobs.h"
#include "recording_clock.h"
#include "http_server.h"
#include "recording_seconds.h"
#include "rtp_pump.h"
#include "server_connection.h"
#include "sim_device.h"
#include "video_loop.h"
#include "video_session_commands.h"
#include "xcmplus/exception.h"
#include "xcmplus/scan_datagram.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace devicesim {

using namespace xcmplus;

namespace {

// Steady clock, so a change of the wall clock neither holds back nor releases delayed replies.
double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr uint32_t CMD_RELAY_WRITE = 0x01c10031;
constexpr uint32_t MSG_RELAY = 0x01c10030;
constexpr uint32_t CMD_RECORDER_SWITCH = 0xd0990c31;
constexpr uint32_t CMD_RECORDER_STATUS = 0xdc020c30;
// A bit of the coding word in a video connect. When set, no stream is built and the reply holds
// only the UDP port.
constexpr uint32_t CODING_TALKBACK = 0x8000;
constexpr uint32_t CODING_TRANSCODED = 0x00200000;   // a stream the device transcodes
constexpr uint32_t EXPORT_CONNECT_VALUE = 64;   // the first value of an export's video connect

// Builds the header only; the caller sends the notice's payload beside it.
Frame sessionMessage(const SessionNotice& notice) {
  Frame f;
  f.kind = protocol::FRAME_MESSAGE;
  f.command = notice.command;
  f.value = notice.session;
  return f;
}

}  // namespace

// faults_ is a separate copy, as setFaults replaces it and scripted replies are used up from it
// while options_ stays as given.
SimulatorImpl::SimulatorImpl(const SimulatorOptions& options) : options_(options) {
  faults_ = options.faults;
}

SimulatorImpl::~SimulatorImpl() { stop(); }

// The index found here also selects the entry in ports_ and deviceSockets_. An unknown pointer
// gives 0, the same as the first device, so pass only devices held in devices_.
size_t SimulatorImpl::indexOf(const SimDevice* device) const {
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].get() == device) {
      return i;
    }
  }
  return 0;
}

// Opens one TCP listener on the device's address and reports the port it got in bound. The entry
// in listeners_ is what later tells accept() which device a new connection belongs to.
bool SimulatorImpl::listen(SimDevice* device, uint16_t port, uint16_t& bound, std::string* error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, device->address().c_str(), &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
    // The text is put together before close(), which may overwrite errno.
    if (error) {
      *error = "cannot listen on " + device->address() + ":" + std::to_string(port) + ": " +
               std::strerror(errno);
    }
    ::close(fd);
    return false;
  }
  // With port 0 the kernel picks a free port, so the real number has to be read back.
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  bound = ntohs(a.sin_port);
  listeners_[fd] = device;
  return true;
}

// Creates the devices, binds their sockets, builds the helpers and starts the network thread last.
// On failure it returns false and leaves what is already open to stop(), which the destructor also
// calls.
bool SimulatorImpl::start(std::string* error) {
  uint32_t total = options_.cameras + (options_.recorder ? 1 : 0);
  // Cameras come first, then the recorder, then the transcoder. With 4 cameras, a recorder and a
  // transcoder, the cameras are 0 to 3, the recorder is 4 (the one index equal to
  // options_.cameras) and the transcoder is 5.
  for (uint32_t i = 0; i < total; ++i) {
    devices_.push_back(std::make_unique<SimDevice>(i, i == options_.cameras, options_));
  }
  if (options_.transcoderLines) {
    devices_.push_back(std::make_unique<SimDevice>(total, false, options_));
    devices_.back()->makeTranscoder(options_.transcoderLines);
  }
  // Sized before the loop below, which hands references to its entries to listen().
  ports_.resize(devices_.size());
  if (options_.recorder) {
    std::vector<RecorderCamera> cameras;
    // Entry i describes devices_[i]. The recorder's PTZ and switch handlers rely on this shared
    // order to get from a list position to the camera object.
    for (uint32_t i = 0; i < options_.cameras; ++i) {
      cameras.push_back(recorderCamera(i, devices_[i]->name(), devices_[i]->address(), devices_[i]->mac()));
    }
    devices_[options_.cameras]->setRecorderCameras(std::move(cameras));
  }
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  for (size_t i = 0; i < devices_.size(); ++i) {
    SimDevice* d = devices_[i].get();
    if (!d->createIdentity(error) || !listen(d, options_.protocolPort, ports_[i].protocol, error) ||
        !listen(d, options_.httpPort, ports_[i].http, error) ||
        !listen(d, options_.httpsPort, ports_[i].https, error)) {
      return false;
    }
    // Only now are the ports known, since a configured port of 0 is replaced by the kernel's
    // choice.
    d->network().setPorts(ports_[i].http, ports_[i].https);
    // Each device has its own UDP socket on its own address, with a port picked by the kernel.
    // Streams and scan replies leave through it, so they carry the device's address as their
    // source, and talkback packets arrive on it.
    int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, d->address().c_str(), &a.sin_addr);
    if (::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (error) *error = "cannot bind " + d->address();
      ::close(udp);
      return false;
    }
    // Asks for 1 MiB (1 << 20 = 1048576 bytes). The socket does not block, so a send into a full
    // buffer fails instead of waiting.
    int size = 1 << 20;
    setsockopt(udp, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    deviceSockets_.push_back(udp);
  }
  scanSocket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(scanSocket_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(scanSocket_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  // The zeroed address means all interfaces; bound to a single device's address, the socket would
  // not receive broadcast scan requests.
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(options_.scanPort);
  if (::bind(scanSocket_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    if (error) *error = "cannot bind the scan port " + std::to_string(options_.scanPort);
    return false;
  }
  socklen_t length = sizeof any;
  getsockname(scanSocket_, reinterpret_cast<sockaddr*>(&any), &length);
  scanPort_ = ntohs(any.sin_port);

  // Registered before the thread exists, because watched_ has no lock and belongs to the network
  // thread from then on.
  watch(wake_, EPOLLIN);
  watch(scanSocket_, EPOLLIN);
  for (auto& [fd, device] : listeners_) {
    watch(fd, EPOLLIN);
  }
  for (int fd : deviceSockets_) {
    watch(fd, EPOLLIN);
  }
  // Making the loops now lets a profile that cannot be turned into video fail start(); otherwise
  // it would first show as a refused video connect.
  if (options_.encodeAtStart) {
    for (const StreamProfile& profile : options_.profiles) {
      if (!getVideoLoop(profile, options_.loopFrames, error)) {
        return false;
      }
    }
  }
  http_ = std::make_unique<HttpServer>(devices_.size(), options_.users, options_.loopFrames);
  pump_ = std::make_unique<RtpPump>(options_.seed);
  // Works on the pump by reference, so the pump must be created before it and destroyed after it.
  sessions_ = std::make_unique<VideoSessionCommands>(*pump_, options_.session);
  pump_->setLoss(options_.faults.rtpLoss);
  // The callback goes through pushMessage, which only queues, so it may be called from a thread
  // other than the network thread.
  exportJobs_ = std::make_unique<DeviceExportJobs>(
      options_.deviceExports, devices_.size(),
      [this](size_t device, uint32_t command, const std::vector<uint8_t>& payload) { pushMessage(device, command, payload); });
  // Everything loop() and its handlers use must be in place at this point.
  thread_ = std::thread([this] { loop(); });
  pthread_setname_np(thread_.native_handle(), "devicesim net");
  startRecordingMessages();
  return true;
}

// Ends the network thread first, then destroys the objects its handlers use, and closes the
// descriptors last.
void SimulatorImpl::stop() {
  recordingClock_.reset();
  if (thread_.joinable()) {
    // Set before the eventfd is written, so that the loop, once woken, finds the flag and leaves.
    // Without the write it could sit in epoll_wait with no time limit.
    stopping_ = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (http_) {
    http_->stop();
  }
  // Its callback queues tasks and writes to wake_, so it has to go before wake_ is closed below.
  exportJobs_.reset();
  sessions_.reset();
  pump_.reset();
  connections_.clear();
  for (auto& [fd, device] : listeners_) {
    ::close(fd);
  }
  listeners_.clear();
  for (int fd : deviceSockets_) {
    ::close(fd);
  }
  deviceSockets_.clear();
  // Setting each to -1 keeps a second stop(), such as the destructor's, from closing a number that
  // has since been given to something else.
  for (int* fd : {&scanSocket_, &epoll_, &wake_}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
}

// Adds a descriptor to epoll or changes its events, with watched_ mirroring what the kernel holds.
// Unchanged events cost no system call. An entry must be erased when its descriptor is closed: the
// kernel reuses numbers, and a stale entry would make a new socket look registered already.
void SimulatorImpl::watch(int fd, uint32_t events) {
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  if (watched_.count(fd)) {
    if (watched_[fd] != events) {
      epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
    }
  } else {
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
  }
  watched_[fd] = events;
}

// at() throws std::out_of_range for a bad index, which also covers the ports_ lookups below.
DeviceInfo SimulatorImpl::device(size_t index) const {
  const SimDevice& d = *devices_.at(index);
  DeviceInfo info;
  info.name = d.name();
  info.address = d.address();
  // The MAC by which the installation knows the device; for a replaced unit it is not the one the
  // device reports on the network.
  std::memcpy(info.mac, d.knownMac(), 6);
  info.protocolPort = ports_[index].protocol;
  info.httpPort = ports_[index].http;
  info.httpsPort = ports_[index].https;
  info.recorder = d.recorder();
  return info;
}

void SimulatorImpl::setFaults(const Faults& faults) {
  {
    std::lock_guard lock(faultsMutex_);
    faults_ = faults;
  }
  // The pump keeps its own loss setting, so it is told separately. There is no pump before start()
  // or after stop().
  if (pump_) {
    pump_->setLoss(faults.rtpLoss);
  }
}

HttpStats SimulatorImpl::httpStats(size_t index) const {
  // Before start() has created the HTTP server, the answer is an empty record.
  return http_ ? http_->stats(index) : HttpStats{};
}

uint64_t SimulatorImpl::requestCount(size_t index) const { return devices_.at(index)->requests.load(); }

std::vector<ReceivedCommand> SimulatorImpl::receivedCommands(size_t index) const {
  return devices_.at(index)->received();
}

uint64_t SimulatorImpl::commandCount(size_t index, uint32_t command) const {
  return devices_.at(index)->commandCount(command);
}

std::vector<VideoSessionInfo> SimulatorImpl::videoSessions(size_t index) const {
  return sessions_ ? sessions_->sessions(devices_.at(index).get()) : std::vector<VideoSessionInfo>{};
}

// Queues a task for the network thread and wakes it. Tasks run in the order they were queued.
// Several writes before the loop gets round to them add up in the eventfd counter, and one read
// clears them all.
void SimulatorImpl::post(std::function<void()> task) {
  {
    std::lock_guard lock(tasksMutex_);
    tasks_.push_back(std::move(task));
  }
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
}

// Changes the password on the network thread, which reads the accounts without a lock, and closes
// the device's connections so that clients must log in again. It blocks until both are done. Never
// call it from the network thread: it would wait for a task that only that thread can run.
void SimulatorImpl::setPassword(size_t index, const std::string& user, const std::string& password) {
  SimDevice* device = devices_.at(index).get();
  if (!thread_.joinable() || stopping_) {
    device->setPassword(user, password);   // no network thread reads the accounts now
    return;
  }
  std::promise<void> done;
  std::future<void> applied = done.get_future();
  // done is captured by reference, which holds because this function does not return before the
  // task has set it.
  post([this, device, user, password, &done] {
    device->setPassword(user, password);
    // Collected first, since closeConnection erases from connections_ and would invalidate the
    // iterator of the loop above.
    std::vector<int> fds;
    for (auto& [fd, c] : connections_) {
      if (c->device() == device) fds.push_back(fd);
    }
    for (int fd : fds) closeConnection(fd);
    done.set_value();
  });
  applied.wait();
}

// Returns at once, unlike setPassword; the connections close when the network thread reaches the
// task.
void SimulatorImpl::dropConnections(size_t index) {
  SimDevice* device = devices_.at(index).get();
  post([this, device] {
    std::vector<int> fds;
    for (auto& [fd, c] : connections_) {
      if (c->device() == device) {
        fds.push_back(fd);
      }
    }
    for (int fd : fds) {
      closeConnection(fd);
    }
  });
}

// Counts on the network thread and waits for the result, so tasks queued earlier, such as a
// dropConnections, are already reflected in it. As with setPassword, calling it from the network
// thread would block for good.
size_t SimulatorImpl::connectionCount(size_t index) {
  SimDevice* device = devices_.at(index).get();
  auto count = [this, device] {
    size_t n = 0;
    for (auto& [fd, c] : connections_) {
      if (c->device() == device) ++n;
    }
    return n;
  };
  if (!thread_.joinable() || stopping_) return count();   // no network thread changes them now
  std::promise<size_t> counted;
  std::future<size_t> result = counted.get_future();
  post([&counted, &count] { counted.set_value(count()); });
  return result.get();
}

void SimulatorImpl::pushMessage(size_t index, uint32_t command, const std::vector<uint8_t>& payload) {
  SimDevice* device = devices_.at(index).get();
  // The payload is captured by value, as the caller's vector may be gone by the time the task
  // runs.
  post([this, device, command, payload] { pushToDevice(device, command, payload); });
}

// Sends an unrequested message to each logged-in connection of the device. Network thread only,
// since it walks connections_ without a lock.
void SimulatorImpl::pushToDevice(SimDevice* device, uint32_t command,
                                 const std::vector<uint8_t>& payload) {
  for (auto& [fd, c] : connections_) {
    // Both tests are needed: a refused login also leaves its connection in the Open state, but
    // with privilege 0.
    if (c->device() == device && c->state() == ServerConnection::State::Open && c->privilege > 0) {
      Frame f;
      f.kind = protocol::FRAME_MESSAGE;
      f.command = command;
      c->sendFrame(f, payload.data(), payload.size());
      // EPOLLOUT is asked for only while output is left over. A socket with room is always
      // writable, so watching it without need would make epoll_wait return at once, over and over.
      watch(fd, EPOLLIN | (c->wantsWrite() ? uint32_t{EPOLLOUT} : 0u));
    }
  }
}

// Each round waits for events or the next due reply, handles the events, then sends the delayed
// replies whose time has come.
void SimulatorImpl::loop() {
  epoll_event events[64];
  while (!stopping_) {
    int timeout = -1;
    if (!delayed_.empty()) {
      // delayed_ is sorted by due time, so the first entry sets the timeout. The fraction is cut
      // off and 1 added: 2.3 ms left gives 3, so the wait does not end early and spin. An overdue
      // entry gives 0, and with no entry -1 waits without limit.
      double wait = delayed_.begin()->first - nowMs();
      timeout = wait <= 0 ? 0 : static_cast<int>(wait) + 1;
    }
    int n = epoll_wait(epoll_, events, 64, timeout);
    for (int i = 0; i < n && !stopping_; ++i) {
      int fd = events[i].data.fd;
      if (fd == wake_) {
        uint64_t v;
        [[maybe_unused]] ssize_t r = read(wake_, &v, sizeof v);
        std::vector<std::function<void()>> work;
        {
          std::lock_guard lock(tasksMutex_);
          // Taken out in one swap so that the tasks run without the lock; a task that calls post()
          // would otherwise deadlock on it. What it posts runs in a later round.
          work.swap(tasks_);
        }
        for (auto& task : work) {
          task();
        }
      } else if (fd == scanSocket_) {
        onScanDatagram();
      } else if (listeners_.count(fd)) {
        accept(fd);
      } else if (connections_.count(fd)) {
        onConnection(fd, events[i].events);
      } else {
        // What remains is a device's UDP socket, or a descriptor closed earlier in this batch of
        // events, which matches nothing and is passed over.
        for (size_t d = 0; d < deviceSockets_.size(); ++d) {
          if (deviceSockets_[d] == fd) {
            drainDeviceSocket(d);
          }
        }
      }
    }
    double now = nowMs();
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
      Delayed d = std::move(delayed_.begin()->second);
      delayed_.erase(delayed_.begin());
      // The queue holds no ownership, so a connection closed during the delay is gone here and its
      // replies are dropped.
      if (auto c = d.connection.lock()) {
        for (const Outgoing& o : d.frames) {
          c->sendFrame(o.frame, o.payload.data(), o.payload.size());
        }
        // A connection still held elsewhere may already have left connections_; it must not be
        // registered with epoll again.
        if (connections_.count(c->fd())) {
          watch(c->fd(), EPOLLIN | (c->wantsWrite() ? uint32_t{EPOLLOUT} : 0u));
        }
      }
    }
  }
}

// Takes waiting connections until accept4 fails, normally because none are left. Protocol, HTTP
// and HTTPS ports all come through here, and onConnection sorts out the HTTP ones later.
void SimulatorImpl::accept(int listener) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      return;
    }
    int one = 1;
    // Small reply frames go out at once instead of being held until earlier data is acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connections_[fd] = std::make_shared<ServerConnection>(fd, listeners_[listener], peer);
    watch(fd, EPOLLIN);
  }
}

// Takes a connection out of every table before closing its socket. An unknown descriptor is
// ignored, so a handler may close a connection and its caller may try once more.
void SimulatorImpl::closeConnection(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) {
    return;
  }
  // Keeps the object alive past the erase, as the pump and the sessions still need the pointer to
  // find their entries.
  std::shared_ptr<ServerConnection> c = it->second;
  connections_.erase(it);
  // Done with watched_ before the close, so the next socket that gets this number starts
  // unregistered.
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  watched_.erase(fd);
  pump_->removeConnection(c.get());
  sessions_->closeConnection(c.get());
  c->close();
}

void SimulatorImpl::onConnection(int fd, uint32_t events) {
  // A copy of the pointer, because a handler called below may remove the connection from the map.
  std::shared_ptr<ServerConnection> c = connections_[fd];
  if (events & EPOLLOUT) {
    if (!c->flush()) {
      closeConnection(fd);
      return;
    }
  }
  if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
    // The result is only looked at after the frames are handled, so requests that arrived just
    // before the peer closed still take effect.
    bool alive = c->onReadable(devices_[indexOf(c->device())]->tlsContext());
    Frame frame;
    // handleFrame may close the connection, after which the remaining frames must not be
    // processed.
    while (connections_.count(fd) && c->next(frame)) {
      handleFrame(c, frame);
    }
    if (!alive) {
      if (c->handedOff()) {
        std::lock_guard lock(faultsMutex_);
        // An HTTP client leaves the loop here. The server gets a duplicate descriptor because
        // closeConnection closes the original; the socket itself stays open through the duplicate.
        http_->serve(::dup(fd), indexOf(c->device()), faults_.replyDelayMs, faults_.replayStatus, c->httpRequest());
      }
      closeConnection(fd);
      return;
    }
  }
  if (connections_.count(fd)) {
    watch(fd, EPOLLIN | (c->wantsWrite() ? uint32_t{EPOLLOUT} : 0u));
  }
}

// Sends a reply and the notices that must follow it, or parks them together so that their order
// survives the delay. Replies to different commands can overtake each other when their delays
// differ; the request number in the frame still tells them apart.
void SimulatorImpl::reply(const std::shared_ptr<ServerConnection>& c, const Frame& frame,
                          std::vector<uint8_t> payload, const std::vector<SessionNotice>& after) {
  std::vector<Outgoing> frames;
  frames.push_back(Outgoing{frame, std::move(payload)});
  for (const SessionNotice& n : after) {
    frames.push_back(Outgoing{sessionMessage(n), n.payload});
  }
  uint32_t delay;
  {
    std::lock_guard lock(faultsMutex_);
    const auto own = faults_.commandDelays.find(frame.command);
    // A delay set for the command replaces the general one, even when it is 0: with a general
    // delay of 200 ms and 0 for this command, the reply leaves at once.
    delay = own != faults_.commandDelays.end() ? own->second : faults_.replyDelayMs;
  }
  if (delay) {
    delayed_.emplace(nowMs() + delay, Delayed{c, std::move(frames)});
    return;
  }
  // No watch() is needed here, as onConnection renews the event mask after the frames are handled.
  for (const Outgoing& o : frames) {
    c->sendFrame(o.frame, o.payload.data(), o.payload.size());
  }
}

// Handles the first frame of a connection; anything but a login request closes it. The payload is
// a 16-bit name length, the name, then a proof of PROOF_SIZE bytes that the device checks against
// the connection's nonce.
void SimulatorImpl::handleLogin(const std::shared_ptr<ServerConnection>& c, const Frame& frame) {
  if (frame.kind != protocol::FRAME_REQUEST || frame.command != protocol::CMD_LOGIN) {
    closeConnection(c->fd());
    return;
  }
  XcmInputStream in(frame.payload, frame.payloadSize);
  uint32_t level = 0;
  uint32_t rights = RIGHTS_OF_LEVEL;
  try {
    uint16_t length = in.readU16();
    std::string user(length, '\0');
    in.readBytes(user.data(), length);
    uint8_t proof[protocol::PROOF_SIZE];
    in.readBytes(proof, sizeof proof);
    bool refuse;
    {
      std::lock_guard lock(faultsMutex_);
      refuse = faults_.refuseLogin;
    }
    level = refuse ? 0 : c->device()->login(user, c->nonce(), proof, &rights, &c->cameraRights);
  } catch (const Exception&) {
    // An exception while reading the payload counts as a refused login and is answered like one.
    level = 0;
  }
  c->privilege = level;
  c->recorderRights = rights;
  // Set for a refused login as well. The connection stays up with privilege 0, and handleFrame
  // answers its later requests with access denied.
  c->setOpen();
  Frame answer;
  answer.kind = protocol::FRAME_REPLY;
  answer.command = protocol::CMD_LOGIN;
  answer.errorCode = level ? 0 : protocol::ERROR_ACCESS_DENIED;
  uint8_t byte = static_cast<uint8_t>(level);
  // Sent directly and not through reply(), so the configured reply delays do not touch the login.
  c->sendFrame(answer, &byte, 1);
}

// Sets up one media session and fills in the reply: the device's UDP port and, for a stream, the
// RTP payload type. Early returns leave an error code in answer and no session behind.
void SimulatorImpl::handleVideoConnect(const std::shared_ptr<ServerConnection>& c,
                                       const Frame& request, Frame& answer,
                                       std::vector<uint8_t>& payload) {
  XcmInputStream in(request.payload, request.payloadSize);
  // The fields read below add up to this: 4 coding, 4 first value, 8 and 1 skipped, 1 stream
  // number, 8 skipped, 2 port, together 28 bytes.
  if (in.unread() < 28) {
    answer.errorCode = protocol::ERROR_REFUSED;
    return;
  }
  uint32_t coding = in.readU32();
  const uint32_t first = in.readU32();
  in.skip(8);
  in.skip(1);
  uint8_t stream = in.readU8();
  in.skip(8);
  uint16_t port = in.readU16();
  const bool transcoded = (coding & CODING_TRANSCODED) && !(coding & CODING_TALKBACK);
  {
    std::lock_guard lock(faultsMutex_);
    if (transcoded && faults_.outOfTranscoderSessions) {
      answer.errorCode = protocol::ERROR_MODE_REFUSED;
      return;
    }
  }
  size_t index = indexOf(c->device());
  // The number is used up even if the request is refused further down, so later sessions still get
  // a fresh one.
  uint32_t session = nextSession_++;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // start() let the kernel choose this port, so it is read from the socket.
  getsockname(deviceSockets_[index], reinterpret_cast<sockaddr*>(&local), &length);
  XcmOutputStream out;
  out.writeU16(ntohs(local.sin_port));
  if (!(coding & CODING_TALKBACK)) {
    // Stream numbers count from 1, and 0 leaves the choice to the coding bit: stream 2 gives
    // profile 1, stream 0 gives profile 1 with the second-stream bit and 0 without it.
    size_t profile = stream > 0 ? stream - 1u : (coding & protocol::CODING_SECOND_STREAM ? 1u : 0u);
    if (options_.profiles.empty()) {
      answer.errorCode = protocol::ERROR_REFUSED;
      return;
    }
    // A number beyond the list falls back to the last profile: stream 5 with 2 profiles gives
    // min(4, 1) = 1. The empty list is refused above, as size() - 1 would wrap around.
    profile = std::min(profile, options_.profiles.size() - 1);
    std::string error;
    // A PTZ camera's stream starts where its head stands.
    const PtzPosition view = c->device()->ptz().position();
    // fisheyeCamera counts from 1, so 0 matches no device. The head position is passed only for
    // devices that report PTZ.
    auto loop = getVideoLoop(options_.profiles[profile], options_.loopFrames, &error,
                             c->device()->reportsPtz() ? &view : nullptr, index + 1 == options_.fisheyeCamera,
                             c->device()->reportsPtz());
    if (!loop) {
      answer.errorCode = protocol::ERROR_REFUSED;
      return;
    }
    RtpPump::StreamSetup setup;
    setup.session = session;
    setup.connection = c;
    // An export's stream comes inside the connection, so that each position message follows the
    // frames of the second it ends.
    setup.exportStream = first == EXPORT_CONNECT_VALUE;
    setup.exportReplay = options_.exportReplay;
    // Port 0 leaves no UDP destination, so the stream then goes inside the connection even if the
    // coding bit does not ask for it.
    setup.overTcp = port == 0 || (coding & protocol::CODING_RTP_OVER_TCP) || setup.exportStream;
    setup.udpSocket = deviceSockets_[index];
    setup.destination = c->peer();
    // UDP packets go to the address the connection came from, but to the port named in the
    // request.
    setup.destination.sin_port = htons(port);
    setup.loop = loop;
    setup.vcaMetadata = options_.vcaMetadata;
    if (options_.placedSite && !c->device()->recorder()) {
      const CameraPlacement place = cameraPlacement(index, options_.fisheyeCamera);
      setup.placed = place.mount != CameraMount::NoPosition;
      setup.latitude = place.latitude;
      setup.longitude = place.longitude;
    }
    setup.replay = (coding & protocol::CODING_REPLAY) != 0;
    setup.positionSeconds = recordingNow() - RtpPump::REPLAY_START_AGO;
    setup.recording = &c->device()->recording();
    pump_->add(setup);
    sessions_->open(session, c->device(), c.get(), setup.replay, transcoded, setup.overTcp ? 0 : port);
    out.writeU8(loop->payloadType);
  }
  answer.status = 1;
  // The client gives this number back as the frame value when it disconnects the session.
  answer.value = session;
  payload.assign(out.data(), out.data() + out.size());
}

// Decides what happens to one frame. Configured faults come first, then the access check, then the
// handlers in turn, each passing on commands it does not know; the device itself comes last.
// Branches that do not return end in the common reply at the bottom.
void SimulatorImpl::handleFrame(const std::shared_ptr<ServerConnection>& c, const Frame& frame) {
  if (c->state() == ServerConnection::State::Login) {
    handleLogin(c, frame);
    return;
  }
  if (frame.kind == protocol::FRAME_PING) {
    Frame pong;
    pong.kind = protocol::FRAME_PONG;
    c->sendFrame(pong, nullptr, 0);
    return;
  }
  if (frame.kind != protocol::FRAME_REQUEST) {
    return;
  }
  // Recorded before the faults apply, so requests that are dropped or left unanswered show up in
  // the log too.
  c->device()->record(frame.command, frame.value, frame.line, frame.payload, frame.payloadSize);
  uint32_t dropAfter;
  bool silent;
  uint32_t forcedError = 0;
  std::vector<uint8_t> scripted;
  bool hasScripted = false;
  {
    // Everything needed is copied under one lock and the lock released, because handleVideoConnect
    // and reply() take the same mutex again.
    std::lock_guard lock(faultsMutex_);
    dropAfter = faults_.dropAfterRequests;
    silent = std::find(faults_.silentCommands.begin(), faults_.silentCommands.end(), frame.command) !=
             faults_.silentCommands.end();
    auto it = faults_.errorCommands.find(frame.command);
    if (it != faults_.errorCommands.end()) {
      forcedError = it->second;
    }
    auto scriptedIt = faults_.scriptedReplies.find(frame.command);
    if (scriptedIt != faults_.scriptedReplies.end() && !scriptedIt->second.empty()) {
      scripted = scriptedIt->second.front();
      hasScripted = true;
      // Replies are used up one by one and the last one stays: a script of A, B answers A, B, B
      // and so on.
      if (scriptedIt->second.size() > 1) {
        scriptedIt->second.erase(scriptedIt->second.begin());
      }
    }
  }
  // The count is kept per connection, and only while the fault is set. With a value of 3, three
  // requests are handled and the fourth closes the connection.
  if (dropAfter && ++c->requests > dropAfter) {
    closeConnection(c->fd());
    return;
  }
  if (silent) {
    return;
  }
  Frame answer;
  answer.kind = protocol::FRAME_REPLY;
  answer.requestId = frame.requestId;
  answer.command = frame.command;
  answer.value = frame.value;
  answer.line = frame.line;
  std::vector<uint8_t> payload;
  // A forced error wins over all else, even without a login; a scripted reply needs a logged-in
  // connection.
  if (forcedError) {
    answer.errorCode = forcedError;
  } else if (hasScripted && c->privilege != 0) {
    payload = std::move(scripted);
  } else if (c->privilege == 0) {
    answer.errorCode = protocol::ERROR_ACCESS_DENIED;
  } else if (frame.command == protocol::CMD_VIDEO_CONNECT) {
    handleVideoConnect(c, frame, answer, payload);
  } else if (frame.command == protocol::CMD_VIDEO_DISCONNECT) {
    // Answered as a success whether or not the session exists.
    pump_->remove(frame.value);
    sessions_->close(frame.value);
  } else if (VideoSessionCommands::Result r; sessions_->handle(c->device(), frame, r)) {
    answer.errorCode = r.errorCode;
    answer.line = r.line;
    // These go out at once, ahead of the reply, and are not held back by a reply delay.
    for (const SessionNotice& n : r.before) {
      c->sendFrame(sessionMessage(n), n.payload.data(), n.payload.size());
    }
    reply(c, answer, std::move(r.payload), r.after);
    return;
  } else if (ForensicSearch::handles(frame.command)) {
    std::vector<std::vector<uint8_t>> notices;
    answer.errorCode = forensic_.handle(frame.command, frame.payload, frame.payloadSize, payload, notices,
                                        c->device()->faceSearch());
    std::vector<SessionNotice> after;
    // The notices carry the value of the request, and reply() sends them after the answer.
    for (auto& n : notices) after.push_back({ForensicSearch::MSG_RESULTS, frame.value, std::move(n)});
    reply(c, answer, std::move(payload), after);
    return;
  } else if (c->device()->recorder() && (handleRecorderSwitch(c->device(), frame, answer, payload) ||
                                          handleRecorderPtz(c->device(), frame, answer, payload))) {
  } else if (frame.command == DeviceExportJobs::EXPORT_COMMAND &&
             !DeviceExportJobs::mayExport(c->device()->recorder(), c->privilege, c->recorderRights, c->cameraRights,
                                          frame.line)) {
    // Checked before the export jobs see the request, so a refused export starts nothing.
    answer.errorCode = protocol::ERROR_ACCESS_DENIED;
  } else if (exportJobs_->handle(indexOf(c->device()), frame.command, frame.line, frame.payload, frame.payloadSize,
                                 payload, answer.errorCode)) {
  } else {
    Answer a = c->device()->handle(frame.command, frame.line, c->privilege, c->recorderRights, c->cameraRights,
                                   frame.payload, frame.payloadSize);
    if (a.restart) {
      // With DHCP on, the device comes back at its present address; otherwise it moves to the one
      // written before. The client gets no reply to this request.
      moveDevice(indexOf(c->device()), c->device()->network().dhcp() ? c->device()->address()
                                                                     : c->device()->network().pendingAddress());
      return;
    }
    if (a.silent) {
      return;
    }
    answer.errorCode = a.errorCode;
    answer.status = a.status;
    payload = std::move(a.payload);
    // After a successful write, each logged-in connection of the device hears the new relay state.
    // The one that made the request gets this message before its reply.
    if (frame.command == CMD_RELAY_WRITE && a.errorCode == 0) {
      std::vector<uint8_t> state{c->device()->relay()};
      pushToDevice(c->device(), MSG_RELAY, state);
    }
    if (frame.command == PtzHead::COMMAND && a.errorCode == 0) {
      showPtzView(c->device());
    }
  }
  reply(c, answer, std::move(payload));
}

bool SimulatorImpl::handleRecorderPtz(SimDevice* recorder, const Frame& request, Frame& answer,
                                      std::vector<uint8_t>& payload) {
  if (request.command != PtzHead::COMMAND || request.line == 0) return false;
  const std::vector<RecorderCamera>& cameras = recorder->recorderCameras();
  for (size_t i = 0; i < cameras.size(); ++i) {
    SimDevice* camera = devices_[i].get();
    if (cameras[i].number != request.line) continue;
    // Leaving the loop leads to the refusal below, the same end as for a line number that is not
    // in the list.
    if (!camera->reportsPtz() || !camera->ptz().handle(request.payload, request.payloadSize, payload)) break;
    showPtzView(camera);
    return true;
  }
  answer.errorCode = protocol::ERROR_REFUSED;
  return true;
}

// Answers the recorder's status and switch commands from the relays of the cameras themselves; the
// recorder keeps no state of its own that could differ. Returns false for other commands.
bool SimulatorImpl::handleRecorderSwitch(SimDevice* recorder, const Frame& request, Frame& answer,
                                         std::vector<uint8_t>& payload) {
  const std::vector<RecorderCamera>& cameras = recorder->recorderCameras();
  std::vector<RecorderSwitchState> states;
  if (request.command == CMD_RECORDER_STATUS) {
    for (size_t i = 0; i < cameras.size(); ++i) states.push_back({cameras[i].number, devices_[i]->relay() != 0});
    XcmOutputStream s;
    writeRecorderStatus(s, states);
    payload.assign(s.data(), s.data() + s.size());
    return true;
  }
  if (request.command != CMD_RECORDER_SWITCH) return false;
  bool on = false;
  const int camera = recorderSwitchCamera(cameras, request.payload, request.payloadSize, on);
  // The result is a position in the camera list, negative when the request names none.
  if (camera < 0) {
    answer.errorCode = protocol::ERROR_REFUSED;
    return true;
  }
  // The camera's output switches; its own connections and the recorder's hear of it.
  SimDevice* device = devices_[static_cast<size_t>(camera)].get();
  device->setRelay(on);
  pushToDevice(device, MSG_RELAY, {static_cast<uint8_t>(on)});
  XcmOutputStream s;
  writeRecorderStatus(s, {{cameras[static_cast<size_t>(camera)].number, on}});
  // The status command's number also serves as the message. It reports only the camera that
  // changed, while the reply to a status request lists all of them.
  pushToDevice(recorder, CMD_RECORDER_STATUS, std::vector<uint8_t>(s.data(), s.data() + s.size()));
  return true;
}

// Answers the two kinds of datagram on the scan port: scan requests, to which every device
// replies, and requests addressed to a device by MAC. Reads until the socket is empty and skips
// what neither decoder accepts.
void SimulatorImpl::onScanDatagram() {
  // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
  uint8_t buffer[65536];
  for (;;) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n = ::recvfrom(scanSocket_, buffer, sizeof buffer, MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) {
      return;
    }
    ScanRequestView scan;
    if (decodeScanRequest(buffer, static_cast<size_t>(n), scan)) {
      std::vector<uint8_t> extra;
      {
        std::lock_guard lock(faultsMutex_);
        extra = faults_.extraScanReply;
      }
      // The configured extra reply goes out first, from the first device's socket, whatever the
      // real devices answer.
      if (!extra.empty() && !deviceSockets_.empty()) {
        std::vector<uint8_t> datagram = encodeScanReply(scan.id, extra.data(), extra.size());
        ::sendto(deviceSockets_[0], datagram.data(), datagram.size(), 0,
                 reinterpret_cast<sockaddr*>(&from), length);
      }
      for (size_t i = 0; i < devices_.size(); ++i) {
        const SimDevice& d = *devices_[i];
        // Code 53 brings two datagrams from each device, the binary record and then the XML; other
        // codes bring only the XML.
        if (scan.code == 53) {
          std::vector<uint8_t> binary = d.binaryScanReply();
          std::vector<uint8_t> datagram = encodeScanReply(scan.id, binary.data(), binary.size());
          ::sendto(deviceSockets_[i], datagram.data(), datagram.size(), 0,
                   reinterpret_cast<sockaddr*>(&from), length);
        }
        std::string xml = d.scanXml(ports_[i].protocol, ports_[i].http, ports_[i].https);
        // The extra byte sends the terminating zero of the text along.
        std::vector<uint8_t> datagram = encodeScanReply(scan.id, xml.c_str(), xml.size() + 1);
        ::sendto(deviceSockets_[i], datagram.data(), datagram.size(), 0,
                 reinterpret_cast<sockaddr*>(&from), length);
      }
      continue;
    }
    ByMacDatagram request;
    const uint8_t* payload;
    size_t payloadSize;
    if (!decodeByMac(buffer, static_cast<size_t>(n), request, payload, payloadSize) ||
        request.kind == BY_MAC_REPLY) {
      continue;
    }
    for (size_t i = 0; i < devices_.size(); ++i) {
      // Compared with the MAC the device reports, not the one its installation knows. The search
      // goes on after a match, so devices sharing a MAC would each answer.
      if (std::memcmp(devices_[i]->mac(), request.mac, 6) != 0) {
        continue;
      }
      // Starting from a copy returns the request's other fields unchanged, so the sender can match
      // the reply.
      ByMacDatagram answer = request;
      answer.kind = BY_MAC_REPLY;
      std::vector<uint8_t> body;
      if (request.command == protocol::CMD_SET_IP_ADDRESS) {
        // The address is in bytes 0 to 3 and a flag in byte 12, so at least 13 bytes are needed.
        answer.value = payloadSize >= 13 ? 0 : protocol::ERROR_REFUSED;
      } else {
        // Unauthenticated: only reads reach the device this way.
        bool read = protocol::direction(request.command) == protocol::DIRECTION_READ;
        Answer a = read ? devices_[i]->handle(request.command, request.line, 1, RIGHTS_OF_LEVEL, {}, payload,
                                              payloadSize)
                        : Answer{false, protocol::ERROR_ACCESS_DENIED, 0, 0, {}};
        answer.value = a.errorCode;
        body = std::move(a.payload);
      }
      // Other kinds still take effect but get no answer.
      if (request.kind == BY_MAC_REQUEST) {
        std::vector<uint8_t> datagram = encodeByMac(answer, body.data(), body.size());
        ::sendto(deviceSockets_[i], datagram.data(), datagram.size(), 0,
                 reinterpret_cast<sockaddr*>(&from), length);
      }
      // Comes after the reply, which therefore still leaves from the old address. A value of 0
      // means the length check passed, so byte 12 can be read; if it is not zero, the device stays
      // where it is.
      if (request.command == protocol::CMD_SET_IP_ADDRESS && answer.value == 0 && payload[12] == 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", payload[0], payload[1], payload[2], payload[3]);
        moveDevice(i, text);
      }
    }
  }
}

// Empties the socket and gives each packet to the device's talkback receiver. An empty datagram
// returns 0 and counts too; only an error, normally that nothing is left, ends the loop.
void SimulatorImpl::drainDeviceSocket(size_t index) {
  uint8_t buffer[65536];
  for (ssize_t n; (n = ::recv(deviceSockets_[index], buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;) {
    talkbackPackets_.fetch_add(1, std::memory_order_relaxed);
    devices_[index]->talkback().receive(buffer, static_cast<size_t>(n));
  }
}

}  // namespace devicesim
