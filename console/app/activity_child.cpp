/*
 * Ties a server's Activity window to the data store. Open creates the child, its ActivityWindow
 * and MDI sub-window, registers them through a ServerWindowHandle and attaches the child as
 * observer of the job, system and array dictionaries. Update drops notes that are not about this
 * server, turns the rest into ActivityModel calls and refreshes the window. Destroying the
 * sub-window detaches the child; destroying the window deletes it.
 */
#include "console/app/activity_child.h"

#include "console/app/server_window_handle.h"
#include "console/core/model/element_types.h"
#include "console/core/model/job_element.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"
#include "console/monitor/server_list.h"

namespace vmr::console::ui {

namespace {

// The dictionaries Attach subscribes to; a type without a dictionary is skipped.
constexpr int32_t kWatched[] = {kTypeJob, kTypeSystem, kTypeArray};

// A server counts as responding in states 2, 3 and 4.
bool Responding(int32_t state) { return state >= 2 && state <= 4; }

// Key and state come from any element; the job record is filled only for an RJobElement and is
// left default otherwise.
ActivityJob ViewOf(const RElement& e) {
  ActivityJob j;
  j.key = e.Key();
  j.state = e.State();
  if (const auto* job = dynamic_cast<const RJobElement*>(&e)) j.record = job->Job();
  return j;
}

}  // namespace

ActivityChild* ActivityChild::Open(QMdiArea& mdi, RServerEntry& entry) {
  // Without a key or a store nothing is created.
  if (!entry.GetKey() || !theDataStore) return nullptr;
  auto* child = new ActivityChild(*entry.GetKey());
  bool responding = false;
  if (RSystemDictionary* systems = theDataStore->Systems()) {
    // The window starts out marked as responding only if the server is in the store and its state
    // is 2 to 4; otherwise it starts as not responding.
    if (RSystemElement* server = systems->FindServer(child->server_)) responding = Responding(server->State());
  }
  auto* window = new ActivityWindow(&child->port_, QString::fromStdString(entry.ServerName()), responding);
  child->window_ = window;
  child->sub_ = mdi.addSubWindow(window);
  child->sub_->setAttribute(Qt::WA_DeleteOnClose);
  child->sub_->setWindowIcon(mdi.window()->windowIcon());
  // QWidget's destructor signals `destroyed` before it deletes its children: when the
  // sub-window goes, the child stops listening to the store, but the port through which
  // the window's model releases its sessions lives until the window itself is gone.
  QObject::connect(child->sub_, &QObject::destroyed, window, [child] { child->Attach(false); });
  // The destructor's Attach(false) then finds the child already detached and only clears the flag.
  QObject::connect(window, &QObject::destroyed, [child] { delete child; });
  new ServerWindowHandle(child->sub_, entry, ServerWindowKind::kActivity);
  child->Attach(true);
  child->sub_->show();
  return child;
}

// qobject_cast yields nullptr when the registered sub-window holds some other widget.
ActivityWindow* ActivityChild::Of(const RServerEntry& entry) {
  QMdiSubWindow* sub = ServerWindowHandle::SubWindowOf(entry, ServerWindowKind::kActivity);
  return sub ? qobject_cast<ActivityWindow*>(sub->widget()) : nullptr;
}

ActivityChild::ActivityChild(const RElementKey& server) : server_(server), port_(server) {}

ActivityChild::~ActivityChild() { Attach(false); }

// Does nothing when already in the asked state. Without a store, only switching off has an effect,
// and it just clears the flag, so a second Attach(false) returns at once.
void ActivityChild::Attach(bool on) {
  if (on == attached_ || !theDataStore) {
    if (!on) attached_ = false;
    return;
  }
  for (int32_t type : kWatched) {
    if (RElementDictionary* d = theDataStore->Dictionary(type)) {
      if (on) d->Attach(this);
      else d->Detach(this);
    }
  }
  attached_ = on;
}

void ActivityChild::Update(RSubject*, uint32_t code, void* data) {
  // A window already destroyed reads as null through the QPointer.
  if (!window_ || !data) return;
  ActivityModel& m = window_->Model();
  const auto* element = static_cast<const RElement*>(data);
  switch (code) {
    case kNoteElementChanged:
      // Only the system element with exactly this server's key counts.
      if (element->Type() != kTypeSystem || !(element->Key() == server_)) return;
      m.OnServerChanged(element->State());
      break;
    case kNoteRereadBegins:
      if (!(element->Key() == server_)) return;
      m.OnConfigurationChanged();
      break;
    case kNoteArrayStatus23:
      // Ours compares only the system part of the key, so any array of this server passes.
      if (!Ours(element->Key())) return;
      m.OnTargetChanged(element->Key());
      break;
    case kNoteJobAppeared:
    case kNoteJobEnded:
    case kNoteJobChanged:
    case kNoteJobArrayEvent:
    case kNoteJobRefreshed:
    case kNoteJobEndedStatus3: {
      // A note about a non-job element is ignored, even when it carries a job code.
      if (!dynamic_cast<const RJobElement*>(element) || !Ours(element->Key())) return;
      const ActivityJob job = ViewOf(*element);
      if (code == kNoteJobAppeared) m.OnJobAdded(job);
      else if (code == kNoteJobEnded) m.OnJobRemoved(job);
      else if (code == kNoteJobChanged) m.OnJobChanged(job);
      else if (code == kNoteJobArrayEvent) m.OnJobRunning(job, true);
      else if (code == kNoteJobRefreshed) m.OnJobRunning(job, false);
      else m.OnJobFinished(job);
      break;
    }
    // Unhandled codes return without a refresh; handled ones refresh once.
    default:
      return;
  }
  window_->Refresh();
}

}  // namespace vmr::console::ui
