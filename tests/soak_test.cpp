// The link under load and faults, against the stand-in server program:
// application threads set and read state, ask for the version and send
// free text while cxsim floods system messages, command texts and process
// ticks and drops the connection at intervals; the test reconnects after
// each announced drop. The run lasts CX_SOAK_SECONDS seconds (default 15).
//
// Checked: no crash or hang (a watchdog ends the process with a report when
// progress stops), every call answers 0 or 28 and every answer is the
// caller's own, each drop is announced once, descriptors and threads come
// back after the last disconnect, and resident memory stays flat.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "control.h"
#include "cxplugin.h"
#include "support/recorders.h"
#include "support/sim_process.h"
#include "support/wait.h"

// Under a sanitizer resident memory says little about the code under test:
// AddressSanitizer's quarantine keeps freed memory, and ThreadSanitizer's own
// state keeps growing (9 MiB between the halves of a one-minute run, where
// the plain build stays flat).
#if defined(__SANITIZE_ADDRESS__)
#define CX_SOAK_RSS_SKIPPED "AddressSanitizer keeps freed memory in its quarantine"
#elif defined(__SANITIZE_THREAD__)
#define CX_SOAK_RSS_SKIPPED "ThreadSanitizer's own state grows over the run"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CX_SOAK_RSS_SKIPPED "AddressSanitizer keeps freed memory in its quarantine"
#elif __has_feature(thread_sanitizer)
#define CX_SOAK_RSS_SKIPPED "ThreadSanitizer's own state grows over the run"
#endif
#endif

namespace cxtest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kObjectThreads = 4;
constexpr int32_t kFirstObject = 500;  // thread T owns object 500 + T
constexpr int kDefaultSeconds = 15;
constexpr int kMaxSeconds = 86400;
// cxsim drops each connection this long after it connected: far longer than
// the test takes from CxConnect to registering for that connection's drop.
constexpr uint32_t kDropAfterMs = 400;
constexpr const char* kFloodLines[] = {"flood 0 msg 2000", "flood 0 cmd 1000", "flood 0 tick 1000"};
constexpr int32_t kFloodTickValue = 50000;  // cxsim's tick of 0.5
constexpr int32_t kCannotProcess = 28;
constexpr int32_t kServerVersion = 302;
// Longest a call, a reconnect or the whole system may go without progress:
// four reply time-outs.
constexpr auto kStall = std::chrono::seconds(20);
// A call that took this long waited out the reply time-out.
constexpr auto kTimedOut = std::chrono::milliseconds(4900);
constexpr double kJulianDate2000 = 2451545.0;  // 2000-01-01 12:00 UT
constexpr int64_t kUnixDays2000 = 10957;
constexpr double kMiB = 1024.0 * 1024.0;
// Growth of resident memory from the first half of the run to the second
// that still counts as flat: allocator and thread-stack caches settle
// within it; at some 20000 calls a second, a leak of a few tens of bytes a
// call in the short form does not.
constexpr double kRssToleranceMiB = 4.0;

long long MsSinceEpoch(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// ---- what went wrong, from any thread; the first few are kept in full

class Violations {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> g(mutex_);
    if (first_.size() < 20) first_.push_back(what);
    ++count_;
  }
  std::string Report() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::string out = std::to_string(count_) + " violation(s)";
    for (const auto& v : first_) out += "\n  " + v;
    return out;
  }
  std::size_t Count() const {
    std::lock_guard<std::mutex> g(mutex_);
    return count_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> first_;
  std::size_t count_ = 0;
};

Violations violations;

// ---- disconnect announcements

std::atomic<uint64_t> announcements{0};  // of connections cxsim dropped
std::atomic<uint64_t> replaced{0};       // of a connection our own CxConnect replaced
std::atomic<uint64_t> closedByUs{0};     // of the connection the final CxDisconnect closed
// Every announcement. A set and a later read between which it did not move
// went over one connection.
std::atomic<uint64_t> epoch{0};
enum class Closing { None, Reconnect, Final };
thread_local Closing closing = Closing::None;

