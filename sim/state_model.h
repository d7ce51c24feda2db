// What clients' commands set on the server, kept in server units (radians,
// the server's axis order): objects and the scene, the eye, media players,
// the show, and the named plug-ins. The state query (231) and the
// information queries are answered from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "link/wire.h"

namespace cxsim {

// The object number "Earth" is given; the eye is on Earth when located on it.
constexpr int32_t kEarthObject = 13;
// The scene's own number in object slots.
constexpr int32_t kSceneObject = -3;
// Records kept at most; a command for a further number sets nothing.
constexpr std::size_t kMaxObjectRecords = 8192;

using Triple = std::array<double, 3>;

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
  double clockJd = 0.0;  // the wall clock as a Julian date when it arrived
};

// The wall clock as a Julian date.
double JulianNow();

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

// One object, the scene (-3), a scene body or the scene's players (0).
// Whatever no command has set reads 0; a reset value (-1) returns a field
// to that.
struct ObjectRecord {
  int32_t kind = 0;  // code 1..6 of the last kind command
  int32_t kindValue = 0;
  std::u16string kindText;  // model path, or text and font name
  Triple position{};
  int32_t positionSub = 0;
  int32_t positionExtra = 0;
  Triple attitude{};  // the three values as the command carried them
  int32_t attitudeMode = 0;  // sub-code of the last attitude command
  Triple colour{};
  Triple ambient{};
  double intensity = 0.0;
  // Whether colour and intensity hold a value a command set (a view draws
  // unset ones at full white), as against a set 0.
  bool colourSet = false;
  bool intensitySet = false;
  Triple scale{};
  double dotScale = 0.0;
  std::optional<int32_t> body;  // what it is attached to
  std::array<Player, kMediaKinds> players{};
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

enum class ShowState : int32_t { None = 0, Open = 1, Playing = 2, Paused = 3, Stopped = 4 };
struct Show {
  ShowState state = ShowState::None;
  std::u16string name;
};

struct StateModel {
  std::map<int32_t, ObjectRecord> objects;
  Eye eye = HomeEye();
  Show show;
};

// Keeps what one command sets; other codes change nothing. The frame has
// at least the length its code's decoder row asks for; shorter fields read 0.
void RecordState(const cx::ByteReader& request, StateModel& model);
// What the log should warn of in a command before it is recorded, or empty:
// a kind command for the body the eye stands on (Earth, 13, unless a
// location put the eye on another object).
std::string CommandWarning(const cx::ByteReader& request, const StateModel& model);

// The record of an object, or null when nothing was set for it.
const ObjectRecord* FindObject(const StateModel& model, int32_t object);
// Its position with the positions of the bodies it is attached to added.
Triple WorldPosition(const StateModel& model, const ObjectRecord& record);
// The sky date the date query answers: the last one set, else the clock.
double SkyJulianDate(const std::optional<SkyDate>& date);

// Reply fields of a state query at their frame offsets: the int32 state
// word at 32 and three doubles at 36, 44, 52; the eye's location in five
// doubles from 36 and its on-Earth flag at 76; the daily switch at 28.
// Unknown objects and selectors answer zeros.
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

// One-line descriptions for control lines.
std::string DescribeObject(const StateModel& model, int32_t object);
std::string DescribeEye(const Eye& eye);

}  // namespace cxsim
