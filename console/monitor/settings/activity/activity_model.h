// The Activity window's model: the jobs of one server as list rows (caption,
// schedule, progress, priority, target), their pictures, the counts, sorting, the
// commands allowed on the selected job and the commands themselves, and the progress
// of running jobs read every 5 seconds.
//
// What a caller may rely on:
// - Tick500 is called every 500 ms: each running row switches between its two
//   pictures, and each running row reads its progress on its own tenth tick (every
//   row keeps its own countdown, so any number of running jobs all progress).
// - Tick7500 removes the rows of finished jobs.
// - While an interaction (menu or dialog) is open, job changes are kept and applied
//   when it ends; a configuration change meanwhile rebuilds the list at the end and
//   no command is sent.
// - Commands go through ActivityPort::Command and answer whether the server took them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/core/model/element_key.h"
#include "console/core/model/job_element.h"

namespace vmr::console {

// What the window needs of a job element.
struct ActivityJob {
  RElementKey key;
  int32_t state = 0;
  JobRecord record{};
};

class ActivityPort {
 public:
  virtual ~ActivityPort() = default;
  // The server's jobs, in the store's order.
  virtual std::vector<ActivityJob> ServerJobs() = 0;
  virtual bool FindJob(const RElementKey& key, ActivityJob* job) = 0;
  // The name of element `index` of the server in dictionary `type` (arrays or spares).
  virtual bool TargetName(int32_t type, uint32_t index, std::string* name) = 0;
  // Runs console command `code` on the server; true when it answered 0.
  virtual bool Command(uint32_t code, uint8_t* request, size_t size) = 0;
};

inline constexpr int kActivityTypes = 10;
inline constexpr int kProgressTicks = 10;  // 500 ms ticks between two progress reads

enum ActivityCommand : uint32_t {
  ID_TASK_SCHEDULER = 32794,
  ID_PRIORITY_LOW = 32798,
  ID_PRIORITY_MEDIUM = 32799,
  ID_PRIORITY_HIGH = 32800,
  ID_TASK_ABORT = 32821,
  ID_TASK_DELETE = 32826,
  ID_TASK_PRIORITY = 32827,
};

struct ActivityItem {
  int type = 0;
  int first_image = 0, second_image = 1, current_image = 0;
  std::string caption, schedule, progress, priority_text, target;
  RElementKey job_key, target_key;
  uint32_t job_id = 0;
  uint8_t kind = 0;
  uint8_t priority = 32;
  bool running = false;
  bool ticking = false;
  bool done = false;
  bool session_opened = false;
  uint16_t percent_shown = 0;
  int countdown = kProgressTicks;
};

struct ActivityCommandFlags {
  bool properties = false, abort = false, remove = false, priority = false;
};

// The activity type of a JobKind, and the type's caption.
int ActivityType(uint8_t kind);
std::string ActivityCaption(int type);
// "7:05 Monday, once", "7:05 Daily", "every 2 hours" ... for a job record.
std::string ScheduleText(const JobRecord& record);
std::string PriorityText(uint8_t priority);

class ActivityModel {
 public:
  explicit ActivityModel(ActivityPort* port);
  ~ActivityModel();  // releases the sessions its rows opened

  // Deletes every row and inserts the server's jobs again.
  void Rebuild();
  void SetResponding(bool responding) { responding_ = responding; }
  bool Responding() const { return responding_; }

  const std::vector<ActivityItem>& Items() const { return items_; }
  int Total() const { return static_cast<int>(items_.size()); }
  int Running() const;
  std::string StatusPane() const;  // "Status: Responding"
  std::string TotalPane() const;
  std::string RunningPane() const;

  void Tick500();
  void Tick7500();

  // Sorts by column 0..4, ascending the first time, then alternately.
  void Sort(int column);
  // -1 for none.
  void Select(int row) { selected_ = row; }
  int Selected() const { return selected_; }
  ActivityCommandFlags Flags() const;

  // Confirmation texts for the selected row.
  std::string AbortQuestion() const;
  std::string DeleteQuestion() const;
  // Empty when the new priority equals the current one.
  std::string PriorityQuestion(uint8_t priority) const;

  // The commands on the selected row; false when not sent or refused.
  bool Abort();
  bool Delete();
  bool ChangePriority(uint8_t priority);
  // A copy of the selected job's record for the Scheduler (false without one).
  bool SelectedRecord(JobRecord* record) const;
  // After the Scheduler returned OK with `edited`: when the schedule part changed,
  // deletes the job and submits it again with the new schedule (reconstruction,
  // verification and spare test only). True when it was submitted again.
  bool Reschedule(const JobRecord& edited);

  // ---- Changes from the store (the view's observer updates). ----
  void BeginInteraction() { interacting_ = true; }
  bool Interacting() const { return interacting_; }
  // Applies what was kept; answers the id of the message to show (0 for none).
  uint32_t EndInteraction(bool command_was_pending);
  bool Busy() const;
  void OnServerChanged(int32_t state);
  void OnTargetChanged(const RElementKey& target);
  void OnConfigurationChanged();
  void OnJobAdded(const ActivityJob& job);
  void OnJobRemoved(const ActivityJob& job);
  void OnJobChanged(const ActivityJob& job);
  void OnJobRunning(const ActivityJob& job, bool running);
  void OnJobFinished(const ActivityJob& job);

 private:
  ActivityItem Build(const ActivityJob& job, uint16_t percent);
  void ReadProgress(ActivityItem& item);
  void ReleaseSession(ActivityItem& item);
  int Find(const ActivityJob& job) const;
  void Remove(int row);
  void SetRunning(ActivityItem& item, bool running);
  void MarkDone(ActivityItem& item);

  ActivityPort* port_;
  std::vector<ActivityItem> items_;
  std::vector<RElementKey> completed_;
  std::vector<ActivityJob> removed_, changed_, mark_done_;
  bool config_changed_ = false;
  bool interacting_ = false;
  bool responding_ = false;
  int selected_ = -1;
  int sorted_column_ = -1;
  bool ascending_[5] = {true, true, true, true, true};
};

}  // namespace vmr::console
