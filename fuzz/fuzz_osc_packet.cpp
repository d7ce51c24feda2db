// cxosc's packet path: any bytes as one OSC packet from a sender (a
// message or bundles within bundles), through the generated address space
// into library calls (not connected: each answers its result code), with
// replies and errors serialised for the sender. Scheduled bundles are run
// as they fall due.
#include <cstddef>
#include <cstdint>

#include "bridge.h"

namespace {

class Sink : public cxosc::Peer {
 public:
  void Send(const std::vector<char>& packet) override { bytes += packet.size(); }
  std::string Name() const override { return "fuzz"; }
  std::size_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cxosc::Bridge bridge(cxosc::BridgeOptions{}, nullptr);
  static const auto sink = std::make_shared<Sink>();
  bridge.Packet(sink, data, size);
  bridge.RunDue();
  return 0;
}
