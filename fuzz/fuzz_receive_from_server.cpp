// Any bytes handed in as one frame, as an in-process host would.
#include <cstddef>
#include <cstdint>

#include "cxplugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ReceiveFromServer(data, static_cast<int32_t>(size));
  return 0;
}