void CXCALLBACK OnDisconnect() {
  ++epoch;
  switch (closing) {
    case Closing::None: ++announcements; break;
    case Closing::Reconnect: ++replaced; break;
    case Closing::Final: ++closedByUs; break;
  }
}

// ---- the flood, as received

std::atomic<uint64_t> floodMessages{0};
std::atomic<uint64_t> echoes{0};
std::atomic<uint64_t> commandAnnouncements{0};
std::atomic<uint64_t> floodCommands{0};
std::atomic<uint64_t> ticks{0};
std::atomic<uint64_t> failuresAnnounced{0};

// "flood KIND #K": K counts up on every connection, so it only grows.
bool TakeFloodText(const std::u16string& text, const char* kind, int64_t& last) {
  const std::string prefix = std::string("flood ") + kind + " #";
  if (text.size() <= prefix.size() || std::string(text.begin(), text.begin() + prefix.size()) != prefix) return false;
  int64_t k = 0;
  for (std::size_t i = prefix.size(); i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    k = k * 10 + (text[i] - u'0');
  }
  if (k <= last) violations.Add(std::string(kind) + " #" + std::to_string(k) + " after #" + std::to_string(last));
  last = k;
  return true;
}

// ---- values that exactly one thread sets
//
// Every set carries a number K that moves on only after a set returned 0, so
// the values ever sent are those of K = 0..attempted. cxsim keeps one state
// for all connections and handles each connection's frames in order, one
// connection after the other, so a value read back is one of them and never
// older than one read before. A set that returned 0 may still be lost with
// its connection; when no disconnect came between the set and the read,
// both went over one connection and the read must give that set's value.

struct Cell {
  std::atomic<int64_t> attempted{-1};
  // The writer's own.
  int64_t taken = -1;
  uint64_t epochAtTake = 0;
};

struct Position {
  double x, y, z;
};
Position EncodePosition(int thread, int64_t k) {
  return {(thread + 1) * 1e9 + static_cast<double>(k), -(static_cast<double>(k) + 0.5), thread + 0.25};
}
std::optional<int64_t> DecodePosition(int thread, const Position& p) {
  const double k = p.x - (thread + 1) * 1e9;
  if (!(k >= 0 && k < 1e9) || std::floor(k) != k) return std::nullopt;
  const Position expected = EncodePosition(thread, static_cast<int64_t>(k));
  if (p.y != expected.y || p.z != expected.z) return std::nullopt;
  return static_cast<int64_t>(k);
}

struct CivilDate {
  int32_t year, month, day;
};
// The calendar date of a count of days since 1970-01-01 (proleptic Gregorian).
CivilDate CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0)), static_cast<int32_t>(m), static_cast<int32_t>(d)};
}
// Date K is noon UT on the K-th day after 2000-01-01: Julian date 2451545 + K.
int32_t SetDate(int64_t k) {
  const CivilDate d = CivilFromDays(kUnixDays2000 + k);
  return CxSceneDate(d.year, d.month, d.day, 12, 0, 0, 0, 0, 0);
}
std::optional<int64_t> DecodeDate(double jd) {
  const double k = jd - kJulianDate2000;
  if (!(k >= 0 && k < 1e9) || std::floor(k) != k) return std::nullopt;
  return static_cast<int64_t>(k);
}

Cell objectCells[kObjectThreads];
Cell dateCell;

// ---- the application threads

enum class Op { SetPosition, GetPosition, SetDate, GetDate, GetVersion, SendText, FetchCommands };
constexpr const char* kOpNames[] = {"CxObjectPosition", "CxObjectGetPosition", "CxSceneDate",  "CxSceneGetDate",
                                    "CxSystemGetVersion", "CxSendCommand",     "CxGetCommand"};

struct Role {
  const char* name;
  std::vector<Op> mix;  // drawn from at random, so repeats weigh more
};
const Role kObjectRole{"object", {Op::SetPosition, Op::SetPosition, Op::GetPosition, Op::GetPosition,
                                  Op::GetPosition, Op::GetVersion, Op::SendText, Op::GetDate}};
