// Free-text commands.
#include "cxplugin.h"
#include "link/errors.h"
#include "link/frame.h"

namespace cx {
namespace {
constexpr int32_t kFreeTextCode = 241;
constexpr std::size_t kMaxFreeTextUnits = 256;
}  // namespace
}  // namespace cx

using namespace cx;

// The text, its terminator and one more zero unit; longer than 256
// characters is refused rather than cut.
int32_t CXAPI CxSendCommand(const CxChar* text) {
  const std::size_t n = TextLength(text);
  if (n > kMaxFreeTextUnits) return ReportError(kCannotProcess);
  uint8_t payload[kCommandHeaderBytes + 2 * (kMaxFreeTextUnits + 2)] = {};
  ByteWriter put(payload, sizeof payload);
  put.I32(kCodeOffset, kFreeTextCode);
  put.Text(kArgsOffset, text, 2 * (n + 1));
  return SendCommand(payload, kCommandHeaderBytes + 2 * (n + 2));
}
