// What the dome shows, copied out of the server's state so that views draw
// it on threads of their own: the objects that have a kind at their world
// positions, the scene's tint, the sky date, the observer, the show, the
// players and the clients. The server loop publishes copies into a hub; a
// view takes the latest one and never holds a lock while it draws.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "state_model.h"

namespace cxsim {

struct SimState;

// How an object is drawn, from its kind command (and, for models, the
// screen file the slide and video kinds name).
enum class DomeKind { Empty, Light, Dot, Text, Model, Slide, Video };

struct DomeObject {
  int32_t number = 0;
  DomeKind kind = DomeKind::Empty;
  Triple world{};   // server units, attachments to bodies applied
  Triple colour{};  // percentages 0..100
  bool colourSet = false;
  double intensity = 0.0;  // percent
  bool intensitySet = false;
  Triple scale{};         // factors; 0 where never set
  double dotScale = 0.0;  // percent; 0 where never set
  std::u16string text;    // a text object's text
  std::u16string font;    // a text object's font reference ("\Name.b.i.2")
  std::u16string file;    // a model's or screen's file
  std::u16string media;   // the picture or video of a slide or video object's player
  std::optional<int32_t> body;  // what it is attached to
  bool moving = false;          // its place, colour, intensity or size was changing
};

struct DomeSnapshot {
  uint64_t generation = 0;          // set by the hub: 1, 2, ... in publishing order
  double time = 0.0;                // the state model's clock, seconds, when it was taken
  bool moving = false;              // something was moving or fading then
  std::vector<DomeObject> objects;  // by number
  Triple sceneColour{};
  bool sceneColourSet = false;
  Triple sceneAmbient{};
  double sceneIntensity = 0.0;
  bool sceneIntensitySet = false;
  double julianDate = 0.0;  // the sky date the date query answers
  Eye eye;
  Show show;
  std::array<Player, kMediaKinds> players{};                 // the scene's players
  std::vector<std::pair<uint32_t, std::u16string>> clients;  // plug-in number, connect name
  std::vector<std::string> trace;                            // the last frames received, decoded, oldest first
  uint64_t traceTotal = 0;  // frames received in all: the number of the line after the last
};

// The drawable part of the state (no trace lines).
DomeSnapshot TakeSnapshot(const SimState& state);

// The last frames received, kept raw in a fixed ring on the server thread
// (a copy per frame, no allocation once the slots have grown) and decoded
// only when a snapshot asks for them.
class TraceRing {
 public:
  static constexpr std::size_t kLines = 300;
  void Add(uint64_t connection, const uint8_t* frame, std::size_t length);
  // Decodes what arrived since the last call; fills snapshot.trace and traceTotal.
  void Fill(DomeSnapshot& snapshot);

 private:
  struct Slot {
    uint64_t connection = 0;
    std::vector<uint8_t> frame;
    std::string line;
    bool decoded = false;
  };
  std::array<Slot, kLines> slots_{};
  uint64_t total_ = 0;
};

// The hand-over between the server thread (Publish, Close) and any number
// of view threads (Latest, WaitNewer). The lock is held only to swap or
// copy a pointer; snapshots are immutable once published.
class SnapshotHub {
 public:
  // The server publishes at most once an interval while clients change
  // the state, and 60 times a second while anything moves.
  static constexpr std::chrono::milliseconds kInterval{33};
  static constexpr std::chrono::microseconds kMovingInterval{16667};

  // The newest snapshot, or null before the first.
  std::shared_ptr<const DomeSnapshot> Latest() const;
  // Waits until a snapshot with a generation above `generation` is out,
  // the hub is closed or the timeout passes; returns Latest() then.
  std::shared_ptr<const DomeSnapshot> WaitNewer(uint64_t generation, std::chrono::milliseconds timeout) const;
  // True once the server has stopped.
  bool Closed() const;

  // Server side: gives the snapshot the next generation and makes it the latest.
  void Publish(DomeSnapshot snapshot);
  void Close();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable published_;
  std::shared_ptr<const DomeSnapshot> latest_;
  uint64_t generation_ = 0;
  bool closed_ = false;
};

}  // namespace cxsim