const Role kDateRole{"date", {Op::SetDate, Op::GetDate, Op::GetDate, Op::GetVersion, Op::FetchCommands}};

struct Worker {
  int index = 0;  // object threads 0..3 own their object; the date thread is 4
  const Role* role = nullptr;
  std::atomic<uint64_t> calls{0};
  std::atomic<int> inCall{-1};  // Op while in a call
  // The thread's own, read after it was joined.
  uint64_t queries = 0;
  uint64_t queriesFailed = 0;
  uint64_t others = 0;
  uint64_t othersFailed = 0;
  int64_t lastOwnRead = -1;
  int64_t lastDateRead = -1;
  int64_t textsSent = 0;
  int64_t lastFloodCommand = -1;
};

constexpr int kWorkers = kObjectThreads + 1;
Worker workers[kWorkers];
std::atomic<bool> stopWorkers{false};
std::atomic<long long> lastAnswerMs{0};  // a query returned 0
// Texts sent by thread T: echoes may name only these, in order.
std::atomic<int64_t> textsAttempted[kObjectThreads];

std::mutex messageMutex;
int64_t lastFloodMessage = -1;
int64_t lastEcho[kObjectThreads];

// "soak T K": the echo of free text thread T sent with number K.
bool TakeEcho(const std::u16string& text) {
  int t = -1;
  long long k = -1;
  const std::string narrow(text.begin(), text.end());
  char tail = 0;
  if (std::sscanf(narrow.c_str(), "soak %d %lld%c", &t, &k, &tail) != 2 || t < 0 || t >= kObjectThreads) return false;
  if (k > textsAttempted[t].load() || k <= lastEcho[t])
    violations.Add("echo '" + narrow + "' after K " + std::to_string(lastEcho[t]) + ", " +
                   std::to_string(textsAttempted[t].load()) + " sent");
  lastEcho[t] = k;
  ++echoes;
  return true;
}

// On the receive thread; the only place messages are fetched.
void CXCALLBACK OnMessage() {
  std::lock_guard<std::mutex> g(messageMutex);
  while (const CxChar* m = CxGetMessage()) {
    const std::u16string text(m);
    if (TakeFloodText(text, "msg", lastFloodMessage))
      ++floodMessages;
    else if (!TakeEcho(text))
      violations.Add("unexpected system message '" + std::string(text.begin(), text.end()) + "'");
  }
}
void CXCALLBACK OnCommand() { ++commandAnnouncements; }
void CXCALLBACK OnTick(int32_t value) {
  ++ticks;
  if (value != kFloodTickValue) violations.Add("process tick " + std::to_string(value));
}
void CXCALLBACK OnError(int32_t code) {
  ++failuresAnnounced;
  if (code != kCannotProcess) violations.Add("error callback with " + std::to_string(code));
}

std::string Who(const Worker& w) { return std::string(w.role->name) + " thread " + std::to_string(w.index); }

// A value read back from a cell: `own` when this thread is its writer.
void CheckRead(Worker& w, const char* what, std::optional<int64_t> k, const Cell& cell, bool own, int64_t& lastRead,
               uint64_t epochAfter) {
  if (!k) {
    violations.Add(Who(w) + ": " + what + " answered a value none of its writer's sets carried");
    return;
  }
  const int64_t bound = own ? cell.taken : cell.attempted.load();
  if (*k > bound)
    violations.Add(Who(w) + ": " + what + " K " + std::to_string(*k) + " beyond the " + std::to_string(bound) +
                   " sent");
  if (*k < lastRead)
    violations.Add(Who(w) + ": " + what + " K " + std::to_string(*k) + " after K " + std::to_string(lastRead));
  if (own && cell.epochAtTake == epochAfter && *k != cell.taken)
    violations.Add(Who(w) + ": " + what + " K " + std::to_string(*k) + " on the connection that took K " +
                   std::to_string(cell.taken));
  lastRead = std::max(lastRead, *k);
}

