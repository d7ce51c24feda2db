// Stand-in until the capture reader lands: no recording can be read yet.
#include "capture_file.h"

namespace cxsim {

CaptureRead ReadCapture(const std::string& path) {
  return {{}, "cannot read " + path + ": this cxsim reads no recordings yet"};
}

}  // namespace cxsim
