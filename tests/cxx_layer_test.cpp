// The C++ layer against the stand-in server program, compiled as C++17:
// connection lifetime, texts, errors, queries in the caller's units,
// callbacks and the reconnect policy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cxplugin.hpp>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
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
    ship.position_spherical(c.azimuth, c.elevation, 12.5, 0);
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

  // A failed connect throws ConnectError, and frees the place for the next Dome.
  EXPECT_THROW((cx::Dome{"127.0.0.1", 1, "nowhere"}), cx::ConnectError);
  cx::Dome again{"127.0.0.1", sim.port(), "again"};
  EXPECT_TRUE(again.connected());
}

TEST_F(CxxLayer, AFailedConnectNamesHostPortAndCause) {
  struct Case {
    const char* host;
    int32_t port;
    const char* cause;  // what the cause starts with
  };
  // Nothing listens on port 1; an empty label never resolves (and is
  // refused without asking a name server).
  for (const Case& c : {Case{"127.0.0.1", 1, "Connection refused"},
                        Case{"no-such-host..invalid", 6005, "cannot resolve the host name ("}}) {
    try {
      cx::Dome dome{c.host, c.port, "nowhere"};
      ADD_FAILURE() << "connected to " << c.host;
    } catch (const cx::ConnectError& e) {
      EXPECT_EQ(e.code(), CX_ERR_CANNOT_CONNECT);
      EXPECT_STREQ(e.text(), "Cannot connect to host machine");
      EXPECT_EQ(e.host(), c.host);
      EXPECT_EQ(e.port(), c.port);
      EXPECT_EQ(e.cause().rfind(c.cause, 0), 0u) << e.cause();
      EXPECT_EQ(std::string(e.what()), std::string("Cannot connect to host machine at ") + c.host + ":" +
                                           std::to_string(c.port) + ": " + e.cause());
    }
  }
}

TEST_F(CxxLayer, AMovedFromDomeRefusesEveryUseAndLeavesTheConnectionAlone) {
  std::optional<cx::Dome> first;
  first.emplace("127.0.0.1", sim.port(), "first");
  cx::Dome second = std::move(*first);
  Texts seen;
  second.on_message([&](const std::string& text) { seen.Add(text); });
  const cx::Angles angles = second.angles();
  const std::string font = second.get_font();

  const cx::Dome& old = *first;
  const std::pair<const char*, std::function<void()>> uses[] = {
      {"send", [&] { old.send("from the moved-from Dome"); }},
      {"messages", [&] { old.messages(); }},
      {"commands", [&] { old.commands(); }},
      {"object by number", [&] { old.object(1).color(1, 2, 3); }},
      {"object by name", [&] { old.object("Earth"); }},
      {"object kind by name", [&] { old.object_is_light("Moon"); }},
      {"scene", [&] { old.scene().init(); }},
      {"sky", [&] { old.sky().date_julian(2451545.0); }},
      {"observer", [&] { old.observer().daily_off(); }},
      {"show", [&] { old.show().play(); }},
      {"seats", [&] { old.seats().init(); }},
      {"system", [&] { old.system().message("x"); }},
      {"plugins", [&] { old.plugins().is("x"); }},
      {"units", [&] { old.units(cx::Angles::radians, cx::Handedness::left); }},
      {"angles", [&] { old.angles(); }},
      {"handedness", [&] { old.handedness(); }},
      {"set_font", [&] { old.set_font("Nothing"); }},
      {"init_font", [&] { old.init_font(); }},
      {"get_font", [&] { old.get_font(); }},
      {"connected", [&] { old.connected(); }},
      {"wait_connected", [&] { old.wait_connected(std::chrono::milliseconds(1)); }},
      {"on_error", [&] { first->on_error(nullptr); }},
      {"on_process", [&] { first->on_process(nullptr); }},
      {"on_disconnect", [&] { first->on_disconnect(nullptr); }},
  };
  for (const auto& [what, use] : uses) EXPECT_THROW(use(), std::logic_error) << what;
  // None of it reached the library or the server.
  EXPECT_EQ(second.angles(), angles);
  EXPECT_EQ(second.get_font(), font);
  first.reset();  // the moved-from Dome's end leaves the connection alone
  second.send("still connected");
  ASSERT_TRUE(WaitFor([&] { return seen.Has("still connected"); }));
  EXPECT_EQ(seen.Get(), std::vector<std::string>{"still connected"});

  // Assigned to, a moved-from Dome owns the connection again.
  cx::Dome third = std::move(second);
  second = std::move(third);
  EXPECT_THROW(third.send("gone"), std::logic_error);
  second.send("back");
  EXPECT_TRUE(WaitFor([&] { return seen.Has("back"); }));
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
