// Recordings of the link as the render and the replay read them: cxsim's
// own --record pcapng, or a dumpcap or tcpdump capture of the link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cxsim {

struct CapturedFrame {
  double t;                    // seconds since the capture's first packet
  uint32_t client;             // recorded client number
  bool fromClient;             // sent by the client, else by the server
  std::vector<uint8_t> bytes;  // one whole link frame
};

struct CaptureRead {
  std::vector<CapturedFrame> frames;
  std::string error;  // empty on success
};

CaptureRead ReadCapture(const std::string& path);

}  // namespace cxsim
