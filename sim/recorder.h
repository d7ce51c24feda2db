// cxsim --record FILE: every frame the server (or the relay) receives and
// sends, with its time, in a pcapng file. Each frame is one TCP segment of
// its client's connection, behind Ethernet and IP headers with the
// connection's own addresses and ports; the connection opens with a
// handshake when the client connects and closes with FINs when it goes, and
// sequence and acknowledgement numbers count the frames' bytes, so Wireshark
// and the link's dissector read the file as a capture of the link.
//
// The serving thread only stamps and queues; a thread of its own builds the
// packets and writes them. When the disk does not keep up and the queue is
// full, frames are dropped, counted and logged: their bytes still advance
// the sequence numbers, so readers see a segment missing rather than a
// quietly shortened stream.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/os.h"

namespace cxsim {

class Recorder {
 public:
  // Bytes queued for the writer beyond which frames are dropped.
  static constexpr std::size_t kMaxQueuedBytes = std::size_t{32} << 20;

  // Creates the file, writes its header and starts the writer; null with
  // error set when the file cannot be written.
  static std::unique_ptr<Recorder> Open(const std::string& path, std::string& error);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The serving thread's calls, one thread at a time; each stamps the time
  // and returns without waiting for the disk.
  void Connected(uint64_t connection, const os::Endpoint& client, const os::Endpoint& server);
  void Frame(uint64_t connection, bool fromClient, const uint8_t* frame, std::size_t length);
  void Closed(uint64_t connection, bool byClient);

  // Writes what is queued and the file's statistics, closes it and logs
  // what was recorded. Later calls do nothing, as do the calls above.
  void Finish();

 private:
  explicit Recorder(std::string path, std::FILE* file);
  void Push(uint8_t kind, uint64_t connection, bool flag, const void* data, std::size_t length);
  void Write();

  const std::string path_;
  std::FILE* file_;
  const uint64_t startNs_;
  std::thread writer_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<uint8_t> queued_;  // events for the writer
  bool finishing_ = false;
  uint64_t framesQueued_ = 0;
  uint64_t framesDropped_ = 0;
  uint64_t bytesDropped_ = 0;
  bool dropping_ = false;  // since the last frame that got through
  // Bytes of dropped frames per connection, [from client, from server],
  // not yet told to the writer.
  std::unordered_map<uint64_t, std::array<uint64_t, 2>> skipped_;
};

}  // namespace cxsim
