/*
 * Waits on its own thread for the kernel's link, address and route messages and reports a batch
 * with one call, without reading what changed. create opens the socket and an eventfd and starts
 * run; destroy signals the eventfd, waits for the thread and then closes both.
 */
#include "net/linux/netlink_watcher.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "foundation/platform/thread.h"

namespace net {

bool NetlinkWatcher::create(Function function, void* context) {
  function_ = function;
  context_ = context;
  socket_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (socket_ < 0) return false;
  sockaddr_nl address;
  std::memset(&address, 0, sizeof address);
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                      RTMGRP_IPV6_ROUTE;
  wakeup_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Both failures are handled together; destroy closes whichever descriptors were opened.
  if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || wakeup_ < 0) {
    destroy();
    return false;
  }
  thread_ = sys::createThread("Connectivity watcher", entry, this, 0);
  if (!thread_) {
    destroy();
    return false;
  }
  return true;
}

void NetlinkWatcher::destroy() {
  if (thread_) {
    uint64_t one = 1;
    (void)!write(wakeup_, &one, sizeof one);
    sys::destroyThread(thread_);
    thread_ = nullptr;
  }
  // Closed only after the thread has ended, since run polls both descriptors.
  if (socket_ >= 0) close(socket_);
  if (wakeup_ >= 0) close(wakeup_);
  socket_ = -1;
  wakeup_ = -1;
}

void NetlinkWatcher::entry(void* watcher) { static_cast<NetlinkWatcher*>(watcher)->run(); }

void NetlinkWatcher::run() {
  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wakeup_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the socket, so a stop wins over changes that are still waiting.
    if (fds[1].revents) return;
    // Drain the batch (an overrun, ENOBUFS, also means something changed), then look once.
    bool changed = false;
    for (;;) {
      ssize_t length = recv(socket_, buffer, sizeof buffer, 0);
      if (length > 0 || (length < 0 && errno == ENOBUFS)) {
        changed = true;
        continue;
      }
      if (length < 0 && errno == EINTR) continue;
      // The socket does not block, so an empty queue ends up here with EAGAIN.
      break;
    }
    if (changed) function_(context_);
  }
}

}  // namespace net
