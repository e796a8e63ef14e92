#include <arpa/inet.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <vector>

#include "server_connection.h"
#include "sim_device.h"
#include "simulator_impl.h"

namespace devicesim {

void SimulatorImpl::moveDevice(size_t index, const std::string& address) {
  in_addr parsed{};
  // Only loopback addresses: nothing of the simulator may leave the machine.
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1 || (ntohl(parsed.s_addr) >> 24) != 127) {
    return;
  }
  SimDevice* device = devices_.at(index).get();
  std::vector<int> oldListeners;
  for (auto& [fd, owner] : listeners_) {
    if (owner == device) oldListeners.push_back(fd);
  }
  // The new address listens before the old connections end, so that a client that reconnects
  // at once finds it.
  device->setAddress(address);
  Ports& ports = ports_[index];
  for (uint16_t port : {ports.protocol, ports.http, ports.https}) {
    uint16_t bound = 0;
    listen(device, port, bound, nullptr);
  }
  for (auto& [fd, owner] : listeners_) {
    if (owner == device) watch(fd, EPOLLIN);
  }
  for (int fd : oldListeners) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    watched_.erase(fd);
    listeners_.erase(fd);
    ::close(fd);
  }
  std::vector<int> open;
  for (auto& [fd, c] : connections_) {
    if (c->device() == device) open.push_back(fd);
  }
  for (int fd : open) {
    closeConnection(fd);
  }
}

}  // namespace devicesim
