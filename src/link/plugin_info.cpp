// The answer to the server's plug-in information request.
#include <atomic>

#include "cxplugin.h"
#include "link/errors.h"
#include "link/frame.h"
#include "link/link.h"

namespace cx {

namespace {
constexpr int32_t kPluginInfoCode = 243;
constexpr float kLibraryVersion = 3.5f;
constexpr std::size_t kDateBytes = 12;
std::atomic<CxBuildDateCallback> buildDate{nullptr};
}  // namespace

// A new sequence number of its own, not the request's; a failed send is
// reported by the command rule.
void AnswerPluginInfo() {
  Payload<44> p(kPluginInfoCode);
  p.put.F32(16, kLibraryVersion);
  if (const CxBuildDateCallback cb = buildDate.load()) {
    char date[kDateBytes] = {};
    char time[kDateBytes] = {};
    cb(date, time);
    date[kDateBytes - 1] = 0;
    time[kDateBytes - 1] = 0;
    p.put.Narrow(20, date, kDateBytes);
    p.put.Narrow(32, time, kDateBytes);
  }
  SendCommand(p);
}

}  // namespace cx

int32_t CXAPI CxCallbackGetBuildDate(CxBuildDateCallback callback) {
  cx::buildDate = callback;
  return cx::kOk;
}
