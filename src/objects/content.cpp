// Content types and the six commands that name the file of an object's or
// the scene's audio, video or slide-set player.
#include "objects/content.h"

#include <cstddef>
#include <cstdint>

#include "cxplugin.h"
#include "link/errors.h"
#include "link/frame.h"
#include "link/text.h"
#include "objects/shapes.h"

namespace cx {
namespace {

constexpr int32_t kVideoIsCode = 54;
constexpr int32_t kAudioIsCode = 65;
constexpr int32_t kSlidesetIsCode = 75;

// The scene's own player is sent as object 0.
constexpr int32_t kScenePlayer = 0;
constexpr std::size_t kPathOffset = 20;
constexpr std::size_t kPathFieldBytes = 524;
constexpr std::size_t kMediaFilePayloadBytes = kPathOffset + kPathFieldBytes;

// Accepted extensions by type, lowercase, each list ended by nullptr.
constexpr const CxChar* kSft[] = {CX_TEXT(".sft"), nullptr};
constexpr const CxChar* kModel[] = {CX_TEXT(".x"), CX_TEXT(".xa"), CX_TEXT(".xl"), nullptr};
constexpr const CxChar* kVideo[] = {CX_TEXT(".mpg"), CX_TEXT(".mpeg"), CX_TEXT(".wmv"), CX_TEXT(".avi"),
                                    CX_TEXT(".asx"), CX_TEXT(".asf"),  CX_TEXT(".asp"), nullptr};
constexpr const CxChar* kAudio[] = {CX_TEXT(".wav"), CX_TEXT(".mp3"), CX_TEXT(".wma"), nullptr};
constexpr const CxChar* kLibrary[] = {CX_TEXT(".dll"), nullptr};
constexpr const CxChar* kSlide[] = {CX_TEXT(".sls"), CX_TEXT(".bmp"), CX_TEXT(".dds"), CX_TEXT(".dib"),
                                    CX_TEXT(".hdr"), CX_TEXT(".jpg"), CX_TEXT(".pfm"), CX_TEXT(".png"),
                                    CX_TEXT(".ppm"), CX_TEXT(".tga"), nullptr};
constexpr const CxChar* kTable[] = {CX_TEXT(".csv"), nullptr};
constexpr const CxChar* kPicture[] = {CX_TEXT(".bmp"), CX_TEXT(".jpg"), CX_TEXT(".png"), nullptr};
constexpr const CxChar* kDatabase[] = {CX_TEXT(".mdb"), nullptr};

constexpr const CxChar* const* kAccepted[] = {kSft,   kModel, kVideo,   kAudio,   kLibrary,
                                              kSlide, kTable, kPicture, kDatabase};

// Units compare as their 16-bit values whatever the platform's CxChar.
uint32_t Unit(CxChar c) { return static_cast<uint16_t>(c); }

uint32_t FoldAsciiUpper(uint32_t u) { return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u; }

int32_t MediaFile(int32_t code, int32_t object, const CxChar* path, ContentType type, bool reportBadType) {
  if (!IsContentFile(path, type)) return reportBadType ? ReportError(kFiletypeNotValid) : kFiletypeNotValid;
  Payload<kMediaFilePayloadBytes> p(code);
  p.put.I32(16, object);
  if (!p.put.Text(kPathOffset, path, kPathFieldBytes)) return ReportError(kCannotProcess);
  return SendCommand(p);
}

int32_t ObjectMediaFile(int32_t code, int32_t object, const CxChar* path, ContentType type, bool reportBadType) {
  if (const int32_t e = CheckObject(object, ObjectRange::From0)) return e;
  return MediaFile(code, object, path, type, reportBadType);
}

// Slide-set loads return a refused file type without announcing it.
constexpr bool kReported = true;
constexpr bool kOnlyReturned = false;

}  // namespace

bool SameExtension(const CxChar* text, const CxChar* accepted) {
  std::size_t i = 0;
  for (; text[i] && accepted[i]; ++i)
    if (FoldAsciiUpper(Unit(text[i])) != Unit(accepted[i])) return false;
  return !text[i] && !accepted[i];
}

bool IsContentFile(const CxChar* path, ContentType type) {
  const auto index = static_cast<uint32_t>(type);
  if (!path || index >= sizeof kAccepted / sizeof kAccepted[0]) return false;
  std::size_t end = 0;
  while (Unit(path[end]) >= 32) ++end;
  std::size_t dot = end;
  while (Unit(path[dot]) != '.') {
    if (dot == 0) return false;
    --dot;
  }
  for (const CxChar* const* ext = kAccepted[index]; *ext; ++ext)
    if (SameExtension(path + dot, *ext)) return true;
  return false;
}

}  // namespace cx

using namespace cx;

int32_t CXAPI CxObjectAudioIs(int32_t object, const CxChar* path) {
  return ObjectMediaFile(kAudioIsCode, object, path, ContentType::Audio, kReported);
}

int32_t CXAPI CxObjectVideoIs(int32_t object, const CxChar* path) {
  return ObjectMediaFile(kVideoIsCode, object, path, ContentType::Video, kReported);
}

int32_t CXAPI CxObjectSlidesetIs(int32_t object, const CxChar* path) {
  return ObjectMediaFile(kSlidesetIsCode, object, path, ContentType::Slide, kOnlyReturned);
}

int32_t CXAPI CxSceneAudioIs(const CxChar* path) {
  return MediaFile(kAudioIsCode, kScenePlayer, path, ContentType::Audio, kReported);
}

int32_t CXAPI CxSceneVideoIs(const CxChar* path) {
  return MediaFile(kVideoIsCode, kScenePlayer, path, ContentType::Video, kReported);
}

int32_t CXAPI CxSceneSlidesetIs(const CxChar* path) {
  return MediaFile(kSlidesetIsCode, kScenePlayer, path, ContentType::Slide, kOnlyReturned);
}
