#include "state_json.h"

#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

#include "decode/utf.h"

namespace cxsim::web {
namespace {

using nlohmann::json;

constexpr double kDegrees = 180.0 / 3.141592653589793;
constexpr double kUnixEpochJd = 2440587.5;

// A client's text as the page shows it: controls escaped, so that none
// can hide or reorder what is around it.
std::string Text(const std::u16string& s) { return cx::decode::VisibleText(cx::decode::Utf16ToUtf8(s)); }

json Vector(const Triple& t) { return json::array({t[0], t[1], t[2]}); }
json Maybe(bool set, json value) { return set ? value : json(nullptr); }

// A Julian date as "YYYY-MM-DDTHH:MM:SSZ"; empty outside what gmtime takes.
std::string UtcText(double jd) {
  const double seconds = (jd - kUnixEpochJd) * 86400.0;
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return "";
  const auto t = static_cast<std::time_t>(std::floor(seconds + 0.5));
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return "";
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

template <typename Enum, std::size_t N>
const char* NameOf(Enum value, const char* const (&names)[N]) {
  const auto i = static_cast<std::size_t>(value);
  return i < N ? names[i] : "unknown";
}
constexpr const char* kKindNames[] = {"empty", "light", "dot", "text", "model", "slide", "video"};
constexpr const char* kShowStates[] = {"none", "open", "playing", "paused", "stopped"};
constexpr const char* kPlayerStates[] = {"empty", "ready", "playing", "paused", "stopped"};
constexpr const char* kMediaNames[kMediaKinds] = {"video", "audio", "slides"};

json Object(const DomeObject& o, const PlaceFn& place) {
  const double distance = std::sqrt(o.world[0] * o.world[0] + o.world[1] * o.world[1] + o.world[2] * o.world[2]);
  const std::optional<Placement> p = place ? place(o.world) : std::nullopt;
  const bool visible = p && o.kind != DomeKind::Empty && p->elevation >= 0.0;
  return {
      {"number", o.number},
      {"kind", NameOf(o.kind, kKindNames)},
      {"azimuth", p ? json(p->azimuth) : json(nullptr)},
      {"elevation", p ? json(p->elevation) : json(nullptr)},
      {"distance", distance},
      {"world", Vector(o.world)},
      {"colour", Maybe(o.colourSet, Vector(o.colour))},
      {"intensity", Maybe(o.intensitySet, o.intensity)},
      {"scale", Vector(o.scale)},
      {"dotScale", o.dotScale},
      {"attachedTo", o.body ? json(*o.body) : json(nullptr)},
      {"moving", o.moving},
      {"file", Text(o.file)},
      {"media", Text(o.media)},
      {"text", Text(o.text)},
      {"font", Text(o.font)},
      {"dome", {{"x", p ? p->x : 0.0}, {"y", p ? p->y : 0.0}, {"visible", visible}}},
  };
}

}  // namespace

std::string StateJson(const DomeSnapshot& s, const PlaceFn& place) {
  json objects = json::array();
  for (const DomeObject& o : s.objects) objects.push_back(Object(o, place));
  json players = json::array();
  for (std::size_t k = 0; k < kMediaKinds; ++k) {
    const Player& p = s.players[k];
    players.push_back({{"media", kMediaNames[k]},
                       {"state", NameOf(p.state, kPlayerStates)},
                       {"file", Text(p.file)},
                       {"intensity", p.intensity},
                       {"rate", p.rate},
                       {"seek", p.seek},
                       {"frame", p.frame}});
  }
  json clients = json::array();
  for (const auto& [number, name] : s.clients) clients.push_back({{"plugin", number}, {"name", Text(name)}});
  // The newest kTraceRows, newest first, numbered from 1 in the order received.
  json trace = json::array();
  uint64_t n = s.traceTotal;
  for (auto it = s.trace.rbegin(); it != s.trace.rend() && trace.size() < kTraceRows; ++it)
    trace.push_back({{"n", n--}, {"text", *it}});
  const Eye& e = s.eye;
  const json doc = {
      {"schema", 1},
      {"generation", s.generation},
      {"time", s.time},
      {"moving", s.moving},
      {"framesReceived", s.traceTotal},
      {"clients", std::move(clients)},
      {"sky", {{"julianDate", s.julianDate}, {"utc", UtcText(s.julianDate)}}},
      {"observer",
       {{"latitude", e.latitude * kDegrees},
        {"longitude", e.longitude * kDegrees},
        {"timeZone", e.timeZone},
        {"onEarth", e.onEarth},
        {"body", e.earth},
        {"daily", e.daily != 0},
        {"precession", e.precession != 0}}},
      {"show", {{"state", NameOf(s.show.state, kShowStates)}, {"name", Text(s.show.name)}}},
      {"scene",
       {{"colour", Maybe(s.sceneColourSet, Vector(s.sceneColour))},
        {"ambient", Vector(s.sceneAmbient)},
        {"intensity", Maybe(s.sceneIntensitySet, s.sceneIntensity)}}},
      {"players", std::move(players)},
      {"objects", std::move(objects)},
      {"trace", std::move(trace)},
  };
  // Texts come from clients: anything that is not UTF-8 is replaced.
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace cxsim::web
