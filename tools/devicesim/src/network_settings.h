#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xcmplus {
class XcmOutputStream;
}

namespace devicesim {

// A device's network configuration as clients write it: the address settings wait for the
// restart request that applies them; position, orientation and height records are kept as
// written and read back as they were given. Network thread only.
class NetworkSettings {
 public:
  void setPorts(uint16_t http, uint16_t https) {
    httpPort_ = http;
    httpsPort_ = https;
  }

  // True for a command it answers (out holds the reply); restart is set by the request that
  // applies the written address settings.
  bool handle(uint32_t command, const uint8_t* payload, size_t size, xcmplus::XcmOutputStream& out,
              bool& restart);

  bool dhcp() const { return dhcp_; }
  const std::string& pendingAddress() const { return address_; }

 private:
  uint16_t httpPort_ = 0;
  uint16_t httpsPort_ = 0;
  bool dhcp_ = false;
  std::string address_, mask_, gateway_, fourth_;
  std::vector<uint8_t> position_, orientation_, height_;
};

}  // namespace devicesim
