// The console of a management station, played by a test or a benchmark: every
// call runs inside the station (SimHost::Inside) through libvxmapi.so and the
// station's cmdrelay, and a window of the test's, registered with the station's
// evtrelay, takes the events as the console does (copies the slot, hands it back).
// The API library lets go of the station's relay after each call, so that one
// process can play two stations in turn. Not thread-safe.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/api_records.h"
#include "platform/shared_block.h"
#include "platform/window_endpoint.h"
#include "testing/sim_fleet.h"
#include "vxmapi/vxmapi.h"

namespace vmr::testing {

// One event as the station's window got it.
struct StationEvent {
  std::string server;  // the name the console logged on under
  uint32_t number = 0;
  api::ApiEvent event{};
};

// A session of the console to one server, and the request block that names it.
struct StationSession {
  std::string server;
  VxmSessionRecord record{};
  uint32_t handle = 0;
  std::array<uint8_t, VXM_REQUEST_BLOCK_SIZE> block{};
  uint8_t* b() { return block.data(); }
};

class StationConsole {
 public:
  // Registers the window with the station's event relay (a test failure when it
  // cannot).
  explicit StationConsole(SimHost& host);
  ~StationConsole();

  // Runs `fn` inside the station.
  void In(const std::function<void()>& fn);
  template <typename F>
  uint32_t Call(F fn) {
    uint32_t status = 0;
    In([&] { status = fn(); });
    return status;
  }

  // Opens a session to `server` and logs on as "SUPERUSER <password>"; the relay may
  // still be starting.
  uint32_t Open(const std::string& server, const std::string& password, StationSession* s);
  // Announces this console to the session's server: the relay fills in the address
  // for transport "TCP" and sends any other as given.
  uint32_t Announce(StationSession& s, const std::string& transport = "TCP",
                    const std::string& address = "", uint32_t* last = nullptr);

  // Serves the window until `done` holds or `limit` of real time passes; true when
  // done.
  bool PumpUntil(const std::function<bool()>& done,
                 std::chrono::seconds limit = std::chrono::seconds(60));

  // The numbers of the events from `server` after `after`, in arrival order.
  std::vector<uint32_t> NumbersFrom(const std::string& server, uint32_t after = 0) const;
  const std::vector<StationEvent>& arrivals() const { return arrivals_; }

 private:
  void Take(uint64_t slot);

  SimHost& host_;
  uint32_t event_message_ = 0;
  std::unique_ptr<platform::WindowEndpoint> window_;
  platform::WindowHandle relay_ = platform::kNoWindow;
  std::unique_ptr<platform::SharedBlock> block_;
  std::vector<StationEvent> arrivals_;
};

// Raises one informational event on a server's arraysvc; its number (0 on failure,
// with a test failure added).
uint32_t RaiseEvent(SimFleet& fleet, size_t server);

// The event senders take events from the newest one on once they have registered:
// raises events on each server until one of them reaches the console.
bool PrimeEvents(SimFleet& fleet, StationConsole& console, const std::vector<size_t>& servers);

}  // namespace vmr::testing
