#include "rpc/server/event_sender.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "rpc/wire/call_cancel.h"
#include "rpc/wire/rpc_client.h"
#include "rpc/wire/tconf_protocol.h"
#include "rpc/wire/tev_protocol.h"
#include "rpc/wire/tev_wire.h"
#include "rpc/wire/xdr_proc.h"

namespace vmr::rpc {
namespace {

// The runtime's status for a call without a client (RPC_UNKNOWNPROTO).
constexpr uint32_t kNoClientStatus = 16;
// Tries of one event for one console, the first included.
constexpr int kMaxTries = 3;
// The relay's answer when it could not hand the event to its console (none has
// registered, or the console's queue is full): the event did not arrive.
constexpr uint32_t kRelayNotTaken = 0x2001C;
// Before an event the relay could not hand on is offered again: time for the console
// to work off its queue.
constexpr std::chrono::milliseconds kNotTakenPause{500};

using Ms = std::chrono::milliseconds;

struct CallResult {
  clnt_stat rpc = RPC_SUCCESS;
  uint32_t status = 0;
};

CallResult Call(CLIENT* client, const uint8_t* record, Ms timeout) {
  TevEventRecord wire;
  wire.event.event_len = kTevEventSize;
  wire.event.event_val = reinterpret_cast<char*>(const_cast<uint8_t*>(record + kTevEvent));
  wire.name.name_len = kTevNameSize;
  wire.name.name_val = reinterpret_cast<char*>(const_cast<uint8_t*>(record + kTevName));
  SendEvArgs args{0, 0, &wire};
  SendEvResult result{0};
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
  clnt_control(client, CLSET_TIMEOUT, reinterpret_cast<char*>(&tv));
  CallResult r;
  r.rpc = clnt_call(client, kTevProcSendEv, AsXdrProc(xdr_SendEvArgs),
                    reinterpret_cast<char*>(&args), AsXdrProc(xdr_SendEvResult),
                    reinterpret_cast<char*>(&result), tv);
  if (r.rpc != RPC_SUCCESS) {
    std::fprintf(stderr, "%s\n", clnt_sperror(client, "SendEv_V1"));
  } else {
    r.status = result.status;
  }
  return r;
}

Ms Left(platform::Clock& clock, platform::Clock::TimePoint deadline) {
  return std::chrono::duration_cast<Ms>(deadline - clock.Now());
}

}  // namespace

uint32_t SendEvent(CLIENT* client, const uint8_t* record, Ms timeout) {
  if (!client) {
    std::fputs("SendEv:Client Handle=(nil)!\n", stderr);
    return kNoClientStatus;
  }
  const CallResult r = Call(client, record, timeout);
  return r.rpc != RPC_SUCCESS ? static_cast<uint32_t>(r.rpc) : r.status;
}

bool MayTryAgain(int tries, Ms left) { return tries < kMaxTries && left.count() > 0; }

Delivery SendToConsole(const std::string& host, const uint8_t* record, Ms bound,
                       CallCancel* cancel) {
  platform::Clock& clock = platform::CurrentClock();
  const auto deadline = clock.Now() + bound;
  Delivery outcome = Delivery::kUnreachable;
  // Cut short by a stop: not known to be delivered, so owed to the console.
  auto stopped = [cancel] { return cancel && cancel->cancelled(); };
  for (int tries = 1;; ++tries) {
    if (stopped()) return Delivery::kUnreachable;
    const Ms left = Left(clock, deadline);
    if (left.count() <= 0) return outcome;
    // The port lookup and the connection are made within what is left (a second
    // at least: the runtime counts in seconds).
    const auto open_within =
        std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(left));
    std::string error;
    CLIENT* client = OpenRpcClient(host, kTevProgram, kTevVersion, open_within, &error, cancel);
    if (stopped()) {
      if (client) clnt_destroy(client);
      return Delivery::kUnreachable;
    }
    if (!client) {
      std::fprintf(stderr, "evtsender: %s: %s\n", PrintableText(host).c_str(),
                   PrintableText(error).c_str());
      outcome = Delivery::kUnreachable;
    } else {
      CallResult r;
      {
        int fd = -1;
        clnt_control(client, CLGET_FD, reinterpret_cast<char*>(&fd));
        WatchedSocket watched(cancel, fd);
        if (watched.ok()) r = Call(client, record, std::max(Left(clock, deadline), Ms(1)));
      }
      clnt_destroy(client);
      if (stopped()) return Delivery::kUnreachable;
      if (r.rpc == RPC_SUCCESS && r.status != kRelayNotTaken) return Delivery::kDelivered;
      outcome = Delivery::kCallFailed;
      // Reached, but the console did not take it: offered again after a pause.
      if (r.rpc == RPC_SUCCESS && MayTryAgain(tries, Left(clock, deadline))) {
        const Ms pause = std::min(kNotTakenPause, Left(clock, deadline));
        if (!cancel) {
          clock.Sleep(pause);
        } else if (!cancel->Pause(pause)) {
          return Delivery::kUnreachable;
        }
      }
    }
    if (!MayTryAgain(tries, Left(clock, deadline))) return outcome;
  }
}

