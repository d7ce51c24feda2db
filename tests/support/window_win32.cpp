// The Windows notification window: a message-only window owned by a thread
// of its own, which pumps its queue and keeps each posted message as a
// record {message, 0, wParam, lParam}. Any thread may read the records.
// Before looking, a reader has the pump thread sweep the window's queue (a
// sent message, handled ahead of posted ones), so a message posted before
// the call is always seen.
#include <gtest/gtest.h>
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "support/window.h"

namespace cxtest {

namespace {
constexpr UINT kSweep = WM_USER;  // only ever sent, never posted
constexpr wchar_t kClassName[] = L"cxtest notification window";

// What the window procedure calls for a sweep.
struct Sweeper {
  virtual void Sweep() = 0;

 protected:
  ~Sweeper() = default;
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kSweep) {
    if (auto* sweeper = reinterpret_cast<Sweeper*>(GetWindowLongPtrW(window, GWLP_USERDATA))) sweeper->Sweep();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

ATOM RegisterOnce() {
  static const ATOM atom = [] {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = WindowProc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = kClassName;
    return RegisterClassExW(&c);
  }();
  return atom;
}
}  // namespace

std::ostream& operator<<(std::ostream& os, const WindowRecord& r) {
  return os << "{message " << r.message << ", reserved " << r.reserved << ", wParam " << r.wParam << ", lParam "
            << r.lParam << "}";
}

struct NotifyWindow::Reader final : Sweeper {
  HWND window = nullptr;
  DWORD threadId = 0;
  std::thread pump;
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<WindowRecord> records;

  // On the pump thread.
  void Keep(const MSG& m) {
    // WPARAM and LPARAM are pointer-sized: sign-extended as the library's
    // int64 values were narrowed on 32-bit Windows.
    const WindowRecord r{m.message, 0, static_cast<int64_t>(static_cast<INT_PTR>(m.wParam)),
                         static_cast<int64_t>(m.lParam)};
    {
      std::lock_guard<std::mutex> g(mutex);
      records.push_back(r);
    }
    arrived.notify_all();
  }
  void Sweep() override {
    MSG m;
    while (PeekMessageW(&m, window, 0, 0, PM_REMOVE)) Keep(m);
  }
  void Pump(std::promise<HWND>& created) {
    HWND w = RegisterOnce() ? CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                              GetModuleHandleW(nullptr), nullptr)
                            : nullptr;
    if (w) SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<Sweeper*>(this)));
    window = w;
    created.set_value(w);
    if (!w) return;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
      if (m.hwnd == w)
        Keep(m);
      else
        DispatchMessageW(&m);
    }
    DestroyWindow(w);
  }
  // From a reader's thread.
  void SweepNow() {
    if (window) SendMessageW(window, kSweep, 0, 0);
  }
};

NotifyWindow::NotifyWindow() : reader_(std::make_unique<Reader>()), libraryEnd_(nullptr) {
  std::promise<HWND> created;
  std::future<HWND> window = created.get_future();
  reader_->pump = std::thread([this, &created] {
    reader_->threadId = GetCurrentThreadId();
    reader_->Pump(created);
  });
  libraryEnd_ = window.get();
  if (!libraryEnd_) ADD_FAILURE() << "cannot create a message-only window: error " << GetLastError();
}

NotifyWindow::~NotifyWindow() {
  if (libraryEnd_) PostThreadMessageW(reader_->threadId, WM_QUIT, 0, 0);
  reader_->pump.join();
}

std::optional<WindowRecord> NotifyWindow::Next(std::chrono::milliseconds timeout) {
  reader_->SweepNow();
  std::unique_lock<std::mutex> g(reader_->mutex);
  if (!reader_->arrived.wait_for(g, timeout, [&] { return !reader_->records.empty(); })) return std::nullopt;
  const WindowRecord r = reader_->records.front();
  reader_->records.pop_front();
  return r;
}

bool NotifyWindow::HasPending() const {
  reader_->SweepNow();
  std::lock_guard<std::mutex> g(reader_->mutex);
  return !reader_->records.empty();
}

}  // namespace cxtest
