// Management stations and managed servers on a simulated network (net_sim.h), with
// the suite's programs running on each: a server runs its own rpcbind, arraysvc (on
// its own configuration), cmdserver and evtsender, with the superuser password set;
// a station runs its own rpcbind, cmdrelay and evtrelay. Stations are hosts 1, 2, ...
// and servers follow them; servers sit on segment 0 (198.18.0.0/24) unless told
// otherwise, and stations on every segment a server sits on.
//
// The constructor returns once every server's command server is registered with its
// rpcbind and every station's event relay with its own; ok() says whether all came
// up (failures are added to the test). A test plays a station's console from inside
// that station (SimHost::Inside). Programs come from ProgramFolder().
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/net_sim.h"

namespace vmr::testing {

class SimFleet {
 public:
  struct Options {
    int stations = 1;
    // One arraysvc configuration per server; an empty path is the shipped default.
    std::vector<std::filesystem::path> configs = {{}};
    std::string password = "fleet";
    // The segment of each server (missing entries: 0).
    std::vector<int> server_segments;
  };

  struct Server {
    SimHost* host = nullptr;
    pid_t rpcbind = -1;
    pid_t arraysvc = -1;
    pid_t cmdserver = -1;
    pid_t evtsender = -1;
  };

  struct Station {
    SimHost* host = nullptr;
    pid_t rpcbind = -1;
    pid_t cmdrelay = -1;
    pid_t evtrelay = -1;
  };

  explicit SimFleet(Options options);
  ~SimFleet();
  SimFleet(const SimFleet&) = delete;
  SimFleet& operator=(const SimFleet&) = delete;

  bool ok() const { return ok_; }
  SimNetwork& network() { return net_; }
  size_t server_count() const { return servers_.size(); }
  Server& server(size_t i) { return servers_.at(i); }
  Station& station(size_t i = 0) { return stations_.at(i); }

  // One control line to a server's arraysvc ("ok ..." or "error ...").
  std::string Control(size_t server, const std::string& line);

  // Starts a server's command server (again) and waits until it is registered;
  // false when it does not come up.
  bool StartCommandServer(size_t server);
  // Starts a server's event sender (again).
  bool StartEventSender(size_t server);

 private:
  bool StartServer(Server& s, const std::filesystem::path& config);
  bool StartStation(Station& s);

  SimNetwork net_;
  std::vector<Server> servers_;
  std::vector<Station> stations_;
  std::string password_;
  bool ok_ = false;
};

// Polls `host` with `argv` until it exits 0; false after `tries` attempts 10 ms apart.
bool RunUntilSuccess(SimHost& host, const std::vector<std::string>& argv, int tries = 1000);

}  // namespace vmr::testing
