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
constexpr uint64_t kSpinUs = 200;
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

void ReceiveLoop(void* arg) {
  auto* c = static_cast<Connection*>(arg);
  while (!c->gate.WaitFor(1000)) {
  }
  receiveConnection = c;
  while (!c->stop) {
    const int32_t n = c->socket.Receive(c->receiveBuffer, sizeof c->receiveBuffer);
    if (n <= 0) {
      if (!c->stop) Teardown(c);
      break;
    }
    c->assembler.Feed(c->receiveBuffer, static_cast<std::size_t>(n), [c](const uint8_t* frame, uint32_t length) {
      if (c->stop) return false;
      Dispatch(frame, length, c->replies);
      return !c->stop.load();
    });
  }
  receiveConnection = nullptr;
  Release(c);
}

// Lays out the frame and hands it to the socket or the host. When reply is
// given, the slot of the route taken is armed before the frame leaves, and a
// reference to the connection used is returned in *used (null for the host).
bool Transmit(FrameHeader& header, const void* payload, int32_t length, ReplyRecord* reply, Connection** used,
              bool* viaSocket) {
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
      if (reply) c->replies.Arm(reply);
      // Traced before it leaves, so its line precedes its reply's.
      TraceSent(frame, static_cast<std::size_t>(total));
      const bool ok = c->socket.Write(frame, total) == total;
      if (reply && !ok) c->replies.Disarm();
      if (reply && ok) {
        c->refs.fetch_add(1);
        *used = c;
        *viaSocket = true;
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

void ReplySlot::Deliver(const uint8_t* frame, std::size_t length) {
  {
    platform::LockGuard g(lock_);
    if (!target_ || filled_) return;  // nobody waits for it: not anyone's answer
    std::memcpy(target_->bytes_, frame, length);
    target_->length_ = static_cast<uint32_t>(length);
    filled_ = true;
    settled_ = true;
  }
  arrived_.Set();
}

void ReplySlot::Abort() {
  {
    platform::LockGuard g(lock_);
    if (!target_) return;
    aborted_ = true;
    settled_ = true;
  }
  arrived_.Set();
}

ReplySlot::Outcome ReplySlot::Wait(uint32_t timeoutMs) {
  // A reply over loopback or a LAN often comes within tens of microseconds;
  // polling that long first saves the waiter a sleep and a wake-up.
  if (timeoutMs) {
    const uint64_t spinUntil = platform::MonotonicUs() + kSpinUs;
    while (!settled_.load(std::memory_order_acquire) && platform::MonotonicUs() < spinUntil) platform::YieldThread();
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
    bool viaSocket = false;
    if (Transmit(header, payload, length, &reply, &c, &viaSocket)) {
      ReplySlot& slot = c ? c->replies : theLink.hostReplies;
      const ReplySlot::Outcome o = slot.Wait(viaSocket ? kReplyTimeoutMs : 0);
      answered = o == ReplySlot::Outcome::Filled && reply.read().U32(kInboundSequenceOffset) == header.sequence;
      timedOut = viaSocket && o == ReplySlot::Outcome::TimedOut;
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
