/*
 * Opens the per-server MDI children and keeps the frame's View popup in step with the active
 * Storage Configuration window. For its lifetime, ServerWindows installs a ConfigQuestions adapter
 * as the configuration code's question port, and Close removes it again. It finds the View popup
 * by the configuration action that popup holds, and it follows sub-window activation to select the
 * child's server. OpenConfiguration builds a ConfigChild, whose document base is made before the
 * ConfigWindow over it and destroyed after it. It wraps the child in a sub-window that is deleted
 * on close and registers it in the entry. Each opening of the View popup rebuilds the object menu
 * for the active configuration window and places it through PlaceConfigMenu.
 */
#include "console/app/server_windows.h"

#include <QMenuBar>
#include <algorithm>
#include <cstring>

#include "api/service_records.h"
#include "console/app/server_window_handle.h"
#include "console/config/document/sc_doc.h"
#include "console/config/ui/config_window.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/data_store.h"
#include "console/monitor/server_list.h"
#include "console/monitor/ui/settings/scheduler_dialog.h"

namespace vmr::console::ui {

namespace {

using config::CScDoc;
using config::JobRequest;
using config::ui::ConfigWindow;

namespace job = api::job;
namespace jr = api::job_request;

// The configuration window's questions in the frame's box: kind 1 Yes/No with a
// question icon, 2 OK/Cancel with a warning, 3 OK with the exclamation icon, any
// other an information box.
class ConfigQuestions : public config::QuestionPort {
 public:
  explicit ConfigQuestions(vmr::console::QuestionPort& box) : box_(box) {}
  // Maps the configuration's numeric box kinds onto the frame's buttons and icons, then maps the
  // frame's answer back. For example, kind 2 shows OK/Cancel with the exclamation icon, and Cancel
  // there returns kCancel; kind config::kBoxExclamation shows a lone OK.
  config::UserAnswer Ask(const std::string& text, int kind) override {
    BoxAnswer a = BoxAnswer::kOk;
    if (kind == 1) a = box_.Ask(text, BoxButtons::kYesNo, BoxIcon::kQuestion);
    else if (kind == 2) a = box_.Ask(text, BoxButtons::kOkCancel, BoxIcon::kExclamation);
    else if (kind == config::kBoxExclamation) a = box_.Ask(text, BoxButtons::kOk, BoxIcon::kExclamation);
    else a = box_.Ask(text, BoxButtons::kOk, BoxIcon::kInformation);
    // kOk leaves the switch and reaches the common return below, as would any BoxAnswer value not
    // listed.
    switch (a) {
      case BoxAnswer::kYes: return config::UserAnswer::kYes;
      case BoxAnswer::kNo: return config::UserAnswer::kNo;
      case BoxAnswer::kCancel: return config::UserAnswer::kCancel;
      case BoxAnswer::kOk: break;
    }
    return config::UserAnswer::kOk;
  }

 private:
  vmr::console::QuestionPort& box_;
};

// The document's messages (a configuration change seen during a command, ...).
class DocumentScreen : public config::ConfigScreenPort {
 public:
  explicit DocumentScreen(vmr::console::QuestionPort& box) : box_(box) {}
  // The message id is not used: every message is shown as an OK box with the exclamation icon.
  void ShowMessage(uint32_t, const std::string& text) override {
    box_.Ask(text, BoxButtons::kOk, BoxIcon::kExclamation);
  }

