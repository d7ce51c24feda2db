// cxshow: a small show over the C++ layer. It connects with a reconnect
// policy, builds a few objects of different kinds, moves them, reads a
// position back, sets the sky's date and reads it as a Julian date, and
// prints what the server says. With --expect-drop it then waits for the
// connection to drop, lets the layer reconnect, and carries on.
//
//   cxshow [HOST [PORT]] [--expect-drop]
//
// Exits 0 when the show ran to its end, 1 on a library error, 2 on bad
// arguments.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cxplugin.hpp>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Polls until done() holds or timeout passed.
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

void say(const std::string& line) {
  std::printf("show: %s\n", line.c_str());
  std::fflush(stdout);
}

std::string describe(const cx::Spherical& s) {
  char text[96];
  std::snprintf(text, sizeof text, "azimuth %.1f, elevation %.1f, distance %.1f", s.azimuth, s.elevation,
                s.distance);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 6005;
  bool expect_drop = false;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--expect-drop") {
      expect_drop = true;
    } else if (positional == 0) {
      host = arg, ++positional;
    } else if (positional == 1) {
      port = std::atoi(argv[i]), ++positional;
    } else {
      std::fprintf(stderr, "usage: cxshow [HOST [PORT]] [--expect-drop]\n");
      return 2;
    }
  }

  try {
    // After a drop the layer connects again, 100 ms first, then backing off.
    cx::Dome dome{host, port, "cxshow", cx::Reconnect{100ms, 2s}};
    std::atomic<int> drops{0};
    // Callbacks run on the library's receive thread.
    dome.on_message([](const std::string& text) { say("server says \"" + text + "\""); });
    dome.on_error([](int32_t code) { say("error " + std::to_string(code)); });
    dome.on_disconnect([&] {
      ++drops;
      say("connection dropped; reconnecting");
    });
    dome.units(cx::Angles::degrees, cx::Handedness::right);
    say("connected to " + host + ":" + std::to_string(port));

    // Objects of several kinds, attached to the scene.
    const cx::Object star = dome.object(1), title = dome.object(2), ship = dome.object(3), lamp = dome.object(4);
    star.dot(0);
    title.text("Welcome to the dome", 0);
    ship.model("models/ship.x");
    lamp.light();
    for (const cx::Object& o : {star, title, ship, lamp}) dome.scene().add(o.number());
    const cx::Object earth = dome.object("Earth");
    say("objects 1-4 made (dot, text, model, light); the server's Earth is object " + std::to_string(earth.number()));

    // Motion: the title fades in overhead, the ship glides round the dome
    // in 4 s and turns on the way; the star drifts.
    title.position_spherical(0, 60, 20);
    title.intensity(100, 2);
    ship.position_spherical(135, 20, 30, 0, 4);
    ship.attitude(45, 0, 0, 4);
    star.velocity(0.5, 0, 0);
    say("ship heads for " + describe(ship.get_position_spherical()));

    // The sky: a winter evening, then running ten times faster.
    dome.sky().date(2026, 12, 21, 18, 30, 0);
    dome.sky().date_rate(10, 0);
    char julian[64];
    std::snprintf(julian, sizeof julian, "sky date is Julian day %.5f", dome.sky().get_date());
    say(julian);

    dome.send("show started");

    if (expect_drop) {
      say("ready for a drop");
      if (!wait_until([&] { return drops > 0; }, 10s) || !dome.wait_connected(10s)) {
        say("no drop and reconnect within 10 s");
        return 1;
      }
      say("reconnected");
      // The server kept its state; the show goes on where it was.
      say("ship is at " + describe(ship.get_position_spherical()));
      dome.send("show resumed");
    }

    ship.color(100, 80, 20, 1);
    const cx::Color c = ship.get_color();
    say("ship colour " + std::to_string(int(c.red)) + "/" + std::to_string(int(c.green)) + "/" +
        std::to_string(int(c.blue)));
    dome.send("show ends");
    // Let the server's answers arrive before the Dome disconnects.
    std::this_thread::sleep_for(300ms);
    say("done");
    return 0;
  } catch (const cx::Error& e) {
    std::fprintf(stderr, "cxshow: %s (code %d)\n", e.what(), e.code());
    return 1;
  }
}
