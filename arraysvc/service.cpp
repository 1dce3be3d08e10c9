#include "arraysvc/service.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "api/service_endpoint.h"
#include "api/service_records.h"
#include "arraysvc/catalogue.h"
#include "arraysvc/config_journal.h"
#include "arraysvc/config_json.h"
#include "arraysvc/control.h"
#include "arraysvc/controller.h"
#include "arraysvc/log_identity_file.h"
#include "arraysvc/request_handler.h"
#include "arraysvc/service_record_link.h"
#include "platform/atomic_file.h"
#include "platform/machine_root.h"
#include "platform/stop_request.h"
#include "platform/message_pipe.h"

namespace vmr::arraysvc {

namespace {

constexpr long kReceiveSliceMs = 100;   // how often jobs move on while no request comes
constexpr long kControlSliceMs = 500;
constexpr long kControlReadMs = 2000;   // a control client must send its line by then
constexpr size_t kControlPendingMax = 32;  // silent control connections kept at once
// How often the whole file is written when only events (in the journal) or what has
// no mark of its own (a job's progress) changed.
constexpr auto kQuietChangeSlice = std::chrono::seconds(1);

// What moves with every change a client or a crash must not lose: the configuration
// time stamp (every change of the configuration moves it), the event numbering and
// the log's identity, the server log's length, the clock's offset ("advance"), the
// changes kept at once that move no stamp (an enclosure's alarms).
struct ChangeMark {
  uint32_t stamp = 0, next_event = 0, identity = 0, state_changes = 0;
  size_t log_entries = 0;
  double clock_offset = 0;
  bool operator==(const ChangeMark&) const = default;

  static ChangeMark Of(const Controller& c) {
    return {c.stamp(), c.events().next_number(), c.events().identity(), c.state_changes(),
            c.model().server_log.size(), c.model().clock_offset};
  }
};

class Service {
 public:
  // `journal_usable`: false when what lies under the journal's name must stay there
  // untouched (a damaged journal that could not be kept aside).
  Service(const ServiceOptions& options, Controller controller, ServicePaths paths,
          std::filesystem::path identity_file, bool journal_usable)
      : options_(options),
        controller_(std::move(controller)),
        paths_(std::move(paths)),
        identity_file_(std::move(identity_file)),
        journal_(JournalPath(options_.config)),
        journal_usable_(journal_usable),
        recorded_identity_(controller_.events().identity()),
        journalled_(JournalPosition::Of(controller_.model(), controller_.events().next_number())) {}

  int Run(sigset_t signals) {
    endpoint_ = api::ServiceEndpoint::Create();
    if (!endpoint_) {
      std::fprintf(stderr, "arraysvc: cannot publish the service (why is said above or in the event log)\n");
      return 3;
    }
    control_ = platform::PipeListener::Create(kControlPipeName);
    if (!control_) {
      std::fprintf(stderr, "arraysvc: cannot open the control socket\n");
      return 3;
    }
    // The new log's identity and stamp are on disk before anyone sees them.
    if (options_.save) Save();
    std::thread serving([this] { Serve(); });
    std::thread controlling([this] { Control(); });
    while (!stop_.load()) {
      timespec slice{0, 200 * 1000 * 1000};
      int sig = sigtimedwait(&signals, nullptr, &slice);
      if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) {
        platform::RequestStop(sig);  // a lock another process keeps holds up no step of the end
        stop_.store(true);
      }
    }
    endpoint_->Interrupt();
    control_->Interrupt();
    serving.join();
    controlling.join();
    int status = 0;
    if (options_.save && !Save()) status = 4;
    control_.reset();
    endpoint_.reset();
    return status;
  }

 private:
  // Writes the configuration file now.
  bool Save() {
    std::lock_guard<std::mutex> persisting(persist_mu_);
    Model snapshot;
    {
      std::lock_guard<std::mutex> lock(mu_);
      snapshot = controller_.Snapshot();
      saved_mark_ = ChangeMark::Of(controller_);
    }
    if (!WriteModel(ModelText(snapshot, &log_texts_), platform::Durability::kDurable)) return false;
    journalled_ = JournalPosition::Of(snapshot, snapshot.next_event);
    return true;
  }

