/*
 * Plays a station console on a simulated host: it registers a window with the host's event relay,
 * opens sessions to servers and records the events the relay passes through a shared block. Every
 * call into the host goes through In, which enters the host with SimHost::Inside and calls
 * vxmApiTerminate after the work. The constructor finds the relay and opens the block; PumpUntil
 * dispatches the window's messages, and the handler Take copies each announced slot into arrivals_
 * and posts it back to the relay. Open logs in and fills a StationSession, Announce tells the
 * server where the console is, and RaiseEvent and PrimeEvents drive servers until their events
 * reach the station.
 */
#include "testing/station_console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/bytes.h"
#include "rpc/station/event_slots.h"
#include "rpc/wire/tev_protocol.h"

namespace vmr::testing {
namespace {

using platform::LoadText;
using platform::LoadU32;
using platform::StoreText;
using platform::StoreU16;
using platform::StoreU32;
namespace slots = rpc::event_slots;

// The status from rmOpenSession for a lost connection; Open retries on this status alone.
constexpr uint32_t kConnectionLost = 0xa0008;
constexpr size_t kBlockSession = 8;   // the session record in a request block
constexpr size_t kBlockHandle = 76;   // the login handle in a request block
constexpr size_t kLoginText = 4;      // LoginRecord: u16 1, u16 length, text
// Offset of the transport name inside a console address; the address text fills the first 64
// bytes.
constexpr size_t kAddressTransport = 128;

}  // namespace

StationConsole::StationConsole(SimHost& host) : host_(host) {
  In([&] {
    event_message_ = platform::RegisterWindowMessage(slots::kEventMessageName);
    window_ = platform::WindowEndpoint::Create("StationConsole", host.name(),
                                               [this](const platform::WindowMessage& m) {
                                                 // Only the relay's event message is handled; its
                                                 // wparam carries the slot number.
                                                 if (m.message == event_message_) Take(m.wparam);
                                                 return 0;
                                               });
    if (!window_) {
      ADD_FAILURE() << "no console window on " << host.name();
      return;
    }
    // Waits up to about 5 s (500 tries, 10 ms apart) for the relay's window.
    for (int i = 0; i < 500 && relay_ == platform::kNoWindow; ++i) {
      relay_ = platform::FindWindow(std::string(slots::kWindowClass), std::string(slots::kWindowTitle));
      if (relay_ == platform::kNoWindow) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const uint32_t reg = platform::RegisterWindowMessage(slots::kRegisterMessageName);
    // The console window's handle is sent to the relay; no relay, or any answer other than 0,
    // fails the test and leaves block_ unset, so Take drops every slot.
    if (relay_ == platform::kNoWindow ||
        platform::SendMessage(relay_, reg, 0, static_cast<int64_t>(window_->handle()), 10000) != 0) {
      ADD_FAILURE() << "the event relay of " << host.name() << " does not take the console";
      return;
    }
    block_ = platform::SharedBlock::Open(slots::kBlockName);
    if (!block_) ADD_FAILURE() << "no event block on " << host.name();
  });
}

StationConsole::~StationConsole() {
  // The window is destroyed inside the host, where it was made.
  In([&] { window_.reset(); });
}

void StationConsole::In(const std::function<void()>& fn) {
  SimHost::Inside inside(host_);
  // When the host cannot be entered fn is skipped, and callers return the values they started
  // with.
  if (!inside.ok()) return;
  fn();
  vxmApiTerminate();  // lets go of this station's relay
}

uint32_t StationConsole::Open(const std::string& server, const std::string& password,
                              StationSession* s) {
  uint32_t status = 0;
  In([&] {
    s->server = server;
    uint8_t open[VXM_SESSION_OPEN_SIZE] = {};
    StoreText(open, 8, "TCP");
    StoreText(open + 8, VXM_SESSION_OPEN_SIZE - 8, server);
    // Retries for up to about 5 s (500 tries, 10 ms apart) while the server reports a lost
    // connection; any other status ends the loop.
    for (int i = 0; i < 500; ++i) {
      status = rmOpenSession(open, &s->record);
      if (status != kConnectionLost) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (status != 0) return;
    uint8_t login[VXM_LOGIN_RECORD_SIZE] = {};
    const std::string text = "SUPERUSER " + password;
    StoreU16(login, 1);
    StoreU16(login + 2, static_cast<uint16_t>(text.size()));
    StoreText(login + kLoginText, VXM_LOGIN_RECORD_SIZE - kLoginText, text);
    status = rmServerLogin(s->record, &s->handle, login);
    // The session record and handle are copied into the request block at their offsets even when
    // login failed.
    std::memcpy(s->block.data() + kBlockSession, s->record.bytes, VXM_SESSION_RECORD_SIZE);
    StoreU32(s->block.data() + kBlockHandle, s->handle);
  });
  return status;
}

uint32_t StationConsole::Announce(StationSession& s, const std::string& transport,
                                  const std::string& address, uint32_t* last) {
  uint32_t status = 0;
  In([&] {
    std::array<uint8_t, VXM_CONSOLE_ADDRESS_SIZE> a{};
    StoreText(a.data(), 64, address);
    StoreText(a.data() + kAddressTransport, VXM_CONSOLE_ADDRESS_SIZE - kAddressTransport, transport);
    uint32_t last_event = 0;
    status = rmNotifyActive(s.record, s.handle, a.data(), &last_event);
    // last may be null; the event number is then not passed back.
    if (last) *last = last_event;
  });
  return status;
}

bool StationConsole::PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  bool result = false;
  In([&] {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // done is checked first and after every wait, so it runs at least once; each 20 wait that
    // signals is followed by dispatching every queued message, which is where Take runs.
    while (!(result = done()) && std::chrono::steady_clock::now() < deadline) {
      if (window_ && window_->Wait(20) == platform::WaitResult::kSignaled) {
        while (window_->DispatchOne()) {
        }
      }
    }
  });
  return result;
}

std::vector<uint32_t> StationConsole::NumbersFrom(const std::string& server, uint32_t after) const {
  std::vector<uint32_t> numbers;
  for (const auto& a : arrivals_) {
    // Only numbers greater than after, in the order they arrived.
    if (a.server == server && a.number > after) numbers.push_back(a.number);
  }
  return numbers;
}

// Copies the slot and hands it back to the relay, as the console does.
void StationConsole::Take(uint64_t slot) {
  // The slot is masked and checked against the slot count before the block is indexed; a slot out
  // of range is dropped and not handed back.
  slot &= slots::kSlotMask;
  if (!block_ || slot >= slots::kSlotCount) return;
  const uint8_t* record = block_->data() + slots::SlotOffset(slot) + slots::kRecord;
  StationEvent e;
  std::memcpy(e.event.data(), record + rpc::kTevEvent, api::kEventSize);
  e.number = LoadU32(record + rpc::kTevEvent + api::kEvNumber);
  e.server = LoadText(record + rpc::kTevName, rpc::kTevNameSize);
  arrivals_.push_back(e);
  // Posting the slot number back returns the slot to the relay.
  platform::PostMessage(relay_, event_message_, slot, 0);
}

uint32_t RaiseEvent(SimFleet& fleet, size_t server) {
  const std::string answer = fleet.Control(server, "raise-event 12 1 3");
  // A good answer is "ok <number>"; anything else fails the test and gives 0, and stoul reads the
  // number after "ok ".
  if (answer.rfind("ok ", 0) != 0) {
    ADD_FAILURE() << "raise-event on server " << server << ": " << answer;
    return 0;
  }
  return static_cast<uint32_t>(std::stoul(answer.substr(3)));
}

bool PrimeEvents(SimFleet& fleet, StationConsole& console, const std::vector<size_t>& servers) {
  for (size_t i : servers) {
    const std::string name = fleet.server(i).host->address();
    // Each check that finds no event yet from this server raises another, so events keep coming
    // until one arrives or PumpUntil's default limit runs out; servers are matched by their host's
    // address.
    if (!console.PumpUntil([&] {
          if (!console.NumbersFrom(name).empty()) return true;
          RaiseEvent(fleet, i);
          return false;
        })) {
      ADD_FAILURE() << "no event of " << name << " reached the station";
      return false;
    }
  }
  return true;
}

}  // namespace vmr::testing
