// Reading the link's frames back out of a capture file: cxsim's own
// recordings (--record) and captures of the link made with dumpcap or
// tcpdump (pcap or pcapng), read with libpcap. Each TCP connection of the
// link is one recorded client; its two byte streams are put together by
// sequence number (retransmitted and duplicate bytes dropped) and cut into
// frames by the link's frame reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cxsim {

struct CapturedFrame {
  double t;         // seconds since the capture's first packet
  uint32_t client;  // recorded client number, 0.. in order of first appearance
  bool fromClient;
  std::vector<uint8_t> bytes;  // one whole link frame
};

struct CaptureRead {
  // Every frame of every client, by time (a frame's time is when its last
  // byte could be read: after every earlier byte of its stream had come).
  std::vector<CapturedFrame> frames;
  std::string error;  // empty on success; a clear message otherwise, and no frames
  // Each recorded client's connection, "CLIENT > SERVER" with addresses.
  std::vector<std::string> clients;
};

// A connection counts as the link's when a segment of it holds a frame
// head. A capture is refused, as a whole, when a stream of the link lacks
// bytes (a segment the capture missed, at its start, inside or before the
// end its peer acknowledged), when retransmitted bytes differ from the
// first copy, when packets were cut by the snap length or fragmented, and
// when the server's end of a connection cannot be told (no SYN, and the
// frames do not show which way they go).
CaptureRead ReadCapture(const std::string& path);

}  // namespace cxsim
