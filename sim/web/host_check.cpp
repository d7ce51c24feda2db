#include "host_check.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace cxsim::web {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Unbracketed(std::string_view s) {
  return s.size() >= 2 && s.front() == '[' && s.back() == ']' ? s.substr(1, s.size() - 2) : s;
}

// Dotted-quad IPv4 as a browser writes it: four numbers 0..255, no
// leading zeros. Sets the first number.
bool Ipv4(std::string_view s, int& first) {
  int parts = 0;
  while (parts < 4) {
    const std::size_t dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    int value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || part.size() > 3 || ec != std::errc() || end != part.data() + part.size() || value > 255 ||
        (part.size() > 1 && part[0] == '0'))
      return false;
    if (parts++ == 0) first = value;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return parts == 4 && s.find('.') == std::string_view::npos;
}

bool Ipv6(std::string_view s) {
  return !s.empty() && s.find(':') != std::string_view::npos && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
  });
}

bool NameChars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

}  // namespace

HostCheck::HostCheck(const std::string& bound, uint16_t port, const std::vector<std::string>& ownNames)
    : port_(port), wildcard_(IsWildcard(bound)) {
  names_.push_back("localhost");
  names_.push_back(Lower(Unbracketed(bound)));
  if (wildcard_)
    for (const std::string& name : ownNames) names_.push_back(Lower(Unbracketed(name)));
}

bool HostCheck::IsWildcard(std::string_view address) {
  const std::string_view a = Unbracketed(address);
  return a == "0.0.0.0" || a == "::" || a == "0:0:0:0:0:0:0:0";
}

bool HostCheck::Allows(std::string_view host) const {
  // Split off the port: after the closing bracket of an IPv6 literal, else
  // after the only colon.
  std::string_view name = host, portText;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1);
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      portText = rest.substr(1);
      if (portText.empty()) return false;
    }
  } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    portText = host.substr(colon + 1);
    if (portText.empty()) return false;
  }
  unsigned port = 80;
  if (!portText.empty()) {
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || end != portText.data() + portText.size() || portText.size() > 5) return false;
  }
  if (port != port_) return false;

  const bool bracketed = !name.empty() && name.front() == '[';
  std::string address = Lower(Unbracketed(name));
  if (bracketed) {
    if (!Ipv6(address)) return false;
  } else {
    if (!address.empty() && address.back() == '.') address.pop_back();  // the root: same name
    if (!NameChars(address)) return false;
  }
  int first = 0;
  const bool v4 = !bracketed && Ipv4(address, first);
  if ((v4 && first == 127) || (bracketed && address == "::1")) return true;
  if (wildcard_ && (v4 || bracketed)) return true;
  return std::find(names_.begin(), names_.end(), address) != names_.end();
}

}  // namespace cxsim::web
