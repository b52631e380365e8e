// Network interfaces, as the MAC-address text needs them.
#ifndef DVSECDOC_PLATFORM_NETWORK_H_
#define DVSECDOC_PLATFORM_NETWORK_H_

#include <cstdint>
#include <string>
#include <vector>

namespace dv {

struct NetworkInterface {
  std::string name;
  unsigned index = 0;
  bool loopback = false;
  bool has_ipv4 = false;
  std::vector<uint8_t> hardware_address;  // empty when the interface has none
};

// Reads the interfaces with getifaddrs, one entry per interface, in ascending index order.
// Returns false when the list cannot be read.
bool ListNetworkInterfaces(std::vector<NetworkInterface>* interfaces);

}  // namespace dv

#endif  // DVSECDOC_PLATFORM_NETWORK_H_
