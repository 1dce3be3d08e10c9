#include "console/app/console_session.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "api/component_record.h"
#include "console/app/local_machine.h"
#include "console/app/proxy_request.h"
#include "console/config/performance/performance_store.h"
#include "console/core/events/event_block.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/events/event_list.h"
#include "console/core/events/herald_link.h"
#include "console/core/files/message_catalog.h"
#include "console/core/files/string_table.h"
#include "console/core/model/element_types.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "console/monitor/server_list.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/stop_request.h"
#include "rpc/station/event_slots.h"
#include "rpc/station/relay_command_block.h"
#include "rpc/station/relay_program.h"
#include "tools/proxy_block.h"
#include "tools/proxy_handover.h"

namespace vmr::console {
namespace {

// What the event log says of a server that could not be added, for its launcher.
std::string ServerNotAddedText(const std::string& name, uint32_t failure) {
  std::string text = FormatConsoleString(kStrServerNotAdded, name);
  if (failure != 0) text += " " + MessageCatalogs().FormatStatus(failure);
  return text;
}

}  // namespace

platform::WindowHandle FindRunningConsole() {
  platform::WindowHandle found = platform::kNoWindow;
  const std::string title = kConsoleTitle;
  for (const auto& w : platform::ListWindows()) {
    if (w.title.compare(0, title.size(), title) == 0) found = w.handle;
  }
  return found;
}

ConsoleSession::ConsoleSession(ConsoleBuild build, std::string folder)
    : build_(build), folder_(std::move(folder)) {}

ConsoleSession::~ConsoleSession() { Shutdown(); }

bool ConsoleSession::Start(ConsoleShell& shell) {
  shell_ = &shell;
  const bool full = build_ == ConsoleBuild::kFull;
  raise_message_ = platform::RegisterWindowMessage(kRaiseMessage);

  // 1. One console per machine: a second start raises the first and ends.
  if (platform::WindowHandle other = FindRunningConsole(); other != platform::kNoWindow) {
    if (raise_message_ != 0) platform::PostMessage(other, raise_message_, 0, 0);
    return false;
  }

  // 2. The server list.
  shell.SetWaitCursor(true);
  StoreOptions options;
  options.folder = folder_;
  options.local_only = !full;
  const uint32_t list_status = RDataStore::Open(full ? kServerListFile : kLocalServerListFile, options);
  store_open_ = true;
  if (list_status == kStatusServerListNotOpened) {
    // Not an invalid file: one the console could not read or make, said with where
    // and why.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(folder_, ec);
    std::string text = FormatConsoleString(kStrServerListNotOpened, full ? kServerListFile : kLocalServerListFile);
    text += " " + folder.lexically_normal().string() + ": " + std::strerror(theDataStore->ListOpenError()) +
            ". " + std::string(ConsoleString(kStrServerListNotKept));
    shell.ShowMessage(text);
  } else if (list_status != kStatusOk) {
    shell.ShowMessage(std::string(ConsoleString(full ? kStrBadServerList : kStrBadLocalServerList)));
  }

  // 3. The splash, unless the console starts hidden.
  const bool hidden = theDataStore->Settings().start_hidden == 1;
  if (!hidden) shell.ShowSplash();

  // 4. The API, the relays and the shared blocks.
  uint32_t remote = StartRemoteSide();
  // Asked to quit while the relays started: nothing more is begun.
  if (platform::StopRequested()) remote = kStatusStartStopped;
  if (full) {
    event_block_ = REventBlock::Open();
    proxy_block_ = platform::SharedBlock::Create(proxy::kProxyBlockName, proxy::kProxyMappedSize);
  }
  if (StartupMustEnd(remote) || (full && !event_block_)) {
    if (remote == kStatusApiInitFailed || remote == kStatusOk) {
      ::syslog(LOG_ERR, "console: the event block cannot be mapped");
    }
    // A console asked to quit while it started ends without a word.
    if (remote != kStatusStartStopped) shell.ShowMessage(std::string(ConsoleString(kStrInitFailed)));
    shell.SetWaitCursor(false);
    Shutdown();
    return false;
  }
  if (herald_) theHeraldLink = herald_.get();
  // The command relay carries every call to another server: one that ends is
  // started again.
  if (full) command_relay_watch_ = std::make_unique<CommandRelayWatch>(shell.Remote());

  // 5. The login prompt.
  theDataStore->LoginPrompt().SetCallback(shell.LoginPrompt());

  // 6. The local server, when no server is listed.
  AddLocalServer();

  // 7. The performance settings (class 333 registered, "perfset.vmr" read), then the
  // models.
  performance_ = std::make_unique<config::PerformanceStoreLifetime>(folder_);
  server_list_ = std::make_unique<RServerList>(&cursor_);
  event_list_ = std::make_unique<REventList>(shell.Alerts(), shell.Mail());

  // 10. The main window.
  if (!shell.CreateMainFrame()) {
    shell.SetWaitCursor(false);
    Shutdown();
    return false;
  }
  endpoint_ = platform::WindowEndpoint::Create(
      kMainFrameClass, kConsoleTitle,
      [this](const platform::WindowMessage& m) { return OnWindowMessage(m); });
  rpc_error_message_ = platform::RegisterWindowMessage(kRpcErrorMessage);
  add_server_message_ = platform::RegisterWindowMessage(proxy::kAddServerMessage);
  event_message_ = event_block_ ? event_block_->EventMessage() : 0;
  server_list_->post_rpc_error = [this](int32_t system, uint32_t status) {
    if (endpoint_ && rpc_error_message_ != 0) {
      platform::PostMessage(endpoint_->handle(), rpc_error_message_, static_cast<uint64_t>(system),
                            static_cast<int64_t>(status));
    }
  };

  // 11. Events: the relay learns the window; the local console polls the service.
  if (full) {
    WatchEventRelay(theDataStore->RegisterWithEventRelay(endpoint_ ? endpoint_->handle() : 0));
  } else if (REventDictionary* events = theDataStore->Events()) {
    events->StartPolling();
  }

  // 12. Shown, or only the tray icon.
  shell.ShowMainFrame(hidden);

  // 13, 14. Every server checked, then the critical arrays; not by a console asked
  // to quit meanwhile (a server that does not answer would hold it up).
  if (!platform::StopRequested()) {
    theDataStore->Systems()->CheckAll();
    CheckCriticalArrays();
  }

  // 15. Ready.
  shell.SetWaitCursor(false);
  if (endpoint_) platform::PostMessage(endpoint_->handle(), kWmReady, 0, 0);
  return true;
}

uint32_t ConsoleSession::StartRemoteSide() {
  // The relays end with the process that starts them; they learn which it is here.
  if (build_ == ConsoleBuild::kFull) {
    ::setenv(rpc::kRelayParentVariable, std::to_string(::getpid()).c_str(), 1);
    relay_start_deadline_ = platform::CurrentClock().Now() + kRelayStartBound;
  }
  return StartRemote(shell_->Remote(), build_ == ConsoleBuild::kFull, &herald_, &event_relay_started_);
}

void ConsoleSession::WatchEventRelay(int64_t answer) {
  // Without an event relay of its own, the host's events are not this console's.
  if (!event_relay_started_) theDataStore->SetReceivesEvents(false);
  if (!event_relay_started_ || !endpoint_) return;
  relay_took_message_ = platform::RegisterWindowMessage(rpc::event_slots::kRegisteredMessageName);
  relay_notice_message_ = platform::RegisterWindowMessage(kRelayNoticeMessage);
  // The notices are shown from the loop, outside the scheduler's tick and start-up.
  const platform::WindowHandle window = endpoint_->handle();
  const uint32_t notice = relay_notice_message_;
  relay_watch_ = std::make_unique<EventRelayWatch>(
      shell_->Remote(), window, [window, notice](EventRelayWatch::Notice n) {
        if (notice != 0) platform::PostMessage(window, notice, static_cast<uint64_t>(n), 0);
      });
  relay_watch_->Registered(answer);
}

void ConsoleSession::AddLocalServer() {
  if (theDataStore->Systems()->Count() > 0) return;
  std::string name = shell_->ComputerName();
  if (name.empty()) name = "127.0.0.1";
  RSystemElement server;
  server.SetName(name);
  server.SetTransport(kTransportTcp);
  theDataStore->Perform(kTypeSystem, kOpAddServer, &server);
}

void ConsoleSession::CheckCriticalArrays() {
  bool any = false;
  RServerCollection& servers = server_list_->Collection();
  for (int i = 0; i < servers.Count(); ++i) {
    const RElementKey* key = servers.GetAt(i)->GetKey();
    if (!key) continue;
    int32_t cursor = 0;
    while (auto array = theDataStore->Query(kTypeSystem, kOpScanUpward, *key, 0, &cursor, kTypeArray)) {
      const uint32_t state = platform::LoadU32(array->Record().data() + api::comp::array::kState);
      if (state == api::comp::kArrayCritical) {
        event_list_->AddCriticalArraysEvent(servers.GetAt(i)->ServerName());
        any = true;
        break;
      }
    }
  }
  if (any) shell_->ShowMessage(std::string(ConsoleString(kStrCriticalArraysMessage)));
}

int64_t ConsoleSession::OnWindowMessage(const platform::WindowMessage& m) {
  if (m.message == kWmReady) {
    ready_ = true;
  } else if (event_message_ != 0 && m.message == event_message_) {
    OnEventSlot(m.wparam);
  } else if (rpc_error_message_ != 0 && m.message == rpc_error_message_) {
    OnRpcError(static_cast<int32_t>(m.wparam), static_cast<uint32_t>(m.lparam));
  } else if (add_server_message_ != 0 && m.message == add_server_message_) {
    OnAddServerRequest();
  } else if (raise_message_ != 0 && m.message == raise_message_) {
    if (shell_) shell_->Raise();
  } else if (relay_took_message_ != 0 && m.message == relay_took_message_) {
    if (relay_watch_ && rpc::event_slots::IsRefusedAnswer(static_cast<int64_t>(m.wparam))) {
      relay_watch_->Registered(static_cast<int64_t>(m.wparam));
    } else if (relay_watch_ && static_cast<int64_t>(m.wparam) == rpc::event_slots::kRegisterStandingBy) {
      relay_watch_->OnRelayLostRegistration();
    } else if (relay_watch_) {
      relay_watch_->OnRelayTookRegistration();
    }
  } else if (relay_notice_message_ != 0 && m.message == relay_notice_message_) {
    const bool other = m.wparam == static_cast<uint64_t>(EventRelayWatch::Notice::kOtherConsoleReceives);
    if (shell_ && relay_watch_ &&
        m.wparam == static_cast<uint64_t>(EventRelayWatch::Notice::kRegistrationRefused)) {
      shell_->ShowMessage(FormatConsoleString(kStrEventRegistrationRefused, relay_watch_->refused_owner()));
    } else if (shell_) {
      shell_->ShowMessage(
          std::string(ConsoleString(other ? kStrOtherConsoleReceivesEvents : kStrEventRelayRestarted)));
    }
  }
  return 0;
}

bool ConsoleSession::OnEventSlot(uint64_t slot) {
  if (!event_block_) return false;
  if (slot >= event_slot::kCount) {
    ::syslog(LOG_WARNING, "console: event message for slot %llu dropped",
             static_cast<unsigned long long>(slot));
    return false;
  }
  // A slot whose event was taken already, or one the block dropped (and logged).
  return event_block_->OnEventMessage(slot);
}

void ConsoleSession::OnRpcError(int32_t system, uint32_t status) {
  error_box_.Show(system, status, ready_, [this](const std::string& text) {
    if (shell_) shell_->ShowMessage(text);
  });
}

bool ConsoleSession::OnAddServerRequest() {
  if (!server_list_ || !theDataStore) return false;
  // The block is opened by its name at each request: a launcher that found no console
  // removes the name, and the next one makes the block anew. When there is none the
  // request is dropped.
  const auto block = platform::SharedBlock::Open(proxy::kProxyBlockName);
  if (!block) {
    ::syslog(LOG_WARNING, "console: add-server request without a proxy block; dropped");
    return false;
  }
  // Taken at once, before the server is added: the launcher waits for it, and cannot
  // withdraw it any more. Whether the server was added is its outcome, written after.
  uint32_t id = 0;
  const auto taken = tools::TakeProxyRequest(*block, &id);
  if (!taken) return false;
  const auto answer = [&](bool added, const std::string& reason) {
    tools::AnswerProxyRequest(*block, id, added ? proxy::kOutcomeAdded : proxy::kOutcomeNotAdded, reason);
    return added;
  };
  const auto request = ParseProxyBlock(taken->data(), taken->size());
  if (!request) {
    ::syslog(LOG_WARNING, "console: add-server request with an unreadable name; refused");
    return answer(false, "The console could not read a server name in the request.");
  }
  WaitForStartingCommandRelay();
  if (!MayAddServer(request->name)) {
    if (shell_) shell_->Raise();
    return answer(false, shell_ ? FormatConsoleString(kStrLocalConsoleOnly, shell_->ComputerName())
                                : std::string());
  }
  const bool listed = theDataStore->Systems()->FindByName(request->name) != nullptr;
  std::string why;
  if (!AddServerOrSayWhy(request->name, request->transport, {}, &why)) {
    // A server already listed was selected and its window opened by the list: the
    // console has it. One that could not be added opens nothing (least of all the
    // current server's).
    if (shell_) shell_->Raise();
    answer(listed, why);
    return false;
  }
  // The flag goes to the server that was added, under the name it was added by.
  if (request->clear_flag) theDataStore->SetProxyFlag(request->name, 0);
  if (shell_) shell_->RestoreAndOpenConfiguration();
  return answer(true, {});
}

void ConsoleSession::WaitForStartingCommandRelay() {
  if (build_ != ConsoleBuild::kFull) return;
  // A server is added only once it answers, and it answers through the command relay.
  // A launcher may hand its server over before a relay slow to start (a loaded
  // machine) has its window; the request is then served once the relay is there. The
  // wait is only for the relay this console started, within its start-up bound: a
  // relay that never came or went later is not waited for.
  platform::Clock& clock = platform::CurrentClock();
  while (platform::FindWindow(std::string(kCommandRelayProgram.window_class),
                              std::string(kCommandRelayProgram.window_title)) == platform::kNoWindow &&
         clock.Now() < relay_start_deadline_ && !platform::StopRequested()) {
    clock.Sleep(std::chrono::milliseconds(20));
  }
  relay_start_deadline_ = {};
}

bool ConsoleSession::AddServerOrSayWhy(const std::string& name, const std::string& transport,
                                       const std::string& description, std::string* why) {
  if (!server_list_ || !theDataStore) return false;
  const bool listed = theDataStore->Systems()->FindByName(name) != nullptr;
  uint32_t failure = 0;
  if (server_list_->AddServer(name, transport, description, &failure)) return true;
  if (!listed && event_list_) {
    ::syslog(LOG_WARNING, "console: server '%s' could not be reached and was not added (0x%x)",
             name.c_str(), failure);
    event_list_->AddServerNotAddedEvent(name, failure);
  }
  if (!listed && why) *why = ServerNotAddedText(name, failure);
  return false;
}

bool ConsoleSession::MayAddServer(const std::string& name) {
  if (build_ != ConsoleBuild::kLocalOnly || !shell_) return true;
  const std::string computer = shell_->ComputerName();
  if (IsThisMachine(name, computer)) return true;
  shell_->ShowMessage(FormatConsoleString(kStrLocalConsoleOnly, computer));
  return false;
}

bool ConsoleSession::OnClose(QuestionPort& questions, const std::function<void()>& hide_to_tray) {
  switch (questions.Ask(std::string(ConsoleString(kStrCloseQuestion)), BoxButtons::kYesNoCancel,
                        BoxIcon::kExclamation)) {
    case BoxAnswer::kYes:
      if (hide_to_tray) hide_to_tray();
      return false;
    case BoxAnswer::kNo:
      return true;
    default:
      return false;
  }
}

void ConsoleSession::Shutdown() {
  // The relays are closed with the store: none is started again meanwhile.
  relay_watch_.reset();
  command_relay_watch_.reset();
  if (shell_ && (server_list_ || event_list_)) shell_->DestroyWindows();
  endpoint_.reset();
  if (event_block_ || proxy_block_) {
    // The blocks live as files under the machine root: nothing of them stays.
    event_block_.reset();
    proxy_block_.reset();
    platform::SharedBlock::Remove(kEventBlockName);
    platform::SharedBlock::Remove(proxy::kProxyBlockName);
  }
  server_list_.reset();
  event_list_.reset();
  if (theHeraldLink == herald_.get()) theHeraldLink = nullptr;
  herald_.reset();
  if (store_open_ && theDataStore) {
    theDataStore->StopPoll();
    RDataStore::Close();
    // The store has closed the relays and let go of the API library: the command
    // block that the library shared with the command relay goes too.
    if (build_ == ConsoleBuild::kFull) platform::SharedBlock::Remove(rpc::relay::kBlockName);
  }
  store_open_ = false;
  // Saves "perfset.vmr" (untouched when no setting is left) and removes class 333.
  performance_.reset();
}

}  // namespace vmr::console