 private:
  vmr::console::QuestionPort& box_;
};

// The document goes before the window over it is made and after it is gone.
struct DocumentOwner {
  // The screen is a member, so the address handed to the document stays valid for as long as this
  // owner does.
  DocumentOwner(const RElementKey& server, vmr::console::QuestionPort& box)
      : doc(std::make_unique<CScDoc>(server)), screen(box) {
    doc->SetScreen(&screen);
  }
  std::unique_ptr<CScDoc> doc;
  DocumentScreen screen;
};

// DocumentOwner is listed before ConfigWindow among the bases, so doc exists before ConfigWindow's
// constructor receives *doc and is destroyed only after ConfigWindow's destructor has run.
class ConfigChild : private DocumentOwner, public ConfigWindow {
 public:
  ConfigChild(const RElementKey& server, vmr::console::QuestionPort& box)
      : DocumentOwner(server, box), ConfigWindow(*doc) {}
  // Runs before either base is destroyed, so for the rest of the teardown the document holds no
  // pointer to the screen that goes with DocumentOwner.
  ~ConfigChild() override { doc->SetScreen(nullptr); }
};

// A new job's schedule through the Scheduler dialog: the request's schedule and
// parameters go into a record of a job not yet submitted; on OK the schedule (and a
// verification's autofix byte) come back into the request.
bool ScheduleNewJob(ConfigWindow& window, const std::string& target, uint8_t kind, JobRequest& request) {
  // Zero-initialised, so every field not copied below (all but kind, schedule and parameters)
  // reaches the dialog as 0.
  JobRecord record{};
  record[job::kKind] = kind;
  std::memcpy(record.data() + job::kSchedule, request.data() + jr::kSchedule, job::kScheduleSize);
  // Only the shorter of the two parameter areas is copied, so neither buffer is read or written
  // past its size.
  std::memcpy(record.data() + job::kParams, request.data() + jr::kParams, std::min(job::kParamsSize, jr::kParamsSize));
  const bool verify = kind == api::kJobVerify;
  SchedulerDialog dialog(QString::fromStdString(target), &record, verify ? 1 : 0, &window);
  // Cancel leaves the request untouched. On OK, only the schedule is copied back, plus the autofix
  // byte for a verification, so any other parameter the dialog changed does not reach the request.
  if (window.run_dialog(dialog) != QDialog::Accepted) return false;
  std::memcpy(request.data() + jr::kSchedule, record.data() + job::kSchedule, job::kScheduleSize);
  if (verify) {
    constexpr size_t kAutofix = api::job_param::kAutofix;
    request[jr::kParams + kAutofix] = record[job::kParams + kAutofix];
  }
  return true;
}

}  // namespace

ServerWindows::ServerWindows(QMainWindow& frame, QMdiArea& mdi, RServerList* servers, QuestionPort& questions,
                             QAction* configuration)
    : QObject(&frame),
      frame_(frame),
      mdi_(mdi),
      servers_(servers),
      questions_(questions),
      config_questions_(std::make_unique<ConfigQuestions>(questions)) {
  // From here on, the configuration code's questions go to the frame's box; Close takes this back.
  config::SetQuestionPort(config_questions_.get());
  // The View popup is the menu-bar menu that contains `configuration`. If several do, the last one
  // wins; if none does, view_ stays null and no menu handling is connected.
  for (QAction* a : frame.menuBar()->actions()) {
    if (a->menu() && configuration && a->menu()->actions().contains(configuration)) view_ = a->menu();
  }
  if (view_) {
    connect(view_, &QMenu::aboutToShow, this, &ServerWindows::OnViewShow);
    connect(view_, &QMenu::aboutToHide, this, &ServerWindows::OnViewHide);
  }
  connect(&mdi_, &QMdiArea::subWindowActivated, this, &ServerWindows::OnActivated);
}

ServerWindows::~ServerWindows() { Close(); }

// Also called by the destructor; the second call finds config_questions_ already reset and leaves
// the global port as it is.
void ServerWindows::Close() {
  menu_model_.reset();
  if (config_questions_) config::SetQuestionPort(nullptr);
  config_questions_.reset();
}

void ServerWindows::Register(QMdiSubWindow* sub, RServerEntry& entry, ServerWindowKind kind) {
  // Not leaked: the handle's QObject parent is `sub`, which deletes it.
  new ServerWindowHandle(sub, entry, kind);
}

bool ServerWindows::OpenConfiguration() {
  RServerEntry* entry = servers_ ? servers_->GetCurrentSystemEntry() : nullptr;
  // No window is made without a current entry, its key and an open data store.
  if (!entry || !entry->GetKey() || !theDataStore) return false;
  if (ServerWindow* open = entry->Window(ServerWindowKind::kConfiguration)) {
    open->Activate();
    return true;
  }
  // The lambda captures the raw window pointer, but it is stored in that window's own
  // schedule_job, so it lives no longer than the window it points to.
  auto* window = new ConfigChild(*entry->GetKey(), questions_);
  window->schedule_job = [window](const std::string& target, uint8_t kind, JobRequest& request) {
    return ScheduleNewJob(*window, target, kind, request);
  };
  QMdiSubWindow* sub = mdi_.addSubWindow(window);
  // Closing the child deletes the sub-window, which deletes the handle and so unregisters it from
  // the entry.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  Register(sub, *entry, ServerWindowKind::kConfiguration);
  sub->show();
  mdi_.setActiveSubWindow(sub);
  return true;
}

// Searches the children rather than the entry, compares names with SameServerName, and skips
// handles whose entry has already gone.
ConfigWindow* ServerWindows::Configuration(const std::string& server) const {
  for (QMdiSubWindow* sub : mdi_.subWindowList()) {
    ServerWindowHandle* h = ServerWindowHandle::Of(sub);
    if (h && h->Kind() == ServerWindowKind::kConfiguration && h->Entry() &&
        SameServerName(h->Entry()->ServerName(), server))
      return qobject_cast<ConfigWindow*>(sub->widget());
  }
  return nullptr;
}

ConfigWindow* ServerWindows::ActiveConfiguration() const {
  QMdiSubWindow* sub = mdi_.activeSubWindow();
  // qobject_cast yields nullptr for a child of any other kind.
  return sub ? qobject_cast<ConfigWindow*>(sub->widget()) : nullptr;
}

bool ServerWindows::CurrentIsActive(ServerWindowKind kind) const {
  RServerEntry* entry = servers_ ? servers_->GetCurrentSystemEntry() : nullptr;
  QMdiSubWindow* sub = entry ? ServerWindowHandle::SubWindowOf(*entry, kind) : nullptr;
  // False when there is no current server or it has no window of this kind; a null sub-window
  // never counts as active.
  return sub && sub == mdi_.activeSubWindow();
}

void ServerWindows::OnActivated(QMdiSubWindow* sub) {
  ServerWindowHandle* h = ServerWindowHandle::Of(sub);
  // A child without a handle, or whose entry has gone, changes nothing; an entry with an empty
  // name selects nothing either.
  if (!h || !h->Entry() || !servers_) return;
  const std::string name = h->Entry()->ServerName();
  if (!name.empty()) servers_->Collection().SelectByName(name);
}

void ServerWindows::OnViewShow() {
  if (!view_) return;
  // The previous object menu goes; a new one is built for the focused object.
  menu_model_.reset();
  // Held as a QPointer, so a menu already deleted elsewhere is not touched; deleteLater defers its
  // deletion until after this aboutToShow handler.
  QPointer<QMenu> old = config_menu_;
  config_menu_ = nullptr;
  QMenu* fresh = nullptr;
  bool filled = false;
  if (ConfigWindow* w = ActiveConfiguration()) {
    fresh = new QMenu(view_);
    filled = w->BuildSelectionMenu(*fresh);
  }
  const QList<QAction*> items = view_->actions();
  // PlaceConfigMenu decides, from the popup's item count and whether the new menu has items,
  // whether the item at kConfigMenuPosition is replaced, removed or left alone, or the menu
  // appended.
  switch (PlaceConfigMenu(static_cast<int>(items.size()), filled)) {
    case ConfigMenuPlacement::kReplaceFifth:
      // Inserted before the old item, which is then removed, so the new menu takes the same
      // position.
      view_->insertMenu(items[kConfigMenuPosition], fresh);
      view_->removeAction(items[kConfigMenuPosition]);
      break;
    case ConfigMenuPlacement::kAppend: view_->addMenu(fresh); break;
    case ConfigMenuPlacement::kRemoveFifth: view_->removeAction(items[kConfigMenuPosition]); break;
    case ConfigMenuPlacement::kNone: break;
  }
  if (old) old->deleteLater();
  // An empty menu is never kept: fresh is deleted at once, and deleting it when no configuration
  // window was active is a delete of nullptr.
  if (!filled) {
    delete fresh;
    return;
  }
  config_menu_ = fresh;
  // The model's two callbacks show a message in an information box and close the object menu.
  menu_model_ = std::make_unique<RConfigMenu>(
      theDataStore ? theDataStore->Systems() : nullptr,
      [this](const std::string& text) { questions_.Ask(text, BoxButtons::kOk, BoxIcon::kInformation); },
      [this] { CloseConfigMenu(); });
}

void ServerWindows::OnViewHide() {
  // The menu loop is over; the menu itself stays until the next opening, so that the
  // command chosen from it still runs.
  if (menu_model_) menu_model_->End();
}

// The menu is hidden and taken out of the popup, and deleteLater is used instead of delete, so a
// caller still inside the menu's command does not find it gone.
void ServerWindows::CloseConfigMenu() {
  QPointer<QMenu> menu = config_menu_;
  config_menu_ = nullptr;
  if (menu) menu->hide();
  if (view_) view_->hide();
  if (menu) {
    if (view_) view_->removeAction(menu->menuAction());
    menu->deleteLater();
  }
}

}  // namespace vmr::console::ui
