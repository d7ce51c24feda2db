// cxsim --record FILE: every frame the server (or the relay) receives and
// sends, with its time, in a pcapng file: the bytes of each read from a
// connection (its frames, and whatever lies between them) and each frame
// sent are TCP segments of the client's connection, behind Ethernet and IP
// headers with the connection's own addresses and ports. The connection
// opens with a handshake when the client connects and closes with FINs when
// it goes, and sequence and acknowledgement numbers count the bytes, so
// Wireshark and the link's dissector read the file as a capture of the link.
//
// The serving thread only copies the bytes into a ring; a thread of its
// own builds the packets and writes them. When the disk does not keep up
// and the ring is full, frames are dropped, counted and logged: their bytes
// still advance the sequence numbers (frames dropped last are acknowledged
// at the end), so readers see segments missing rather than a quietly
// shortened stream.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/os.h"

namespace cxsim {

class Recorder {
 public:
  // Bytes waiting for the writer beyond which reads and frames are dropped.
  static constexpr std::size_t kRingBytes = std::size_t{32} << 20;

  // Creates the file, writes its header and starts the writer; null with
  // error set when the file cannot be written.
  static std::unique_ptr<Recorder> Open(const std::string& path, std::string& error);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The serving thread's calls (one thread; another only once it has
  // stopped). Turn() takes the time once per turn of its loop, when the
  // readiness wait returns: what the turn records carries that time. None
  // of them waits for the disk.
  void Turn();
  void Connected(uint64_t connection, const os::Endpoint& client, const os::Endpoint& server);
  // Bytes of the connection's stream: a read from the client (or, relaying,
  // from either end), or a frame sent to it.
  void Data(uint64_t connection, bool fromClient, const uint8_t* bytes, std::size_t length);
  void Closed(uint64_t connection, bool byClient);

  // Writes what waits, and the file's statistics, closes it and logs what
  // was recorded. Later calls do nothing, as do the calls above.
  void Finish();

 private:
  Recorder(std::string path, std::FILE* file);
  void Push(uint8_t kind, uint64_t connection, bool flag, const void* data, std::size_t length);
  void Put(uint64_t at, const void* data, std::size_t n);
  void Write();

  const std::string path_;
  std::FILE* file_;
  const uint64_t startNs_;
  std::thread writer_;

  // A single-producer ring: the serving thread writes events at head_, the
  // writer takes them up to head_ and moves tail_ on. Both count bytes
  // since the start.
  std::unique_ptr<uint8_t[]> ring_;
  alignas(64) std::atomic<uint64_t> head_{0};
  alignas(64) std::atomic<uint64_t> tail_{0};
  std::atomic<bool> finishing_{false};
  std::atomic<bool> woken_{false};  // the producer has woken the writer since it last ran
  std::mutex wakeMutex_;
  std::condition_variable wake_;

  // The producer's own.
  alignas(64) bool finished_ = false;
  uint64_t tailSeen_ = 0;  // tail_ as last read: the writer has taken at least this much
  uint64_t turnNs_;
  uint64_t piecesQueued_ = 0;  // reads and frames
  uint64_t bytesQueued_ = 0;
  uint64_t piecesDropped_ = 0;
  uint64_t bytesDropped_ = 0;
  bool dropping_ = false;  // since the last piece that got through
  uint64_t droppingToldNs_ = 0;
  // Bytes dropped per connection, [from client, from server],
  // not yet told to the writer.
  std::unordered_map<uint64_t, std::array<uint64_t, 2>> skipped_;
};

}  // namespace cxsim
