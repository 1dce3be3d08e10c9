// Windows as message endpoints between processes of one machine. A window is a
// SOCK_SEQPACKET listener in the machine root's socket folder (message_pipe.h; named
// by a key of the window's handle) plus an entry in the machine's window listing that names its
// class, title and owning process; a WindowHandle (64-bit, 0 = none) identifies it
// on that machine and is never given out twice there.
//
// What a caller may rely on:
// - Every free function here may be called from any thread of any process of the
//   machine; the listing is only ever read as whole entries.
// - A window whose process has ended is not found, is no window and takes no
//   message; its stale entry is removed by the next lookup.
// - PostMessage returns as soon as the message is queued. Messages posted by one
//   thread to one window are dispatched in the order they were posted.
// - SendMessage returns the window's answer, or a failure when the window does not
//   exist, does not answer in time, or is destroyed (or its process ends) before it
//   answers; it never waits past its time-out. A message whose sender gave up is
//   still dispatched later, and its answer is dropped.
// - Sending to a window that the calling thread created dispatches it at once on
//   the calling thread, as a window procedure call would. A thread that waits in
//   SendMessage serves none of its windows meanwhile: two windows that send to each
//   other from their handlers wait for their time-outs.
// - Registered message ids are stable per machine: the same name (regardless of
//   case) gives the same id in every process, from 0xC000 to 0xFFFF.
//
// The receiving side (WindowEndpoint) belongs to the thread that creates it: that
// thread serves it (DispatchOne, typically when fd() turns readable in its poll
// loop or QSocketNotifier) and destroys it. Its handler runs on that thread only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/wait_result.h"

namespace vmr::platform {

using WindowHandle = uint64_t;
inline constexpr WindowHandle kNoWindow = 0;

// The standard close message.
inline constexpr uint32_t kWmClose = 0x0010;
// Registered message ids lie in this range; 0 means "could not register".
inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;
inline constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// Status codes of PostMessage and SendMessage.
inline constexpr int kWindowOk = 0;
inline constexpr int kWindowNoAnswer = 109;     // destroyed, or its process ended, before it answered
inline constexpr int kWindowIoError = 1117;     // no socket could be made
inline constexpr int kWindowNotFound = 1400;    // no such window (never was, destroyed, or its process ended)
inline constexpr int kWindowTimedOut = 1460;    // no answer within the time-out
inline constexpr int kWindowQueueFull = 1816;   // the window's queue holds as many messages as it can take

struct WindowMessage {
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
};

struct WindowInfo {
  WindowHandle handle = kNoWindow;
  std::string class_name;
  std::string title;
  pid_t pid = 0;
};

// The id of the registered message `name` on this machine: the same for every
// process that registers the same name (compared regardless of case). 0 when the
// name is empty, longer than kMaxMessageName, holds a line break or NUL, the
// machine's table is full, or the table file cannot be read or written.
inline constexpr size_t kMaxMessageName = 255;
uint32_t RegisterWindowMessage(const std::string& name);

// The live windows of this machine in the order they were created.
std::vector<WindowInfo> ListWindows();

// The most recently created live window whose class and title equal the given ones
// (regardless of case); an absent argument matches any. kNoWindow when none.
WindowHandle FindWindow(const std::optional<std::string>& class_name,
                        const std::optional<std::string>& title);

// True while the window exists and its process runs.
bool IsWindow(WindowHandle window);
// The window's entry, when IsWindow.
std::optional<WindowInfo> GetWindowInfo(WindowHandle window);

// Queues the message for the window and returns at once.
int PostMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam);

// Sends the message and waits up to timeout_ms (kInfinite: without limit; through
// the current clock) for the window's answer, which goes to *result (0 on failure).
int SendMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam,
                long timeout_ms, int64_t* result = nullptr);
// As SendMessage, but the wait also ends (kWindowTimedOut) within moments of a stop
// (stop_request.h), asked for before or during it. The message may still be served
// later, as after any time-out.
int SendMessageUntilStop(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam,
                         long timeout_ms, int64_t* result = nullptr);

// Inside a handler that serves a sent message: answers the sender now with `result`,
// while the handler goes on working; what the handler returns afterwards is
// dropped. False when the current message was posted, is answered already, or the
// calling thread is not inside a handler.
bool ReplyMessage(int64_t result);

class WindowEndpoint {
 public:
  // The window procedure: gets every message and returns the answer for a sent
  // one (ignored for a posted one). It may call ReplyMessage, Destroy, and serve
  // further messages (a nested loop); it must not delete the endpoint.
  using Handler = std::function<int64_t(const WindowMessage& message)>;

  // Creates the window and lists it. nullptr when the socket or the entry cannot be
  // made. The class and title are kept as given (UTF-8 text; a class is cut at 255
  // bytes, a title at 511).
  static std::unique_ptr<WindowEndpoint> Create(const std::string& class_name,
                                                const std::string& title, Handler handler);

  // Destroys the window (as Destroy) and releases fd().
  ~WindowEndpoint();
  WindowEndpoint(const WindowEndpoint&) = delete;
  WindowEndpoint& operator=(const WindowEndpoint&) = delete;

  WindowHandle handle() const;
  const std::string& class_name() const;
  const std::string& title() const;

  // Readable while a message may be waiting. It stays the same descriptor until the
  // endpoint is deleted and never turns readable after Destroy.
  int fd() const;

  // Takes one waiting message, if any, and runs the handler on it (without
  // blocking). True when a message was dispatched; false when none was complete yet
  // (fd() may turn readable a little before a message can be taken).
  bool DispatchOne();

  // Waits until a message may be waiting (kSignaled), the time-out passes
  // (kTimedOut), Interrupt() was called (kInterrupted) or the window is destroyed
  // (kFailed). Time-outs pass through the current clock.
  WaitResult Wait(long timeout_ms);
  // Makes a pending or later Wait return kInterrupted (from any thread).
  void Interrupt();

  // DestroyWindow: removes the entry and closes the socket. Messages not yet
  // dispatched are dropped (their senders get kWindowNoAnswer); a sent message being
  // handled still gets its answer. Idempotent.
  void Destroy();
  bool destroyed() const;

 private:
  struct Impl;
  explicit WindowEndpoint(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vmr::platform
