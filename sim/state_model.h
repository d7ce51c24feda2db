// What clients' commands set on the server, kept in server units (radians,
// the server's axis order): objects and the scene, the eye, media players,
// the show, and the named plug-ins. The state query (231) and the
// information queries are answered from it.
//
// Commands with durations play out on the model's clock: the value moves
// from what it is when the command arrives to the commanded one over the
// first duration in seconds, linearly in time; a duration of 0 sets it at
// once. Every read takes the value at the moment it is made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "clock.h"
#include "link/wire.h"

namespace cxsim {

// The object number "Earth" is given; the eye is on Earth when located on it.
constexpr int32_t kEarthObject = 13;
// The scene's own number in object slots.
constexpr int32_t kSceneObject = -3;
// Records kept at most; a command for a further number sets nothing.
constexpr std::size_t kMaxObjectRecords = 8192;

using Triple = std::array<double, 3>;

// How a value travels to its target.
enum class Path : uint8_t {
  Straight,   // each component on a straight line (angles among them the short way round)
  Spherical,  // a position by its direction and distance in the library's spherical frame:
              // azimuth the short way round, elevation and distance straight
  Astro,      // the same in the astronomical frame
};

// The three durations a command carries, in seconds.
struct Durations {
  double t1 = 0.0;  // the time the change takes
  double t2 = 0.0;  // kept and shown; they do not change the motion
  double t3 = 0.0;
};

// A value and the move under way to it. Scalars use the first component.
struct Animated {
  Triple target{};        // the commanded value, which it reads once the move is over
  double start = 0.0;     // clock seconds when the move began
  Durations durations{};  // of the command that set it; t1 is 0 for a value set at once
  Triple from{};          // the move's ends in the path's coordinates
  Triple to{};
  Path path = Path::Straight;

  Triple At(double now) const;
  double ScalarAt(double now) const { return At(now)[0]; }
  bool MovesAt(double now) const { return durations.t1 > 0.0 && now < start + durations.t1; }
  double End() const { return start + durations.t1; }
};

// Sets the value at once.
void Jump(Animated& value, const Triple& target);
// Starts a move from the value at `now` to target over durations.t1 (at
// once when it is not above 0 or not finite). Components whose bit is set
// in `turns` are angles and turn the short way round (Straight path only).
void MoveTo(Animated& value, const Triple& target, double now, const Durations& durations, Path path = Path::Straight,
            unsigned turns = 0);

// One command of the sky date family (109 set, 111 now, 112 rate, 113
// step) as its payload carried it.
struct SkyDate {
  int32_t code = 0;
  double value = 0.0;  // the Julian date, the rate or the step
  double second = 0.0;
  int32_t mode = 0;
  int32_t local = 0;
  int32_t sunrise = 0;
  int32_t sunset = 0;
  int32_t julian = 0;
  double t1 = 0.0;
  double t2 = 0.0;
  double t3 = 0.0;
  double clockJd = 0.0;  // the clock's Julian date when it arrived
};

enum class Media { Video, Audio, Slides };
constexpr std::size_t kMediaKinds = 3;

// What a player is doing; the state word of the media records.
enum class PlayerState : int32_t { Empty = 0, Ready = 1, Playing = 2, Paused = 3, Stopped = 4 };

struct Player {
  PlayerState state = PlayerState::Empty;
  int32_t flag = 0;   // of the last play command
  int32_t frame = 0;  // of the last frame command
  double intensity = 0.0;
  double rate = 0.0;
  double seek = 0.0;
  std::u16string file;  // of the last load command
};

// A player as the model keeps it: its intensity fades.
struct PlayerRecord {
  PlayerState state = PlayerState::Empty;
  int32_t flag = 0;
  int32_t frame = 0;
  Animated intensity;
  double rate = 0.0;
  double seek = 0.0;
  std::u16string file;
};
Player PlayerAt(const PlayerRecord& player, double now);

// One object, the scene (-3), a scene body or the scene's players (0).
// Whatever no command has set reads 0; a reset value (-1) returns a field
// to that.
struct ObjectRecord {
  int32_t kind = 0;  // code 1..6 of the last kind command
  int32_t kindValue = 0;
  std::u16string kindText;  // model path, or text and font name
  Animated position;
  int32_t positionSub = 0;
  int32_t positionExtra = 0;
  Animated attitude;         // the three values as the command carried them
  int32_t attitudeMode = 0;  // sub-code of the last attitude command
  Animated colour;
  Animated ambient;
  Animated intensity;
  // Whether colour and intensity hold a value a command set (a view draws
  // unset ones at full white), as against a set 0.
  bool colourSet = false;
  bool intensitySet = false;
  Animated scale;
  Animated dotScale;
  std::optional<int32_t> body;  // what it is attached to
  std::array<PlayerRecord, kMediaKinds> players{};
};

struct Eye {
  double latitude = 0.0;  // radians
  double longitude = 0.0;
  double third = 0.0;
  double fourth = 0.0;
  double timeZone = 0.0;  // hours
  int32_t earth = kEarthObject;  // the object it stands on
  bool onEarth = true;
  int32_t daily = 1;  // switch states (44, 45)
  int32_t precession = 1;
};
// The server's own place, where the eye starts and where 37 with the here
// flag puts it back: 45° N, 7.5° E, time zone +1.
Eye HomeEye();

// The eye as the model keeps it: its place moves, latitude and the third
// value straight, longitude and the fourth angle the short way round.
struct EyeRecord {
  EyeRecord();
  Animated place;  // latitude, longitude, fourth angle
  Animated third;
  double timeZone = 0.0;
  int32_t earth = kEarthObject;
  bool onEarth = true;
  int32_t daily = 1;
  int32_t precession = 1;
};
Eye EyeAt(const EyeRecord& eye, double now);

enum class ShowState : int32_t { None = 0, Open = 1, Playing = 2, Paused = 3, Stopped = 4 };
struct Show {
  ShowState state = ShowState::None;
  std::u16string name;
};

struct StateModel {
  std::map<int32_t, ObjectRecord> objects;
  EyeRecord eye;
  Show show;
  std::shared_ptr<const Clock> clock = SharedWallClock();
  // No move started so far runs past this time (clock seconds); moves cut
  // short or forgotten may leave it later than the last one's end.
  double settleAt = 0.0;

