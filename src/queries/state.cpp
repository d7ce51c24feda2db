// Object and scene state queries: the state query family, whose members
// differ only in object number, selector and how the reply's fields become
// outputs, and the look-up of an object's number by its name.
#include "queries/state.h"

#include "cxplugin.h"
#include "link/errors.h"
#include "objects/units.h"
#include "scene/scene_numbers.h"

namespace cx {
namespace {
constexpr int32_t kStateQueryCode = 231;

constexpr std::size_t kObjectOffset = 16;
constexpr std::size_t kSelectorOffset = 20;
constexpr std::size_t kStateQueryBytes = 32;

constexpr int32_t kLookupForm = 0;

// Reply fields, at frame offsets.
constexpr std::size_t kStateWordOffset = 32;
constexpr std::size_t kFirstValueOffset = 36;
constexpr std::size_t kSecondValueOffset = 44;
constexpr std::size_t kThirdValueOffset = 52;

// Selectors.
constexpr int32_t kObjectState = 1;
constexpr int32_t kAttitude = 4;
constexpr int32_t kAttitudeCartesian = 5;
constexpr int32_t kAttitudeAstro = 6;
constexpr int32_t kPosition = 10;
constexpr int32_t kPositionAstro = 11;
constexpr int32_t kPositionSpherical = 12;
constexpr int32_t kWorldPosition = 14;
constexpr int32_t kScale = 15;
constexpr int32_t kDotscale = 18;
constexpr int32_t kColor = 21;
constexpr int32_t kIntensity = 22;
constexpr int32_t kDate = 42;
constexpr int32_t kAmbient = 44;
constexpr int32_t kVideoIntensity = 54;
constexpr int32_t kAudioIntensity = 55;

// How the reply's three values (36, 44, 52) become the three value outputs.
enum class Reading {
  AsSent,     // unchanged, in order
  Position,   // HandedXyz
  Attitude,   // 36, 52, 44, each through AngleOut
  Astro,      // XyzToAstro, angles through AngleOut
  Spherical,  // XyzToSpherical, angles through AngleOut
};

// The caller's outputs; a null pointer is not written.
struct Outputs {
  double* first = nullptr;
  double* second = nullptr;
  double* third = nullptr;
  int32_t* word = nullptr;  // the state word at 32
};

template <typename T>
void Put(T* out, T value) {
  if (out) *out = value;
}

Vec3 Convert(Reading how, const Vec3& v) {
  switch (how) {
    case Reading::AsSent:
      return v;
    case Reading::Position:
      return HandedXyz(v.x, v.y, v.z);
    case Reading::Attitude:
      return {AngleOut(v.x), AngleOut(v.z), AngleOut(v.y)};
    case Reading::Astro:
    case Reading::Spherical: {
      const Direction d = how == Reading::Astro ? XyzToAstro(v) : XyzToSpherical(v);
      return {AngleOut(d.azimuth), AngleOut(d.elevation), d.distance};
    }
  }
  return v;
}

// One member of the family. The unit settings are read only once the reply
// is in, so the settings of that moment apply.
int32_t QueryState(int32_t object, int32_t selector, Reading how, const Outputs& out) {
  ReplyRecord reply;
  if (!AskState(object, selector, reply)) return ReportError(kCannotProcess);
  const ByteReader r = reply.read();
  const Vec3 v =
      Convert(how, {r.F64(kFirstValueOffset), r.F64(kSecondValueOffset), r.F64(kThirdValueOffset)});
  Put(out.first, v.x);
  Put(out.second, v.y);
  Put(out.third, v.z);
  Put(out.word, r.I32(kStateWordOffset));
  return kOk;
}

int32_t QueryValue(int32_t object, int32_t selector, double* value) {
  return QueryState(object, selector, Reading::AsSent, {value});
}
int32_t QueryWord(int32_t object, int32_t selector, int32_t* word) {
  return QueryState(object, selector, Reading::AsSent, {.word = word});
}
}  // namespace

bool AskState(int32_t object, int32_t selector, ReplyRecord& reply) {
  Payload<kStateQueryBytes> p(kStateQueryCode);
  p.put.I32(kObjectOffset, object);
  p.put.I32(kSelectorOffset, selector);
  return Request(p, reply);
}

double AngleOut(double radians) { return AnglesInDegrees() ? DegreesOut(radians) : radians; }

}  // namespace cx