std::string PrintableText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

EventSender::EventSender(ConsoleTable* consoles, std::chrono::seconds call_timeout)
    : consoles_(consoles), bound_(call_timeout) {
  retry_ = std::thread([this] { RetryLoop(); });
}

EventSender::~EventSender() {
  Stop();
  if (retry_.joinable()) retry_.join();
}

void EventSender::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  cancel_.Cancel();
}

size_t EventSender::owed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return owed_.size();
}

void EventSender::NoteLastEvent() {
  if (!have_newest_) return;
  // The event before the first one a listed console still misses, so that a sender
  // that starts after this one sends the rest again. A console owed an event of an
  // earlier log reads the new log from its start anyway: it holds nothing back.
  uint32_t last = newest_;
  for (const auto& [key, owed] : owed_) {
    if (owed.log == newest_log_) last = std::min(last, owed.first_missed - 1);
  }
  if (consoles_->SetLastEvent(last) != 0) return;
  if (write_log_ && written_log_ != newest_log_) {
    write_log_(newest_log_);
    written_log_ = newest_log_;
  }
}

void EventSender::OnSentLog(std::optional<uint32_t> known, std::function<void(uint32_t)> write) {
  std::lock_guard<std::mutex> lock(mu_);
  written_log_ = known;
  write_log_ = std::move(write);
}

void EventSender::Fanout(const uint8_t* event) {
  const uint32_t number = platform::LoadU32(event + api::kEvNumber);
  const uint32_t log = platform::LoadU32(event + api::kEvLogIdentity);
  struct Send {
    EventTarget target;
    std::array<uint8_t, kTevRecordSize> record{};
    Delivery delivery = Delivery::kUnreachable;
  };
  std::vector<Send> sends;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t i = 0; i < kConsoleEntries; ++i) {
      Send s;
      bool usable = false;
      const uint32_t status = consoles_->ReadTarget(i, &usable, &s.target);
      if (status == kStatusSemaphoreWaitFailed) {
        // The table's lock was not had within its budget (its holder stalls, or the
        // program stops): the other entries would each wait as long. The consoles read
        // this event from the service's log with their next one.
        std::fprintf(stderr, "evtsender: the console table's lock could not be had; event %u went to %zu of "
                     "the consoles\n", number, sends.size());
        break;
      }
      auto owed = owed_.find(i);
      if (owed != owed_.end() && owed->second.target.entry != s.target.entry) {
        owed_.erase(owed);  // another console (or none) took the entry meanwhile
        owed = owed_.end();
      }
      if (status != 0 || !usable) continue;
      std::memcpy(s.record.data() + kTevEvent, event, kTevEventSize);
      std::memcpy(s.record.data() + kTevName, s.target.name.data(), kTevNameSize);
      if (owed != owed_.end()) {
        // Still being tried: it is offered this event, the newest it misses, instead.
        owed->second.record = s.record;
        continue;
      }
      sends.push_back(std::move(s));
    }
  }
  auto run = [this](Send* s) {
    s->delivery = SendToConsole(s->target.host, s->record.data(), bound_, &cancel_);
  };
  const auto started = platform::CurrentClock().Now();
  std::vector<std::thread> threads;
  for (size_t i = 1; i < sends.size(); ++i) {
    try {
      threads.emplace_back(run, &sends[i]);
    } catch (const std::system_error&) {
      run(&sends[i]);  // no thread to spare: this console waits its turn
    }
  }
  if (!sends.empty()) run(&sends[0]);
  for (auto& t : threads) t.join();
  bool owes = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Send& s : sends) {
      if (s.delivery != Delivery::kUnreachable) {
        ++sent_;
        continue;
      }
      // Not reached (or cut short by a stop): tried again in the background before it
      // is given up, and in any case not counted as sent.
      if (!stopping_) {
        std::fprintf(stderr, "evtsender: the console at %s could not be reached with event %u; "
                     "it is tried again\n", PrintableText(s.target.host).c_str(), number);
      }
      Owed owed;
      owed.target = s.target;
      owed.record = s.record;
      owed.first_missed = number;
      owed.log = log;
      owed.unreachable_since = started;
      owed.next_try = platform::CurrentClock().Now() + kOwedFirstPause;
      owed_.emplace(s.target.index, owed);
      owes = true;
    }
    newest_ = number;
    newest_log_ = log;
    have_newest_ = true;
    NoteLastEvent();
  }
  if (owes) wake_.notify_all();
}

