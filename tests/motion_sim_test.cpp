// Moves and fades in cxsim's state model, on a clock the test sets: the
// library's own commands (through the capture transport) go into the model,
// which answers the library's queries with the value of the moment.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "cxplugin.h"
#include "frames.h"
#include "replies.h"
#include "snapshot.h"
#include "support/capture_transport.h"

namespace cxtest {
namespace {

struct Vec {
  double a = 0.0, b = 0.0, c = 0.0;
};
using Set = std::function<void(const Vec&, float duration)>;
using Get = std::function<Vec()>;

// The second and third durations every move below carries: they must not
// change the motion.
constexpr float kT2 = 1.5f;
constexpr float kT3 = 0.25f;
constexpr float kMove = 2.0f;  // seconds
constexpr int32_t kObject = 1;

class Motion : public ::testing::Test {
 protected:
  void SetUp() override {
    Fresh();
    CaptureTransport::Instance().Reset();
    CaptureTransport::Instance().SetResponder([this](const Bytes& frame) -> std::vector<Bytes> {
      const cx::ByteReader request(frame.data(), frame.size());
      cxsim::RecordCommand(request, state_);
      const cxsim::ReplyRow* row = cxsim::FindReply(OutCode(frame));
      if (!row) return {};
      const cxsim::ReplyContext ctx{request, state_, 0};
      return {cxsim::BuildReply(*row, request.U32(cxsim::kFromClientSequence), ctx)};
    });
    CxSetAnglesDegrees();
    CxSetCoordinatesRightHanded();
  }
  void TearDown() override { CaptureTransport::Instance().Reset(); }

  void Fresh() {
    state_ = cxsim::SimState{};
    state_.model.clock = clock_;
  }
  void At(double seconds) { clock_->Set(seconds); }

