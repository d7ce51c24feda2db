// The C++ layer against the stand-in server program, compiled as C++17:
// connection lifetime, texts, errors, queries in the caller's units,
// callbacks and the reconnect policy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cxplugin.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "support/sim_process.h"
#include "support/wait.h"

namespace cxtest {
namespace {

static_assert(__cplusplus == 201703L, "this suite checks the layer as C++17");

// Texts that callbacks hand over, kept for the test thread.
class Texts {
 public:
  void Add(const std::string& text) {
    std::lock_guard<std::mutex> g(mutex_);
    texts_.push_back(text);
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> g(mutex_);
    return texts_;
  }
  bool Has(const std::string& text) {
    for (const std::string& t : Get())
      if (t == text) return true;
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

class CxxLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim.Start(CXSIM_PATH, kPatience, error)) << error;
  }
  SimProcess sim;
};

TEST_F(CxxLayer, Utf8TextsRoundTripThroughTheServer) {
  cx::Dome dome{"127.0.0.1", sim.port(), "c++ test"};
  Texts seen;
  dome.on_message([&](const std::string& text) { seen.Add(text); });
  // Two-, three- and four-byte UTF-8, the last a surrogate pair in UTF-16.
  const std::string text = "h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9D\x84\x9E";
  dome.send(text);  // cxsim echoes a free-text command as a system message
  EXPECT_TRUE(WaitFor([&] { return seen.Has(text); })) << "got " << ::testing::PrintToString(seen.Get());

  // Without a callback the texts wait in the queues, fetched in order.
  dome.on_message(nullptr);
  ASSERT_TRUE(sim.Control("msg all first"));
  ASSERT_TRUE(sim.Control("msg all second"));
  ASSERT_TRUE(sim.Control("cmd all \xC3\xBC"));
  std::vector<std::string> messages, commands;
  EXPECT_TRUE(WaitFor([&] {
    for (std::string& m : dome.messages()) messages.push_back(std::move(m));
    for (std::string& c : dome.commands()) commands.push_back(std::move(c));
    return messages.size() >= 2 && !commands.empty();
  }));
  EXPECT_EQ(messages, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(commands, std::vector<std::string>{"\xC3\xBC"});
}

TEST_F(CxxLayer, QueriesReturnWhatWasSetInTheCallersUnits) {
  cx::Dome dome{"127.0.0.1", sim.port(), "c++ test"};
  const cx::Object ship = dome.object(7);
  struct Case {
    cx::Angles angles;
    double azimuth, elevation;  // in that unit
  };
  for (const Case& c : {Case{cx::Angles::degrees, 90, 30}, Case{cx::Angles::radians, 1.5, -0.25}}) {
    dome.units(c.angles, cx::Handedness::right);
    EXPECT_EQ(dome.angles(), c.angles);
    ship.position_spherical(c.azimuth, c.elevation, 12.5, 0, 2.0f);
    const cx::Spherical s = ship.get_position_spherical();
    EXPECT_NEAR(s.azimuth, c.azimuth, 1e-9);
    EXPECT_NEAR(s.elevation, c.elevation, 1e-9);
    EXPECT_NEAR(s.distance, 12.5, 1e-9);
  }
  dome.units(cx::Angles::degrees, cx::Handedness::left);
  EXPECT_EQ(dome.handedness(), cx::Handedness::left);
  ship.position(1, 2, 3);
  const cx::Vector v = ship.get_position();
  EXPECT_EQ((std::vector<double>{v.x, v.y, v.z}), (std::vector<double>{1, 2, 3}));
  dome.units(cx::Angles::degrees, cx::Handedness::right);

  ship.color(10, 20, 30);
  const cx::Color color = ship.get_color();
  EXPECT_EQ((std::vector<double>{color.red, color.green, color.blue}), (std::vector<double>{10, 20, 30}));
  // Until a date is set the sky date is the present moment.
  const double unixDays =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() / 86400.0;
  EXPECT_NEAR(dome.sky().get_date(), 2440587.5 + unixDays, 1.0 / 1440);  // within a minute
  dome.sky().date_julian(2451545.0);
  EXPECT_DOUBLE_EQ(dome.sky().get_date(), 2451545.0);
  dome.observer().location(51.5, -0.1, 0, 0, 1);
  const cx::Location at = dome.observer().get_location();
  EXPECT_NEAR(at.latitude, 51.5, 1e-9);
  EXPECT_NEAR(at.time_zone, 1, 1e-9);
  // An object by name: cxsim gives "Earth" the number 13.
  EXPECT_EQ(dome.object("Earth").number(), 13);
  EXPECT_EQ(dome.object_is_light("Earth").number(), 13);
  EXPECT_EQ(dome.system().get_version().edition, 0);
}

TEST_F(CxxLayer, FailuresThrowTheirCodeAndText) {
  cx::Dome dome{"127.0.0.1", sim.port(), "c++ test"};
  std::vector<int32_t> announced;
  std::mutex announcedMutex;
  dome.on_error([&](int32_t code) {
    std::lock_guard<std::mutex> g(announcedMutex);
    announced.push_back(code);
  });
  struct Case {
    const char* what;
    std::function<void()> call;
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"colour of object 0", [&] { dome.object(0).color(1, 2, 3); }, CX_ERR_OBJECT_NOT_VALID, "Object not valid"},
      {"latitude 91", [&] { dome.observer().location(91, 0, 0, 0, 0); }, CX_ERR_LATITUDE_RANGE,
       "Latitude must be between -90 and 90"},
      {"audio file .txt", [&] { dome.scene().audio_is("notes.txt"); }, CX_ERR_FILETYPE_NOT_VALID, "Filetype not valid"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const cx::Error& e) {
      EXPECT_EQ(e.code(), c.code) << c.what;
      EXPECT_STREQ(e.what(), c.text) << c.what;
    }
  }
  std::lock_guard<std::mutex> g(announcedMutex);
  EXPECT_EQ(announced, (std::vector<int32_t>{cases[0].code, cases[1].code, cases[2].code}));
}

TEST_F(CxxLayer, OneDomeAtATimeAndTheLastOneDisconnects) {
  {
    cx::Dome dome{"127.0.0.1", sim.port(), "first"};
    EXPECT_THROW((cx::Dome{"127.0.0.1", sim.port(), "second"}), std::logic_error);
    cx::Dome moved = std::move(dome);  // the moved-to Dome owns the connection
    EXPECT_TRUE(moved.connected());
    EXPECT_THROW(dome.on_message(nullptr), std::logic_error);
  }
  // The Dome's end closed the connection, so cxsim comes to list no client.
  EXPECT_TRUE(WaitFor([&] {
    std::string line;
    return sim.Control("list") && sim.ReadLine(line, kPatience) && line == "clients: 0";
  }));

  // A refused connection (nothing listens on port 1) throws ConnectError,
  // and frees the place for the next Dome.
  try {
    cx::Dome refused{"127.0.0.1", 1, "nowhere"};
    ADD_FAILURE() << "connected to port 1";
  } catch (const cx::ConnectError& e) {
    EXPECT_EQ(e.code(), CX_ERR_CANNOT_CONNECT);
  }
  cx::Dome again{"127.0.0.1", sim.port(), "again"};
  EXPECT_TRUE(again.connected());
}

TEST_F(CxxLayer, ReconnectsAfterEachDropAndRenewsTheDisconnectCallback) {
  cx::Dome dome{"127.0.0.1", sim.port(), "survivor", cx::Reconnect{std::chrono::milliseconds(20)}};
  std::atomic<int> drops{0};
  dome.on_disconnect([&] { ++drops; });
  Texts seen;
  dome.on_message([&](const std::string& text) { seen.Add(text); });
  // Two drops in a row: the second is seen only if the first reconnect
  // registered the disconnect callback again.
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(sim.Control("drop all"));
    ASSERT_TRUE(WaitFor([&] { return drops == round; })) << "round " << round;
    ASSERT_TRUE(dome.wait_connected(kPatience)) << "round " << round;
    const std::string text = "after drop " + std::to_string(round);
    dome.send(text);
    EXPECT_TRUE(WaitFor([&] { return seen.Has(text); })) << text;
  }
}

TEST_F(CxxLayer, WithoutAPolicyADropLeavesItDisconnected) {
  cx::Dome dome{"127.0.0.1", sim.port(), "fragile"};
  std::atomic<bool> dropped{false};
  dome.on_disconnect([&] { dropped = true; });
  ASSERT_TRUE(sim.Control("drop all"));
  ASSERT_TRUE(WaitFor([&] { return dropped.load(); }));
  EXPECT_FALSE(dome.connected());
  EXPECT_FALSE(dome.wait_connected(std::chrono::milliseconds(200)));
  try {
    dome.send("nobody hears this");
    ADD_FAILURE() << "sent without a connection";
  } catch (const cx::Error& e) {
    EXPECT_EQ(e.code(), CX_ERR_CANNOT_PROCESS);
  }
}

}  // namespace
}  // namespace cxtest
