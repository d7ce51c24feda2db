#include "state_model.h"

#include <algorithm>
#include <chrono>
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
// -1 (all three -1 for colours) sends a field back to unset.
double OrUnset(double v) { return v == kResetValue ? 0.0 : v; }
bool IsReset(const Triple& t) {
  return std::all_of(t.begin(), t.end(), [](double v) { return v == kResetValue; });
}
Triple OrUnset(const Triple& t) { return IsReset(t) ? Triple{} : t; }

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

// ---- recorders, one per family of codes

void Kind(const cx::ByteReader& r, StateModel& m) {
  ForObject(r, m, [&](ObjectRecord& o) {
    o.kind = Code(r);
    o.kindValue = r.I32(kSecondWord);
    // Codes 3, 4 and 5 carry a path or a text; the others none.
    o.kindText = o.kind >= 3 && o.kind <= 5 ? ReadName(r, kKindText, kTextField) : std::u16string();
  });
}

void Forget(const cx::ByteReader& r, StateModel& m) { m.objects.erase(r.I32(kObject)); }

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
void Reset(const cx::ByteReader& r, StateModel& m) {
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

void Attach(const cx::ByteReader& r, StateModel& m) {
  const int32_t body = r.I32(kObject);
  const int32_t object = r.I32(kSecondWord);
  if (object == body || Carries(m, object, body)) return;
  if (ObjectRecord* rec = Slot(m, object)) rec->body = body;
}

// The scene's number detaches from any body; a body only its own objects.
void Detach(const cx::ByteReader& r, StateModel& m) {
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

void Scale(const cx::ByteReader& r, StateModel& m) {
  ForObject(r, m, [&](ObjectRecord& o) { o.scale = ReadTriple(r); });
}
void Colour(const cx::ByteReader& r, StateModel& m) {
  ForObject(r, m, [&](ObjectRecord& o) {
    o.colour = OrUnset(ReadTriple(r));
    o.colourSet = !IsReset(ReadTriple(r));
  });
}
void Ambient(const cx::ByteReader& r, StateModel& m) {
  ForObject(r, m, [&](ObjectRecord& o) { o.ambient = OrUnset(ReadTriple(r)); });
}
void Intensity(const cx::ByteReader& r, StateModel& m) {
  ForObject(r, m, [&](ObjectRecord& o) {
    o.intensity = OrUnset(r.F64(kFirstValue));
    o.intensitySet = r.F64(kFirstValue) != kResetValue;
  });
}
void DotScale(const cx::ByteReader& r, StateModel& m) {
  ForObject(r, m, [&](ObjectRecord& o) { o.dotScale = OrUnset(r.F64(kFirstValue)); });
}

// Relative values add to what is held; every other sub-code replaces it.
void Attitude(const cx::ByteReader& r, StateModel& m) {
  ForObject(r, m, [&](ObjectRecord& o) {
    o.attitudeMode = r.I32(kSecondWord);
    o.attitude = o.attitudeMode == kRelativeAttitude ? Sum(o.attitude, ReadTriple(r)) : ReadTriple(r);
  });
}
void Position(const cx::ByteReader& r, StateModel& m) {
  ForObject(r, m, [&](ObjectRecord& o) {
    o.positionSub = r.I32(kSecondWord);
    o.positionExtra = r.I32(kVectorExtra);
    o.position = o.positionSub == kRelativePosition ? Sum(o.position, ReadTriple(r)) : ReadTriple(r);
  });
}

void EyeLocation(const cx::ByteReader& r, StateModel& m) {
  Eye& eye = m.eye;
  if (r.I32(kEyeHere)) {
    const Eye home = HomeEye();
    eye.latitude = home.latitude;
    eye.longitude = home.longitude;
    eye.third = home.third;
    eye.fourth = home.fourth;
    eye.timeZone = home.timeZone;
    eye.earth = home.earth;
    eye.onEarth = true;
    return;
  }
  double* const fields[] = {&eye.latitude, &eye.longitude, &eye.third, &eye.fourth, &eye.timeZone};
  for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = r.F64(kEyeLatitude + 8 * i);
  eye.earth = r.I32(kObject);
  eye.onEarth = eye.earth == kEarthObject;
}
void EyeDaily(const cx::ByteReader& r, StateModel& m) { m.eye.daily = r.I32(kObject); }
void EyePrecession(const cx::ByteReader& r, StateModel& m) { m.eye.precession = r.I32(kObject); }

void InitScene(const cx::ByteReader&, StateModel& m) { m.objects.erase(kSceneObject); }
void InitAll(const cx::ByteReader&, StateModel& m) { m.objects.clear(); }
void ResetScene(const cx::ByteReader&, StateModel& m) {
  const auto it = m.objects.find(kSceneObject);
  if (it != m.objects.end()) ResetRecord(it->second);
}

void ShowOpen(const cx::ByteReader& r, StateModel& m) {
  m.show.name = ReadName(r, kShowName, kTextField);
  m.show.state = ShowState::Open;
}
void ShowClose(const cx::ByteReader&, StateModel& m) { m.show = Show{}; }
// Play, pause and stop act on an open show only.
void ShowPlayPauseStop(const cx::ByteReader& r, StateModel& m) {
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

void PlayerCommand(const cx::ByteReader& r, StateModel& m) {
  const int32_t code = Code(r);
  const auto* row = std::find_if(std::begin(kPlayerCodes), std::end(kPlayerCodes),
                                 [code](const PlayerCode& p) { return p.code == code; });
  if (row == std::end(kPlayerCodes)) return;
  ForObject(r, m, [&](ObjectRecord& o) {
    Player& p = o.players[static_cast<std::size_t>(row->media)];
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
      case PlayerAction::Pause: p.state = PlayerState::Paused; break;
      case PlayerAction::Stop: p.state = PlayerState::Stopped; break;
      case PlayerAction::Rate: p.rate = r.F32(kSecondWord); break;
      case PlayerAction::Seek: p.seek = r.F32(kSecondWord); break;
      case PlayerAction::Frame: p.frame = r.I32(kSecondWord); break;
      case PlayerAction::Intensity: p.intensity = r.F64(kFirstValue); break;
    }
  });
}

using Recorder = void (*)(const cx::ByteReader& r, StateModel& m);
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

Triple WorldPosition(const StateModel& m, const ObjectRecord& rec) {
  Triple sum = rec.position;
  const ObjectRecord* at = &rec;
  // Attaching never closes a loop; the bound only guards the walk.
  for (std::size_t steps = 0; at->body && steps <= m.objects.size(); ++steps) {
    at = FindObject(m, *at->body);
    if (!at) break;
    sum = Sum(sum, at->position);
  }
  return sum;
}

double SkyJulianDate(const std::optional<SkyDate>& date) {
  if (!date) return JulianNow();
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

}  // namespace

double JulianNow() {
  constexpr double kUnixEpochJd = 2440587.5;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochJd + std::chrono::duration<double>(since).count() / 86400.0;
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
  for (const auto& row : kRecorders)
    if (row.code == code) return row.record(request, model);
  PlayerCommand(request, model);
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
  // The eye and the sky date belong to no object.
  switch (selector) {
    case kEyeLocation: {
      const Eye& e = model.eye;
      const double values[] = {e.latitude, e.longitude, e.third, e.fourth, e.timeZone};
      for (std::size_t i = 0; i < std::size(values); ++i) reply.F64(kFirstReply + 8 * i, values[i]);
      reply.I32(kOnEarthWord, e.onEarth ? 1 : 0);
      return;
    }
    case kEyeDaily: reply.I32(kDailyWord, model.eye.daily); return;
    case kSkyDate: reply.F64(kFirstReply, SkyJulianDate(date)); return;
    default: break;
  }
  const ObjectRecord* o = FindObject(model, object);
  if (!o) return;
  switch (selector) {
    case kKind: reply.I32(kStateWord, o->kind); break;
    case kAttitude:
    case kAttitudeCartesian:
    case kAttitudeAstro:
      // The query lists the command's values in the order second, third,
      // first: the order the library reads its angles back in.
      reply.I32(kStateWord, o->attitudeMode);
      PutTriple(reply, {o->attitude[1], o->attitude[2], o->attitude[0]});
      break;
    case kPosition:
    case kPositionAstro:
    case kPositionSpherical: PutTriple(reply, o->position); break;
    case kWorldPosition: PutTriple(reply, WorldPosition(model, *o)); break;
    case kScale: PutTriple(reply, o->scale); break;
    case kDotScale: reply.F64(kFirstReply, o->dotScale); break;
    case kColour: PutTriple(reply, o->colour); break;
    case kIntensity: reply.F64(kFirstReply, o->intensity); break;
    case kAmbient: PutTriple(reply, o->ambient); break;
    case kVideoIntensity:
      reply.F64(kFirstReply, o->players[static_cast<std::size_t>(Media::Video)].intensity);
      break;
    case kAudioIntensity:
      reply.F64(kFirstReply, o->players[static_cast<std::size_t>(Media::Audio)].intensity);
      break;
    default: break;
  }
}

void AnswerPlayerInfo(const StateModel& model, Media media, cx::ByteWriter& reply) {
  const ObjectRecord* players = FindObject(model, 0);
  if (!players) return;
  const Player& p = players->players[static_cast<std::size_t>(media)];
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
  std::string out = head + " kind=" + Number(o->kind) + " value=" + Number(o->kindValue) +
                    " text=" + Quote(Utf16ToUtf8(o->kindText)) + " position=" + TripleText(o->position) +
                    " sub=" + Number(o->positionSub) + " extra=" + Number(o->positionExtra) +
                    " attitude=" + TripleText(o->attitude) + " mode=" + Number(o->attitudeMode) +
                    " colour=" + TripleText(o->colour) + " ambient=" + TripleText(o->ambient) +
                    " intensity=" + Number(o->intensity) + " scale=" + TripleText(o->scale) +
                    " dotscale=" + Number(o->dotScale) + " body=" + (o->body ? Number(*o->body) : "-");
  for (std::size_t i = 0; i < kMediaKinds; ++i) {
    const Player& p = o->players[i];
    if (p.state == PlayerState::Empty && p.file.empty()) continue;
    out += std::string(" ") + MediaName(static_cast<Media>(i)) + "=" + Number(static_cast<int32_t>(p.state)) +
           "," + Quote(Utf16ToUtf8(p.file)) + ",frame=" + Number(p.frame) + ",intensity=" + Number(p.intensity) +
           ",rate=" + Number(p.rate) + ",seek=" + Number(p.seek);
  }
  return out;
}

std::string DescribeEye(const Eye& e) {
  return "eye latitude=" + Number(e.latitude) + " longitude=" + Number(e.longitude) + " third=" + Number(e.third) +
         " fourth=" + Number(e.fourth) + " zone=" + Number(e.timeZone) + " earth=" + Number(e.earth) +
         " on-earth=" + Number(e.onEarth ? 1 : 0) + " daily=" + Number(e.daily) + " precession=" +
         Number(e.precession);
}

}  // namespace cxsim
