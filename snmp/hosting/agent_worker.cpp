#include "snmp/hosting/agent_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "snmp/hosting/netsnmp_bridge.h"

namespace vmr::snmp {

struct AgentWorker::Shared {
  std::shared_ptr<ExtensionHost> host;
  std::chrono::milliseconds budget{0};
  int ready[2] = {-1, -1};  // a pipe: readable once the agent started, and while traps wait

  std::mutex mutex;
  std::condition_variable wake;  // the worker: a query, traps to collect, or the stop
  std::condition_variable done;  // the host: an answer came, or the thread ended
  bool stop = false;
  bool ended = false;
  State state = State::kStarting;
  bool collect = false;
  // The one query in hand, by number: posted, taken by the worker, answered. When
  // the host gives up waiting, the worker is `overrunning` until it is back from the
  // agent, and an answer that comes for a query no longer awaited is thrown away.
  uint64_t next_id = 0;
  uint64_t awaited = 0;
  std::optional<std::pair<uint64_t, std::pair<uint8_t, Oid>>> query;
  std::optional<std::pair<uint64_t, HostAnswer>> answer;
  bool overrunning = false;
  std::deque<HostTrap> traps;
  // The numbers of the last query posted and answered, for the brief looks that
  // spare both threads a sleep and a wake-up between the queries of a walk.
  std::atomic<uint64_t> posted{0};
  std::atomic<uint64_t> answered{0};

  ~Shared() {
    for (int fd : ready)
      if (fd >= 0) ::close(fd);
  }
};

std::unique_ptr<AgentWorker> AgentWorker::Start(std::shared_ptr<ExtensionHost> host,
                                                uint32_t uptime_reference,
                                                std::chrono::milliseconds budget) {
  auto shared = std::make_shared<Shared>();
  shared->host = std::move(host);
  shared->budget = budget;
  if (::pipe2(shared->ready, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  std::thread thread;
  try {
    thread = std::thread(&AgentWorker::Run, shared, uptime_reference);
  } catch (const std::system_error&) {
    return nullptr;
  }
  return std::unique_ptr<AgentWorker>(new AgentWorker(std::move(shared), std::move(thread)));
}

AgentWorker::AgentWorker(std::shared_ptr<Shared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

namespace {
// How long the end lets a call inside the agent finish before it cuts the agent's
// waits short, and then how often it cuts them again: an idle thread ends at once.
constexpr std::chrono::milliseconds kEndWait{200};
// How long each side looks for the other before it sleeps: about one answer of the
// agent from what it holds, and the next request of a walk.
constexpr std::chrono::microseconds kLookBeforeSleep{50};

// Yields until `ready` holds or kLookBeforeSleep has passed.
template <typename Ready>
void LookBriefly(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kLookBeforeSleep;
  while (!ready() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}
}  // namespace

AgentWorker::~AgentWorker() {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  s.stop = true;
  s.wake.notify_all();
  // A call inside the agent may wait on the array service for minutes (a stopped
  // service keeps its requests). Its waits are cut short, and again at each look, as
  // the agent's start takes a cut back: one that came before the start began is
  // renewed. An agent without the stop entry point is waited for.
  while (!s.done.wait_for(lock, kEndWait, [&] { return s.ended; })) {
    lock.unlock();
    if (!s.host->Stop()) break;
    lock.lock();
  }
  if (lock.owns_lock()) lock.unlock();
  thread_.join();
  // Traps the worker collected after the host's last take are not lost without a word.
  if (!s.traps.empty())
    snmp_log(LOG_ERR, "vmrmib: %zu traps were not handed to snmpd before the agent's end\n",
             s.traps.size());
  // No thread of the host calls the agent now: it ends here, on the host's shutdown
  // path, not from the process's exit handlers.
  s.host->End();
}

const Oid& AgentWorker::view() const { return shared_->host->view(); }

AgentWorker::State AgentWorker::state() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

int AgentWorker::trap_event() const { return shared_->host->trap_event(); }

HostAnswer AgentWorker::Query(uint8_t request_type, const Oid& name) {
  Shared& s = *shared_;
  if (state() == State::kReady) {
    // Most answers come from what the agent holds, at once on this thread.
    if (std::optional<HostAnswer> held = s.host->QueryHeld(request_type, name)) return *held;
  }
  HostAnswer failed;
  failed.status = VMR_SNMP_GEN_ERR;
  failed.name = name;
  std::unique_lock lock(s.mutex);
  if (s.state != State::kReady || s.overrunning || s.stop || s.ended) return failed;
  const uint64_t id = ++s.next_id;
  s.query.emplace(id, std::make_pair(request_type, name));
  s.awaited = id;
  s.answer.reset();
  s.posted.store(id);
  s.wake.notify_all();
  lock.unlock();
  LookBriefly([&] { return s.answered.load() == id; });
  lock.lock();
  const bool answered = s.done.wait_for(lock, s.budget, [&] {
    return (s.answer && s.answer->first == id) || s.ended;
  });
  s.awaited = 0;
  if (!answered || !s.answer) {
    // The worker is stuck in the agent (on this query or on traps): until it is
    // back, nobody waits for it.
    if (s.query && s.query->first == id) s.query.reset();
    if (!s.ended) s.overrunning = true;
    return failed;
  }
  HostAnswer a = std::move(s.answer->second);
  s.answer.reset();
  return a;
}

void AgentWorker::CollectTraps() {
  Shared& s = *shared_;
  std::lock_guard lock(s.mutex);
  s.collect = true;
  s.wake.notify_all();
}

int AgentWorker::ready_fd() const { return shared_->ready[0]; }

std::vector<HostTrap> AgentWorker::TakeTraps() {
  Shared& s = *shared_;
  std::lock_guard lock(s.mutex);
  DrainDescriptor(s.ready[0]);
  std::vector<HostTrap> out(std::make_move_iterator(s.traps.begin()),
                            std::make_move_iterator(s.traps.end()));
  s.traps.clear();
  return out;
}

void AgentWorker::Run(std::shared_ptr<Shared> shared, uint32_t uptime_reference) {
  Shared& s = *shared;
  const bool ready = s.host->Init(uptime_reference);
  std::unique_lock lock(s.mutex);
  s.state = ready ? State::kReady : State::kFailed;
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(s.ready[1], &c, 1);
  while (ready && !s.stop) {
    if (!s.query && !s.collect) {
      const uint64_t seen = s.posted.load();
      lock.unlock();
      LookBriefly([&] { return s.posted.load() != seen; });
      lock.lock();
    }
    s.wake.wait(lock, [&] { return s.stop || s.query || s.collect; });
    if (s.stop) break;
    if (s.query) {
      const uint64_t id = s.query->first;
      const auto [type, name] = std::move(s.query->second);
      s.query.reset();
      lock.unlock();
      HostAnswer a = s.host->Query(type, name);
      lock.lock();
      s.overrunning = false;
      if (id == s.awaited) s.answer.emplace(id, std::move(a));
      s.answered.store(id);
      s.done.notify_all();
      continue;
    }
    s.collect = false;
    lock.unlock();
    std::vector<HostTrap> collected;
    for (;;) {
      auto trap = s.host->NextTrap();
      if (!trap) break;
      collected.push_back(std::move(*trap));
      lock.lock();
      const bool stopping = s.stop;
      lock.unlock();
      if (stopping) break;
    }
    lock.lock();
    s.overrunning = false;
    if (collected.empty()) continue;
    for (HostTrap& t : collected) s.traps.push_back(std::move(t));
    n = ::write(s.ready[1], &c, 1);
  }
  s.ended = true;
  s.done.notify_all();
}

}  // namespace vmr::snmp
