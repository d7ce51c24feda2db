// Connection lifecycle, the receive thread, the send path and request/reply.
//
// Locking:
// - connMutex guards which connection is current and the saved values; it is
//   held only briefly and never while waiting, sending or calling back.
// - sendMutex serialises frames on the socket, so frames never interleave.
//   The current connection is changed only while both are held, so a sender
//   holding sendMutex may use it. Order: connMutex before sendMutex.
// - requestMutex lets one request be in flight at a time, the waiting
//   requests taking their turns in the order they came. A request that
//   times out reconnects after releasing it; the requests waiting their
//   turn meanwhile hold back until the reconnect is done (Link::reconnecter)
//   and follow its outcome, even one that got the mutex only after the
//   reconnect had ended (Link::reconnectsBegun).
// - A connection is reference counted (the link and its receive thread), so
//   the thread never touches freed memory; its socket handle is released only
//   when the last reference goes, so a late receive never lands on a reused
//   handle.
// No callback of the application runs while any of these is held.
//
// Reading the socket: one thread at a time takes bytes off it, holding
// Connection::reading. Usually that is the receive thread, blocked in its
// receive. Once a request has waited for its reply there, the receive
// thread hands the socket to the callers (Connection::callersRead) and
// stands aside: each request then takes its reply off the socket itself and
// is woken by its arrival, as a client blocked in its own receive, where a
// hand-over from the receive thread would cost a second wake-up. A caller
// dispatches only replies; from the first frame the server sent on its own,
// it leaves every frame to the receive thread, so texts, ticks and every
// callback stay on that thread in the order they came. Between requests the
// receive thread looks at the socket every millisecond, and takes it back as
// soon as anything else arrives or requests stop coming.
#include "link/link.h"

#include <atomic>
#include <new>

#include "link/client_socket.h"
#include "link/errors.h"
#include "link/fair_mutex.h"
#include "link/frame_assembler.h"
#include "link/notifications.h"
#include "link/text.h"
#include "link/wire_trace.h"

namespace cx {

namespace {

constexpr int32_t kConnectCode = 240;
constexpr int32_t kObjectByNameCode = 244;
constexpr std::size_t kNameFieldBytes = 104;  // 51 characters and terminator
constexpr std::size_t kSavedUnits = 260;
constexpr uint32_t kHighestPlugin = 19;
// How long a teardown waits for the receive thread; a callback that blocks
// longer is left to finish on its own, the thread then releasing itself.
constexpr uint32_t kJoinTimeoutMs = 1000;
// A waiter spins this long before it sleeps: a reply being dispatched, or
// a thread done with the socket, is then taken over without a wake-up.
constexpr uint64_t kSpinUs = 5;
// While the callers hold the socket, the receive thread looks at it this
// often, and takes it back after this many looks without a request.
constexpr uint32_t kLookMs = 1;
constexpr int kIdleLooks = 50;
// How long a request waits for another thread's reconnect: its connect and
// the reply to it. A reconnect held up longer (a disconnect callback that
// waits for this very request) does not hold the request forever.
constexpr uint32_t kReconnectWaitMs = 2 * kReplyTimeoutMs;

using HostReceive = int32_t(CXCALLBACK*)(const void* frame, int32_t length);

struct Connection {
  std::atomic<int32_t> refs{1};
  std::atomic<bool> stop{false};
  CCxClientSocket socket;
  platform::Thread thread;
  // Opened once the connection is current, before the thread may act on it.
  platform::Event gate;
  ReplySlot replies;
  // Held by the thread taking bytes off the socket; the assembler, the
  // receive buffer and the frames left over are its. Only ever tried.
  std::atomic<bool> reading{false};
  // Whether callers take their replies off the socket themselves: set by
  // the receive thread holding reading, cleared by whoever gives the socket
  // back to it.
  std::atomic<bool> callersRead{false};
  // Set by a request that waited for the receive thread to hand its reply
  // over; requests counts them all.
  std::atomic<bool> callerWanted{false};
  std::atomic<uint32_t> requests{0};
  // Wakes the receive thread while callers hold the socket.
  platform::Event wake;
  // Frames a caller read but left to the receive thread, back to back.
  uint8_t leftover[2 * kMaxFrameBytes];
  std::size_t leftoverBytes = 0;
  FrameAssembler assembler;
  uint8_t receiveBuffer[kMaxFrameBytes];
};

struct Link {
  std::atomic<uint32_t> sequenceCounter{0};
  std::atomic<int32_t> pluginNumber{0};
  platform::Mutex connMutex;
  platform::Mutex sendMutex;
  FairMutex requestMutex;
  std::atomic<platform::ThreadId> requestOwner{0};
  // Under requestMutex: the thread reconnecting after a time-out (0: none)
  // and how the last such reconnect went; reconnectDone is set when one ends.
  platform::ThreadId reconnecter = 0;
  bool reconnectFailed = false;
  // How many such reconnects have begun; changed under requestMutex, read
  // without it by a request before it waits for the mutex, so that one
  // which gets the mutex only after a whole reconnect still sees it.
  std::atomic<uint32_t> reconnectsBegun{0};
  platform::Event reconnectDone;
  Connection* conn = nullptr;
  CxChar savedHost[kSavedUnits] = {};
  uint16_t savedPort = 0;
  CxChar savedName[kSavedUnits] = {};
  ReplySlot hostReplies;
  // A receive thread that ends its own connection cannot join itself: it
  // parks its handle here, and the next connect, disconnect or unload joins
  // it, so no thread is left running library code when the library goes.
  platform::Mutex parkedMutex;
  platform::Thread parked;

