/*
 * Turns the flat list of getifaddrs, which holds one record per address, into one entry per
 * interface. Records are merged by name in a map, then ordered by index.
 */
#include "platform/network.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>

namespace dv {

bool ListNetworkInterfaces(std::vector<NetworkInterface>* interfaces) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  std::map<std::string, NetworkInterface> by_name;
  for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_name) continue;
    NetworkInterface& entry = by_name[ifa->ifa_name];
    entry.name = ifa->ifa_name;
    entry.index = if_nametoindex(ifa->ifa_name);
    if (ifa->ifa_flags & IFF_LOOPBACK) entry.loopback = true;
    // The address may be null for an interface that has none; such a record still gives the entry
    // its name, index and loopback flag.
    if (!ifa->ifa_addr) continue;
    if (ifa->ifa_addr->sa_family == AF_INET) {
      entry.has_ipv4 = true;
    } else if (ifa->ifa_addr->sa_family == AF_PACKET) {
      const sockaddr_ll* link = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
      // The reported length is clamped to the size of sll_addr, so a longer address is cut instead
      // of read past the field.
      const size_t len = std::min<size_t>(link->sll_halen, sizeof(link->sll_addr));
      entry.hardware_address.assign(link->sll_addr, link->sll_addr + len);
    }
  }
  freeifaddrs(list);
  interfaces->clear();
  for (auto& [name, entry] : by_name) interfaces->push_back(std::move(entry));
  std::stable_sort(interfaces->begin(), interfaces->end(),
                   [](const NetworkInterface& a, const NetworkInterface& b) {
                     return a.index < b.index;
                   });
  return true;
}

}  // namespace dv
