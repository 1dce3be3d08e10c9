/*
 * Builds a fleet on a SimNetwork: segments first, then station hosts, then server hosts. Each
 * host's programs start in dependency order, with a wait on rpcinfo or an arraysvc control ping
 * between steps. Any failure adds a test failure and leaves ok_ false. Whatever was started stays
 * recorded in the Server and Station entries, so the destructor can stop it. A server must already
 * be in servers_ before its programs start, because later starts find it by index.
 */
#include "testing/sim_fleet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace vmr::testing {
namespace {

constexpr const char* kTconfProgram = "300503";
constexpr const char* kTevProgram = "300504";

std::string Program(const char* name) { return (ProgramFolder() / name).string(); }

// Uses the source tree's default configuration when VMR_TEST_SOURCE_DIR is set and non-empty, else
// the copy beside the programs.
std::filesystem::path ShippedDefault() {
  const char* source = std::getenv("VMR_TEST_SOURCE_DIR");
  if (source && *source) return std::filesystem::path(source) / "arraysvc/config/default.json";
  return ProgramFolder() / "arraysvc-default.json";
}

// Whether `program` version 1 answers its null procedure over TCP on the host.
std::vector<std::string> Registered(const char* program) {
  return {"rpcinfo", "-T", "tcp", "127.0.0.1", program, "1"};
}

}  // namespace

bool RunUntilSuccess(SimHost& host, const std::vector<std::string>& argv, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (host.Run(argv).exit_code == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

SimFleet::SimFleet(Options options) : password_(options.password) {
  const std::string why = SimNetwork::Unavailable();
  if (!why.empty()) {
    ADD_FAILURE() << why;
    return;
  }
  // Holds each server's segment, with 0 where server_segments is shorter. For example, two configs
  // with server_segments {1} give {1, 0}, so segment_count is 2 and stations sit on segments 0 and
  // 1.
  std::vector<int> segments(options.configs.size(), 0);
  for (size_t i = 0; i < segments.size() && i < options.server_segments.size(); ++i) {
    segments[i] = options.server_segments[i];
  }
  const int segment_count = 1 + *std::max_element(segments.begin(), segments.end());
  std::vector<int> all;
  for (int k = 0; k < segment_count; ++k) {
    // AddSegment numbers segments from 0, so any other result means it failed, and construction
    // stops with ok_ false.
    if (net_.AddSegment() != k) return;
    all.push_back(k);
  }
  // Stations take host numbers 1 up to the station count and servers follow, so these numbers
  // become the last octet of their addresses.
  int number = 1;
  for (int i = 0; i < options.stations; ++i) {
    Station s;
    s.host = net_.AddHost("station" + std::to_string(i + 1), number++, all, false);
    if (!s.host || !StartStation(s)) return;
    stations_.push_back(s);
  }
  for (size_t i = 0; i < options.configs.size(); ++i) {
    Server s;
    s.host = net_.AddHost("server" + std::to_string(i + 1), number++, {segments[i]}, true);
    if (!s.host) return;
    // The server is pushed first because StartServer works on the element inside servers_ and
    // derives its index from that element's address.
    servers_.push_back(s);
    if (!StartServer(servers_.back(), options.configs[i])) return;
  }
  ok_ = true;
}

SimFleet::~SimFleet() {
  // Event senders and command servers before the services they use.
  for (auto& s : servers_) {
    // Dependents are stopped before the services they use; entries still at -1 were never started.
    for (pid_t pid : {s.evtsender, s.cmdserver, s.arraysvc, s.rpcbind}) {
      if (pid > 0) s.host->Stop(pid);
    }
  }
  for (auto& s : stations_) {
    for (pid_t pid : {s.evtrelay, s.cmdrelay, s.rpcbind}) {
      if (pid > 0) s.host->Stop(pid);
    }
  }
}

bool SimFleet::StartStation(Station& s) {
  SimHost& h = *s.host;
  s.rpcbind = h.Spawn({"rpcbind", "-f", "-w"});
  if (!RunUntilSuccess(h, {"rpcinfo", "-p", "127.0.0.1"})) {
    ADD_FAILURE() << "rpcbind did not come up on " << h.name();
    return false;
  }
  s.cmdrelay = h.Spawn({Program("cmdrelay")});
  s.evtrelay = h.Spawn({Program("evtrelay")});
  if (!RunUntilSuccess(h, Registered(kTevProgram))) {
    ADD_FAILURE() << "evtrelay did not register on " << h.name();
    return false;
  }
  return s.cmdrelay > 0;
}

bool SimFleet::StartServer(Server& s, const std::filesystem::path& config) {
  SimHost& h = *s.host;
  s.rpcbind = h.Spawn({"rpcbind", "-f", "-w"});
  if (!RunUntilSuccess(h, {"rpcinfo", "-p", "127.0.0.1"})) {
    ADD_FAILURE() << "rpcbind did not come up on " << h.name();
    return false;
  }
  const auto copy = h.root() / "arraysvc.json";
  std::error_code ec;
  std::filesystem::copy_file(config.empty() ? ShippedDefault() : config, copy,
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    ADD_FAILURE() << "cannot copy the configuration of " << h.name() << ": " << ec.message();
    return false;
  }
  s.arraysvc = h.Spawn({Program("arraysvc"), "--config", copy.string(), "--time-scale", "0"});
  if (!RunUntilSuccess(h, {Program("arraysvc"), "--control", "ping"})) {
    ADD_FAILURE() << "arraysvc did not come up on " << h.name();
    return false;
  }
  // The password and program path are passed to sh as positional parameters, so the password
  // reaches vmrpassword's standard input without being parsed by the shell.
  const HostRun password = h.Run(
      {"/bin/sh", "-c", "echo \"$1\" | \"$2\"", "sh", password_, Program("vmrpassword")});
  if (password.exit_code != 0) {
    ADD_FAILURE() << "cannot set the password on " << h.name() << ": " << password.output;
    return false;
  }
  return StartCommandServer(static_cast<size_t>(&s - servers_.data())) &&
         StartEventSender(static_cast<size_t>(&s - servers_.data()));
}

bool SimFleet::StartCommandServer(size_t i) {
  Server& s = servers_.at(i);
  s.cmdserver = s.host->Spawn({Program("cmdserver")});
  // A failed spawn gives -1 and is reported the same way as a registration that never shows up.
  if (s.cmdserver < 0 || !RunUntilSuccess(*s.host, Registered(kTconfProgram))) {
    ADD_FAILURE() << "cmdserver did not register on " << s.host->name();
    return false;
  }
  return true;
}

bool SimFleet::StartEventSender(size_t i) {
  Server& s = servers_.at(i);
  s.evtsender = s.host->Spawn({Program("evtsender")});
  return s.evtsender > 0;
}

std::string SimFleet::Control(size_t server, const std::string& line) {
  HostRun run = servers_.at(server).host->Run({Program("arraysvc"), "--control", line});
  // Trailing newlines and carriage returns are removed so callers can compare the reply line
  // directly.
  while (!run.output.empty() && (run.output.back() == '\n' || run.output.back() == '\r')) {
    run.output.pop_back();
  }
  return run.output;
}

}  // namespace vmr::testing