  ~Link();
};

Link theLink;
thread_local Connection* receiveConnection = nullptr;
std::atomic<TurnHook> turnHook{nullptr};

void Release(Connection* c) {
  if (c->refs.fetch_sub(1) == 1) delete c;
}

// Makes c no longer current (under connMutex) and wakes whatever blocks on
// its socket.
void DetachLocked(Connection* c) {
  c->stop = true;
  c->socket.Interrupt();
  c->wake.Set();
  platform::LockGuard s(theLink.sendMutex);
  theLink.conn = nullptr;
}

// Joins the parked receive thread, unless that is the calling thread (a
// callback of its own connection): it stays parked for the next caller.
void JoinParked() {
  platform::Thread t;
  {
    platform::LockGuard g(theLink.parkedMutex);
    if (!theLink.parked.handle || theLink.parked.id == platform::CurrentThreadId()) return;
    t = theLink.parked;
    theLink.parked = platform::Thread{};
  }
  platform::JoinThread(t, kJoinTimeoutMs);
}

// Parks the calling receive thread, joining an older parked one first (it
// has ended its connection and is finishing).
void Park(platform::Thread& self) {
  JoinParked();
  platform::LockGuard g(theLink.parkedMutex);
  if (theLink.parked.handle) platform::DetachThread(theLink.parked);
  theLink.parked = self;
  self = platform::Thread{};
}

// The rest of a teardown, outside every lock: fail the request waiting on
// c, let its thread go, close the socket (announcing the disconnect once).
void Finish(Connection* c) {
  c->replies.Abort();
  if (receiveConnection == c)
    Park(c->thread);
  else
    platform::JoinThread(c->thread, kJoinTimeoutMs);
  c->socket.Close();
  Release(c);
}

// Tears down the current connection, or only `expected` if it is current.
void Teardown(Connection* expected) {
  Connection* c;
  {
    platform::LockGuard g(theLink.connMutex);
    c = theLink.conn;
    if (!c || (expected && c != expected)) return;
    DetachLocked(c);
  }
  Finish(c);
}

bool TakeReading(Connection& c) { return !c.reading.exchange(true, std::memory_order_acquire); }
void GiveBackReading(Connection& c) { c.reading.store(false, std::memory_order_release); }

// Waits for a caller that still reads after the socket came back: it is
// done within microseconds, or within its own wait for a reply.
void AwaitReading(Connection& c) {
  const uint64_t spinUntil = platform::MonotonicUs() + kSpinUs;
  while (!TakeReading(c)) {
    if (c.stop) return;
    if (platform::MonotonicUs() < spinUntil)
      platform::CpuRelax();
    else
      c.wake.WaitFor(kLookMs);
  }
}

// Dispatches every whole frame of the bytes, in order, while c is current;
// their window posts go out together.
void Feed(Connection& c, const uint8_t* bytes, std::size_t n) {
  PostBatch posts;
  c.assembler.Feed(bytes, n, [&c, &posts](const uint8_t* frame, uint32_t length) {
    if (c.stop) return false;
    Dispatch(frame, length, c.replies, &posts);
    return !c.stop.load();
  });
}

// A caller's share of the bytes: replies are dispatched until the first
// frame the server sent on its own; from there on every frame is left over
// for the receive thread. True when any was.
bool FeedOwn(Connection& c, const uint8_t* bytes, std::size_t n) {
  c.assembler.Feed(bytes, n, [&c](const uint8_t* frame, uint32_t length) {
    if (c.stop) return false;
    if (c.leftoverBytes == 0 && IsReplyCode(static_cast<int32_t>(GetU32(frame + kInboundCodeOffset)))) {
      Dispatch(frame, length, c.replies);
    } else {
      std::memcpy(c.leftover + c.leftoverBytes, frame, length);
      c.leftoverBytes += length;
    }
    return !c.stop.load();
  });
  return c.leftoverBytes != 0;
}

void DispatchLeftover(Connection& c) {
  PostBatch posts;
  for (std::size_t at = 0; at < c.leftoverBytes && !c.stop;) {
    const uint32_t length = GetU32(c.leftover + at + 4);
    Dispatch(c.leftover + at, length, c.replies, &posts);
    at += length;
  }
  c.leftoverBytes = 0;
}

// The receive thread while the callers hold the socket: sleeps a look's
// time (or until woken), then takes the socket back when a request waits
// for it, a caller left frames over, bytes have come between requests, or
// requests have stopped.
void LookBetweenRequests(Connection& c, uint32_t& requestsSeen, int& idleLooks) {
  c.wake.WaitFor(kLookMs);
  const uint32_t requests = c.requests.load(std::memory_order_relaxed);
  idleLooks = requests == requestsSeen ? idleLooks + 1 : 0;
  requestsSeen = requests;
  bool takeBack = c.callerWanted || idleLooks >= kIdleLooks;
  if (!takeBack && TakeReading(c)) {  // otherwise a caller reads, and hands over what is not its own
    takeBack = c.leftoverBytes != 0 || c.assembler.InFrame() || c.socket.WaitReadable(0);
    GiveBackReading(c);
  }
  if (takeBack) c.callersRead = false;
}

void ReceiveLoop(void* arg) {
  auto* c = static_cast<Connection*>(arg);
  while (!c->gate.WaitFor(1000)) {
  }
  receiveConnection = c;
  uint32_t requestsSeen = 0;
  int idleLooks = 0;
  while (!c->stop) {
    if (c->callersRead) {
      LookBetweenRequests(*c, requestsSeen, idleLooks);
      continue;
    }
    AwaitReading(*c);
    if (c->stop) break;
    DispatchLeftover(*c);
    const int32_t n = c->socket.Receive(c->receiveBuffer, sizeof c->receiveBuffer);
    if (n == platform::kNothingYet) {  // the socket's receive time-out: nothing came
      GiveBackReading(*c);
      continue;
    }
    if (n > 0) Feed(*c, c->receiveBuffer, static_cast<std::size_t>(n));
    // A request waited for this thread: once it has its reply, callers read,
    // unless the bytes stopped in the middle of a frame or more are waiting.
    if (n > 0 && n < static_cast<int32_t>(sizeof c->receiveBuffer) && !c->assembler.InFrame() && c->callerWanted &&
        !c->replies.Awaited()) {
      c->callerWanted = false;
      idleLooks = 0;
      c->callersRead = true;
    }
    GiveBackReading(*c);
    if (n <= 0) {
      if (!c->stop) Teardown(c);
      break;
    }
  }
  receiveConnection = nullptr;
  Release(c);
}

// Whether the request about to leave on c takes its reply off the socket
// itself (see the top of this file): then it holds the socket until
// ReadOwnReply. Decided before the request leaves, so that no look of the
// receive thread comes between. Otherwise the receive thread is asked to
// hand the socket to callers after this request.
bool TakeSocketForReply(Connection& c) {
  c.requests.fetch_add(1, std::memory_order_relaxed);
  if (c.callersRead && TakeReading(c)) {
    if (c.callersRead) return true;
    GiveBackReading(c);  // taken back meanwhile
  }
  c.callerWanted = true;
  c.wake.Set();
  return false;
}

// The wait of a request that took the socket: receives until the slot is
// settled, a frame is left over, the connection ends or the deadline passes.
// Gives the socket back to the receive thread when that is to go on reading.
void ReadOwnReply(Connection& c, uint64_t deadlineMs) {
  constexpr uint32_t kSlice = CCxClientSocket::kReceiveSliceMs;
  uint8_t bytes[kMaxFrameBytes];
  bool handBack = false;
  while (!c.replies.Settled() && !c.stop && !handBack) {
    const uint64_t now = platform::MonotonicMs();
    if (now >= deadlineMs) break;
    const uint64_t left = deadlineMs - now;
    const int32_t n = c.socket.ReceiveWithin(bytes, sizeof bytes, left < kSlice ? static_cast<uint32_t>(left) : kSlice);
    if (n == platform::kNothingYet) continue;
    // The end or an error of the connection is the receive thread's to see.
    handBack = n <= 0 || FeedOwn(c, bytes, static_cast<std::size_t>(n));
  }
  if (handBack || c.assembler.InFrame()) {
    c.callersRead = false;
    GiveBackReading(c);
    c.wake.Set();
  } else {
    GiveBackReading(c);
  }
}

// Lays out the frame and hands it to the socket or the host. When reply is
// given, the slot of the route taken is armed before the frame leaves, a
// reference to the connection used is returned in *used (null for the host)
// and *ownsSocket tells whether the request took the socket for its reply.
bool Transmit(FrameHeader& header, const void* payload, int32_t length, ReplyRecord* reply, Connection** used,
              bool* ownsSocket) {
  header.sync = kSyncWord;
  header.sequence = theLink.sequenceCounter.fetch_add(1);
  if (length < 0 || static_cast<std::size_t>(length) > kMaxPayloadBytes) return false;
  const int32_t total = length + static_cast<int32_t>(kFrameHeaderBytes);
  header.length = static_cast<uint32_t>(total);

  uint8_t frame[kMaxFrameBytes];
  PutU32(frame + 0, header.sync);
  PutU32(frame + 4, header.length);
  PutU32(frame + 8, static_cast<uint32_t>(header.pluginNumber));
  PutU32(frame + 12, header.sequence);
  if (length) std::memcpy(frame + kFrameHeaderBytes, payload, static_cast<std::size_t>(length));

  {
    platform::LockGuard s(theLink.sendMutex);
    if (Connection* c = theLink.conn) {
      // The receive thread delivers replies: a request made on it could
      // never be answered.
      if (reply && c == receiveConnection) return false;
      if (reply) {
        c->replies.Arm(reply);
        *ownsSocket = TakeSocketForReply(*c);
      }
      // Traced before it leaves, so its line precedes its reply's.
      TraceSent(frame, static_cast<std::size_t>(total));
      const bool ok = c->socket.Write(frame, total) == total;
      if (reply && !ok) {
        c->replies.Disarm();
        if (*ownsSocket) GiveBackReading(*c);
      }
      if (reply && ok) {
        c->refs.fetch_add(1);
        *used = c;
      }
      return ok;
    }
  }

  const auto host = reinterpret_cast<HostReceive>(platform::FindInExecutable("ReceiveFromClient"));
  if (!host) return false;
  if (reply) theLink.hostReplies.Arm(reply);
  TraceSent(frame, static_cast<std::size_t>(total));
  const bool ok = host(frame, total) != 0;
  if (reply && !ok) theLink.hostReplies.Disarm();
  return ok;
}

int32_t Reconnect() {
  CxChar host[kSavedUnits];
  CxChar name[kSavedUnits];
  uint16_t port;
  {
    platform::LockGuard g(theLink.connMutex);
    CopyText(host, kSavedUnits, theLink.savedHost);
    CopyText(name, kSavedUnits, theLink.savedName);
    port = theLink.savedPort;
  }
  return CxConnect(host, port, name);
}

// Takes requestMutex for the caller's turn. While another thread reconnects
// after a time-out the turn waits for it (a receive thread does not: the
// reconnect may be waiting for that thread to end). A reconnect begun since
// reconnectsSeen was read counts as waited for even when it ended before the
// mutex came. False, the mutex still held, when the reconnect waited for
// failed or did not end in time and the request should not go out.
bool TakeTurn(platform::ThreadId me, uint32_t reconnectsSeen, bool afterFailedReconnectFails) {
  if (const TurnHook hook = turnHook.load()) hook();
  theLink.requestMutex.Lock();
  if (receiveConnection || theLink.reconnecter == me) return true;
  bool slept = false;
  uint64_t deadline = 0;  // counted from when the reconnect is first seen
  while (theLink.reconnecter != 0) {
    const uint64_t now = platform::MonotonicMs();
    if (!slept) deadline = now + kReconnectWaitMs;
    if (now >= deadline) return false;
    slept = true;
    theLink.requestMutex.Unlock();
    theLink.reconnectDone.WaitFor(static_cast<uint32_t>(deadline - now));
    theLink.requestMutex.Lock();
  }
  if (slept) theLink.reconnectDone.Set();  // passes the wake-up on to the next waiter
  if (!slept && theLink.reconnectsBegun.load() == reconnectsSeen) return true;
  return !(afterFailedReconnectFails && theLink.reconnectFailed);
}

// Unloading while connected ends the connection without calling back into
// an application that may be half gone already.
Link::~Link() {
  {
    platform::LockGuard g(connMutex);
    if (conn) {
      conn->socket.notifyWindow = 0;
      conn->socket.notifyCallback = nullptr;
    }
  }
  Teardown(nullptr);
  JoinParked();
  StopTrace();
}

}  // namespace

// ---- reply slot

void ReplySlot::Arm(ReplyRecord* target) {
  platform::LockGuard g(lock_);
  target_ = target;
  filled_ = false;
  aborted_ = false;
  settled_ = false;
  arrived_.Reset();
}

void ReplySlot::Disarm() {
  platform::LockGuard g(lock_);
  target_ = nullptr;
}

bool ReplySlot::Awaited() {
  platform::LockGuard g(lock_);
  return target_ && !filled_ && !aborted_;
}

void ReplySlot::Deliver(const uint8_t* frame, std::size_t length) {
  {
    platform::LockGuard g(lock_);
    if (!target_ || filled_) return;  // nobody waits for it: not anyone's answer
    std::memcpy(target_->bytes_, frame, length);
    target_->length_ = static_cast<uint32_t>(length);
    filled_ = true;
  }
  settled_.store(true, std::memory_order_release);
  arrived_.Set();
}

void ReplySlot::Abort() {
  {
    platform::LockGuard g(lock_);
    if (!target_) return;
    aborted_ = true;
  }
  settled_.store(true, std::memory_order_release);
  arrived_.Set();
}

ReplySlot::Outcome ReplySlot::Wait(uint32_t timeoutMs) {
  if (timeoutMs) {
    const uint64_t spinUntil = platform::MonotonicUs() + kSpinUs;
    while (!Settled() && platform::MonotonicUs() < spinUntil) platform::CpuRelax();
  }
  const uint64_t deadline = platform::MonotonicMs() + timeoutMs;
  for (;;) {
    uint64_t now;
    {
      platform::LockGuard g(lock_);
      now = platform::MonotonicMs();
      if (filled_ || aborted_ || now >= deadline) {
        const Outcome o = filled_ ? Outcome::Filled : aborted_ ? Outcome::Aborted : Outcome::TimedOut;
        target_ = nullptr;
        return o;
      }
    }
    arrived_.WaitFor(static_cast<uint32_t>(deadline - now));
  }
}

ReplySlot& HostReplies() { return theLink.hostReplies; }

void SetTurnHook(TurnHook hook) { turnHook = hook; }

// ---- sending

int32_t PluginNumber() { return theLink.pluginNumber.load(); }
void SetPluginNumberValue(int32_t number) { theLink.pluginNumber = number; }

void StampSender(FrameHeader& header, uint8_t* payload) {
  const int32_t number = theLink.pluginNumber.load();
  header.pluginNumber = number;
  PutU32(payload + kSenderOffset, static_cast<uint32_t>(number + 2));
}

bool SendFrame(FrameHeader& header, const void* payload, int32_t length) {
  return Transmit(header, payload, length, nullptr, nullptr, nullptr);
}

int32_t SendCommand(uint8_t* payload, std::size_t length) {
  FrameHeader header;
  StampSender(header, payload);
  return SendFrame(header, payload, static_cast<int32_t>(length)) ? kOk : ReportError(kCannotProcess);
}

bool SendAndWait(uint8_t* payload, int32_t length, ReplyRecord& reply, bool reconnectOnTimeout) {
  const platform::ThreadId me = platform::CurrentThreadId();
  // A request made while this thread's own request is in flight (a host
  // calling back in-process) would wait for itself.
  if (theLink.requestOwner.load() == me) return false;
  bool answered = false;
  bool timedOut = false;
  if (TakeTurn(me, theLink.reconnectsBegun.load(), reconnectOnTimeout)) {
    theLink.requestOwner = me;
    // Stamped now: a reconnect this request waited for may have brought
    // another plug-in number.
    FrameHeader header;
    StampSender(header, payload);
    Connection* c = nullptr;
    bool ownsSocket = false;
    if (Transmit(header, payload, length, &reply, &c, &ownsSocket)) {
      ReplySlot& slot = c ? c->replies : theLink.hostReplies;
      uint32_t timeoutMs = 0;
      if (c) {
        const uint64_t deadline = platform::MonotonicMs() + kReplyTimeoutMs;
        if (ownsSocket) ReadOwnReply(*c, deadline);
        const uint64_t now = platform::MonotonicMs();
        timeoutMs = now < deadline ? static_cast<uint32_t>(deadline - now) : 1;
      }
      const ReplySlot::Outcome o = slot.Wait(timeoutMs);
      answered = o == ReplySlot::Outcome::Filled && reply.read().U32(kInboundSequenceOffset) == header.sequence;
      timedOut = c && o == ReplySlot::Outcome::TimedOut;
    }
    if (c) Release(c);
    theLink.requestOwner = 0;
  }
  const bool reconnect = timedOut && reconnectOnTimeout;
  const platform::ThreadId outer = theLink.reconnecter;  // a reconnect of this thread's own, further out
  if (reconnect) {
    theLink.reconnecter = me;
    theLink.reconnectsBegun.fetch_add(1);
  }
  theLink.requestMutex.Unlock();
  if (reconnect) {
    const bool ok = Reconnect() == kOk;
    theLink.requestMutex.Lock();
    theLink.reconnecter = outer;
    theLink.reconnectFailed = !ok;
    if (!outer) theLink.reconnectDone.Set();
    theLink.requestMutex.Unlock();
  }
  return answered;
}

int32_t CopyReplyData(bool answered, const ReplyRecord& reply, void* out, std::size_t bytes) {
  if (!answered) return ReportError(kCannotProcess);
  if (out) reply.read().Copy(kInboundDataOffset, out, bytes);
  return kOk;
}

bool ExchangeObjectName(int32_t form, const CxChar* name, ReplyRecord& reply) {
  Payload<124> p(kObjectByNameCode);
  p.put.I32(16, form);
  return p.put.Text(20, name, kNameFieldBytes) && Request(p, reply);
}

int32_t ObjectNumberByName(const CxChar* name, bool* answered) {
  constexpr int32_t kNumberForm = 1;
  ReplyRecord reply;
  const bool ok = ExchangeObjectName(kNumberForm, name, reply);
  if (answered) *answered = ok;
  if (!ok) return ReportError(kCannotProcess);
  return reply.read().I32(kInboundDataOffset);
}

}  // namespace cx