  // Keeps on disk what changed since the last write: the log's identity when the log
  // started afresh, and (unless --no-save) the configuration. New events go to the
  // journal at once, whatever else is written; a change of the configuration (its
  // stamp), of the log's identity, of the clock's offset or of an enclosure's alarms
  // writes the whole file at once too, and the whole
  // file follows at most once per kQuietChangeSlice for anything else (a job's
  // progress). The journal is removed only once a whole file that holds all it said
  // is written, so an event the file cannot take (a full disk) stays in the journal.
  // Called after every request, control line and tick, before their answers and
  // events go out, so that nothing a client has seen is lost when the service is killed.
  void Persist() {
    std::lock_guard<std::mutex> persisting(persist_mu_);
    Model snapshot;
    bool whole = false;
    uint32_t identity = 0;
    std::optional<std::string> journal_lines;
    JournalPosition now_at;
    const auto now = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::mutex> lock(mu_);
      const ChangeMark mark = ChangeMark::Of(controller_);
      const bool quiet_due = now - checked_ >= kQuietChangeSlice;
      if (mark == saved_mark_ && !quiet_due) return;
      const bool reconfigured = mark.stamp != saved_mark_.stamp || mark.identity != saved_mark_.identity ||
                                mark.clock_offset != saved_mark_.clock_offset ||
                                mark.state_changes != saved_mark_.state_changes;
      saved_mark_ = mark;
      identity = mark.identity;
      if (options_.save) {
        now_at = JournalPosition::Of(controller_.model(), mark.next_event);
        if (journal_usable_) journal_lines = JournalLines(journalled_, controller_.model(), mark.next_event);
        whole = reconfigured || quiet_due || !journal_lines;
        if (whole) snapshot = controller_.Snapshot();
      }
      if (whole || !options_.save) checked_ = now;
    }
    if (identity != recorded_identity_) {
      if (WriteLogIdentity(identity_file_, identity)) {
        recorded_identity_ = identity;
      } else {
        std::fprintf(stderr, "arraysvc: cannot record the event log's identity in %s\n",
                     identity_file_.c_str());
      }
    }
    if (!options_.save) return;
    if (journal_lines) {
      if (AppendJournal(journal_, *journal_lines)) {
        journalled_ = now_at;
        journal_dirty_ = journal_dirty_ || !journal_lines->empty();
        journal_failed_ = false;
      } else {
        if (!journal_failed_)
          std::fprintf(stderr, "arraysvc: cannot write %s; the whole configuration is written instead\n",
                       journal_.c_str());
        journal_failed_ = true;
        if (!whole) {
          std::lock_guard<std::mutex> lock(mu_);
          snapshot = controller_.Snapshot();
          checked_ = now;
          whole = true;
        }
      }
    }
    if (!whole) return;
    // A change is in the file at once, so the service can be killed without losing
    // it; the file is flushed to the device at most once per kQuietChangeSlice, so
    // that a burst of events is not held up by a flush each (a power loss may take
    // back the last slice, as it may any file the system has not flushed).
    const bool flush = FlushDue();
    std::string text = ModelText(snapshot, &log_texts_);
    const JournalPosition written = JournalPosition::Of(snapshot, snapshot.next_event);
    if (text == saved_text_ && (flushed_ || !flush)) {
      DropJournal();  // the file holds all it said
      journalled_ = written;
      return;
    }
    if (WriteModel(std::move(text),
                   flush ? platform::Durability::kDurable : platform::Durability::kVolatile))
      journalled_ = written;
  }

  // Removes the journal once the file holds everything it said.
  void DropJournal() {
    if (journal_usable_ && journal_dirty_ && RemoveJournal(journal_)) journal_dirty_ = false;
  }

  bool FlushDue() const {
    return std::chrono::steady_clock::now() - flushed_at_ >= kQuietChangeSlice;
  }