  std::shared_ptr<cxsim::ManualClock> clock_ = std::make_shared<cxsim::ManualClock>();
  cxsim::SimState state_;
};

// Angles compare modulo a whole turn.
void ExpectVec(const Vec& got, const Vec& want, bool angles, const std::string& when) {
  const auto off = [&](double g, double w) { return angles ? std::remainder(g - w, 360.0) : g - w; };
  EXPECT_NEAR(off(got.a, want.a), 0.0, 1e-6) << when << ": first is " << got.a << ", not " << want.a;
  EXPECT_NEAR(off(got.b, want.b), 0.0, 1e-6) << when << ": second is " << got.b << ", not " << want.b;
  EXPECT_NEAR(off(got.c, want.c), 0.0, 1e-6) << when << ": third is " << got.c << ", not " << want.c;
}

Vec Read3(const std::function<int32_t(double*, double*, double*)>& get) {
  Vec v{-1e9, -1e9, -1e9};
  EXPECT_EQ(get(&v.a, &v.b, &v.c), 0);
  return v;
}
Vec Read1(const std::function<int32_t(double*)>& get) {
  Vec v{-1e9, 0.0, 0.0};
  EXPECT_EQ(get(&v.a), 0);
  return v;
}
void Ok(int32_t result) { EXPECT_EQ(result, 0); }

struct Row {
  const char* name;
  Set place;  // puts the start in place at once
  Set move;   // the command under test
  Get read;
  Vec start;
  Vec first, second;  // the move's arguments; the second is sent half-way through the first
  Vec quarter, half, end;
  Vec secondHalf, secondEnd;  // the second move's half-way value and end
  bool angles = false;
};

std::vector<Row> Rows() {
  const int32_t o = kObject;
  const Set position = [o](const Vec& v, float t) { Ok(CxObjectPosition(o, v.a, v.b, v.c, 0, t, kT2, kT3)); };
  const Set attitude = [o](const Vec& v, float t) { Ok(CxObjectAttitude(o, v.a, v.b, v.c, t, kT2, kT3)); };
  const Get readPosition = [o] {
    return Read3([o](double* a, double* b, double* c) { return CxObjectGetPosition(o, a, b, c); });
  };
  const Get readAttitude = [o] {
    int32_t mode = 0;
    return Read3([&](double* a, double* b, double* c) { return CxObjectGetAttitude(o, a, b, c, &mode); });
  };
  const Set sceneAttitude = [](const Vec& v, float t) { Ok(CxSceneAttitude(v.a, v.b, v.c, t, kT2, kT3)); };
  return {
      {"position",
       position,
       position,
       readPosition,
       {1, 2, 3},
       {5, -2, 7},
       {3, 4, 1},
       {2, 1, 4},
       {3, 0, 5},
       {5, -2, 7},
       {3, 2, 3},
       {3, 4, 1}},
      {"relative position",
       position,
       [o](const Vec& v, float t) { Ok(CxObjectPositionRelative(o, v.a, v.b, v.c, 0, t, kT2, kT3)); },
       readPosition,
       {1, 2, 3},
       {4, -4, 4},
       {0, 4, -4},
       {2, 1, 4},
       {3, 0, 5},
       {5, -2, 7},
       {3, 2, 3},
       {3, 4, 1}},
      // Along the azimuth the short way round (through 0°), not through the dome.
      {"spherical position",
       [o](const Vec& v, float t) { Ok(CxObjectPositionSpherical(o, v.a, v.b, v.c, 0, t, kT2, kT3)); },
       [o](const Vec& v, float t) { Ok(CxObjectPositionSpherical(o, v.a, v.b, v.c, 0, t, kT2, kT3)); },
       [o] { return Read3([o](double* a, double* b, double* c) { return CxObjectGetPositionSpherical(o, a, b, c); }); },
       {350, 10, 10},
       {10, 30, 20},
       {40, 40, 5},
       {355, 15, 12.5},
       {0, 20, 15},
       {10, 30, 20},
       {20, 30, 10},
       {40, 40, 5},
       true},
      {"astronomical position",
       [o](const Vec& v, float t) { Ok(CxObjectPositionAstro(o, v.a, v.b, v.c, 0, t, kT2, kT3)); },
       [o](const Vec& v, float t) { Ok(CxObjectPositionAstro(o, v.a, v.b, v.c, 0, t, kT2, kT3)); },
       [o] { return Read3([o](double* a, double* b, double* c) { return CxObjectGetPositionAstro(o, a, b, c); }); },
       {150, 0, 10},
       {-170, 20, 10},
       {-150, 30, 10},
       {160, 5, 10},
       {170, 10, 10},
       {-170, 20, 10},
       {190, 20, 10},
       {-150, 30, 10},
       true},
      {"attitude",
       attitude,
       attitude,
       readAttitude,
       {350, 0, 10},
       {10, 80, -10},
       {30, 40, 20},
       {355, 20, 5},
       {0, 40, 0},
       {10, 80, -10},
       {15, 40, 10},
       {30, 40, 20},
       true},
      // A relative turn goes the whole way it is given, not the short way.
      {"relative attitude",
       attitude,
       [o](const Vec& v, float t) { Ok(CxObjectAttitudeRelative(o, v.a, v.b, v.c, t)); },
       readAttitude,
       {0, 0, 0},
       {270, 0, 0},
       {-90, 20, 0},
       {67.5, 0, 0},
       {135, 0, 0},
       {270, 0, 0},
       {90, 10, 0},
       {45, 20, 0},
       true},
      {"colour",
       [o](const Vec& v, float t) { Ok(CxObjectColor(o, v.a, v.b, v.c, t)); },
       [o](const Vec& v, float t) { Ok(CxObjectColor(o, v.a, v.b, v.c, t)); },
       [o] { return Read3([o](double* a, double* b, double* c) { return CxObjectGetColor(o, a, b, c); }); },
       {0, 50, 100},
       {100, 50, 0},
       {50, 100, 50},
       {25, 50, 75},
       {50, 50, 50},
       {100, 50, 0},
       {50, 75, 50},
       {50, 100, 50}},
      {"intensity",
       [o](const Vec& v, float t) { Ok(CxObjectIntensity(o, v.a, t)); },
       [o](const Vec& v, float t) { Ok(CxObjectIntensity(o, v.a, t)); },
       [o] { return Read1([o](double* v) { return CxObjectGetIntensity(o, v); }); },
       {20},
       {100},
       {0},
       {40},
       {60},
       {100},
       {30},
       {0}},
      {"scale",
       [o](const Vec& v, float t) { Ok(CxObjectScale(o, v.a, t)); },
       [o](const Vec& v, float t) { Ok(CxObjectScale(o, v.a, t)); },
       [o] { return Read1([o](double* v) { return CxObjectGetScale(o, v); }); },
       {1},
       {3},
       {1},
       {1.5},
       {2},
       {3},
       {1.5},
       {1}},
      {"dot scale",
       [o](const Vec& v, float t) { Ok(CxObjectDotscale(o, v.a, t)); },
       [o](const Vec& v, float t) { Ok(CxObjectDotscale(o, v.a, t)); },
       [o] { return Read1([o](double* v) { return CxObjectGetDotscale(o, v); }); },
       {10},
       {90},
       {30},
       {30},
       {50},
       {90},
       {40},
       {30}},
      {"scene colour",
       [](const Vec& v, float t) { Ok(CxSceneColor(v.a, v.b, v.c, t)); },
       [](const Vec& v, float t) { Ok(CxSceneColor(v.a, v.b, v.c, t)); },
       [] { return Read3(CxSceneGetColor); },
       {0, 50, 100},
       {100, 50, 0},
       {50, 100, 50},
       {25, 50, 75},
       {50, 50, 50},
       {100, 50, 0},
       {50, 75, 50},
       {50, 100, 50}},
      {"scene ambient",
       [](const Vec& v, float t) {
         Ok(CxSceneAmbient(static_cast<int32_t>(v.a), static_cast<int32_t>(v.b), static_cast<int32_t>(v.c), t));
       },
       [](const Vec& v, float t) {
         Ok(CxSceneAmbient(static_cast<int32_t>(v.a), static_cast<int32_t>(v.b), static_cast<int32_t>(v.c), t));
       },
       [] { return Read3(CxSceneGetAmbient); },
       {0, 40, 80},
       {80, 40, 0},
       {40, 80, 40},
       {20, 40, 60},
       {40, 40, 40},
       {80, 40, 0},
       {40, 60, 40},
       {40, 80, 40}},
      {"scene intensity",
       [](const Vec& v, float t) { Ok(CxSceneIntensity(v.a, t)); },
       [](const Vec& v, float t) { Ok(CxSceneIntensity(v.a, t)); },
       [] { return Read1(CxSceneGetIntensity); },
       {20},
       {100},
       {0},
       {40},
       {60},
       {100},
       {30},
       {0}},
      {"scene position",
       [](const Vec& v, float t) { Ok(CxScenePosition(v.a, v.b, v.c, t, kT2, kT3)); },
       [](const Vec& v, float t) { Ok(CxScenePosition(v.a, v.b, v.c, t, kT2, kT3)); },
       [] { return Read3(CxSceneGetPosition); },
       {1, 2, 3},
       {5, -2, 7},
       {3, 4, 1},
       {2, 1, 4},
       {3, 0, 5},
       {5, -2, 7},
       {3, 2, 3},
       {3, 4, 1}},
      {"scene attitude",
       sceneAttitude,
       sceneAttitude,
       [] { return Read3(CxSceneGetAttitude); },
       {350, 0, 10},
       {10, 80, -10},
       {30, 40, 20},
       {355, 20, 5},
       {0, 40, 0},
       {10, 80, -10},
       {15, 40, 10},
       {30, 40, 20},
       true},
      {"scene video intensity",
       [](const Vec& v, float t) { Ok(CxSceneVideoIntensity(v.a, t)); },
       [](const Vec& v, float t) { Ok(CxSceneVideoIntensity(v.a, t)); },
       [] { return Read1(CxSceneVideoGetIntensity); },
       {20},
       {100},
       {0},
       {40},
       {60},
       {100},
       {30},
       {0}},
      // Latitude, longitude (the short way round, over 180°) and the third value.
      {"eye location",
       [](const Vec& v, float t) { Ok(CxEyeLocation(v.a, v.b, v.c, 0.0, 1.0, t)); },
       [](const Vec& v, float t) { Ok(CxEyeLocation(v.a, v.b, v.c, 0.0, 1.0, t)); },
       [] {
         double fourth = 0, zone = 0;
         return Read3([&](double* a, double* b, double* c) { return CxEyeGetLocation(a, b, c, &fourth, &zone); });
       },
       {10, 170, 0},
       {50, -170, 4},
       {40, -150, 2},
       {20, 175, 1},
       {30, 180, 2},
       {50, -170, 4},
       {35, 195, 2},
       {40, -150, 2},
       true},
  };
}

// Every property that takes a duration: its value at the start, a quarter
// (linear, not eased), half-way and at the end of a move, what a second
// command half-way through starts from, and a zero duration.
TEST_F(Motion, EveryTimedPropertyMovesLinearlyOverItsFirstDuration) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    Fresh();
    At(100.0);
    row.place(row.start, 0.0f);
    ExpectVec(row.read(), row.start, row.angles, "set with no duration");
    row.move(row.first, kMove);
    ExpectVec(row.read(), row.start, row.angles, "as the move starts");
    At(100.5);
    ExpectVec(row.read(), row.quarter, row.angles, "a quarter of the way");
    At(101.0);
    ExpectVec(row.read(), row.half, row.angles, "half-way");
    At(102.0);
    ExpectVec(row.read(), row.end, row.angles, "at the end");
    At(150.0);
    ExpectVec(row.read(), row.end, row.angles, "long after");

