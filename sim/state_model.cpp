#include "state_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "decode/describe.h"
#include "decode/trace.h"
#include "decode/utf.h"
#include "frames.h"
#include "replies.h"

namespace cxsim {
namespace {

// Frame offsets of the command payloads (payload offset + 16).
constexpr std::size_t kObject = 32;
constexpr std::size_t kSecondWord = 36;  // sub-code, value, attached object, flag, frame
constexpr std::size_t kFirstValue = 40;  // then 48 and 56
constexpr std::size_t kVectorExtra = 64;
constexpr std::size_t kKindText = 52;
constexpr std::size_t kMediaPath = 36;
constexpr std::size_t kShowName = 32;
constexpr std::size_t kTextField = 524;
// Eye location payload.
constexpr std::size_t kEyeLatitude = 40;
constexpr std::size_t kEyeHere = 80;
// The first of the three durations (a double each) by payload layout.
constexpr std::size_t kVectorDurations = 72;  // positions, scales
constexpr std::size_t kAngleDurations = 64;   // attitudes, colours
constexpr std::size_t kValueDurations = 48;   // intensities, dot scales
constexpr std::size_t kEyeDurations = 96;

// Reply frame offsets of the state query.
constexpr std::size_t kDailyWord = 28;
constexpr std::size_t kStateWord = 32;
constexpr std::size_t kFirstReply = 36;  // then 44, 52 (and 60, 68 for the eye)
constexpr std::size_t kOnEarthWord = 76;

constexpr int32_t kEveryObject = -2;
constexpr int32_t kSkyDateNowCode = 111;
constexpr int32_t kShowPauseCode = 121;
constexpr int32_t kShowPlayCode = 122;
constexpr double kResetValue = -1.0;
constexpr int32_t kRelativePosition = 3;
constexpr int32_t kRelativeAttitude = 1;

// Selectors of the state query.
enum Selector : int32_t {
  kKind = 1,
  kAttitude = 4,
  kAttitudeCartesian = 5,
  kAttitudeAstro = 6,
  kEyeLocation = 8,
  kPosition = 10,
  kPositionAstro = 11,
  kPositionSpherical = 12,
  kWorldPosition = 14,
  kScale = 15,
  kDotScale = 18,
  kColour = 21,
  kIntensity = 22,
  kEyeDaily = 37,
  kSkyDate = 42,
  kAmbient = 44,
  kVideoIntensity = 54,
  kAudioIntensity = 55,
};

Triple ReadTriple(const cx::ByteReader& r) {
  return {r.F64(kFirstValue), r.F64(kFirstValue + 8), r.F64(kFirstValue + 16)};
}
void PutTriple(cx::ByteWriter& w, const Triple& t) {
  for (std::size_t i = 0; i < 3; ++i) w.F64(kFirstReply + 8 * i, t[i]);
}
Triple Sum(const Triple& a, const Triple& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Durations ReadDurations(const cx::ByteReader& r, std::size_t at) { return {r.F64(at), r.F64(at + 8), r.F64(at + 16)}; }
// -1 (all three -1 for colours) sends a field back to unset.
bool IsReset(const Triple& t) {
  return std::all_of(t.begin(), t.end(), [](double v) { return v == kResetValue; });
}

// The object's record, made on first use; null once the table is full.
ObjectRecord* Slot(StateModel& m, int32_t object) {
  const auto it = m.objects.find(object);
  if (it != m.objects.end()) return &it->second;
  if (m.objects.size() >= kMaxObjectRecords) return nullptr;
  return &m.objects[object];
}

// Applies set to the record of the object in the command's object slot.
template <typename Set>
void ForObject(const cx::ByteReader& r, StateModel& m, Set set) {
  if (ObjectRecord* rec = Slot(m, r.I32(kObject))) set(*rec);
}

int32_t Code(const cx::ByteReader& r) { return r.I32(kFromClientCode); }

// Starts a move and keeps the model's settling time.
void Play(StateModel& m, Animated& value, const Triple& target, double now, const Durations& d,
          Path path = Path::Straight, unsigned turns = 0) {
  MoveTo(value, target, now, d, path, turns);
  if (value.MovesAt(now)) m.settleAt = std::max(m.settleAt, value.End());
}

// What a view draws for a colour or intensity never set: a fade from it
// starts there. An object is white, the scene untinted.
constexpr Triple kUnsetColour{100.0, 100.0, 100.0};
constexpr Triple kUnsetSceneColour{0.0, 0.0, 0.0};
constexpr Triple kUnsetIntensity{100.0, 0.0, 0.0};

// ---- recorders, one per family of codes

void Kind(const cx::ByteReader& r, StateModel& m, double) {
  ForObject(r, m, [&](ObjectRecord& o) {
    o.kind = Code(r);
    o.kindValue = r.I32(kSecondWord);
    // Codes 3, 4 and 5 carry a path or a text; the others none.
    o.kindText = o.kind >= 3 && o.kind <= 5 ? ReadName(r, kKindText, kTextField) : std::u16string();
  });
}

void Forget(const cx::ByteReader& r, StateModel& m, double) { m.objects.erase(r.I32(kObject)); }

// Back to unset, keeping what the object is and what its players hold.
void ResetRecord(ObjectRecord& o) {
  ObjectRecord fresh;
  fresh.kind = o.kind;
  fresh.kindValue = o.kindValue;
  fresh.kindText = std::move(o.kindText);
  fresh.body = o.body;
  fresh.players = std::move(o.players);
  o = std::move(fresh);
}
void Reset(const cx::ByteReader& r, StateModel& m, double) {
  const auto it = m.objects.find(r.I32(kObject));
  if (it != m.objects.end()) ResetRecord(it->second);
}

// True when body carries object somewhere down its chain of attachments,
// so attaching body to object would close a loop.
bool Carries(const StateModel& m, int32_t object, int32_t body) {
  const ObjectRecord* at = FindObject(m, body);
  for (std::size_t steps = 0; at && at->body && steps <= m.objects.size(); ++steps) {
    if (*at->body == object) return true;
    at = FindObject(m, *at->body);
  }
  return false;
}

void Attach(const cx::ByteReader& r, StateModel& m, double) {
  const int32_t body = r.I32(kObject);
  const int32_t object = r.I32(kSecondWord);
  if (object == body || Carries(m, object, body)) return;
  if (ObjectRecord* rec = Slot(m, object)) rec->body = body;
}

// The scene's number detaches from any body; a body only its own objects.
void Detach(const cx::ByteReader& r, StateModel& m, double) {
  const int32_t body = r.I32(kObject);
  const int32_t object = r.I32(kSecondWord);
  const auto release = [body](ObjectRecord& o) {
    if (o.body && (body == kSceneObject || *o.body == body)) o.body.reset();
  };
  if (object == kEveryObject) {
    for (auto& [n, o] : m.objects) release(o);
  } else if (const auto it = m.objects.find(object); it != m.objects.end()) {
    release(it->second);
  }
}

// A scale factor of 0 or less draws as 1, so a change from one starts at 1.
void Scale(const cx::ByteReader& r, StateModel& m, double now) {
  ForObject(r, m, [&](ObjectRecord& o) {
    const Durations d = ReadDurations(r, kVectorDurations);
    Triple drawn = o.scale.At(now);
    for (double& v : drawn) v = v > 0.0 ? v : 1.0;
    if (drawn != o.scale.At(now)) Jump(o.scale, drawn);
    Play(m, o.scale, ReadTriple(r), now, d);
  });
}
// A reset (-1, -1, -1) unsets the colour at once, whatever its duration.
void Colour(const cx::ByteReader& r, StateModel& m, double now) {
  ForObject(r, m, [&](ObjectRecord& o) {
    if (IsReset(ReadTriple(r))) {
      Jump(o.colour, {});
      o.colourSet = false;
      return;
    }
    if (!o.colourSet) Jump(o.colour, r.I32(kObject) == kSceneObject ? kUnsetSceneColour : kUnsetColour);
    Play(m, o.colour, ReadTriple(r), now, ReadDurations(r, kAngleDurations));
    o.colourSet = true;
  });
}
void Ambient(const cx::ByteReader& r, StateModel& m, double now) {
  ForObject(r, m, [&](ObjectRecord& o) {
    if (IsReset(ReadTriple(r))) return Jump(o.ambient, {});
    Play(m, o.ambient, ReadTriple(r), now, ReadDurations(r, kAngleDurations));
  });
}
void Intensity(const cx::ByteReader& r, StateModel& m, double now) {
  ForObject(r, m, [&](ObjectRecord& o) {
    const double value = r.F64(kFirstValue);
    if (value == kResetValue) {
      Jump(o.intensity, {});
      o.intensitySet = false;
      return;
    }
    if (!o.intensitySet) Jump(o.intensity, kUnsetIntensity);
    Play(m, o.intensity, {value, 0.0, 0.0}, now, ReadDurations(r, kValueDurations));
    o.intensitySet = true;
  });
}
void DotScale(const cx::ByteReader& r, StateModel& m, double now) {
  ForObject(r, m, [&](ObjectRecord& o) {
    const double value = r.F64(kFirstValue);
    if (value == kResetValue) return Jump(o.dotScale, {});
    Play(m, o.dotScale, {value, 0.0, 0.0}, now, ReadDurations(r, kValueDurations));
  });
}

// Relative values add to the value of the moment and turn by exactly that
// much; other sub-codes replace it, each angle turning the short way round.
void Attitude(const cx::ByteReader& r, StateModel& m, double now) {
  ForObject(r, m, [&](ObjectRecord& o) {
    o.attitudeMode = r.I32(kSecondWord);
    const Durations d = ReadDurations(r, kAngleDurations);
    if (o.attitudeMode == kRelativeAttitude)
      Play(m, o.attitude, Sum(o.attitude.At(now), ReadTriple(r)), now, d);
    else
      Play(m, o.attitude, ReadTriple(r), now, d, Path::Straight, 0b111);
  });
}
// Spherical and astronomical positions travel in their own angles; plain
// and relative ones on a straight line.
void Position(const cx::ByteReader& r, StateModel& m, double now) {
  constexpr int32_t kSphericalPosition = 1;
  constexpr int32_t kAstroPosition = 2;
  ForObject(r, m, [&](ObjectRecord& o) {
    o.positionSub = r.I32(kSecondWord);
    o.positionExtra = r.I32(kVectorExtra);
    const Durations d = ReadDurations(r, kVectorDurations);
    switch (o.positionSub) {
      case kRelativePosition:
        Play(m, o.position, Sum(o.position.At(now), ReadTriple(r)), now, d);
        break;
      case kSphericalPosition:
        Play(m, o.position, ReadTriple(r), now, d, Path::Spherical);
        break;
      case kAstroPosition:
        Play(m, o.position, ReadTriple(r), now, d, Path::Astro);
        break;
      default:
        Play(m, o.position, ReadTriple(r), now, d);
        break;
    }
  });
}

// The place moves over the duration; what body the eye is on and its time
// zone change at once.
void EyeLocation(const cx::ByteReader& r, StateModel& m, double now) {
  EyeRecord& eye = m.eye;
  Eye to = HomeEye();
  if (!r.I32(kEyeHere)) {
    double* const fields[] = {&to.latitude, &to.longitude, &to.third, &to.fourth, &to.timeZone};
    for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = r.F64(kEyeLatitude + 8 * i);
    to.earth = r.I32(kObject);
    to.onEarth = to.earth == kEarthObject;
  }
  const Durations d = ReadDurations(r, kEyeDurations);
  Play(m, eye.place, {to.latitude, to.longitude, to.fourth}, now, d, Path::Straight, 0b110);
  Play(m, eye.third, {to.third, 0.0, 0.0}, now, d);
  eye.timeZone = to.timeZone;
  eye.earth = to.earth;
  eye.onEarth = to.onEarth;
}
void EyeDaily(const cx::ByteReader& r, StateModel& m, double) { m.eye.daily = r.I32(kObject); }
void EyePrecession(const cx::ByteReader& r, StateModel& m, double) { m.eye.precession = r.I32(kObject); }

void InitScene(const cx::ByteReader&, StateModel& m, double) { m.objects.erase(kSceneObject); }
void InitAll(const cx::ByteReader&, StateModel& m, double) { m.objects.clear(); }
void ResetScene(const cx::ByteReader&, StateModel& m, double) {
  const auto it = m.objects.find(kSceneObject);
  if (it != m.objects.end()) ResetRecord(it->second);
}

void ShowOpen(const cx::ByteReader& r, StateModel& m, double) {
  m.show.name = ReadName(r, kShowName, kTextField);
  m.show.state = ShowState::Open;
}
void ShowClose(const cx::ByteReader&, StateModel& m, double) { m.show = Show{}; }
// Play, pause and stop act on an open show only.
void ShowPlayPauseStop(const cx::ByteReader& r, StateModel& m, double) {
  if (m.show.state == ShowState::None) return;
  switch (Code(r)) {
    case kShowPlayCode: m.show.state = ShowState::Playing; break;
    case kShowPauseCode: m.show.state = ShowState::Paused; break;
    default: m.show.state = ShowState::Stopped; break;
  }
}

enum class PlayerAction { Load, Init, Play, Pause, Stop, Rate, Seek, Frame, Intensity };
struct PlayerCode {
  int32_t code;
  Media media;
  PlayerAction action;
};
constexpr PlayerCode kPlayerCodes[] = {
    {54, Media::Video, PlayerAction::Load},      {52, Media::Video, PlayerAction::Init},
    {56, Media::Video, PlayerAction::Play},      {55, Media::Video, PlayerAction::Pause},
    {59, Media::Video, PlayerAction::Stop},      {57, Media::Video, PlayerAction::Rate},
    {58, Media::Video, PlayerAction::Seek},      {51, Media::Video, PlayerAction::Frame},
    {53, Media::Video, PlayerAction::Intensity}, {65, Media::Audio, PlayerAction::Load},
    {63, Media::Audio, PlayerAction::Init},      {67, Media::Audio, PlayerAction::Play},
    {66, Media::Audio, PlayerAction::Pause},     {71, Media::Audio, PlayerAction::Stop},
    {69, Media::Audio, PlayerAction::Rate},      {70, Media::Audio, PlayerAction::Seek},
    {62, Media::Audio, PlayerAction::Frame},     {64, Media::Audio, PlayerAction::Intensity},
    {75, Media::Slides, PlayerAction::Load},     {73, Media::Slides, PlayerAction::Init},
    {77, Media::Slides, PlayerAction::Play},     {76, Media::Slides, PlayerAction::Pause},
    {78, Media::Slides, PlayerAction::Stop},     {72, Media::Slides, PlayerAction::Frame},
    {74, Media::Slides, PlayerAction::Intensity},
};

void PlayerCommand(const cx::ByteReader& r, StateModel& m, double now) {
  const int32_t code = Code(r);
  const auto* row = std::find_if(std::begin(kPlayerCodes), std::end(kPlayerCodes),
                                 [code](const PlayerCode& p) { return p.code == code; });
  if (row == std::end(kPlayerCodes)) return;
  ForObject(r, m, [&](ObjectRecord& o) {
    PlayerRecord& p = o.players[static_cast<std::size_t>(row->media)];
    switch (row->action) {
      case PlayerAction::Load:
        p.file = ReadName(r, kMediaPath, kTextField);
        p.state = PlayerState::Ready;
        p.frame = 0;
        p.seek = 0.0;
        break;
      case PlayerAction::Init:
        p.state = p.file.empty() ? PlayerState::Empty : PlayerState::Ready;
        p.frame = 0;
        p.seek = 0.0;
        break;
      case PlayerAction::Play:
        p.flag = r.I32(kSecondWord);
        p.state = PlayerState::Playing;
        break;
      case PlayerAction::Pause:
        p.state = PlayerState::Paused;
        break;
      case PlayerAction::Stop:
        p.state = PlayerState::Stopped;
        break;
      case PlayerAction::Rate:
        p.rate = r.F32(kSecondWord);
        break;
      case PlayerAction::Seek:
        p.seek = r.F32(kSecondWord);
        break;
      case PlayerAction::Frame:
        p.frame = r.I32(kSecondWord);
        break;
      case PlayerAction::Intensity:
        Play(m, p.intensity, {r.F64(kFirstValue), 0.0, 0.0}, now, ReadDurations(r, kValueDurations));
        break;
    }
  });
}

using Recorder = void (*)(const cx::ByteReader& r, StateModel& m, double now);
struct RecordRow {
  int32_t code;
  Recorder record;
};
constexpr RecordRow kRecorders[] = {
    {1, Kind},           {2, Kind},          {3, Kind},          {4, Kind},
    {5, Kind},           {6, Kind},          {7, Forget},        {8, Forget},
    {9, Reset},          {13, Attach},       {14, Detach},       {15, Scale},
    {16, Colour},        {17, Intensity},    {22, DotScale},     {33, Attitude},
    {35, Position},      {37, EyeLocation},  {44, EyeDaily},     {45, EyePrecession},
    {93, Ambient},       {94, Colour},       {97, Intensity},    {99, InitScene},
    {100, InitAll},      {101, ResetScene},  {120, ShowClose},   {121, ShowPlayPauseStop},
    {122, ShowPlayPauseStop}, {124, ShowPlayPauseStop}, {125, ShowOpen},
};

}  // namespace

Triple WorldPosition(const StateModel& m, const ObjectRecord& rec, double now) {
  Triple sum = rec.position.At(now);
  const ObjectRecord* at = &rec;
  // Attaching never closes a loop; the bound only guards the walk.
  for (std::size_t steps = 0; at->body && steps <= m.objects.size(); ++steps) {
    at = FindObject(m, *at->body);
    if (!at) break;
    sum = Sum(sum, at->position.At(now));
  }
  return sum;
}

double SkyJulianDate(const std::optional<SkyDate>& date, const Clock& clock) {
  if (!date) return clock.JulianDate();
  return date->code == kSkyDateNowCode ? date->clockJd : date->value;
}

namespace {

void PutText(cx::ByteWriter& w, std::size_t offset, const std::u16string& text, std::size_t fieldBytes) {
  // Stored texts came out of fields of the same size, so they fit.
  w.Text(offset, text.c_str(), fieldBytes);
}

const char* MediaName(Media m) {
  switch (m) {
    case Media::Video: return "video";
    case Media::Audio: return "audio";
    case Media::Slides: return "slides";
  }
  return "?";
}

std::string TripleText(const Triple& t) { return Number(t[0]) + "," + Number(t[1]) + "," + Number(t[2]); }

// " moving NAME to=TARGET t1=.. t2=.. t3=.. left=SECONDS" while it moves.
std::string MoveText(const char* name, const Animated& v, double now, bool scalar) {
  if (!v.MovesAt(now)) return {};
  const Durations& d = v.durations;
  return std::string(" moving ") + name + " to=" + (scalar ? Number(v.target[0]) : TripleText(v.target)) +
         " t1=" + Number(d.t1) + " t2=" + Number(d.t2) + " t3=" + Number(d.t3) + " left=" + Number(v.End() - now);
}

}  // namespace

// ---- motion

namespace {

constexpr double kTurn = 2.0 * std::numbers::pi;
// Below this a direction has no azimuth (at the origin or a pole).
constexpr double kNoAzimuth = 1e-12;

// The angle from a to b the short way round, in -π..π.
double ShortWay(double from, double to) { return std::remainder(to - from, kTurn); }

// Direction and distance (azimuth, elevation, distance) of a server vector
// in the path's frame, and back; the formulas of docs/units.md.
Triple ToPath(Path path, const Triple& v) {
  const double d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (d == 0.0) return {0.0, 0.0, 0.0};
  if (path == Path::Spherical) return {std::atan2(v[0], v[2]), std::asin(std::clamp(v[1] / d, -1.0, 1.0)), d};
  return {std::atan2(-v[0], v[1]), std::asin(std::clamp(-v[2] / d, -1.0, 1.0)), d};
}
Triple FromPath(Path path, const Triple& c) {
  const double a = c[0], e = c[1], d = c[2];
  if (path == Path::Spherical) return {d * std::sin(a) * std::cos(e), d * std::sin(e), d * std::cos(a) * std::cos(e)};
  return {-d * std::sin(a) * std::cos(e), d * std::cos(a) * std::cos(e), -d * std::sin(e)};
}
bool HasAzimuth(const Triple& c) { return c[2] > 0.0 && std::cos(c[1]) > kNoAzimuth; }

}  // namespace

Triple Animated::At(double now) const {
  if (!MovesAt(now)) return target;
  const double f = std::max(0.0, (now - start) / durations.t1);
  Triple c;
  for (std::size_t i = 0; i < 3; ++i) c[i] = from[i] + f * (to[i] - from[i]);
  return path == Path::Straight ? c : FromPath(path, c);
}

void Jump(Animated& value, const Triple& target) {
  value.target = target;
  value.durations = {};
}

void MoveTo(Animated& value, const Triple& target, double now, const Durations& durations, Path path, unsigned turns) {
  const Triple current = value.At(now);
  value.target = target;
  value.start = now;
  value.durations = durations;
  value.path = path;
  if (!(durations.t1 > 0.0) || !std::isfinite(durations.t1)) {
    value.durations.t1 = 0.0;
    return;
  }
  if (path == Path::Straight) {
    value.from = current;
    value.to = target;
    for (std::size_t i = 0; i < 3; ++i)
      if (turns & (1u << i)) value.to[i] = current[i] + ShortWay(current[i], target[i]);
    return;
  }
  Triple a = ToPath(path, current);
  Triple b = ToPath(path, target);
  // Where one end has no direction it takes the other's, so that the move
  // is along the radius or over the pole without swinging round.
  if (a[2] == 0.0) a[0] = b[0], a[1] = b[1];
  if (b[2] == 0.0) b[0] = a[0], b[1] = a[1];
  if (!HasAzimuth(a)) a[0] = b[0];
  if (!HasAzimuth(b)) b[0] = a[0];
  b[0] = a[0] + ShortWay(a[0], b[0]);
  value.from = a;
  value.to = b;
}

Player PlayerAt(const PlayerRecord& p, double now) {
  return {p.state, p.flag, p.frame, p.intensity.ScalarAt(now), p.rate, p.seek, p.file};
}

EyeRecord::EyeRecord() {
  const Eye home = HomeEye();
  Jump(place, {home.latitude, home.longitude, home.fourth});
  Jump(third, {home.third, 0.0, 0.0});
  timeZone = home.timeZone;
  earth = home.earth;
  onEarth = home.onEarth;
  daily = home.daily;
  precession = home.precession;
}

Eye EyeAt(const EyeRecord& e, double now) {
  const Triple place = e.place.At(now);
  Eye eye;
  eye.latitude = place[0];
  eye.longitude = place[1];
  eye.third = e.third.ScalarAt(now);
  eye.fourth = place[2];
  eye.timeZone = e.timeZone;
  eye.earth = e.earth;
  eye.onEarth = e.onEarth;
  eye.daily = e.daily;
  eye.precession = e.precession;
  return eye;
}

double SettleTime(const StateModel& model, double now) {
  double last = now;
  const auto consider = [&](const Animated& v) {
    if (v.MovesAt(now)) last = std::max(last, v.End());
  };
  consider(model.eye.place);
  consider(model.eye.third);
  for (const auto& [number, o] : model.objects) {
    for (const Animated* v : {&o.position, &o.attitude, &o.colour, &o.ambient, &o.intensity, &o.scale, &o.dotScale})
      consider(*v);
    for (const PlayerRecord& p : o.players) consider(p.intensity);
  }
  return last;
}

Eye HomeEye() {
  constexpr double kDegree = std::numbers::pi / 180.0;
  Eye eye;
  eye.latitude = 45.0 * kDegree;
  eye.longitude = 7.5 * kDegree;
  eye.timeZone = 1.0;
  return eye;
}

void RecordState(const cx::ByteReader& request, StateModel& model) {
  const int32_t code = Code(request);
  const double now = model.Now();
  for (const auto& row : kRecorders)
    if (row.code == code) return row.record(request, model, now);
  PlayerCommand(request, model, now);
}

std::string CommandWarning(const cx::ByteReader& request, const StateModel& model) {
  const int32_t code = Code(request);
  const bool kind = std::any_of(std::begin(kRecorders), std::end(kRecorders),
                                [code](const RecordRow& row) { return row.code == code && row.record == Kind; });
  if (!kind || request.I32(kObject) != model.eye.earth) return {};
  const cx::decode::TraceRow* row = cx::decode::FindTraceRow(code);
  return "code " + Number(code) + " (" + (row ? row->name : "kind") + ") changes the kind of object " +
         Number(model.eye.earth) + ", the body the observer stands on";
}

const ObjectRecord* FindObject(const StateModel& model, int32_t object) {
  const auto it = model.objects.find(object);
  return it == model.objects.end() ? nullptr : &it->second;
}

void AnswerStateQuery(const StateModel& model, const std::optional<SkyDate>& date, int32_t object, int32_t selector,
                      cx::ByteWriter& reply) {
  const double now = model.Now();
  // The eye and the sky date belong to no object.
  switch (selector) {
    case kEyeLocation: {
      const Eye e = EyeAt(model.eye, now);
      const double values[] = {e.latitude, e.longitude, e.third, e.fourth, e.timeZone};
      for (std::size_t i = 0; i < std::size(values); ++i) reply.F64(kFirstReply + 8 * i, values[i]);
      reply.I32(kOnEarthWord, e.onEarth ? 1 : 0);
      return;
    }
    case kEyeDaily: reply.I32(kDailyWord, model.eye.daily); return;
    case kSkyDate:
      reply.F64(kFirstReply, SkyJulianDate(date, *model.clock));
      return;
    default: break;
  }
  const ObjectRecord* o = FindObject(model, object);
  if (!o) return;
  switch (selector) {
    case kKind: reply.I32(kStateWord, o->kind); break;
    case kAttitude:
    case kAttitudeCartesian:
    case kAttitudeAstro: {
      // The query lists the command's values in the order second, third,
      // first: the order the library reads its angles back in.
      reply.I32(kStateWord, o->attitudeMode);
      const Triple a = o->attitude.At(now);
      PutTriple(reply, {a[1], a[2], a[0]});
      break;
    }
    case kPosition:
    case kPositionAstro:
    case kPositionSpherical:
      PutTriple(reply, o->position.At(now));
      break;
    case kWorldPosition:
      PutTriple(reply, WorldPosition(model, *o, now));
      break;
    case kScale:
      PutTriple(reply, o->scale.At(now));
      break;
    case kDotScale:
      reply.F64(kFirstReply, o->dotScale.ScalarAt(now));
      break;
    case kColour:
      PutTriple(reply, o->colour.At(now));
      break;
    case kIntensity:
      reply.F64(kFirstReply, o->intensity.ScalarAt(now));
      break;
    case kAmbient:
      PutTriple(reply, o->ambient.At(now));
      break;
    case kVideoIntensity:
      reply.F64(kFirstReply, o->players[static_cast<std::size_t>(Media::Video)].intensity.ScalarAt(now));
      break;
    case kAudioIntensity:
      reply.F64(kFirstReply, o->players[static_cast<std::size_t>(Media::Audio)].intensity.ScalarAt(now));
      break;
    default: break;
  }
}

void AnswerPlayerInfo(const StateModel& model, Media media, cx::ByteWriter& reply) {
  const ObjectRecord* players = FindObject(model, 0);
  if (!players) return;
  const Player p = PlayerAt(players->players[static_cast<std::size_t>(media)], model.Now());
  const std::size_t at = cx::kInboundDataOffset;
  reply.I32(at, static_cast<int32_t>(p.state));
  reply.I32(at + 4, p.frame);
  reply.F64(at + 8, p.intensity);
  reply.F64(at + 16, p.rate);
  reply.F64(at + 24, p.seek);
  reply.I32(at + 32, p.flag);
  PutText(reply, at + 36, p.file, kTextField);
}

void AnswerShowInfo(const StateModel& model, cx::ByteWriter& reply) {
  const std::size_t at = cx::kInboundDataOffset;
  reply.I32(at, static_cast<int32_t>(model.show.state));
  PutText(reply, at + 20, model.show.name, kTextField);
}

// ---- named plug-ins

const std::array<PluginTable::Fixed, 2>& PluginTable::FixedPlugins() {
  static constexpr std::array<Fixed, 2> kFixed = {{{u"Seats", 18}, {u"Projectors", 19}}};
  return kFixed;
}

void PluginTable::Connected(uint32_t number, const std::u16string& name) { clients_[number] = name; }
void PluginTable::Gone(uint32_t number) { clients_.erase(number); }

uint32_t PluginTable::NumberOf(const std::u16string& name) const {
  for (const auto& f : FixedPlugins())
    if (name == f.name) return f.number;
  for (const auto& [number, client] : clients_)
    if (client == name) return number;
  return kUnknown;
}

void PluginTable::AnswerInfo(uint32_t number, cx::ByteWriter& reply) const {
  constexpr int32_t kClient = 1;
  constexpr int32_t kOwn = 2;
  constexpr std::size_t kNameBytes = 516;
  const std::size_t at = cx::kInboundDataOffset;
  reply.U32(at, number);
  for (const auto& f : FixedPlugins()) {
    if (f.number != number) continue;
    reply.I32(at + 4, kOwn);
    reply.Text(at + 8, f.name, kNameBytes);
    return;
  }
  const auto it = clients_.find(number);
  if (it == clients_.end()) return;
  reply.I32(at + 4, kClient);
  // A connect name has at most 51 units; longer ones cannot have arrived.
  reply.Text(at + 8, it->second.c_str(), kNameBytes);
}

std::string PluginTable::Describe() const {
  std::string out = "plugins fixed:";
  for (const auto& f : FixedPlugins()) out += " " + Number(f.number) + "=" + Quote(Utf16ToUtf8(f.name));
  out += "\nplugins clients:";
  for (const auto& [number, name] : clients_) out += " " + Number(number) + "=" + Quote(Utf16ToUtf8(name));
  return out + "\nplugins other names: " + Number(kUnknown);
}

// ---- control-line descriptions

std::string DescribeObject(const StateModel& model, int32_t object) {
  const std::string head = "object " + Number(object);
  const ObjectRecord* o = FindObject(model, object);
  if (!o) return head + ": nothing set";
  const double now = model.Now();
  std::string out = head + " kind=" + Number(o->kind) + " value=" + Number(o->kindValue) +
                    " text=" + Quote(Utf16ToUtf8(o->kindText)) + " position=" + TripleText(o->position.At(now)) +
                    " sub=" + Number(o->positionSub) + " extra=" + Number(o->positionExtra) +
                    " attitude=" + TripleText(o->attitude.At(now)) + " mode=" + Number(o->attitudeMode) +
                    " colour=" + TripleText(o->colour.At(now)) + " ambient=" + TripleText(o->ambient.At(now)) +
                    " intensity=" + Number(o->intensity.ScalarAt(now)) + " scale=" + TripleText(o->scale.At(now)) +
                    " dotscale=" + Number(o->dotScale.ScalarAt(now)) + " body=" + (o->body ? Number(*o->body) : "-");
  for (std::size_t i = 0; i < kMediaKinds; ++i) {
    const Player p = PlayerAt(o->players[i], now);
    if (p.state == PlayerState::Empty && p.file.empty()) continue;
    out += std::string(" ") + MediaName(static_cast<Media>(i)) + "=" + Number(static_cast<int32_t>(p.state)) +
           "," + Quote(Utf16ToUtf8(p.file)) + ",frame=" + Number(p.frame) + ",intensity=" + Number(p.intensity) +
           ",rate=" + Number(p.rate) + ",seek=" + Number(p.seek);
  }
  out += MoveText("position", o->position, now, false) + MoveText("attitude", o->attitude, now, false) +
         MoveText("colour", o->colour, now, false) + MoveText("ambient", o->ambient, now, false) +
         MoveText("intensity", o->intensity, now, true) + MoveText("scale", o->scale, now, false) +
         MoveText("dotscale", o->dotScale, now, true);
  for (std::size_t i = 0; i < kMediaKinds; ++i)
    out += MoveText((std::string(MediaName(static_cast<Media>(i))) + "-intensity").c_str(), o->players[i].intensity,
                    now, true);
  return out;
}

std::string DescribeEye(const StateModel& model) {
  const double now = model.Now();
  const Eye e = EyeAt(model.eye, now);
  return "eye latitude=" + Number(e.latitude) + " longitude=" + Number(e.longitude) + " third=" + Number(e.third) +
         " fourth=" + Number(e.fourth) + " zone=" + Number(e.timeZone) + " earth=" + Number(e.earth) +
         " on-earth=" + Number(e.onEarth ? 1 : 0) + " daily=" + Number(e.daily) +
         " precession=" + Number(e.precession) + MoveText("place", model.eye.place, now, false) +
         MoveText("third", model.eye.third, now, true);
}

}  // namespace cxsim