void EventSender::RetryLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    platform::Clock& clock = platform::CurrentClock();
    const auto now = clock.Now();
    std::optional<platform::Clock::TimePoint> next;
    OwedKey due = 0;
    bool found = false;
    for (const auto& [key, owed] : owed_) {
      if (owed.trying) continue;
      if (!next || owed.next_try < *next) next = owed.next_try;
      if (!found && owed.next_try <= now) {
        due = key;
        found = true;
      }
    }
    if (found) {
      Owed& owed = owed_.at(due);
      owed.trying = true;
      Owed copy = owed;
      lock.unlock();
      TryOwed(due, std::move(copy));
      lock.lock();
      continue;
    }
    // Woken by a new owed console, or when the next try is due (a short real slice
    // under a test's clock).
    if (!next) {
      wake_.wait(lock);
    } else {
      const auto wait = std::chrono::duration_cast<Ms>(*next - now);
      wake_.wait_for(lock, clock.RealWait(std::max(wait, Ms(1))));
    }
  }
}

void EventSender::TryOwed(OwedKey key, Owed copy) {
  platform::Clock& clock = platform::CurrentClock();
  const Delivery delivery = SendToConsole(copy.target.host, copy.record.data(),
                                          std::min<Ms>(bound_, kOwedMaxPause), &cancel_);
  const uint32_t sent_number = platform::LoadU32(copy.record.data() + kTevEvent + api::kEvNumber);
  std::lock_guard<std::mutex> lock(mu_);
  auto it = owed_.find(key);
  if (it == owed_.end() || it->second.target.entry != copy.target.entry) return;
  Owed& owed = it->second;
  owed.trying = false;
  if (stopping_) return;  // cut short: still owed, as the last-event word says
  const auto now = clock.Now();
  if (delivery != Delivery::kUnreachable) {
    ++sent_;
    const uint32_t newest = platform::LoadU32(owed.record.data() + kTevEvent + api::kEvNumber);
    if (newest == sent_number) {
      std::fprintf(stderr, "evtsender: the console at %s is reached again (event %u)\n",
                   PrintableText(owed.target.host).c_str(), sent_number);
      owed_.erase(it);
    } else {
      owed.next_try = now;  // a newer event came meanwhile: it goes at once
    }
    NoteLastEvent();
    return;
  }
  if (now - owed.unreachable_since >= kOwedKeep) {
    // Out of reach for too long: it gets no further events until it announces itself
    // again.
    std::fprintf(stderr, "evtsender: the console at %s was not reached for %lld s; it is dropped\n",
                 PrintableText(owed.target.host).c_str(),
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                            now - owed.unreachable_since).count()));
    consoles_->DropTarget(owed.target);
    ++dropped_;
    owed_.erase(it);
    NoteLastEvent();
    return;
  }
  owed.pause = std::min<Ms>(owed.pause * 2, kOwedMaxPause);
  owed.next_try = now + owed.pause;
}

}  // namespace vmr::rpc
