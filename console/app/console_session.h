// The console's life without a screen: start-up in its fixed order, the registered
// messages of the main window, closing, and shut-down in the reverse order. The
// process's performance settings live from start-up to shut-down: read from
// "perfset.vmr" in the console's folder, written back there at the end. What it
// needs from the screen and the machine it asks of a ConsoleShell, which the Qt main
// frame implements and tests script.
//
// What a caller may rely on: Start returns false when the console must end; all it
// made is then undone (no relay window, no block of its own is left). A second
// console on the same machine root raises the first and ends without touching a
// file. A launcher's request that comes while the command relay started at start-up
// has no window yet waits for it (bounded), so its server is checked through it.
// Shutdown is idempotent. User-interface thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "console/core/events/alert_ports.h"
#include "console/core/sessions/command_relay_watch.h"
#include "console/core/sessions/event_relay_watch.h"
#include "console/core/sessions/login_prompt.h"
#include "console/core/sessions/remote_start.h"
#include "console/core/sessions/screen_ports.h"
#include "console/monitor/dialog_models.h"
#include "platform/shared_block.h"
#include "platform/window_endpoint.h"

namespace vmr::console {

namespace config {
class PerformanceStoreLifetime;
}

class REventBlock;
class REventList;
class RHeraldLink;
class RServerList;

enum class ConsoleBuild { kFull, kLocalOnly };

// The title every console main window starts with.
inline constexpr const char kConsoleTitle[] = "Corvane VMR Management Software";
inline constexpr const char kMainFrameClass[] = "CORVANE_VMR_MAIN_FRAME";
// Registered messages of the main window.
inline constexpr const char kRpcErrorMessage[] = "CORVANE RPC ERROR";
// Asks a running console to come to the front (a second start sends it).
inline constexpr const char kRaiseMessage[] = "CORVANE VMR RAISE CONSOLE";
// A notice about the event relay, shown from the loop (the word parameter tells which).
inline constexpr const char kRelayNoticeMessage[] = "VMR CONSOLE EVENT RELAY NOTICE";
// Start-up has finished.
inline constexpr uint32_t kWmReady = 0x0400 + 60;

class ConsoleShell {
 public:
  virtual ~ConsoleShell() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void SetWaitCursor(bool on) = 0;
  virtual void ShowSplash() = 0;
  // Creates the main window; false when it cannot be made.
  virtual bool CreateMainFrame() = 0;
  // Shown maximised, or hidden with only the tray icon.
  virtual void ShowMainFrame(bool hidden) = 0;
  virtual std::string ComputerName() = 0;
  virtual RemoteStartPorts& Remote() = 0;
  virtual PasswordPromptPort* LoginPrompt() = 0;
  virtual AlertPort* Alerts() = 0;
  virtual NotificationPort* Mail() = 0;
  // The launcher's server was added or found: bring the window forward and open
  // the current server's Storage Configuration window.
  virtual void RestoreAndOpenConfiguration() = 0;
  // The running console should come to the front.
  virtual void Raise() = 0;
  // The console ends: every window over the models goes before the models do.
  virtual void DestroyWindows() = 0;
};

class ConsoleSession {
 public:
  ConsoleSession(ConsoleBuild build, std::string folder);
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  bool Start(ConsoleShell& shell);
  void Shutdown();

  // The main window's endpoint (its fd goes into the screen's event loop).
  platform::WindowEndpoint* Endpoint() { return endpoint_.get(); }
  // Handles one message of the main window's endpoint.
  int64_t OnWindowMessage(const platform::WindowMessage& message);

  // The launcher's request: reads the proxy block (opened by name) and adds or
  // selects its server, then writes the request's outcome for the waiting launcher
  // (added, listed already, or not added with the reason). False when nothing was
  // added.
  bool OnAddServerRequest();
  // The local-only console manages only its own machine: a name that stands for
  // another one is refused with a message. True when `name` may be added.
  bool MayAddServer(const std::string& name);
  // Adds the server to the list; one that is not listed and could not be added is said
  // in the event log with the reason (a launcher, or the Add Server dialog, has no
  // other place to say it), and in *why when given. True when added.
  bool AddServerOrSayWhy(const std::string& name, const std::string& transport,
                         const std::string& description = {}, std::string* why = nullptr);
  // An event slot message; a bad slot is dropped and logged.
  bool OnEventSlot(uint64_t slot);
  // The RPC error message: one box at a time.
  void OnRpcError(int32_t system, uint32_t status);

  // The close box: Yes hides to the tray (true: keep running), No ends, Cancel
  // nothing. Answers true when the console must end.
  bool OnClose(QuestionPort& questions, const std::function<void()>& hide_to_tray);

  ConsoleBuild Build() const { return build_; }
  bool Ready() const { return ready_; }
  RServerList* ServerList() { return server_list_.get(); }
  REventList* EventList() { return event_list_.get(); }
  RpcErrorBox& ErrorBox() { return error_box_; }
  uint32_t RpcErrorMessageId() const { return rpc_error_message_; }
  uint32_t AddServerMessageId() const { return add_server_message_; }

 private:
  void AddLocalServer();
  void CheckCriticalArrays();
  uint32_t StartRemoteSide();
  // The event relay started, and the console registered with it: from now on it is
  // watched, and what the console then receives is said.
  void WatchEventRelay(int64_t answer);
  // Waits, within the start-up bound, for the command relay started at start-up.
  void WaitForStartingCommandRelay();

  // How long after start-up a request waits for a command relay slow to start.
  static constexpr std::chrono::milliseconds kRelayStartBound{30000};

  // The busy notifications turn the shell's wait cursor on and off.
  class ShellCursor : public WaitCursorPort {
   public:
    explicit ShellCursor(ConsoleSession& s) : session_(s) {}
    void SetWaitCursor(bool on) override {
      if (session_.shell_) session_.shell_->SetWaitCursor(on);
    }

   private:
    ConsoleSession& session_;
  };

  ConsoleBuild build_;
  std::string folder_;
  ShellCursor cursor_{*this};
  ConsoleShell* shell_ = nullptr;
  std::unique_ptr<platform::WindowEndpoint> endpoint_;
  std::unique_ptr<REventBlock> event_block_;
  std::unique_ptr<platform::SharedBlock> proxy_block_;
  std::unique_ptr<RHeraldLink> herald_;
  std::unique_ptr<config::PerformanceStoreLifetime> performance_;
  std::unique_ptr<RServerList> server_list_;
  std::unique_ptr<REventList> event_list_;
  RpcErrorBox error_box_;
  // Until then a request waits for the command relay started at start-up.
  std::chrono::steady_clock::time_point relay_start_deadline_{};
  std::unique_ptr<EventRelayWatch> relay_watch_;
  std::unique_ptr<CommandRelayWatch> command_relay_watch_;
  bool event_relay_started_ = false;
  bool ready_ = false;
  bool store_open_ = false;
  // The relay took TEV's registration; a notice of the watch, shown from the loop.
  uint32_t relay_took_message_ = 0;
  uint32_t relay_notice_message_ = 0;
  uint32_t rpc_error_message_ = 0;
  uint32_t add_server_message_ = 0;
  uint32_t event_message_ = 0;
  uint32_t raise_message_ = 0;
};

// A running console's main window on this machine (the last listed whose title
// begins with the console's title), or kNoWindow.
platform::WindowHandle FindRunningConsole();

}  // namespace vmr::console