using namespace cx;

// A name that does not fit the 51-character field is refused with 28,
// nothing sent.
int32_t CXAPI CxObjectGetNumber(const CxChar* name, int32_t* object) {
  ReplyRecord reply;
  if (!ExchangeObjectName(kLookupForm, name, reply)) return ReportError(kCannotProcess);
  Put(object, reply.read().I32(kInboundDataOffset));
  return kOk;
}

int32_t CXAPI CxObjectGetIs(int32_t object, int32_t* state) { return QueryWord(object, kObjectState, state); }

int32_t CXAPI CxObjectGetAttitude(int32_t object, double* a1, double* a2, double* a3, int32_t* mode) {
  return QueryState(object, kAttitude, Reading::Attitude, {a1, a2, a3, mode});
}
int32_t CXAPI CxObjectGetAttitudeCartesian(int32_t object, double* a1, double* a2, double* a3, int32_t* mode) {
  return QueryState(object, kAttitudeCartesian, Reading::Attitude, {a1, a2, a3, mode});
}
int32_t CXAPI CxObjectGetAttitudeAstro(int32_t object, double* a1, double* a2, double* a3, int32_t* mode) {
  return QueryState(object, kAttitudeAstro, Reading::Attitude, {a1, a2, a3, mode});
}
int32_t CXAPI CxObjectGetAttitudeMode(int32_t object, int32_t* mode) { return QueryWord(object, kAttitude, mode); }
int32_t CXAPI CxSceneGetAttitude(double* a1, double* a2, double* a3) {
  return QueryState(kSceneNumber, kAttitude, Reading::Attitude, {a1, a2, a3});
}

int32_t CXAPI CxObjectGetPosition(int32_t object, double* x, double* y, double* z) {
  return QueryState(object, kPosition, Reading::Position, {x, y, z});
}
int32_t CXAPI CxSceneGetPosition(double* x, double* y, double* z) {
  return QueryState(kSceneNumber, kPosition, Reading::Position, {x, y, z});
}
int32_t CXAPI CxObjectGetWorldPosition(int32_t object, double* x, double* y, double* z) {
  return QueryState(object, kWorldPosition, Reading::Position, {x, y, z});
}
int32_t CXAPI CxObjectGetPositionAstro(int32_t object, double* azimuth, double* elevation, double* distance) {
  return QueryState(object, kPositionAstro, Reading::Astro, {azimuth, elevation, distance});
}
int32_t CXAPI CxObjectGetPositionSpherical(int32_t object, double* azimuth, double* elevation, double* distance) {
  return QueryState(object, kPositionSpherical, Reading::Spherical, {azimuth, elevation, distance});
}

int32_t CXAPI CxObjectGetScale(int32_t object, double* scale) { return QueryValue(object, kScale, scale); }
int32_t CXAPI CxObjectGetDotscale(int32_t object, double* dotscale) { return QueryValue(object, kDotscale, dotscale); }
int32_t CXAPI CxObjectGetColor(int32_t object, double* c1, double* c2, double* c3) {
  return QueryState(object, kColor, Reading::AsSent, {c1, c2, c3});
}
int32_t CXAPI CxSceneGetColor(double* c1, double* c2, double* c3) {
  return QueryState(kSceneNumber, kColor, Reading::AsSent, {c1, c2, c3});
}
int32_t CXAPI CxSceneGetAmbient(double* a1, double* a2, double* a3) {
  return QueryState(kSceneNumber, kAmbient, Reading::AsSent, {a1, a2, a3});
}
int32_t CXAPI CxObjectGetIntensity(int32_t object, double* intensity) {
  return QueryValue(object, kIntensity, intensity);
}
int32_t CXAPI CxSceneGetIntensity(double* intensity) { return QueryValue(kSceneNumber, kIntensity, intensity); }
int32_t CXAPI CxSceneGetDate(double* date) { return QueryValue(kSceneNumber, kDate, date); }
int32_t CXAPI CxSceneVideoGetIntensity(double* intensity) {
  return QueryValue(kScenePlayers, kVideoIntensity, intensity);
}
int32_t CXAPI CxSceneAudioGetIntensity(double* intensity) {
  return QueryValue(kScenePlayers, kAudioIntensity, intensity);
}