// Runs one call: a result other than 0 or 28 is a violation; a call that
// waited out the reply time-out is one too, as cxsim answers every request.
template <typename Call>
int32_t Run(Worker& w, Op op, Call&& call) {
  w.inCall = static_cast<int>(op);
  const auto start = Clock::now();
  const int32_t rc = call();
  if (Clock::now() - start >= kTimedOut)
    violations.Add(Who(w) + ": " + kOpNames[static_cast<int>(op)] + " waited out the reply time-out");
  w.inCall = -1;
  ++w.calls;
  if (rc != 0 && rc != kCannotProcess)
    violations.Add(Who(w) + ": " + kOpNames[static_cast<int>(op)] + " returned " + std::to_string(rc));
  return rc;
}

void SetCell(Worker& w, Cell& cell, Op op, int32_t (*set)(int thread, int64_t k)) {
  const int64_t k = cell.taken + 1;
  cell.attempted = k;
  const uint64_t before = epoch.load();
  const int32_t rc = Run(w, op, [&] { return set(w.index, k); });
  ++w.others;
  if (rc != 0) {
    ++w.othersFailed;
    return;
  }
  cell.taken = k;
  cell.epochAtTake = before;
}

void CountQuery(Worker& w, int32_t rc) {
  ++w.queries;
  if (rc == 0)
    lastAnswerMs = MsSinceEpoch(Clock::now());
  else
    ++w.queriesFailed;
}

void Step(Worker& w, Op op) {
  switch (op) {
    case Op::SetPosition:
      SetCell(w, objectCells[w.index], op, [](int thread, int64_t k) {
        const Position p = EncodePosition(thread, k);
        return CxObjectPosition(kFirstObject + thread, p.x, p.y, p.z, 0, 0, 0, 0);
      });
      return;
    case Op::SetDate:
      SetCell(w, dateCell, op, [](int, int64_t k) { return SetDate(k); });
      return;
    case Op::GetPosition: {
      Position p{-1, -1, -1};
      const int32_t rc = Run(w, op, [&] { return CxObjectGetPosition(kFirstObject + w.index, &p.x, &p.y, &p.z); });
      CountQuery(w, rc);
      if (rc == 0)
        CheckRead(w, "position", DecodePosition(w.index, p), objectCells[w.index], true, w.lastOwnRead, epoch.load());
      return;
    }
    case Op::GetDate: {
      double jd = -1;
      const int32_t rc = Run(w, op, [&] { return CxSceneGetDate(&jd); });
      CountQuery(w, rc);
      if (rc == 0) CheckRead(w, "date", DecodeDate(jd), dateCell, w.role == &kDateRole, w.lastDateRead, epoch.load());
      return;
    }
    case Op::GetVersion: {
      uint8_t record[CX_VERSION_INFO_BYTES];
      std::fill(std::begin(record), std::end(record), uint8_t{0xEE});
      const int32_t rc = Run(w, op, [&] { return CxSystemGetVersion(record); });
      CountQuery(w, rc);
      const auto word = [&](int at) {
        return static_cast<int32_t>(record[at] | record[at + 1] << 8 | record[at + 2] << 16 |
                                    static_cast<uint32_t>(record[at + 3]) << 24);
      };
      if (rc == 0 && (word(0) != kServerVersion || word(4) != 0))
        violations.Add(Who(w) + ": version " + std::to_string(word(0)) + ", edition " + std::to_string(word(4)));
      return;
    }
    case Op::SendText: {
      const int64_t k = ++w.textsSent;
      textsAttempted[w.index] = k;
      const std::string narrow = "soak " + std::to_string(w.index) + " " + std::to_string(k);
      const std::u16string text(narrow.begin(), narrow.end());
      const int32_t rc = Run(w, op, [&] { return CxSendCommand(text.c_str()); });
      ++w.others;
      if (rc != 0) ++w.othersFailed;
      return;
    }
    case Op::FetchCommands: {
      w.inCall = static_cast<int>(op);
      while (const CxChar* c = CxGetCommand()) {
        if (!TakeFloodText(c, "cmd", w.lastFloodCommand))
          violations.Add("unexpected command text '" + std::string(c, c + std::char_traits<CxChar>::length(c)) + "'");
        ++floodCommands;
      }
      w.inCall = -1;
      ++w.calls;
      return;
    }
  }
}