  double Now() const { return clock->Seconds(); }
  // Whether a move may still be under way at `now`: SettleTime() tells exactly.
  bool MayMove(double now) const { return now < settleAt; }
};

// When the last move under way ends; `now` or earlier when none is.
double SettleTime(const StateModel& model, double now);

// Keeps what one command sets, at the model's clock's time; other codes
// change nothing. The frame has at least the length its code's decoder row
// asks for; shorter fields read 0.
void RecordState(const cx::ByteReader& request, StateModel& model);
// What the log should warn of in a command before it is recorded, or empty:
// a kind command for the body the eye stands on (Earth, 13, unless a
// location put the eye on another object).
std::string CommandWarning(const cx::ByteReader& request, const StateModel& model);

// The record of an object, or null when nothing was set for it.
const ObjectRecord* FindObject(const StateModel& model, int32_t object);
// Its position at `now` with the positions of the bodies it is attached to added.
Triple WorldPosition(const StateModel& model, const ObjectRecord& record, double now);
// The sky date the date query answers: the last one set, else the clock's.
double SkyJulianDate(const std::optional<SkyDate>& date, const Clock& clock);

// Reply fields of a state query at their frame offsets: the int32 state
// word at 32 and three doubles at 36, 44, 52; the eye's location in five
// doubles from 36 and its on-Earth flag at 76; the daily switch at 28.
// Unknown objects and selectors answer zeros. Values are those at the
// model's clock's time.
void AnswerStateQuery(const StateModel& model, const std::optional<SkyDate>& date, int32_t object, int32_t selector,
                      cx::ByteWriter& reply);

// Media information record (251, 252), 560 bytes at frame offset 28:
// 0 int32 state, 4 int32 frame, 8 intensity, 16 rate, 24 seek time (doubles),
// 32 int32 play flag, 36 the file name (UTF-16, 524 bytes).
void AnswerPlayerInfo(const StateModel& model, Media media, cx::ByteWriter& reply);
// Show information record (250), 544 bytes at frame offset 28: 0 int32
// state, 20 the show's name (UTF-16, 524 bytes).
void AnswerShowInfo(const StateModel& model, cx::ByteWriter& reply);

// Plug-in numbers by name: cxsim's own plug-ins with fixed numbers (they win
// over a client holding the same number), then the connected clients by
// their connect names.
class PluginTable {
 public:
  struct Fixed {
    const char16_t* name;
    uint32_t number;
  };

  void Connected(uint32_t number, const std::u16string& name);
  void Gone(uint32_t number);
  // Fixed names first, then clients (the lowest number when names repeat);
  // a name in neither gets kUnknown.
  uint32_t NumberOf(const std::u16string& name) const;
  // Information record (234), 524 bytes at frame offset 28: 0 int32 the
  // number, 4 int32 what holds it (0 nothing, 1 a client, 2 cxsim itself),
  // 8 its name (UTF-16, 516 bytes).
  void AnswerInfo(uint32_t number, cx::ByteWriter& reply) const;
  // "plugins ..." lines: the fixed names, the clients, what others get.
  std::string Describe() const;
  // Connected clients by plug-in number.
  const std::map<uint32_t, std::u16string>& Clients() const { return clients_; }

  static constexpr uint32_t kUnknown = 20;  // first number out of range

 private:
  static const std::array<Fixed, 2>& FixedPlugins();
  std::map<uint32_t, std::u16string> clients_;
};

// One-line descriptions for control lines, with the values of the moment
// and the moves under way.
std::string DescribeObject(const StateModel& model, int32_t object);
std::string DescribeEye(const StateModel& model);

}  // namespace cxsim