using namespace cx;

int32_t CXAPI CxConnect(const CxChar* host, int32_t port, const CxChar* clientName) {
  // Arguments the link cannot carry are refused before anything changes.
  char narrowHost[kSavedUnits];
  if (TextLength(clientName) > kNameFieldBytes / 2 - 1) return kCannotProcess;
  if (!platform::Utf16ToNarrow(host, narrowHost, sizeof narrowHost)) return kCannotConnect;

  Teardown(nullptr);
  JoinParked();
  auto* c = new (std::nothrow) Connection;
  if (!c) return kCannotProcess;
  if (!c->socket.Open()) {
    Release(c);
    return kCannotProcess;
  }
  if (!c->socket.ConnectTo(host, port)) {
    Release(c);
    return kCannotConnect;
  }
  c->refs.fetch_add(1);  // the receive thread's
  if (!platform::StartThread(c->thread, ReceiveLoop, c)) {
    c->refs.fetch_sub(1);
    Release(c);
    return kCannotProcess;
  }
  Connection* displaced;
  {
    platform::LockGuard g(theLink.connMutex);
    displaced = theLink.conn;  // another thread connected meanwhile: last one wins
    if (displaced) DetachLocked(displaced);
    platform::LockGuard s(theLink.sendMutex);
    theLink.conn = c;
    c->gate.Set();
  }
  if (displaced) Finish(displaced);

  Payload<120> request(kConnectCode);
  request.put.Text(16, clientName, kNameFieldBytes);
  ReplyRecord reply;
  if (!SendAndWait(request.data(), static_cast<int32_t>(request.size()), reply, false)) return kCannotProcess;
  const uint32_t number = reply.read().U32(kInboundDataOffset);
  if (number > kHighestPlugin) return kPluginNotFound;

  theLink.pluginNumber = static_cast<int32_t>(number);
  platform::LockGuard g(theLink.connMutex);
  CopyText(theLink.savedHost, kSavedUnits, host);
  CopyText(theLink.savedName, kSavedUnits, clientName);
  theLink.savedPort = static_cast<uint16_t>(port);
  return kOk;
}

int32_t CXAPI CxDisconnect(void) {
  Teardown(nullptr);
  JoinParked();
  FlushTrace();  // the trace then holds every frame of the connection
  return kOk;
}

// While connected the registration belongs to the connection's socket;
// otherwise it is the in-process one.
int32_t CXAPI CxNotifyOnDisconnect(CxWindow window, uint32_t message) {
  platform::LockGuard g(theLink.connMutex);
  if (Connection* c = theLink.conn) {
    c->socket.notifyMessage = message;
    c->socket.notifyWindow = window;
  } else {
    Registration(Event::Disconnect).message = message;
    Registration(Event::Disconnect).window = window;
  }
  return kOk;
}

int32_t CXAPI CxCallbackOnDisconnect(CxEventCallback callback) {
  platform::LockGuard g(theLink.connMutex);
  if (Connection* c = theLink.conn)
    c->socket.notifyCallback = callback;
  else
    Registration(Event::Disconnect).onEvent = callback;
  return kOk;
}
