// What a client sets, read back through the stand-in server program over
// TCP: the library converts to the server's units on the way out and back
// on the way in, cxsim keeps what it was sent. This executable exports no
// "ReceiveFromClient".
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "cxplugin.h"
#include "support/frames.h"
#include "support/recorders.h"
#include "support/sim_process.h"
#include "support/wait.h"

namespace cxtest {
namespace {

constexpr double kSentinel = -12345.0;
constexpr int32_t kWordSentinel = 0x5EE5EE5E;
constexpr double kRoundTrip = 1e-9;  // degrees to radians and back
constexpr double kDegree = std::numbers::pi / 180.0;

struct Units {
  const char* name;
  bool degrees;
  bool rightHanded;
};
constexpr Units kUnits[] = {{"degrees, right-handed", true, true}, {"radians, left-handed", false, false}};

void Use(const Units& u) {
  u.degrees ? CxSetAnglesDegrees() : CxSetAnglesRadians();
  u.rightHanded ? CxSetCoordinatesRightHanded() : CxSetCoordinatesLeftHanded();
}
// An angle given in degrees, in the caller's unit.
double Angle(const Units& u, double degrees) { return u.degrees ? degrees : degrees * kDegree; }

struct Triple {
  double a = kSentinel;
  double b = kSentinel;
  double c = kSentinel;
};

void ExpectNear(const Triple& got, double a, double b, double c, double tolerance) {
  EXPECT_NEAR(got.a, a, tolerance);
  EXPECT_NEAR(got.b, b, tolerance);
  EXPECT_NEAR(got.c, c, tolerance);
}

class StateSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    CxSetAnglesDegrees();
    CxSetCoordinatesRightHanded();
    CxCallbackOnError(RecordError);
    std::string error;
    ASSERT_TRUE(sim.Start(CXSIM_PATH, kPatience, error)) << error;
    ASSERT_EQ(CxConnect(u"127.0.0.1", sim.port(), u"e2e"), 0);
  }
  void TearDown() override {
    EXPECT_EQ(errorCalls.Values(), expectedErrors);
    ResetLink();
    CxSetAnglesDegrees();
    CxSetCoordinatesRightHanded();
  }
  SimProcess sim;
  std::vector<int32_t> expectedErrors;
};