    // A second command half-way through starts from where the first got to.
    row.place(row.start, 0.0f);
    row.move(row.first, kMove);
    At(151.0);
    row.move(row.second, kMove);
    ExpectVec(row.read(), row.half, row.angles, "as the second move starts");
    At(152.0);
    ExpectVec(row.read(), row.secondHalf, row.angles, "half-way through the second");
    At(153.0);
    ExpectVec(row.read(), row.secondEnd, row.angles, "at the end of the second");

    // A zero duration sets the value at once.
    row.place(row.start, 0.0f);
    row.move(row.first, 0.0f);
    ExpectVec(row.read(), row.end, row.angles, "with no duration");
  }
}

TEST_F(Motion, DurationsThatAreNoTimeSetAtOnce) {
  for (const float t : {0.0f, -3.0f, NAN, INFINITY}) {
    SCOPED_TRACE(t);
    Fresh();
    Ok(CxObjectIntensity(kObject, 20.0, 0.0f));
    Ok(CxObjectIntensity(kObject, 80.0, t));
    double v = 0;
    Ok(CxObjectGetIntensity(kObject, &v));
    EXPECT_EQ(v, 80.0);
    EXPECT_FALSE(cxsim::TakeSnapshot(state_).moving);
  }
}

// A colour or intensity never set is drawn white (the scene untinted) and
// full: a fade from it starts there. A reset unsets at once, whatever its
// duration.
TEST_F(Motion, FadesFromUnsetStartWhereTheViewDrawsAndResetsAreImmediate) {
  At(0.0);
  Ok(CxObjectColor(kObject, 0.0, 0.0, 100.0, kMove));
  Ok(CxObjectIntensity(kObject, 0.0, kMove));
  Ok(CxSceneColor(0.0, 0.0, 100.0, kMove));
  At(1.0);
  ExpectVec(Read3(CxSceneGetColor), {0, 0, 50}, false, "scene colour half-way from unset");
  ExpectVec(Read3([](double* a, double* b, double* c) { return CxObjectGetColor(kObject, a, b, c); }), {50, 50, 100},
            false, "colour half-way from unset");
  ExpectVec(Read1([](double* v) { return CxObjectGetIntensity(kObject, v); }), {50}, false,
            "intensity half-way from unset");

  Ok(CxObjectColor(kObject, -1.0, -1.0, -1.0, kMove));
  Ok(CxObjectIntensity(kObject, 90.0, kMove));
  Ok(CxObjectIntensityReset(kObject));
  const cxsim::ObjectRecord* o = cxsim::FindObject(state_.model, kObject);
  ASSERT_NE(o, nullptr);
  EXPECT_FALSE(o->colourSet);
  EXPECT_FALSE(o->intensitySet);
  EXPECT_EQ(o->colour.At(1.0), (cxsim::Triple{0, 0, 0}));
  EXPECT_EQ(o->intensity.ScalarAt(1.0), 0.0);
}

// The second and third durations travel with the move and the control line
// shows them; the snapshot says when something moves.
TEST_F(Motion, TheOtherDurationsAreKeptAndShown) {
  At(10.0);
  Ok(CxObjectDot(kObject, 0));
  Ok(CxObjectPosition(kObject, 4.0, 0.0, 0.0, 0, 0.0f, 0.0f, 0.0f));
  Ok(CxObjectPosition(kObject, 0.0, 0.0, 4.0, 0, kMove, kT2, kT3));
  At(10.5);
  EXPECT_TRUE(cxsim::TakeSnapshot(state_).moving);
  EXPECT_EQ(cxsim::SettleTime(state_.model, 10.5), 12.0);
  const std::string line = cxsim::DescribeObject(state_.model, kObject);
  EXPECT_NE(line.find(" moving position to=0,4,0 t1=2 t2=1.5 t3=0.25 left=1.5"), std::string::npos) << line;
  At(12.0);
  EXPECT_FALSE(cxsim::TakeSnapshot(state_).moving);
  EXPECT_EQ(cxsim::DescribeObject(state_.model, kObject).find("moving"), std::string::npos);
}

}  // namespace
}  // namespace cxtest
