// Object kinds: empty, light, dot, text, model from a file, and the ready-made
// slide and video screens picked from fixed tables. Each has a by-name form
// that first asks the server for the object's number.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "cxplugin.h"
#include "link/errors.h"
#include "link/frame.h"
#include "link/link.h"
#include "link/text.h"
#include "link/wire.h"
#include "objects/content.h"
#include "objects/shapes.h"
#include "scene/font.h"

namespace cx {
namespace {

constexpr int32_t kEmptyCode = 1;
constexpr int32_t kLightCode = 2;
constexpr int32_t kModelCode = 3;
constexpr int32_t kModelXaCode = 4;
constexpr int32_t kTextCode = 5;
constexpr int32_t kDotCode = 6;

constexpr int32_t kSlideTypeNotValid = 23;
constexpr int32_t kSlideQualifierNotValid = 24;
constexpr int32_t kVideoTypeNotValid = 25;
constexpr int32_t kVideoQualifierNotValid = 26;
constexpr int32_t kModelTypeNotValid = 29;
constexpr int32_t kNotValidOnCxM = 33;

constexpr std::size_t kKindPathPayloadBytes = 560;
constexpr std::size_t kValueOffset = 20;
constexpr std::size_t kStringOffset = 36;
constexpr std::size_t kStringFieldBytes = kKindPathPayloadBytes - kStringOffset;

// The edition is asked once per load, by the first light, dot, text or
// model command (the kinds the CxM edition refuses). A failed query is not remembered: the next such command
// asks again. Two threads asking at once store the same answer.
std::atomic<bool> editionAsked{false};
std::atomic<int32_t> editionWord{0};

constexpr std::size_t kEditionOffset = 4;

int32_t CheckEdition() {
  if (!editionAsked.load()) {
    uint8_t record[CX_VERSION_INFO_BYTES] = {};
    if (const int32_t e = CxSystemGetVersion(record)) return e;  // reported by the query
    editionWord.store(static_cast<int32_t>(GetU32(record + kEditionOffset)));
    editionAsked.store(true);
  }
  return editionWord.load() != 0 ? ReportError(kNotValidOnCxM) : kOk;
}

// Light, dot, text and model: the edition comes before the object number.
int32_t CheckEditionAndObject(int32_t object) {
  if (const int32_t e = CheckEdition()) return e;
  return CheckObject(object);
}

// The string field holds first immediately followed by second; a string
// that does not fit with its terminator is refused (28) rather than cut.
int32_t KindPathPayload(int32_t code, int32_t object, int32_t value, const CxChar* first,
                        const CxChar* second = nullptr) {
  const std::size_t firstUnits = TextLength(first);
  if ((firstUnits + TextLength(second) + 1) * 2 > kStringFieldBytes) return ReportError(kCannotProcess);
  Payload<kKindPathPayloadBytes> p(code);
  p.put.I32(16, object);
  p.put.I32(kValueOffset, value);
  p.put.Text(kStringOffset, first, kStringFieldBytes);
  // second starts on first's terminator.
  p.put.Text(kStringOffset + 2 * firstUnits, second, kStringFieldBytes - 2 * firstUnits);
  return SendCommand(p);
}

// Model files by extension, compared in this order.
constexpr struct {
  const CxChar* extension;
  int32_t code;
} kModelForms[] = {
    {CX_TEXT(".x"), kModelCode},
    {CX_TEXT(".xl"), kModelCode},
    {CX_TEXT(".xa"), kModelXaCode},
};

// The extension is taken from the last dot anywhere in the path, so a
// dotted directory above a file without one gives a wrong extension.
int32_t ModelCodeOf(const CxChar* path) {
  const CxChar* dot = nullptr;
  for (const CxChar* c = path; c && *c; ++c)
    if (*c == '.') dot = c;
  if (dot)
    for (const auto& form : kModelForms)
      if (SameExtension(dot, form.extension)) return form.code;
  return 0;
}

constexpr CxChar kScreenDirectory[] = CX_TEXT("v:\\cx\\models\\vp\\");

// Screen model files of one type by qualifier; a row of one file takes
// any qualifier.
struct ScreenRow {
  const CxChar* files[5];
};

struct ScreenTable {
  const ScreenRow* rows;
  int32_t types;
  int32_t typeError;
  int32_t qualifierError;
};

constexpr ScreenRow kSlideRows[] = {
    {{CX_TEXT("slide_square.x"), CX_TEXT("vp_left_square.x"), CX_TEXT("vp_center_square.x"),
      CX_TEXT("vp_right_square.x")}},
    {{CX_TEXT("slide_aspect_horiz.x"), CX_TEXT("vp_left_horiz.x"), CX_TEXT("vp_center_horiz.x"),
      CX_TEXT("vp_right_horiz.x")}},
    {{CX_TEXT("slide_aspect_vert.x"), CX_TEXT("vp_left_vert.x"), CX_TEXT("vp_center_vert.x"),
      CX_TEXT("vp_right_vert.x")}},
    {{CX_TEXT("slide_hemisphere.x")}},
    {{CX_TEXT("slide_210sphere.x")}},
    {{CX_TEXT("slide_sphere.x")}},
    {{CX_TEXT("vp_partial_pan.x")}},
    {{CX_TEXT("vp_full_pan.x")}},
};

// For videos qualifier 2 is right and 3 is centre, unlike the slides.
constexpr ScreenRow kVideoRows[] = {
    {{CX_TEXT("video_normal.x"), CX_TEXT("vp_left_video.x"), CX_TEXT("vp_right_video.x"),
      CX_TEXT("vp_center_video.x"), CX_TEXT("video_mirror.x")}},
    {{CX_TEXT("video_normal_square.x"), CX_TEXT("vp_left_video_square.x"), CX_TEXT("vp_right_video_square.x"),
      CX_TEXT("vp_center_video_square.x"), CX_TEXT("video_mirror_square.x")}},
    {{CX_TEXT("live_video_hemisphere.x")}},
    {{CX_TEXT("video_hemisphere.x")}},
};

constexpr ScreenTable kSlides = {kSlideRows, static_cast<int32_t>(std::size(kSlideRows)), kSlideTypeNotValid, kSlideQualifierNotValid};
constexpr ScreenTable kVideos = {kVideoRows, static_cast<int32_t>(std::size(kVideoRows)), kVideoTypeNotValid, kVideoQualifierNotValid};

int32_t Qualifiers(const ScreenRow& row) {
  int32_t n = 0;
  while (n < 5 && row.files[n]) ++n;
  return n;
}

// No edition or object-number check: the number is sent as given.
int32_t Screen(const ScreenTable& table, int32_t object, int32_t type, int32_t qualifier) {
  if (type < 0 || type >= table.types) return ReportError(table.typeError);
  const ScreenRow& row = table.rows[type];
  const int32_t qualifiers = Qualifiers(row);
  if (qualifiers == 1) qualifier = 0;
  if (qualifier < 0 || qualifier >= qualifiers) return ReportError(table.qualifierError);
  return KindPathPayload(kModelCode, object, 0, kScreenDirectory, row.files[qualifier]);
}

// A failed look-up (reported by it) ends the call with 28 and leaves the
// out number alone; otherwise the number is stored before the command runs.
template <typename Command>
int32_t ByName(const CxChar* name, int32_t* object, Command command) {
  bool answered = false;
  const int32_t number = ObjectNumberByName(name, &answered);
  if (!answered) return kCannotProcess;
  if (object) *object = number;
  return command(number);
}

}  // namespace
}  // namespace cx

