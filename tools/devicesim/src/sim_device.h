#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devicesim/simulator.h"
#include "export_accounts.h"
#include "ptz_head.h"
#include "recording_timeline.h"
#include "talkback_receiver.h"
#include "network_settings.h"
#include "recorder_answers.h"
#include "tls_identity.h"

namespace devicesim {

// What a device answers to one request.
struct Answer {
  bool silent = false;
  uint32_t errorCode = 0;
  uint32_t status = 0;
  uint32_t value = 0;
  std::vector<uint8_t> payload;
  bool restart = false;   // apply the written network settings (no reply)
};

// One simulated device: identity, users, capability list and state (relays, PTZ, presets).
// Requests come from the simulator's network thread; the API thread reads the identity, which
// is fixed after construction. State is guarded by mutex_.
class SimDevice {
 public:
  SimDevice(size_t index, bool recorder, const SimulatorOptions& options);

  bool createIdentity(std::string* error) { return tls_.create(name_, address_, error); }
  SSL_CTX* tlsContext() const { return tls_.context(); }

  const std::string& name() const { return name_; }
  std::string address() const {
    std::lock_guard lock(mutex_);
    return address_;
  }
  // The address it moves to after a network reconfiguration.
  void setAddress(const std::string& address) {
    std::lock_guard lock(mutex_);
    address_ = address;
  }
  NetworkSettings& network() { return network_; }
  // The MAC it reports, and the one its installation knows it by (another for a replaced unit).
  const uint8_t* mac() const { return mac_; }
  const uint8_t* knownMac() const { return knownMac_; }
  bool recorder() const { return recorder_; }
  bool reportsPtz() const { return reportsPtz_; }
  uint32_t lineCount() const { return lineCount_; }
  // Network thread only, like login.
  const std::vector<UserAccount>& users() const { return users_; }
  void setPassword(const std::string& user, const std::string& password);
  uint32_t loopFrames() const { return loopFrames_; }
  // Searches its recording for faces (capability 12 of its capability list).
  bool faceSearch() const { return faceSearch_; }

  // Level of the login, 0 when refused; the account's recorder rights word into recorderRights
  // and its words for single cameras into cameraRights.
  uint32_t login(const std::string& user, const uint8_t* nonce, const uint8_t* proof, uint32_t* recorderRights,
                 std::map<uint16_t, uint32_t>* cameraRights) const;
  // A request of the device family (never one of the library's own commands), from a login of
  // that privilege level and recorder rights words.
  Answer handle(uint32_t command, uint16_t line, uint32_t privilege, uint32_t recorderRights,
                const std::map<uint16_t, uint32_t>& cameraRights, const uint8_t* payload, size_t size);
  // The scan reply: the binary record (long form only) and the XML text.
  std::vector<uint8_t> binaryScanReply() const;
  std::string scanXml(uint16_t protocolPort, uint16_t httpPort, uint16_t httpsPort) const;
  std::vector<uint8_t> capabilityList() const;

  // A transcoder: more video lines and its own name; set before the network thread starts.
  void makeTranscoder(uint32_t lines);
  // A recorder lists these cameras; set before the network thread starts.
  void setRecorderCameras(std::vector<RecorderCamera> cameras) { recorderCameras_ = std::move(cameras); }
  const std::vector<RecorderCamera>& recorderCameras() const { return recorderCameras_; }

  uint8_t relay() const;
  void setRelay(bool on);
  PtzHead& ptz() { return ptz_; }
  RecordingTimeline& recording() { return recording_; }
  TalkbackReceiver& talkback() { return talkback_; }
  std::atomic<uint64_t> requests{0};

  // Every request after the login, as it arrived (the last MAX_RECEIVED kept).
  void record(uint32_t command, uint32_t session, uint16_t line, const uint8_t* payload, size_t size);
  std::vector<ReceivedCommand> received() const;
  uint64_t commandCount(uint32_t command) const;

 private:
  std::string versionText() const;
  std::string productText() const;

  const size_t index_;
  const bool recorder_;
  const bool reportsPtz_;
  const bool placed_;
  const bool noGeolocation_;
  const bool cartesian_;
  const uint32_t fisheyeCamera_;
  const uint32_t loopFrames_;
  const bool faceSearch_;
  std::string name_;
  std::string unitName_;
  std::string address_;     // guarded by mutex_
  uint8_t mac_[6];
  uint8_t knownMac_[6];
  uint32_t lineCount_;
  bool transcoder_ = false;
  uint8_t productCode_;
  uint32_t typeValue_;      // of the capability list's type tag
  std::string firmware_;    // eight digits, see versionText()
  std::vector<UserAccount> users_;
  std::vector<StreamProfile> profiles_;
  TlsIdentity tls_;
  std::vector<RecorderCamera> recorderCameras_;
  NetworkSettings network_;   // network thread only

  mutable std::mutex mutex_;
  uint8_t relay_ = 0;                       // guarded by mutex_
  PtzHead ptz_;
  RecordingTimeline recording_;
  ExportAccounts exportAccounts_;
  TalkbackReceiver talkback_;
  static constexpr size_t MAX_RECEIVED = 256;
  std::deque<ReceivedCommand> received_;    // guarded by mutex_
  std::map<uint32_t, uint64_t> counts_;     // per command; guarded by mutex_
};

}  // namespace devicesim
