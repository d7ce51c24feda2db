// Which Host a request may name. A page from any web site whose name
// resolves to this machine (DNS rebinding) would otherwise read the state:
// only names a browser reaches this server by are served.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cxsim::web {

class HostCheck {
 public:
  // `bound` is the address or name the page is served on (as --http-host
  // gives it). Always allowed: loopback names and addresses, and `bound`.
  // When `bound` is a wildcard address (0.0.0.0, ::), also any address
  // literal (no name can be rebound to one) and the names in `ownNames`.
  // Every Host must carry `port` (none stands for 80).
  HostCheck(const std::string& bound, uint16_t port, const std::vector<std::string>& ownNames);

  bool Allows(std::string_view host) const;

  static bool IsWildcard(std::string_view address);

 private:
  uint16_t port_;
  bool wildcard_;
  std::vector<std::string> names_;  // lowercase, IPv6 without brackets
};

}  // namespace cxsim::web