  // Writes `text` as the configuration file; says so once when it cannot (until a
  // write succeeds again). Called under persist_mu_.
  bool WriteModel(std::string text, platform::Durability durability) {
    if (!platform::WriteFileAtomically(options_.config, text, 0644, durability)) {
      if (!write_failed_)
        std::fprintf(stderr, "arraysvc: cannot write %s\n", options_.config.c_str());
      write_failed_ = true;
      saved_text_.clear();
      return false;
    }
    write_failed_ = false;
    DropJournal();
    saved_text_ = std::move(text);
    flushed_ = durability == platform::Durability::kDurable;
    if (flushed_) flushed_at_ = std::chrono::steady_clock::now();
    return true;
  }

  void Serve() {
    api::ApiRequest packet{};
    auto last = std::chrono::steady_clock::now();
    while (!stop_.load()) {
      auto r = endpoint_->ReceiveRequest(kReceiveSliceMs, &packet);
      if (r == api::ServiceEndpoint::Received::kInterrupted) break;
      bool raised = false;
      {
        std::lock_guard<std::mutex> lock(mu_);
        auto now = std::chrono::steady_clock::now();
        double real = std::chrono::duration<double>(now - last).count();
        last = now;
        if (r == api::ServiceEndpoint::Received::kRequest)
          HandleRequest(controller_, clients_, paths_, packet);
        controller_.Tick(real * options_.time_scale);
        raised = controller_.TakeEventsRaised();
      }
      Persist();
      if (r == api::ServiceEndpoint::Received::kRequest) endpoint_->SendReply(packet);
      if (raised) endpoint_->SignalNewEvents();
    }
  }

  // Serves control connections without waiting on any one of them: a line must come
  // within kControlReadMs of the connection, and a silent client delays nobody meanwhile.
  void Control() {
    using Clock = std::chrono::steady_clock;
    struct Pending {
      std::unique_ptr<platform::PipeConnection> connection;
      Clock::time_point due;
    };
    std::vector<Pending> pending;  // oldest first
    std::vector<pollfd> fds;
    while (!stop_.load()) {
      const Clock::time_point now = Clock::now();
      std::erase_if(pending, [now](const Pending& p) { return p.due <= now; });
      fds.assign({{control_->fd(), POLLIN, 0}, {control_->interrupt_fd(), POLLIN, 0}});
      for (const Pending& p : pending) fds.push_back({p.connection->fd(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), static_cast<int>(kControlSliceMs)) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if ((fds[1].revents & POLLIN) != 0) break;
      // The connections with a line (or with their end), then the newcomers.
      for (size_t i = 2, k = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) {
          ++k;
          continue;
        }
        std::unique_ptr<platform::PipeConnection> connection = std::move(pending[k].connection);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(k));
        Answer(*connection);
      }
      if ((fds[0].revents & POLLIN) == 0) continue;
      while (auto connection = control_->Accept(0)) {
        if (pending.size() >= kControlPendingMax) pending.erase(pending.begin());
        pending.push_back(
            Pending{std::move(connection), Clock::now() + std::chrono::milliseconds(kControlReadMs)});
      }
    }
  }

  // Answers the line waiting on a control connection.
  void Answer(platform::PipeConnection& connection) {
    char buf[kControlLineMax];
    long n = connection.Receive(buf, sizeof buf, 0);
    if (n <= 0) return;
    // The receive says the whole length: a line cut to the buffer is never carried out.
    if (static_cast<size_t>(n) > sizeof buf) {
      const std::string refused =
          "error the request is longer than " + std::to_string(kControlLineMax) + " bytes";
      connection.Send(refused.data(), refused.size());
      return;
    }
    std::string line(buf, static_cast<size_t>(n));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    ControlActions actions;
    std::string answer;
    bool raised = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      answer = HandleControlLine(controller_, line, &actions);
      raised = controller_.TakeEventsRaised();
    }
    Persist();
    if (raised) endpoint_->SignalNewEvents();
    if (actions.save && !Save()) answer = "error cannot write the configuration";
    connection.Send(answer.data(), answer.size());
    if (actions.stop) stop_.store(true);
  }

  ServiceOptions options_;
  std::mutex mu_;  // guards controller_
  Controller controller_;
  ClientTable clients_;  // used by the serving thread only
  ServicePaths paths_;
  const std::filesystem::path identity_file_;
  const std::filesystem::path journal_;
  const bool journal_usable_;
  std::mutex persist_mu_;  // guards what follows; taken before mu_, never inside it
  uint32_t recorded_identity_;
  JournalPosition journalled_;  // where the file and the journal have the model
  bool journal_dirty_ = true;   // the journal may hold lines (one of an earlier run, too)
  bool journal_failed_ = false;
  ChangeMark saved_mark_;
  std::chrono::steady_clock::time_point checked_;
  std::string saved_text_;  // the configuration file's text as last written
  bool flushed_ = true;      // and flushed to the device
  std::chrono::steady_clock::time_point flushed_at_;
  LogTextCache log_texts_;
  bool write_failed_ = false;
  std::unique_ptr<api::ServiceEndpoint> endpoint_;
  std::unique_ptr<platform::PipeListener> control_;
  std::atomic<bool> stop_{false};
};

}  // namespace

