/*
 * Passes the public simulator calls on to the implementation object behind impl_, so users of the
 * public header need none of its details. Construction only stores the options; devices, sockets
 * and the network thread come into being in start(). PTZ, talkback and recording queries fetch the
 * device object and read its state on the calling thread, while pushed messages are queued for the
 * network thread.
 */
#include "devicesim/simulator.h"


#include "recording_seconds.h"
#include "sim_device.h"
#include "simulator_impl.h"

namespace devicesim {

Simulator::Simulator(const SimulatorOptions& options)
    : impl_(std::make_unique<SimulatorImpl>(options)) {}

// Defaulted here and not in the class, because unique_ptr needs the complete SimulatorImpl type to
// delete it.
Simulator::~Simulator() = default;

bool Simulator::start(std::string* error) { return impl_->start(error); }

void Simulator::stop() { impl_->stop(); }

size_t Simulator::deviceCount() const { return impl_->deviceCount(); }

DeviceInfo Simulator::device(size_t index) const { return impl_->device(index); }

uint16_t Simulator::scanPort() const { return impl_->scanPort(); }

// An empty user leaves out the whole credentials part, password included. The ports are those
// bound by start(), so call it afterwards.
std::string Simulator::url(size_t index, const std::string& user, const std::string& password,
                           bool secure) const {
  DeviceInfo d = impl_->device(index);
  std::string credentials = user.empty() ? "" : user + ":" + password + "@";
  if (secure) {
    return "https://" + credentials + d.address + ":" + std::to_string(d.httpsPort);
  }
  return "xcm://" + credentials + d.address + ":" + std::to_string(d.protocolPort);
}

void Simulator::setFaults(const Faults& faults) { impl_->setFaults(faults); }

void Simulator::dropConnections(size_t index) { impl_->dropConnections(index); }

void Simulator::setPassword(size_t index, const std::string& user, const std::string& password) {
  impl_->setPassword(index, user, password);
}

void Simulator::pushMessage(size_t index, uint32_t command, const std::vector<uint8_t>& payload) {
  impl_->pushMessage(index, command, payload);
}

size_t Simulator::connectionCount(size_t index) { return impl_->connectionCount(index); }

uint64_t Simulator::requestCount(size_t index) const { return impl_->requestCount(index); }

std::vector<ReceivedCommand> Simulator::receivedCommands(size_t index) const {
  return impl_->receivedCommands(index);
}

uint64_t Simulator::commandCount(size_t index, uint32_t command) const {
  return impl_->commandCount(index, command);
}

HttpStats Simulator::httpStats(size_t index) const { return impl_->httpStats(index); }

std::vector<VideoSessionInfo> Simulator::videoSessions(size_t index) const {
  return impl_->videoSessions(index);
}

PtzPosition Simulator::ptzPosition(size_t index) const { return impl_->simDevice(index).ptz().position(); }

TalkbackReport Simulator::talkback(size_t index) const {
  return impl_->simDevice(index).talkback().report();
}

std::vector<RecordedSegment> Simulator::recording(size_t index) const {
  return impl_->simDevice(index).recording().segments(recordingNow());
}

std::vector<MotionEvent> Simulator::motionEvents(size_t index) const {
  return impl_->simDevice(index).recording().motionEvents(recordingNow());
}

// Sends the live message as it stands before the split and again after it. Both are built here
// from one reading of the clock, so they refer to the same second; pushMessage only queues them,
// and the queue keeps their order.
void Simulator::splitRecording(size_t index) {
  RecordingTimeline& recording = impl_->simDevice(index).recording();
  const uint32_t now = recordingNow();
  impl_->pushMessage(index, RecordingTimeline::LIVE_MESSAGE, recording.liveMessage(now));
  recording.split(now);
  impl_->pushMessage(index, RecordingTimeline::LIVE_MESSAGE, recording.liveMessage(now));
}

}  // namespace devicesim
