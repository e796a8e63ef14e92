#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devicesim/forensic_search.h"
#include "devicesim/simulator.h"
#include "video_session_commands.h"
#include "xcmplus/frame_decoder.h"

namespace devicesim {

class DeviceExportJobs;
class RecordingClock;
class HttpServer;
class RtpPump;
class ServerConnection;
class SimDevice;

// The simulator's insides: devices, listening sockets, the network thread (epoll) that answers
// connections and scans, and the RTP pump. The API thread talks to the network thread through
// posted tasks; faults are guarded by faultsMutex_.
class SimulatorImpl {
 public:
  explicit SimulatorImpl(const SimulatorOptions& options);
  ~SimulatorImpl();

  bool start(std::string* error);
  void stop();

  size_t deviceCount() const { return devices_.size(); }
  SimDevice& simDevice(size_t index) const { return *devices_.at(index); }
  DeviceInfo device(size_t index) const;
  uint16_t scanPort() const { return scanPort_; }
  void setFaults(const Faults& faults);
  void dropConnections(size_t index);
  size_t connectionCount(size_t index);
  void setPassword(size_t index, const std::string& user, const std::string& password);
  void pushMessage(size_t index, uint32_t command, const std::vector<uint8_t>& payload);
  uint64_t requestCount(size_t index) const;
  std::vector<ReceivedCommand> receivedCommands(size_t index) const;
  uint64_t commandCount(size_t index, uint32_t command) const;
  std::vector<VideoSessionInfo> videoSessions(size_t index) const;
  HttpStats httpStats(size_t index) const;

 private:
  struct Ports {
    uint16_t protocol = 0, http = 0, https = 0;
  };
  struct Outgoing {
    xcmplus::Frame frame;
    std::vector<uint8_t> payload;
  };
  struct Delayed {
    std::weak_ptr<ServerConnection> connection;
    std::vector<Outgoing> frames;
  };

  bool listen(SimDevice* device, uint16_t port, uint16_t& bound, std::string* error);
  void loop();
  void post(std::function<void()> task);
  void accept(int listener);
  void onConnection(int fd, uint32_t events);
  void closeConnection(int fd);
  void handleFrame(const std::shared_ptr<ServerConnection>& c, const xcmplus::Frame& frame);
  void handleLogin(const std::shared_ptr<ServerConnection>& c, const xcmplus::Frame& frame);
  void handleVideoConnect(const std::shared_ptr<ServerConnection>& c, const xcmplus::Frame& request,
                          xcmplus::Frame& reply, std::vector<uint8_t>& payload);
  // The reply and the session notices that follow it, held back together by a reply delay.
  void reply(const std::shared_ptr<ServerConnection>& c, const xcmplus::Frame& frame,
             std::vector<uint8_t> payload, const std::vector<SessionNotice>& after = {});
  void pushToDevice(SimDevice* device, uint32_t command, const std::vector<uint8_t>& payload);
  // A recorder's switch command for one of its cameras and its status request; false for
  // another command.
  // A recorder's PTZ command on a camera's line (its number) turns that camera's head; false for
  // another command or line 0.
  bool handleRecorderPtz(SimDevice* recorder, const xcmplus::Frame& request, xcmplus::Frame& answer,
                         std::vector<uint8_t>& payload);
  bool handleRecorderSwitch(SimDevice* recorder, const xcmplus::Frame& request, xcmplus::Frame& answer,
                            std::vector<uint8_t>& payload);
  // The device's streams show what its PTZ head sees (ptz_streams.cpp).
  void showPtzView(SimDevice* device);
  // Every recordingMessageMs, the cameras tell their connections how far they recorded
  // (recording_clock.cpp).
  void startRecordingMessages();
  void onScanDatagram();
  void drainDeviceSocket(size_t index);
  void watch(int fd, uint32_t events);
  size_t indexOf(const SimDevice* device) const;
  // Network thread: the device ends its connections and listens at the new address (loopback only).
  void moveDevice(size_t index, const std::string& address);

  SimulatorOptions options_;
  std::vector<std::unique_ptr<SimDevice>> devices_;
  std::vector<Ports> ports_;
  std::vector<int> deviceSockets_;          // UDP per device: RTP out, scan replies, talkback in
  std::map<int, SimDevice*> listeners_;
  int scanSocket_ = -1;
  uint16_t scanPort_ = 0;
  int epoll_ = -1;
  int wake_ = -1;
  std::thread thread_;
  std::unique_ptr<HttpServer> http_;
  std::unique_ptr<RtpPump> pump_;
  std::unique_ptr<VideoSessionCommands> sessions_;
  ForensicSearch forensic_;
  std::unique_ptr<RecordingClock> recordingClock_;
  std::unique_ptr<DeviceExportJobs> exportJobs_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint32_t> nextSession_{1};

  // Network thread only.
  std::map<int, std::shared_ptr<ServerConnection>> connections_;
  std::multimap<double, Delayed> delayed_;
  std::map<int, uint32_t> watched_;

  std::mutex tasksMutex_;
  std::vector<std::function<void()>> tasks_;   // guarded by tasksMutex_
  mutable std::mutex faultsMutex_;
  Faults faults_;                              // guarded by faultsMutex_
  std::atomic<uint64_t> talkbackPackets_{0};
};

}  // namespace devicesim