int RunService(const ServiceOptions& options) {
  // Signals are taken by the main thread only; block them before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // A hang-up (its terminal closed) stops it cleanly too, as every daemon of the suite:
  // killed by it, the service would leave its record and its block to a dead pid.
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::filesystem::path dir = platform::MachineFolder(api::kServiceDirName);
  // A root or folder others may write is refused before anything there is read or written
  // (a damaged journal in the root is moved aside, for one).
  for (const std::filesystem::path& folder : {platform::MachineRoot(), dir}) {
    if (std::string why = platform::UntrustedFolderReason(folder); !why.empty()) {
      std::fprintf(stderr, "arraysvc: will not serve this machine: %s\n", why.c_str());
      return 2;
    }
  }
  std::string error;
  std::vector<std::string> notes;
  auto model = LoadModel(options.config, &error, &notes);
  if (!model) {
    std::fprintf(stderr, "arraysvc: %s\n", error.c_str());
    return 2;
  }
  for (const std::string& note : notes)
    std::fprintf(stderr, "arraysvc: %s: %s\n", options.config.c_str(), note.c_str());
  // What events added after the file's last write, until the service stopped or was killed.
  const bool journal_usable = FoldJournal(JournalPath(options.config), &*model, &error);
  if (!error.empty()) std::fprintf(stderr, "arraysvc: %s\n", error.c_str());
  if (!InstallCatalogues(dir)) {
    const int error = errno;
    std::fprintf(stderr, "arraysvc: cannot install the message catalogues in %s: %s\n", dir.c_str(),
                 std::strerror(error));
    return 2;
  }
  ServicePaths paths{dir.string(), dir.string()};
  // The log goes on above every identity an earlier run of the service took, also
  // one that was killed before it could write its configuration, and records its
  // own before it serves anyone.
  const std::filesystem::path identity_file = dir / kLogIdentityFileName;
  model->log_identity = std::max(model->log_identity, ReadLogIdentity(identity_file));
  Controller::WallClock wall;  // null: the system clock
  if (options.clock_start) {
    const uint32_t start = *options.clock_start;
    const auto started = std::chrono::steady_clock::now();
    wall = [start, started] {
      auto elapsed = std::chrono::steady_clock::now() - started;
      return start + static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    };
  }
  Controller controller(std::move(*model), std::move(wall));
  if (!WriteLogIdentity(identity_file, controller.events().identity())) {
    std::fprintf(stderr, "arraysvc: cannot record the event log's identity in %s\n",
                 identity_file.c_str());
    return 2;
  }
  Service service(options, std::move(controller), paths, identity_file, journal_usable);
  const ServiceRecordLink record;  // the uninstall step stops it through its record
  return service.Run(signals);
}

}  // namespace vmr::arraysvc
