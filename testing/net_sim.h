// A simulated network for tests: hosts that are Linux namespaces on bridges of their
// own, so that what only shows between two machines (the address a host announces,
// a host that goes away) is tested on one.
//
// Each segment is a bridge inside a namespace made for it, never joined to this
// machine's interfaces; each host is a network, mount and UTS namespace (a managed
// server also a PID namespace) with one interface per segment it sits on, a machine
// root of its own (a folder the test can read), a private /run (its own rpcbind) and
// the processes the test starts in it. Addresses are 198.18.<segment>.<host>/24,
// from the range set aside for network tests; there is no route out, so traffic goes
// only between the simulated hosts.
//
// Tear-down leaves nothing behind: the destructor stops every process and removes
// the folders; if the test dies instead, each host's holder sees its socket close
// and ends, taking the host's processes, links and bridge with it, and the folders
// (named after the test's pid) are removed by the next network made on this machine.
//
// Where namespaces cannot be made, Unavailable() says why; tests fail with that text
// rather than skipping. Not thread-safe, except that a host's requests are
// serialised.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vmr::testing {

struct HostRun {
  int exit_code = -1;  // -1: killed by a signal or not ended in time
  std::string output;  // standard output and error together
};

class SimHost {
 public:
  ~SimHost();
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  const std::string& name() const { return name_; }
  int number() const { return number_; }
  // The address on the host's first segment, and on each segment in order.
  const std::string& address() const { return addresses_.front(); }
  const std::vector<std::string>& addresses() const { return addresses_; }
  // The host's machine root: VMR_ROOT of every program it runs.
  const std::filesystem::path& root() const { return root_; }
  // The holder's pid as the test sees it.
  pid_t holder() const { return holder_; }

  // Starts a program inside the host with the test's environment but VMR_ROOT set to
  // root(); output is appended to root()/<log> (default: the program's name + ".log").
  // The pid is the host's own; -1 (with a test failure added) when it cannot start.
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& log = "");
  bool Signal(pid_t pid, int signo);
  bool Running(pid_t pid);
  // Waits up to `limit` for the process to end: its exit code, or -1 (signal, or
  // still running).
  int Wait(pid_t pid, std::chrono::milliseconds limit);
  // SIGTERM, a bounded wait, then SIGKILL; the exit code or -1.
  int Stop(pid_t pid);
  // Runs a program inside the host to its end (killed after `limit`).
  HostRun Run(const std::vector<std::string>& argv,
              std::chrono::seconds limit = std::chrono::seconds(30));

  // Takes the link of the host's interface on its n-th segment down or up.
  bool SetLink(bool up, size_t n = 0);

  // While it lives, the calling thread is in the host's network namespace and
  // VMR_ROOT names the host's root: the test plays a program of that host (sockets it
  // makes meanwhile stay in the host). Only one at a time per thread.
  class Inside {
   public:
    explicit Inside(const SimHost& host);
    ~Inside();
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
    bool ok() const { return ok_; }

   private:
    int own_ = -1;
    bool ok_ = false;
    std::optional<std::string> previous_root_;
  };

 private:
  friend class SimNetwork;
  SimHost(std::string name, int number, std::filesystem::path root);
  bool Start(bool own_pids);
  std::string Request(const std::vector<std::string>& fields);

  std::string name_;
  int number_;
  std::filesystem::path root_;
  std::vector<std::string> addresses_;
  std::vector<std::string> interfaces_;
  pid_t holder_ = -1;
  int socket_ = -1;
  std::mutex mu_;
  std::vector<pid_t> started_;
};

class SimNetwork {
 public:
  SimNetwork();
  ~SimNetwork();
  SimNetwork(const SimNetwork&) = delete;
  SimNetwork& operator=(const SimNetwork&) = delete;

  // "" when this machine lets the test make the namespaces, links and bridges; else
  // what is missing.
  static std::string Unavailable();

  // A new segment (0, 1, ...): a bridge in a namespace of its own.
  int AddSegment();
  // A host numbered `number` (1 to 254) with an interface on each of `segments`;
  // nullptr (with a test failure added) when it could not be made.
  SimHost* AddHost(const std::string& name, int number, const std::vector<int>& segments,
                   bool own_pids);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::vector<std::unique_ptr<SimHost>> switches_;
  std::vector<std::unique_ptr<SimHost>> hosts_;
};

// The folder of the suite's programs ($VMR_BIN_DIR, else the test program's folder).
std::filesystem::path ProgramFolder();

}  // namespace vmr::testing
