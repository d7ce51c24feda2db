// Blocks of a pcapng file (the capture format of dumpcap and Wireshark),
// as recordings write them: a section header, one interface with time
// stamps in nanoseconds, its packets, and its statistics at the end. Blocks
// are written in this machine's byte order, which the section header's
// magic number tells readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cxsim::pcapng {

void AppendSectionHeader(std::vector<uint8_t>& out, std::string_view application);
// Interface 0: its link type (a LINKTYPE number) and name; time stamps in ns.
void AppendInterface(std::vector<uint8_t>& out, uint32_t linkType, uint32_t snapLength, std::string_view name,
                     std::string_view description);

// An enhanced packet block of interface 0: BeginPacket writes its head and
// returns where the block starts; the caller appends the packet's bytes;
// EndPacket pads them and completes the block.
std::size_t BeginPacket(std::vector<uint8_t>& out, uint64_t ns);
void EndPacket(std::vector<uint8_t>& out, std::size_t start);

struct Statistics {
  uint64_t ns = 0;  // when they were taken
  uint64_t startNs = 0;
  uint64_t endNs = 0;
  uint64_t received = 0;  // packets the interface got
  uint64_t dropped = 0;   // of them, not written
  std::string comment;
};
void AppendStatistics(std::vector<uint8_t>& out, const Statistics& s);

}  // namespace cxsim::pcapng