void WorkerLoop(Worker& w) {
  std::minstd_rand pick(static_cast<unsigned>(w.index + 1));
  std::uniform_int_distribution<std::size_t> any(0, w.role->mix.size() - 1);
  while (!stopWorkers) {
    const uint64_t failedBefore = w.queriesFailed + w.othersFailed;
    Step(w, w.role->mix[any(pick)]);
    // While disconnected every call fails at once; do not spin on it.
    if (w.queriesFailed + w.othersFailed != failedBefore) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// ---- process figures

std::size_t CountEntries(const char* dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

double RssMiB() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0;
  long long resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / kMiB;
}

int SoakSeconds() {
  const char* text = std::getenv("CX_SOAK_SECONDS");
  if (!text || !*text) return kDefaultSeconds;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return *end == '\0' && v >= 1 && v <= kMaxSeconds ? static_cast<int>(v) : -1;
}

// ---- the watchdog: ends the process with a report when progress stops

struct Progress {
  std::atomic<uint64_t> mainTurns{0};
  std::atomic<bool> workersRunning{false};
  std::atomic<uint64_t> dropsSeen{0};
  std::atomic<uint64_t> reconnects{0};
};

class Watchdog {
 public:
  Watchdog(SimProcess& sim, Progress& progress, Clock::time_point deadline)
      : sim_(sim), progress_(progress), deadline_(deadline), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    stop_ = true;
    thread_.join();
  }

 private:
  [[noreturn]] void Fail(const std::string& why) {
    std::string report = "soak watchdog: " + why + "\n  drops by cxsim seen " +
                         std::to_string(progress_.dropsSeen.load()) + ", announced " +
                         std::to_string(announcements.load()) + ", reconnects " +
                         std::to_string(progress_.reconnects.load()) + "\n";
    for (const Worker& w : workers) {
      const int op = w.inCall.load();
      report += "  " + Who(w) + ": " + std::to_string(w.calls.load()) + " calls, " +
                (op < 0 ? std::string("between calls") : std::string("in ") + kOpNames[op]) + "\n";
    }
    report += violations.Report() + "\n";
    std::fputs(report.c_str(), stderr);
    std::fflush(stderr);
    sim_.Control("quit");
    std::_Exit(EXIT_FAILURE);
  }

  void Watch() {
    uint64_t lastCalls[kWorkers] = {};
    Clock::time_point callSeen[kWorkers];
    std::fill(std::begin(callSeen), std::end(callSeen), Clock::now());
    uint64_t lastTurns = 0;
    auto turnSeen = Clock::now();
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const auto now = Clock::now();
      if (now > deadline_) Fail("the run is far past its length");
      if (progress_.workersRunning) {
        for (int i = 0; i < kWorkers; ++i) {
          if (workers[i].calls != lastCalls[i]) {
            lastCalls[i] = workers[i].calls;
            callSeen[i] = now;
          } else if (now - callSeen[i] > kStall) {
            Fail(Who(workers[i]) + " made no call for " + std::to_string(kStall.count()) + " s");
          }
        }
        if (now.time_since_epoch() - std::chrono::milliseconds(lastAnswerMs.load()) > kStall)
          Fail("no query was answered for " + std::to_string(kStall.count()) + " s");
      } else {
        std::fill(std::begin(callSeen), std::end(callSeen), now);
      }
      if (progress_.mainTurns != lastTurns) {
        lastTurns = progress_.mainTurns;
        turnSeen = now;
      } else if (now - turnSeen > kStall) {
        Fail("the main thread (reading cxsim, reconnecting) is stuck");
      }
    }
  }

  SimProcess& sim_;
  Progress& progress_;
  const Clock::time_point deadline_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ---- the run

struct RssSample {
  double atSeconds;
  double mib;
};

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    CxSetCoordinatesRightHanded();
    std::string error;
    ASSERT_TRUE(sim.Start(CXSIM_PATH, kPatience, error)) << error;
  }
  void TearDown() override { ResetLink(); }

  // Reads cxsim's output that is there, counting its drops; when one was
  // announced, reconnects and renews the registration the new connection needs.
  void Service(std::chrono::milliseconds wait) {
    ++progress.mainTurns;
    std::string line;
    while (sim.ReadLine(line, wait)) {
      wait = std::chrono::milliseconds(0);
      if (line.rfind("dropped ", 0) == 0) ++progress.dropsSeen;
      if (line.rfind("flood ", 0) == 0) floodReport = line;
    }
    if (announcements.load() == handled) return;
    handled = announcements.load();
    ReconnectOnce();
  }

  void ReconnectOnce() {
    closing = Closing::Reconnect;
    int32_t rc = -1;
    for (int attempt = 0; attempt < 100 && rc != 0; ++attempt) {
      rc = CxConnect(u"127.0.0.1", sim.port(), u"soak");
      if (rc != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    closing = Closing::None;
    if (rc != 0) {
      violations.Add("could not reconnect: " + std::to_string(rc));
      return;
    }
    CxCallbackOnDisconnect(OnDisconnect);
    ++progress.reconnects;
  }

  // Stops the flood and reads up to cxsim's answer, so every drop it made
  // before has been counted.
  bool StopFlood() {
    floodReport.clear();
    if (!sim.Control("flood off")) return false;
    const auto stopped = [&] {
      for (const char* kind : {"msg off", "cmd off", "tick off"})
        if (floodReport.find(kind) == std::string::npos) return false;
      return true;
    };
    return WaitFor([&] {
      Service(std::chrono::milliseconds(5));
      return stopped();
    });
  }

  SimProcess sim;
  Progress progress;
  uint64_t handled = 0;
  std::string floodReport;
};

TEST_F(Soak, ThreadsFloodAndDropsTogether) {
  const int seconds = SoakSeconds();
  ASSERT_GT(seconds, 0) << "CX_SOAK_SECONDS must be a whole number of seconds, 1.." << kMaxSeconds;
  const auto length = std::chrono::seconds(seconds);
  for (int i = 0; i < kWorkers; ++i) {
    workers[i].index = i;
    workers[i].role = i < kObjectThreads ? &kObjectRole : &kDateRole;
  }
  Watchdog watchdog(sim, progress, Clock::now() + length + std::chrono::seconds(120));

  const std::size_t fdsBefore = CountEntries("/proc/self/fd");
  const std::size_t threadsBefore = CountEntries("/proc/self/task");

  CxCallbackOnError(OnError);
  CxCallbackOnMessage(OnMessage);
  CxCallbackOnCommand(OnCommand);
  ASSERT_EQ(CxConnect(u"127.0.0.1", sim.port(), u"soak"), 0);
  ASSERT_EQ(CxCallbackOnDisconnect(OnDisconnect), 0);
  ASSERT_EQ(CxCallbackOnProcess(OnTick, 1), 0);

  // Every cell holds its K = 0 before anyone reads it.
  for (int t = 0; t < kObjectThreads; ++t) {
    const Position p = EncodePosition(t, 0);
    ASSERT_EQ(CxObjectPosition(kFirstObject + t, p.x, p.y, p.z, 0, 0, 0, 0), 0);
    objectCells[t].attempted = objectCells[t].taken = 0;
    Position back{};
    ASSERT_EQ(CxObjectGetPosition(kFirstObject + t, &back.x, &back.y, &back.z), 0);
    ASSERT_EQ(DecodePosition(t, back).value_or(-1), 0);
  }
  ASSERT_EQ(SetDate(0), 0);
  dateCell.attempted = dateCell.taken = 0;
  double jd = 0;
  ASSERT_EQ(CxSceneGetDate(&jd), 0);
  ASSERT_EQ(jd, kJulianDate2000);
  lastAnswerMs = MsSinceEpoch(Clock::now());

  for (const char* line : kFloodLines) ASSERT_TRUE(sim.Control(line));
  ASSERT_TRUE(sim.Control("drop 0 after " + std::to_string(kDropAfterMs)));

  const auto start = Clock::now();
  std::vector<std::thread> threads;
  progress.workersRunning = true;
  for (Worker& w : workers) threads.emplace_back(WorkerLoop, std::ref(w));

  std::vector<RssSample> rss;
  auto nextSample = start;
  while (Clock::now() - start < length) {
    Service(std::chrono::milliseconds(5));
    if (Clock::now() >= nextSample) {
      rss.push_back({std::chrono::duration<double>(Clock::now() - start).count(), RssMiB()});
      nextSample += std::chrono::milliseconds(250);
    }
  }

  stopWorkers = true;
  for (auto& t : threads) t.join();
  progress.workersRunning = false;

  // No more drops; every drop cxsim made is counted, then announced.
  ASSERT_TRUE(sim.Control("drop off"));
  ASSERT_TRUE(StopFlood()) << "cxsim did not answer 'flood off'";
  const uint64_t drops = progress.dropsSeen.load();
  EXPECT_TRUE(WaitFor([&] {
    Service(std::chrono::milliseconds(1));
    return announcements.load() >= drops;
  }));
  // A second announcement of any drop would come within this.
  const auto quietUntil = Clock::now() + std::chrono::milliseconds(300);
  while (Clock::now() < quietUntil) Service(std::chrono::milliseconds(5));
  EXPECT_EQ(announcements.load(), drops) << "disconnect announcements for the drops cxsim made";
  EXPECT_EQ(replaced.load(), 0u) << "a reconnect replaced a connection that was still current";
  EXPECT_GE(drops, 1u);

  // Connected again after the last drop; the final disconnect is announced once.
  closing = Closing::Final;
  CxDisconnect();
  closing = Closing::None;
  EXPECT_EQ(closedByUs.load(), 1u);

  // The library's threads and sockets are gone; a dropped connection's
  // thread ends on its own, so allow it a moment.
  std::size_t fdsAfter = 0;
  std::size_t threadsAfter = 0;
  WaitFor([&] {
    fdsAfter = CountEntries("/proc/self/fd");
    threadsAfter = CountEntries("/proc/self/task");
    return fdsAfter == fdsBefore && threadsAfter == threadsBefore;
  });
  EXPECT_EQ(fdsAfter, fdsBefore) << "file descriptors after CxDisconnect";
  EXPECT_EQ(threadsAfter, threadsBefore) << "threads after CxDisconnect";

  uint64_t queries = 0, queriesFailed = 0, others = 0, othersFailed = 0;
  for (const Worker& w : workers) {
    queries += w.queries;
    queriesFailed += w.queriesFailed;
    others += w.others;
    othersFailed += w.othersFailed;
  }
  EXPECT_EQ(failuresAnnounced.load(), queriesFailed + othersFailed) << "announced failures";
  EXPECT_EQ(violations.Count(), 0u) << violations.Report();
  EXPECT_GT(queries - queriesFailed, 0u);
  EXPECT_GT(floodMessages.load(), 0u);
  EXPECT_GT(floodCommands.load(), 0u);
  EXPECT_GT(ticks.load(), 0u);

  // Resident memory: the second half of the run against the first, the
  // first fifth left out while caches fill.
  const double half = seconds / 2.0;
  const double warm = seconds / 5.0;
  double firstMax = 0;
  double secondMax = 0;
  for (const RssSample& s : rss) {
    if (s.atSeconds < warm) continue;
    double& halfMax = s.atSeconds < half ? firstMax : secondMax;
    halfMax = std::max(halfMax, s.mib);
  }
  std::printf(
      "soak: %d s, %d threads; queries %llu (28: %llu), sets and sends %llu (28: %llu); drops %llu, announced "
      "%llu, reconnects %llu\n"
      "soak: received %llu flood messages, %llu echoes, %llu command texts (%llu announced), %llu ticks; %s\n"
      "soak: RSS MiB first sample %.1f, first half max %.1f, second half max %.1f, last sample %.1f\n",
      seconds, kWorkers, static_cast<unsigned long long>(queries), static_cast<unsigned long long>(queriesFailed),
      static_cast<unsigned long long>(others), static_cast<unsigned long long>(othersFailed),
      static_cast<unsigned long long>(drops), static_cast<unsigned long long>(announcements.load()),
      static_cast<unsigned long long>(progress.reconnects.load()),
      static_cast<unsigned long long>(floodMessages.load()),
      static_cast<unsigned long long>(echoes.load()), static_cast<unsigned long long>(floodCommands.load()),
      static_cast<unsigned long long>(commandAnnouncements.load()), static_cast<unsigned long long>(ticks.load()),
      floodReport.c_str(), rss.empty() ? 0.0 : rss.front().mib, firstMax, secondMax,
      rss.empty() ? 0.0 : rss.back().mib);
#ifdef CX_SOAK_RSS_SKIPPED
  std::printf("soak: RSS check skipped: %s\n", CX_SOAK_RSS_SKIPPED);
#else
  ASSERT_GT(firstMax, 0.0);
  ASSERT_GT(secondMax, 0.0);
  EXPECT_LE(secondMax - firstMax, kRssToleranceMiB) << "resident memory grew over the run";
#endif
}

// The control lines the soak drives cxsim with.
TEST(SoakControlLines, FloodAndScheduledDrops) {
  using cxsim::ControlVerb;
  using cxsim::FloodItem;
  const struct {
    const char* line;
    bool ok;
    ControlVerb verb;
    FloodItem flood;
    uint32_t rate;
    bool off;
    uint32_t dropAfterMs;
    bool all;
  } cases[] = {
      {"flood 3 msg 2000", true, ControlVerb::Flood, FloodItem::Message, 2000, false, 0, false},
      {"flood all cmd 100000", true, ControlVerb::Flood, FloodItem::Command, 100000, false, 0, true},
      {"flood 0 tick 0", true, ControlVerb::Flood, FloodItem::Tick, 0, false, 0, false},
      {"flood off", true, ControlVerb::Flood, FloodItem::Show, 0, true, 0, false},
      {"flood", true, ControlVerb::Flood, FloodItem::Show, 0, false, 0, false},
      {"drop 0", true, ControlVerb::Drop, FloodItem::Show, 0, false, 0, false},
      {"drop all after 3600000", true, ControlVerb::Drop, FloodItem::Show, 0, false, 3600000, true},
      {"drop off", true, ControlVerb::Drop, FloodItem::Show, 0, true, 0, false},
      {"flood 0 msg 100001", false, {}, {}, 0, false, 0, false},
      {"flood 0 msg -1", false, {}, {}, 0, false, 0, false},
      {"flood 0 text 10", false, {}, {}, 0, false, 0, false},
      {"flood 20 msg 10", false, {}, {}, 0, false, 0, false},
      {"flood 0 msg", false, {}, {}, 0, false, 0, false},
      {"flood off now", false, {}, {}, 0, false, 0, false},
      {"drop 0 after 0", false, {}, {}, 0, false, 0, false},
      {"drop 0 after 3600001", false, {}, {}, 0, false, 0, false},
      {"drop 0 every 10", false, {}, {}, 0, false, 0, false},
      {"drop 0 after 10 ms", false, {}, {}, 0, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const cxsim::ControlParse p = cxsim::ParseControlLine(c.line);
    ASSERT_EQ(p.command.has_value(), c.ok) << p.error;
    if (!c.ok) {
      EXPECT_FALSE(p.error.empty());
      continue;
    }
    EXPECT_EQ(p.command->verb, c.verb);
    EXPECT_EQ(p.command->flood, c.flood);
    EXPECT_EQ(p.command->rate, c.rate);
    EXPECT_EQ(p.command->off, c.off);
    EXPECT_EQ(p.command->dropAfterMs, c.dropAfterMs);
    EXPECT_EQ(p.command->target.all, c.all);
  }
}

}  // namespace
}  // namespace cxtest
