// A scripted session for the capture test: one frame for every decoder row
// sent to PORT, several to a segment, some cut across segments and some
// behind bytes that are no frame; then it waits for every answer, prints
// "ready", and waits for EXTRA more frames the server sends on its own.
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/raw_session.h"

int main(int argc, char** argv) {
  using namespace cxtest::raw;
  if (argc != 3) {
    std::fprintf(stderr, "usage: cxlink_session PORT EXTRA\n");
    return 2;
  }
  const int fd = ConnectTo(static_cast<uint16_t>(std::atoi(argv[1])));
  if (fd < 0) return 1;
  const auto session = EveryCodeSession();
  const cxtest::Bytes garbage = {0x01, 0x02, 0x03, 0x00, 0x7F};
  cxtest::Bytes batch;
  const auto flush = [&] {
    SendAll(fd, batch);
    batch.clear();
    std::this_thread::sleep_for(5ms);
  };
  for (std::size_t i = 0; i < session.size(); ++i) {
    const auto& f = session[i];
    if (i % 5 == 1) batch.insert(batch.end(), garbage.begin(), garbage.end());
    if (i % 7 == 2) {
      // Cut in three, each piece its own segment.
      const std::size_t a = f.size() / 3, b = 2 * f.size() / 3;
      batch.insert(batch.end(), f.begin(), f.begin() + a);
      flush();
      batch.insert(batch.end(), f.begin() + a, f.begin() + b);
      flush();
      batch.insert(batch.end(), f.begin() + b, f.end());
      flush();
    } else {
      batch.insert(batch.end(), f.begin(), f.end());
      if (i % 3 == 0) flush();
    }
  }
  flush();
  const std::size_t answers = AnswersTo(session);
  if (Frames(ReadFrames(fd, answers)).size() != answers) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  const std::size_t extra = static_cast<std::size_t>(std::atoi(argv[2]));
  return Frames(ReadFrames(fd, extra)).size() >= extra ? 0 : 1;
}