using namespace cx;

int32_t CXAPI CxObjectEmpty(int32_t object) {
  if (const int32_t e = CheckObject(object)) return e;
  return IdIntPayload(kEmptyCode, object, 0);
}

int32_t CXAPI CxObjectLight(int32_t object) {
  if (const int32_t e = CheckEditionAndObject(object)) return e;
  return IdIntPayload(kLightCode, object, 0);
}

int32_t CXAPI CxObjectDot(int32_t object, int32_t value) {
  if (const int32_t e = CheckEditionAndObject(object)) return e;
  return IdIntPayload(kDotCode, object, value);
}

// The server finds the font after the text: the font path begins with "\".
int32_t CXAPI CxObjectText(int32_t object, const CxChar* text, int32_t value) {
  if (const int32_t e = CheckEditionAndObject(object)) return e;
  return KindPathPayload(kTextCode, object, value, text, FontPath());
}

int32_t CXAPI CxObjectModel(int32_t object, const CxChar* modelPath) {
  if (const int32_t e = CheckEditionAndObject(object)) return e;
  const int32_t code = ModelCodeOf(modelPath);
  if (code == 0) return ReportError(kModelTypeNotValid);
  return KindPathPayload(code, object, 0, modelPath);
}

int32_t CXAPI CxObjectSlide(int32_t object, int32_t slideType, int32_t qualifier) {
  return Screen(kSlides, object, slideType, qualifier);
}

int32_t CXAPI CxObjectVideo(int32_t object, int32_t videoType, int32_t qualifier) {
  return Screen(kVideos, object, videoType, qualifier);
}

int32_t CXAPI CxObjectIsEmpty(const CxChar* name, int32_t* object) {
  return ByName(name, object, [](int32_t n) { return CxObjectEmpty(n); });
}

int32_t CXAPI CxObjectIsLight(const CxChar* name, int32_t* object) {
  return ByName(name, object, [](int32_t n) { return CxObjectLight(n); });
}

int32_t CXAPI CxObjectIsDot(const CxChar* name, int32_t* object, int32_t value) {
  return ByName(name, object, [=](int32_t n) { return CxObjectDot(n, value); });
}

int32_t CXAPI CxObjectIsText(const CxChar* name, int32_t* object, const CxChar* text, int32_t value) {
  return ByName(name, object, [=](int32_t n) { return CxObjectText(n, text, value); });
}

int32_t CXAPI CxObjectIsModel(const CxChar* name, int32_t* object, const CxChar* modelPath) {
  return ByName(name, object, [=](int32_t n) { return CxObjectModel(n, modelPath); });
}

int32_t CXAPI CxObjectIsSlide(const CxChar* name, int32_t* object, int32_t slideType, int32_t qualifier) {
  return ByName(name, object, [=](int32_t n) { return CxObjectSlide(n, slideType, qualifier); });
}

int32_t CXAPI CxObjectIsVideo(const CxChar* name, int32_t* object, int32_t videoType, int32_t qualifier) {
  return ByName(name, object, [=](int32_t n) { return CxObjectVideo(n, videoType, qualifier); });
}