// Commands and queries share one connection and cxsim handles its frames in
// order, so a query sees every command sent before it.
TEST_F(StateSim, PlacementAndSkyDateComeBackInTheCallersUnits) {
  for (const Units& u : kUnits) {
    SCOPED_TRACE(u.name);
    Use(u);
    ASSERT_EQ(CxObjectPosition(12, 1.5, -2.0, 3.25, 7, 0, 0, 0), 0);
    ASSERT_EQ(CxObjectAttitude(12, Angle(u, 10), Angle(u, -20), Angle(u, 170), 0, 0, 0), 0);
    ASSERT_EQ(CxScenePosition(-4.0, 5.0, 6.5, 0, 0, 0), 0);
    ASSERT_EQ(CxSceneAttitude(Angle(u, 45), Angle(u, 30), Angle(u, 5), 0, 0, 0), 0);

    Triple p;
    ASSERT_EQ(CxObjectGetPosition(12, &p.a, &p.b, &p.c), 0);
    ExpectNear(p, 1.5, -2.0, 3.25, 0.0);
    Triple a;
    int32_t mode = kWordSentinel;
    ASSERT_EQ(CxObjectGetAttitude(12, &a.a, &a.b, &a.c, &mode), 0);
    ExpectNear(a, Angle(u, 10), Angle(u, -20), Angle(u, 170), kRoundTrip);
    EXPECT_EQ(mode, 0);
    Triple s;
    ASSERT_EQ(CxSceneGetPosition(&s.a, &s.b, &s.c), 0);
    ExpectNear(s, -4.0, 5.0, 6.5, 0.0);
    Triple sa;
    ASSERT_EQ(CxSceneGetAttitude(&sa.a, &sa.b, &sa.c), 0);
    ExpectNear(sa, Angle(u, 45), Angle(u, 30), Angle(u, 5), kRoundTrip);

    // A relative move adds to where the object is.
    ASSERT_EQ(CxObjectPositionRelative(12, 1.0, 1.0, -1.0, 0, 0, 0, 0), 0);
    ASSERT_EQ(CxObjectGetPosition(12, &p.a, &p.b, &p.c), 0);
    ExpectNear(p, 2.5, -1.0, 2.25, 0.0);

    // The frame variants are stored as server coordinates and turned back.
    ASSERT_EQ(CxObjectPositionAstro(13, Angle(u, 30), Angle(u, 20), 10.0, 0, 0, 0, 0), 0);
    Triple astro;
    ASSERT_EQ(CxObjectGetPositionAstro(13, &astro.a, &astro.b, &astro.c), 0);
    ExpectNear(astro, Angle(u, 30), Angle(u, 20), 10.0, kRoundTrip);
    ASSERT_EQ(CxObjectPositionSpherical(14, Angle(u, -60), Angle(u, 45), 4.0, 0, 0, 0, 0), 0);
    Triple sph;
    ASSERT_EQ(CxObjectGetPositionSpherical(14, &sph.a, &sph.b, &sph.c), 0);
    ExpectNear(sph, Angle(u, -60), Angle(u, 45), 4.0, kRoundTrip);
  }

  double date = kSentinel;
  ASSERT_EQ(CxSceneDate(2000, 1, 1, 12, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(CxSceneGetDate(&date), 0);
  EXPECT_EQ(date, 2451545.0);
  ASSERT_EQ(CxSceneDateJulian(2460389.25, 0, 0, 0), 0);
  ASSERT_EQ(CxSceneGetDate(&date), 0);
  EXPECT_EQ(date, 2460389.25);
}

TEST_F(StateSim, AppearanceKindAndAttachmentsComeBack) {
  ASSERT_EQ(CxObjectColor(20, 10, 20.5, 30, 0), 0);
  ASSERT_EQ(CxObjectIntensity(20, 55, 0), 0);
  ASSERT_EQ(CxObjectScale(20, 2.5, 0), 0);
  ASSERT_EQ(CxObjectDotscale(20, 40, 0), 0);
  ASSERT_EQ(CxSceneColor(1, 2, 3, 0), 0);
  ASSERT_EQ(CxSceneAmbient(4, 5, 6, 0), 0);
  ASSERT_EQ(CxSceneIntensity(75, 0), 0);
  ASSERT_EQ(CxSceneAudioIntensity(70, 0), 0);
  ASSERT_EQ(CxSceneVideoIntensity(80, 0), 0);

  Triple c;
  ASSERT_EQ(CxObjectGetColor(20, &c.a, &c.b, &c.c), 0);
  ExpectNear(c, 10, 20.5, 30, 0.0);
  const struct {
    const char* what;
    int32_t (*get)(double*);
    double expected;
  } singles[] = {
      {"intensity", [](double* v) { return CxObjectGetIntensity(20, v); }, 55},
      {"scale", [](double* v) { return CxObjectGetScale(20, v); }, 2.5},
      {"dot scale", [](double* v) { return CxObjectGetDotscale(20, v); }, 40},
      {"scene intensity", CxSceneGetIntensity, 75},
      {"scene audio", CxSceneAudioGetIntensity, 70},
      {"scene video", CxSceneVideoGetIntensity, 80},
      {"unknown object", [](double* v) { return CxObjectGetIntensity(4321, v); }, 0},
  };
  for (const auto& s : singles) {
    SCOPED_TRACE(s.what);
    double v = kSentinel;
    ASSERT_EQ(s.get(&v), 0);
    EXPECT_EQ(v, s.expected);
  }
  ASSERT_EQ(CxSceneGetColor(&c.a, &c.b, &c.c), 0);
  ExpectNear(c, 1, 2, 3, 0.0);
  ASSERT_EQ(CxSceneGetAmbient(&c.a, &c.b, &c.c), 0);
  ExpectNear(c, 4, 5, 6, 0.0);

  // Resets return a field to unset, which reads 0.
  ASSERT_EQ(CxObjectColorReset(20), 0);
  ASSERT_EQ(CxObjectIntensityReset(20), 0);
  ASSERT_EQ(CxObjectGetColor(20, &c.a, &c.b, &c.c), 0);
  ExpectNear(c, 0, 0, 0, 0.0);
  double intensity = kSentinel;
  ASSERT_EQ(CxObjectGetIntensity(20, &intensity), 0);
  EXPECT_EQ(intensity, 0.0);

  // The state word is the code of the last kind command.
  const struct {
    const char* what;
    int32_t (*make)();
    int32_t kind;
  } kinds[] = {
      {"empty", [] { return CxObjectEmpty(20); }, 1},
      {"light", [] { return CxObjectLight(20); }, 2},
      {"slide", [] { return CxObjectSlide(20, 1, 2); }, 3},
      {".xa model", [] { return CxObjectModel(20, u"d:\\models\\ship.xa"); }, 4},
      {"text", [] { return CxObjectText(20, u"Vega", 9); }, 5},
      {"dot", [] { return CxObjectDot(20, 3); }, 6},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    int32_t is = kWordSentinel;
    ASSERT_EQ(k.make(), 0);
    ASSERT_EQ(CxObjectGetIs(20, &is), 0);
    EXPECT_EQ(is, k.kind);
  }
  int32_t is = kWordSentinel;
  ASSERT_EQ(CxObjectGetIs(4321, &is), 0);
  EXPECT_EQ(is, 0);

  // The world position adds the positions of the bodies carrying an object.
  ASSERT_EQ(CxObjectPosition(5, 10, 20, 30, 0, 0, 0, 0), 0);
  ASSERT_EQ(CxObjectPosition(6, 1, 2, 3, 0, 0, 0, 0), 0);
  ASSERT_EQ(CxObjectAdd(5, 6), 0);
  Triple w;
  ASSERT_EQ(CxObjectGetWorldPosition(6, &w.a, &w.b, &w.c), 0);
  ExpectNear(w, 11, 22, 33, 0.0);
  ASSERT_EQ(CxObjectRemove(5, 6), 0);
  ASSERT_EQ(CxObjectGetWorldPosition(6, &w.a, &w.b, &w.c), 0);
  ExpectNear(w, 1, 2, 3, 0.0);
}

TEST_F(StateSim, ObserverComesBackInTheCallersUnits) {
  for (const Units& u : kUnits) {
    SCOPED_TRACE(u.name);
    Use(u);
    ASSERT_EQ(CxEyeLocation(Angle(u, 48.5), Angle(u, -123.25), 1000.0, Angle(u, 15), -8.0, 0), 0);
    double lat = kSentinel, lon = kSentinel, third = kSentinel, fourth = kSentinel, zone = kSentinel;
    ASSERT_EQ(CxEyeGetLocation(&lat, &lon, &third, &fourth, &zone), 0);
    EXPECT_NEAR(lat, Angle(u, 48.5), kRoundTrip);
    EXPECT_NEAR(lon, Angle(u, -123.25), kRoundTrip);
    EXPECT_EQ(third, 1000.0);
    EXPECT_NEAR(fourth, Angle(u, 15), kRoundTrip);
    EXPECT_EQ(zone, -8.0);

    // Back at the server's own place: 45° N, 7.5° E, time zone +1.
    ASSERT_EQ(CxEyeLocationHere(0), 0);
    ASSERT_EQ(CxEyeGetLocation(&lat, &lon, &third, &fourth, &zone), 0);
    EXPECT_NEAR(lat, Angle(u, 45), kRoundTrip);
    EXPECT_NEAR(lon, Angle(u, 7.5), kRoundTrip);
    EXPECT_EQ(third, 0.0);
    EXPECT_EQ(fourth, 0.0);
    EXPECT_EQ(zone, 1.0);
  }

  int32_t daily = kWordSentinel;
  ASSERT_EQ(CxEyeGetDaily(&daily), 0);
  EXPECT_EQ(daily, 1);
  ASSERT_EQ(CxEyeDailyOff(), 0);
  ASSERT_EQ(CxEyeGetDaily(&daily), 0);
  EXPECT_EQ(daily, 0);
}

TEST_F(StateSim, VersionEditionAndSystemRecords) {
  std::array<int32_t, 2> version{kWordSentinel, kWordSentinel};
  ASSERT_EQ(CxSystemGetVersion(version.data()), 0);
  EXPECT_EQ(version[0], 302);
  EXPECT_EQ(version[1], 0);
  // Control lines reach cxsim on another channel: ask until it took effect.
  ASSERT_TRUE(sim.Control("edition 1"));
  ASSERT_TRUE(WaitFor([&] { return CxSystemGetVersion(version.data()) == 0 && version[1] == 1; }));
  EXPECT_EQ(version[0], 302);

  std::array<int32_t, 2> info{kWordSentinel, kWordSentinel};
  ASSERT_EQ(CxSystemGetInfo(info.data()), 0);
  EXPECT_EQ(info[0], 20);  // plug-in numbers
  EXPECT_EQ(info[1], 1);   // clients connected
  std::array<uint8_t, CX_SYSTEM_STATS_BYTES> stats{};
  ASSERT_EQ(CxSystemGetStats(stats.data()), 0);
  const Bytes s(stats.begin(), stats.end());
  EXPECT_GE(I32At(s, 4), 4) << "frames received: connect and the queries before";
  EXPECT_GE(I32At(s, 8), 4) << "replies sent";
  EXPECT_EQ(I32At(s, 12), 0) << "frames dropped";
  EXPECT_EQ(I32At(s, 16), 1) << "clients";
  EXPECT_TRUE(ZeroFrom(s, 24, s.size()));
}

TEST_F(StateSim, ShowAndScenePlayerRecords) {
  ASSERT_EQ(CxShowOpen(u"Northern sky"), 0);
  ASSERT_EQ(CxShowPlay(), 0);
  ASSERT_EQ(CxSceneVideoIs(u"c:\\media\\dome.wmv"), 0);
  ASSERT_EQ(CxSceneVideoPlay(5), 0);
  ASSERT_EQ(CxSceneVideoIntensity(80, 0), 0);
  ASSERT_EQ(CxSceneVideoRate(1.5f), 0);

  std::array<uint8_t, CX_SHOW_INFO_BYTES> show{};
  ASSERT_EQ(CxShowGetInfo(show.data()), 0);
  const Bytes sh(show.begin(), show.end());
  EXPECT_EQ(I32At(sh, 0), 2);  // playing
  EXPECT_EQ(TextAt(sh, 20), u"Northern sky");

  std::array<uint8_t, CX_MEDIA_INFO_BYTES> video{};
  ASSERT_EQ(CxSceneVideoGetInfo(video.data()), 0);
  const Bytes v(video.begin(), video.end());
  EXPECT_EQ(I32At(v, 0), 2);  // playing
  EXPECT_EQ(F64At(v, 8), 80.0);
  EXPECT_EQ(F64At(v, 16), 1.5);
  EXPECT_EQ(I32At(v, 32), 1);  // the play flag as sent
  EXPECT_EQ(TextAt(v, 36), u"c:\\media\\dome.wmv");

  std::array<uint8_t, CX_MEDIA_INFO_BYTES> audio{};
  audio.fill(0xEE);
  ASSERT_EQ(CxSceneAudioGetInfo(audio.data()), 0);
  EXPECT_TRUE(ZeroFrom(Bytes(audio.begin(), audio.end()), 0, audio.size())) << "nothing set: all zero";

  // Loading a file readies the player; stop keeps the file.
  ASSERT_EQ(CxSceneAudioIs(u"intro.mp3"), 0);
  ASSERT_EQ(CxSceneAudioGetInfo(audio.data()), 0);
  EXPECT_EQ(I32At(Bytes(audio.begin(), audio.end()), 0), 1);
  ASSERT_EQ(CxSceneAudioStop(), 0);
  ASSERT_EQ(CxShowClose(), 0);
  ASSERT_EQ(CxSceneAudioGetInfo(audio.data()), 0);
  ASSERT_EQ(CxShowGetInfo(show.data()), 0);
  const Bytes a(audio.begin(), audio.end());
  EXPECT_EQ(I32At(a, 0), 4);
  EXPECT_EQ(TextAt(a, 36), u"intro.mp3");
  EXPECT_TRUE(ZeroFrom(Bytes(show.begin(), show.end()), 0, show.size())) << "no show after closing";
}

TEST_F(StateSim, PluginNamesAnswerClientsAndFixedNamesOthersAreOutOfRange) {
  std::array<uint8_t, CX_PLUGIN_INFO_BYTES> info{};
  ASSERT_EQ(CxPluginGetInfo(u"e2e", info.data()), 0);
  Bytes b(info.begin(), info.end());
  EXPECT_EQ(I32At(b, 0), 0);  // this client's number
  EXPECT_EQ(I32At(b, 4), 1);  // a client holds it
  EXPECT_EQ(TextAt(b, 8), u"e2e");
  ASSERT_EQ(CxPluginGetInfo(u"Projectors", info.data()), 0);
  b.assign(info.begin(), info.end());
  EXPECT_EQ(I32At(b, 0), 19);
  EXPECT_EQ(I32At(b, 4), 2);  // cxsim's own
  EXPECT_EQ(TextAt(b, 8), u"Projectors");

  EXPECT_EQ(CxPluginCommand(u"Seats", u"reset"), 0);
  EXPECT_EQ(CxPluginIs(u"nobody", 0), 15);
  expectedErrors = {15};
}

// Sends a version query with a sequence of its own on a raw connection and
// reads until its reply comes: cxsim handles a connection's frames in order,
// so by then every frame sent before it has been handled.
bool Settle(int fd) {
  constexpr uint32_t kMark = 0xFEEDF00Du;
  constexpr int32_t kVersionCode = 246;
  Bytes query(32, 0);
  PutU32(query, out::kSync, kSync);
  PutU32(query, out::kLength, 32);
  PutU32(query, out::kSequence, kMark);
  PutU32(query, out::kCode, kVersionCode);
  if (::send(fd, query.data(), query.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(query.size())) return false;
  Bytes got;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    uint8_t buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.insert(got.end(), buf, buf + n);
    while (got.size() >= in::kData) {
      const uint32_t length = U32At(got, in::kLength);
      if (length < in::kData || length > kMaxFrame) return false;
      if (got.size() < length) break;
      if (U32At(got, in::kSequence) == kMark && I32At(got, in::kCode) == kVersionCode) return true;
      got.erase(got.begin(), got.begin() + length);
    }
  }
  return false;
}

// Random frames of every code from a second, raw connection: cxsim keeps
// serving it and the library, and its state still answers.
TEST_F(StateSim, SurvivesRandomFrames) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(sim.port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

  // Codes the server records or answers, and any others.
  const int32_t interesting[] = {1,  2,  3,  4,  5,  6,  7,  8,   9,   13,  14,  15,  16,  17,  22,  33,  35,
                                 37, 44, 45, 51, 52, 53, 54, 55,  56,  57,  58,  59,  62,  63,  64,  65,  66,
                                 67, 69, 70, 71, 72, 73, 74, 75,  76,  77,  78,  93,  94,  97,  99,  100, 101,
                                 109, 111, 120, 121, 122, 124, 125, 231, 234, 240, 244, 245, 246, 247, 248, 250,
                                 251, 252};
  std::mt19937 rng(20240520);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> length(16, 700);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(interesting) - 1);
  for (int i = 0; i < 3000; ++i) {
    Bytes f(length(rng));
    for (auto& x : f) x = static_cast<uint8_t>(byte(rng));
    PutU32(f, out::kSync, kSync);
    PutU32(f, out::kLength, static_cast<uint32_t>(f.size()));
    if (f.size() >= 20) PutU32(f, out::kCode, static_cast<uint32_t>(i % 2 ? interesting[pick(rng)] : byte(rng)));
    // Object numbers near the ones the model keeps, so records get made.
    if (f.size() >= 36 && i % 3) PutU32(f, out::kArgs, static_cast<uint32_t>(byte(rng) - 30));
    ASSERT_EQ(::send(fd, f.data(), f.size(), MSG_NOSIGNAL), static_cast<ssize_t>(f.size())) << "frame " << i;
  }
  EXPECT_TRUE(Settle(fd));
  ::close(fd);

  Triple p;
  ASSERT_EQ(CxObjectPosition(12, 1, 2, 3, 0, 0, 0, 0), 0);
  ASSERT_EQ(CxObjectGetPosition(12, &p.a, &p.b, &p.c), 0);
  ExpectNear(p, 1, 2, 3, 0.0);
  for (int32_t object = -40; object < 230; ++object) {
    SCOPED_TRACE(object);
    int32_t is = kWordSentinel;
    ASSERT_EQ(CxObjectGetIs(object, &is), 0);
  }
}

}  // namespace
}  // namespace cxtest
