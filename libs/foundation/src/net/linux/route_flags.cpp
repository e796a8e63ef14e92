#include "net/linux/route_flags.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "foundation/net/connectivity_manager.h"

namespace net {

namespace {

bool isUsableIpv6(const sockaddr_in6* address) {
  return !IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr) && !IN6_IS_ADDR_LOOPBACK(&address->sin6_addr);
}

// Interface indices and family bits of every up, non-loopback interface with an address and a
// carrier: an unplugged interface keeps its address and routes, but reaches nothing.
uint32_t addressFlags(std::set<unsigned>* usable) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  uint32_t flags = 0;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || (entry->ifa_flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING) ||
        (entry->ifa_flags & IFF_LOOPBACK)) {
      continue;
    }
    int family = entry->ifa_addr->sa_family;
    if (family == AF_INET) {
      flags |= CONNECTIVITY_IPV4_SUBNET;
    } else if (family == AF_INET6 &&
               isUsableIpv6(reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr))) {
      flags |= CONNECTIVITY_IPV6_SUBNET;
    } else {
      continue;
    }
    unsigned index = if_nametoindex(entry->ifa_name);
    if (index) usable->insert(index);
  }
  freeifaddrs(list);
  return flags;
}

// True when a default route leaves through a usable interface: its own (RTA_OIF) or, for a
// multipath route, one of its next hops'.
bool leavesThroughUsable(const rtmsg* route, int attributesLength, const std::set<unsigned>& usable) {
  for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, attributesLength);
       attribute = RTA_NEXT(attribute, attributesLength)) {
    if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int)) {
      int index;
      std::memcpy(&index, RTA_DATA(attribute), sizeof index);
      if (usable.count(unsigned(index))) return true;
    } else if (attribute->rta_type == RTA_MULTIPATH) {
      const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(attribute));
      for (int left = int(RTA_PAYLOAD(attribute)); RTNH_OK(hop, left);
           left -= int(RTNH_ALIGN(hop->rtnh_len)), hop = RTNH_NEXT(hop)) {
        if (usable.count(unsigned(hop->rtnh_ifindex))) return true;
      }
    }
  }
  return false;
}

// The routing table of a route: RTA_TABLE when given (ids above 255 come only there).
uint32_t routeTable(const rtmsg* route, int attributesLength) {
  for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, attributesLength);
       attribute = RTA_NEXT(attribute, attributesLength)) {
    if (attribute->rta_type == RTA_TABLE && RTA_PAYLOAD(attribute) >= sizeof(uint32_t)) {
      uint32_t table;
      std::memcpy(&table, RTA_DATA(attribute), sizeof table);
      return table;
    }
  }
  return route->rtm_table;
}

// Internet bits for default routes of any routing table but the local one through one of the
// usable interfaces.
uint32_t defaultRouteFlags(const std::set<unsigned>& usable) {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return 0;
  struct {
    nlmsghdr header;
    rtmsg route;
  } request;
  std::memset(&request, 0, sizeof request);
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.route.rtm_family = AF_UNSPEC;
  uint32_t flags = 0;
  if (send(fd, &request, request.header.nlmsg_len, 0) < 0) {
    close(fd);
    return 0;
  }
  alignas(nlmsghdr) char buffer[16384];
  for (bool done = false; !done;) {
    ssize_t length = recv(fd, buffer, sizeof buffer, 0);
    if (length <= 0) break;
    auto* header = reinterpret_cast<nlmsghdr*>(buffer);
    for (; NLMSG_OK(header, size_t(length)); header = NLMSG_NEXT(header, length)) {
      if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      if (header->nlmsg_type != RTM_NEWROUTE) continue;
      auto* route = static_cast<rtmsg*>(NLMSG_DATA(header));
      const int attributesLength = int(RTM_PAYLOAD(header));
      if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST ||
          routeTable(route, attributesLength) == RT_TABLE_LOCAL) {
        continue;
      }
      if (leavesThroughUsable(route, attributesLength, usable)) {
        flags |= route->rtm_family == AF_INET6 ? CONNECTIVITY_IPV6_INTERNET
                                               : CONNECTIVITY_IPV4_INTERNET;
      }
    }
  }
  close(fd);
  return flags;
}

}  // namespace

uint32_t readConnectivityFlags() {
  std::set<unsigned> usable;
  uint32_t flags = addressFlags(&usable);
  flags |= defaultRouteFlags(usable);
  // A family's internet bit needs an address of that family; a route alone reaches nothing.
  if (!(flags & CONNECTIVITY_IPV4_SUBNET)) flags &= ~uint32_t(CONNECTIVITY_IPV4_INTERNET);
  if (!(flags & CONNECTIVITY_IPV6_SUBNET)) flags &= ~uint32_t(CONNECTIVITY_IPV6_INTERNET);
  return flags;
}

}  // namespace net
