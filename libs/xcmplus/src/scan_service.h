#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime.h"

namespace xcmplus {

// The datagram side of NetworkScanner: one UDP socket for scans and requests by MAC, their
// pending records and the scan targets. Process-wide. Registrations are guarded by the runtime's
// registry mutex; the socket and the targets by mutex_.
class ScanService : public IoHandler, public CallbackOwner {
 public:
  static ScanService& get();

  void setTargets(const std::vector<std::string>& addresses, uint16_t port);
  void setWindow(uint32_t milliseconds);
  uint16_t triggerScan(uint8_t code, uint8_t hops, MessageCallback callback, void* context);
  uint16_t sendByMac(uint32_t timeoutMs, const uint8_t mac[6], uint8_t kind, uint32_t command,
                     uint32_t value, uint16_t line, const uint8_t* payload, size_t size,
                     MessageCallback callback, void* context);

  void onIoEvent(uint32_t events) override;
  void removeCallbacks(uintptr_t callback, void* context) override;

 private:
  ScanService();
  bool ensureSocket();
  void sendToAll(const std::vector<uint8_t>& datagram);
  void endScan(uint16_t id);
  void timeoutRequest(uint16_t id);
  void handleDatagram(const uint8_t* data, size_t size);

  struct Scan {
    uint16_t id;
    MessageCallback callback;
    void* context;
    uint64_t timer;
  };
  struct Request {
    MessageCallback callback;
    void* context;
    uint32_t command;
    uint16_t line;
    uint64_t timer;
  };

  std::mutex mutex_;
  int fd_ = -1;                           // guarded by mutex_
  std::vector<in_addr_t> targets_;        // network byte order; guarded by mutex_
  uint16_t port_;                         // guarded by mutex_
  uint32_t windowMs_ = 2000;              // guarded by mutex_
  std::shared_ptr<ScanService> handle_;   // non-owning handle for the epoll registry

  std::vector<Scan> scans_;               // guarded by the registry
  std::map<uint16_t, Request> requests_;  // guarded by the registry
  uint16_t nextId_ = 1;                   // guarded by the registry
};

}  // namespace xcmplus
