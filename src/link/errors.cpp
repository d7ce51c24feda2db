// Result code texts and error registration.
#include "link/errors.h"

#include <atomic>

#include "cxplugin.h"
#include "link/text.h"
#include "platform/platform.h"

namespace cx {
namespace {

const CxChar* const kTexts[] = {
    CX_TEXT("Command OK"),
    CX_TEXT("Object not valid"),
    CX_TEXT("Object body not valid"),
    CX_TEXT("Object body cannot rotate"),
    CX_TEXT("Object body cannot position"),
    CX_TEXT("Object cannot be body"),
    CX_TEXT("Filetype not valid"),
    CX_TEXT("Range not percent"),
    CX_TEXT("Button page range not valid"),
    CX_TEXT("Button range not valid"),
    CX_TEXT("Color not valid"),
    CX_TEXT("Frame not valid"),
    CX_TEXT("Position type not valid"),
    CX_TEXT("Attitude type not valid"),
    CX_TEXT("Projector range not valid"),
    CX_TEXT("Plugin range not valid"),
    CX_TEXT("Joystick range not valid"),
    CX_TEXT("Joystick range negative"),
    CX_TEXT("Nrtq add failed"),
    CX_TEXT("Rtq add failed"),
    CX_TEXT("Plugin not valid"),
    CX_TEXT("Plugin already defined"),
    CX_TEXT("Object name not valid"),
    CX_TEXT("Slide type not valid"),
    CX_TEXT("Slide qualifier not valid"),
    CX_TEXT("Video type not valid"),
    CX_TEXT("Video qualifier not valid"),
    CX_TEXT("Command not supported on CxM"),
    CX_TEXT("Cannot process command"),
    CX_TEXT("Model type not valid"),
    CX_TEXT("Rate must be positive"),
    CX_TEXT("Frame number is invalid"),
    CX_TEXT("Seek time must be positive"),
    CX_TEXT("Command is not valid on CxM"),
    CX_TEXT("Cannot connect to host machine"),
    CX_TEXT("Requested plugin could not be found"),
    CX_TEXT("GP number is not within valid range"),
    CX_TEXT("Julian date is not valid"),
    CX_TEXT("Year is not valid"),
    CX_TEXT("Month is not valid"),
    CX_TEXT("Day is not valid"),
    CX_TEXT("Time is not valid"),
    CX_TEXT("Latitude must be between -90 and 90"),
    CX_TEXT("Timezone must be between -12 and 12"),
    CX_TEXT("Eye is not located on earth"),
    CX_TEXT("Audio range is invalid"),
    CX_TEXT("Harshness is not a percent"),
    CX_TEXT("Alphablend values are not valid"),
};
constexpr uint32_t kCodeCount = sizeof kTexts / sizeof kTexts[0];
static_assert(kCodeCount == 48);
const CxChar kUnknown[] = CX_TEXT("Unknown Error detected!!!");

std::atomic<CxWindow> errorWindow{0};
std::atomic<uint32_t> errorMessage{0};
std::atomic<CxCodeCallback> errorCallback{nullptr};

}  // namespace

int32_t ReportError(int32_t code) {
  if (const CxWindow w = errorWindow.load()) platform::PostWindowMessage(w, errorMessage.load(), 0, code);
  if (const CxCodeCallback cb = errorCallback.load()) cb(code);
  return code;
}

}  // namespace cx

using namespace cx;

int32_t CXAPI CxNotifyOnError(CxWindow window, uint32_t message) {
  errorMessage = message;
  errorWindow = window;
  return kOk;
}

int32_t CXAPI CxCallbackOnError(CxCodeCallback callback) {
  errorCallback = callback;
  return kOk;
}

const CxChar* CXAPI CxGetErrorString(int32_t code) {
  const auto index = static_cast<uint32_t>(code);
  return index < kCodeCount ? kTexts[index] : kUnknown;
}
