// System and media information queries: a bare request, and a record of
// fixed size copied from the reply's data into the caller's memory.
#include "cxplugin.h"
#include "link/link.h"

namespace cx {
namespace {
constexpr int32_t kVersionCode = 246;
constexpr int32_t kSystemInfoCode = 247;
constexpr int32_t kSystemStatsCode = 248;
constexpr int32_t kShowInfoCode = 250;
constexpr int32_t kVideoInfoCode = 251;
constexpr int32_t kAudioInfoCode = 252;

int32_t InfoQuery(int32_t code, void* out, std::size_t bytes) {
  Payload<kCommandHeaderBytes> p(code);
  return RequestRecord(p, out, bytes);
}
}  // namespace
}  // namespace cx

using namespace cx;

int32_t CXAPI CxSystemGetVersion(void* version) { return InfoQuery(kVersionCode, version, CX_VERSION_INFO_BYTES); }
int32_t CXAPI CxSystemGetInfo(void* info) { return InfoQuery(kSystemInfoCode, info, CX_SYSTEM_INFO_BYTES); }
int32_t CXAPI CxSystemGetStats(void* stats) { return InfoQuery(kSystemStatsCode, stats, CX_SYSTEM_STATS_BYTES); }
int32_t CXAPI CxShowGetInfo(void* info) { return InfoQuery(kShowInfoCode, info, CX_SHOW_INFO_BYTES); }
int32_t CXAPI CxSceneVideoGetInfo(void* info) { return InfoQuery(kVideoInfoCode, info, CX_MEDIA_INFO_BYTES); }
int32_t CXAPI CxSceneAudioGetInfo(void* info) { return InfoQuery(kAudioInfoCode, info, CX_MEDIA_INFO_BYTES); }
