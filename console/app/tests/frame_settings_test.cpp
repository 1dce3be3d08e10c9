// The main frame's settings commands, offscreen, with the local-only console against
// a real arraysvc: the Activity window opens once per server and shows the service's
// jobs as they come; the Preferences sheet's values take effect (the event views'
// filter, the ping period, the password policy, a hidden start); the filter page of
// an event view; Add Server; Change Password through the service's password file;
// Cehed Access on a server that refuses the query; help on a menu item and a dialog.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QTest>
#include <QWhatsThis>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "api/service_records.h"
#include "console/app/local_start.h"
#include "console/app/main_frame.h"
#include "console/app/tests/support/frame_test_support.h"
#include "console/core/events/event_list.h"
#include "console/core/events/event_log.h"
#include "console/core/files/message_catalog.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/local_password.h"
#include "console/core/sessions/timer_list.h"
#include "console/monitor/server_list.h"
#include "console/monitor/settings/activity/priority_request.h"
#include "console/monitor/settings/scheduler/scheduler_model.h"
#include "console/monitor/ui/dialogs.h"
#include "console/monitor/ui/help_window.h"
#include "console/monitor/ui/settings/activity_window.h"
#include "console/monitor/settings/mail/recipients_model.h"
#include "console/monitor/ui/settings/mail_sheet.h"
#include "console/monitor/ui/settings/preferences_sheet.h"
#include "console/monitor/ui/settings/scheduler_dialog.h"
#include "console/monitor/ui/settings/settings_ui.h"
#include "console/monitor/ui/settings/small_dialogs.h"
#include "platform/bytes.h"
#include "testing/arraysvc_process.h"
#include "testing/fake_clock.h"
#include "testing/suite_folders.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

using ui::ActivityWindow;
using ui::PreferencesSheet;

constexpr uint32_t kCmdSystemMonitorMain = 32778;
constexpr uint32_t kDataArray = 29;       // the shipped configuration's data array
constexpr uint32_t kRunningVerify = 7;    // and its verification under way

// The administrator who answers every prompt with the access password, which is set
// in the service's file first (the console checks a cached password at every change).
class CountingPrompt : public PasswordPromptPort {
 public:
  static constexpr const char* kPassword = "Right5";
  CountingPrompt() { EXPECT_EQ(LocalAccessPassword(LocalAccessPassword::ServiceFile()).Write(kPassword), 0u); }
  bool Prompt(std::string& user, std::string& password, RSystemElement&) override {
    ++asked;
    user = "SUPERUSER";
    password = kPassword;
    return true;
  }
  int asked = 0;
};

class RecordingHelp : public HelpPort {
 public:
  void ShowHelp(uint32_t context) override { contexts.push_back(context); }
  std::vector<uint32_t> contexts;
};

using test_support::App;
using test_support::RecordDialogs;
using test_support::RunUntil;

void Shot(QWidget& w, const QString& name) {
  const QString folder = QStringLiteral(VMR_SHOTS_DIR);
  QDir().mkpath(folder);
  App().processEvents();
  EXPECT_TRUE(w.grab().save(folder + "/" + name + ".png")) << name.toStdString();
}

int RowOfJob(const ActivityModel& m, uint32_t number) {
  for (int i = 0; i < m.Total(); ++i) {
    if (m.Items()[i].job_id == number) return i;
  }
  return -1;
}

// The main window on a desktop with or without a system tray (offscreen has none).
class TrayFrame : public ui::MainFrame {
 public:
  TrayFrame(ConsoleSession& session, QuestionPort& questions, RemoteStartPorts& remote, bool tray)
      : ui::MainFrame(session, questions, remote), tray_(tray) {}

 protected:
  bool HasSystemTray() const override { return tray_; }

 private:
  bool tray_;
};

class FrameSettingsTest : public test_support::ArraySvcConsoleTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ArraySvcConsoleTest::SetUp());
    ui::Boxes().inform = [this](QWidget*, const QString& text) { informed_.push_back(text.toStdString()); };
    ui::Boxes().ask = [](QWidget*, const QString&) { return true; };
    ui::Boxes().confirm = [](QWidget*, const QString&) { return true; };
    Begin();
  }
  void TearDown() override {
    End();
    ArraySvcConsoleTest::TearDown();
  }

  // A console session on the test's folder; every dialog goes to `on_dialog`.
  void Begin() {
    session_ = std::make_unique<ConsoleSession>(ConsoleBuild::kLocalOnly, folder_.string());
    frame_ = std::make_unique<TrayFrame>(*session_, questions_, remote_, desktop_tray_);
    RecordDialogs(*frame_, dialogs_, [this](QDialog& d) { return on_dialog ? on_dialog(d) : int(QDialog::Rejected); });
    ASSERT_TRUE(session_->Start(*frame_));
    frame_->resize(1000, 700);
  }
  void End() {
    if (!session_) return;
    questions_.answer = BoxAnswer::kNo;
    frame_->close();
    session_->Shutdown();
    frame_.reset();
    session_.reset();
  }

  std::string ServerName() { return frame_->ComputerName(); }
  RSystemElement* Server() { return theDataStore->Systems()->FindByName(ServerName()); }
  QMdiSubWindow* ActiveSub() { return frame_->Mdi().activeSubWindow(); }
  int Children() { return static_cast<int>(frame_->Mdi().subWindowList().size()); }
  bool Enabled(uint32_t command) {
    frame_->UpdateActions();
    return frame_->Action(command)->isEnabled();
  }
  // The Preferences sheet through the frame: `fill` sets the pages, then OK.
  void Preferences(const std::function<void(PreferencesSheet&)>& fill) {
    on_dialog = [fill](QDialog& d) {
      auto* sheet = qobject_cast<PreferencesSheet*>(&d);
      if (!sheet) return int(QDialog::Rejected);
      fill(*sheet);
      sheet->accept();
      return sheet->result();
    };
    frame_->Run(ui::kCmdPreferencesMain);
    on_dialog = nullptr;
  }
  int CriticalRows(const EventViewModel& v) {
    int n = 0;
    for (int r = 0; r < v.RowCount(); ++r) n += v.Text(r, 3) == "Critical";
    return n;
  }

  LocalRemoteStart remote_;
  std::unique_ptr<ConsoleSession> session_;
  std::unique_ptr<ui::MainFrame> frame_;
  bool desktop_tray_ = false;  // the next Begin's desktop has a system tray
  std::function<int(QDialog&)> on_dialog;
  std::vector<std::string> dialogs_;
  std::vector<std::string> informed_;
};

TEST_F(FrameSettingsTest, ActivitiesOpensOneWindowPerServerAndActivatesIt) {
  frame_->OpenSystemMonitor();
  ASSERT_TRUE(Enabled(ui::kCmdActivitiesMain));
  frame_->Run(ui::kCmdActivitiesMain);
  ActivityWindow* activity = frame_->Settings().Activity(ServerName());
  ASSERT_NE(activity, nullptr);
  const int children = Children();
  EXPECT_EQ(ActiveSub()->widget(), activity);
  EXPECT_FALSE(Enabled(ui::kCmdActivitiesMain)) << "enabled while it is the active child";
  EXPECT_EQ(activity->windowTitle().toStdString(), "System:  " + ServerName() + " - " + ServerName());
  const int verify = RowOfJob(activity->Model(), kRunningVerify);
  ASSERT_GE(verify, 0);
  EXPECT_EQ(activity->Model().Items()[verify].caption, "Verify");
  EXPECT_EQ(activity->Pane(1), activity->windowTitle());
  EXPECT_EQ(activity->Pane(2).toStdString(), "Status: Responding");
  EXPECT_EQ(activity->Pane(3).toStdString(), "Total:  " + std::to_string(activity->Model().Total()));
  EXPECT_EQ(activity->Pane(4).toStdString(), "Running:  " + std::to_string(activity->Model().Running()));

  // Toolbar 305 carries the operations with their pictures.
  QToolBar* tools = activity->ToolBar();
  ASSERT_EQ(tools->actions().size(), 4);
  for (QAction* a : tools->actions()) {
    EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
    EXPECT_EQ(a, activity->Action(a->data().toUInt()));
  }
  qobject_cast<QMdiSubWindow*>(activity->parentWidget())->showMaximized();
  activity->SelectRow(verify);
  Shot(*frame_, QStringLiteral("frame_activity"));

  // The Scheduler on an existing job shows its schedule only.
  bool scheduler_seen = false;
  QTimer::singleShot(0, [&] {
    auto* scheduler = qobject_cast<ui::SchedulerDialog*>(QApplication::activeModalWidget());
    if (!scheduler) return;
    scheduler_seen = true;
    EXPECT_FALSE(scheduler->buttons->button(QDialogButtonBox::Ok)->isVisible());
    EXPECT_EQ(scheduler->target_text->text(), "SYSTEM");
    Shot(*scheduler, QStringLiteral("frame_scheduler"));
    scheduler->reject();
  });
  activity->Action(ID_TASK_SCHEDULER)->trigger();
  EXPECT_TRUE(scheduler_seen);

  // Again, from another child: the same window comes to the top.
  frame_->Run(kCmdSystemMonitorMain);
  EXPECT_NE(ActiveSub()->widget(), activity);
  EXPECT_TRUE(Enabled(ui::kCmdActivitiesMain));
  frame_->Run(ui::kCmdActivitiesMain);
  EXPECT_EQ(Children(), children);
  EXPECT_EQ(ActiveSub()->widget(), activity);

  // Closed, the entry forgets it and a new one opens.
  ASSERT_EQ(ActiveSub()->widget(), activity);
  ActiveSub()->close();
  ASSERT_TRUE(RunUntil([&] { return frame_->Settings().Activity(ServerName()) == nullptr; }));
  frame_->Run(ui::kCmdActivitiesMain);
  ASSERT_NE(frame_->Settings().Activity(ServerName()), nullptr);
  EXPECT_EQ(Children(), children);

  // A deleted server's window goes with its entry; without a server nothing opens.
  questions_.answer = BoxAnswer::kOk;
  frame_->Run(kCmdDeleteServerMain);
  ASSERT_TRUE(RunUntil([&] { return Children() == children - 1; }));
  EXPECT_EQ(session_->ServerList()->GetCurrentSystemEntry(), nullptr);
  EXPECT_FALSE(Enabled(ui::kCmdActivitiesMain));
  frame_->Run(ui::kCmdActivitiesMain);
  EXPECT_EQ(Children(), children - 1);
}

TEST_F(FrameSettingsTest, TheActiveActivityWindowMakesItsServerTheCurrentOne) {
  frame_->OpenSystemMonitor();
  frame_->Run(ui::kCmdActivitiesMain);
  QMdiSubWindow* activity = ActiveSub();
  ASSERT_EQ(activity->widget(), frame_->Settings().Activity(ServerName()));
  ASSERT_TRUE(session_->ServerList()->AddServer("tower7", "TCP"));
  RServerCollection& servers = session_->ServerList()->Collection();
  ASSERT_EQ(servers.GetSelected()->ServerName(), "tower7");
  frame_->Run(kCmdSystemMonitorMain);
  frame_->Mdi().setActiveSubWindow(activity);
  EXPECT_EQ(servers.GetSelected()->ServerName(), ServerName());
  EXPECT_EQ(frame_->SystemMonitor()->Servers().SelectedRow(), servers.GetSelectedIndex());
  EXPECT_EQ(frame_->StatusPane(1).toStdString(), " Current system: " + ServerName() + " ");
}

// The Activity window ticks through the console's tick scheduler: its running job's
// picture changes every 500 ms of scheduler ticks, and not while a server call is
// under way.
TEST_F(FrameSettingsTest, TheActivityWindowTicksThroughTheTickScheduler) {
  frame_->Run(ui::kCmdActivitiesMain);
  ActivityWindow* activity = frame_->Settings().Activity(ServerName());
  ASSERT_NE(activity, nullptr);
  const int row = RowOfJob(activity->Model(), kRunningVerify);
  ASSERT_GE(row, 0);
  ASSERT_TRUE(activity->Model().Items()[row].running);
  auto image = [&] { return activity->Model().Items()[RowOfJob(activity->Model(), kRunningVerify)].current_image; };
  RTimerList& scheduler = theDataStore->Scheduler();
  const int first = image();

  theDataStore->BeginServerCall();
  for (int i = 0; i < 10; ++i) scheduler.Tick();
  theDataStore->EndServerCall();
  EXPECT_EQ(image(), first) << "ticked during a server call";

  int changes = 0;
  for (int i = 0; i < 10; ++i) {
    const int before = image();
    scheduler.Tick();
    changes += image() != before;
  }
  EXPECT_EQ(changes, 2) << "one picture change per 500 ms";

  // Closed, the window leaves the scheduler.
  const size_t registered = scheduler.Count();
  qobject_cast<QMdiSubWindow*>(activity->parentWidget())->close();
  ASSERT_TRUE(RunUntil([&] { return frame_->Settings().Activity(ServerName()) == nullptr; }));
  EXPECT_EQ(scheduler.Count(), registered - 2);
}

// "." deletes the selected job when it may be deleted; a command chosen from the
// context menu while the configuration changes is not issued and says so (61372).
TEST_F(FrameSettingsTest, TheActivityWindowsFullStopAndContextMenuCommands) {
  std::vector<std::string> asked;
  ui::Boxes().confirm = [&](QWidget*, const QString& q) {
    asked.push_back(q.toStdString());
    return true;
  };
  frame_->Run(ui::kCmdActivitiesMain);
  ActivityWindow* activity = frame_->Settings().Activity(ServerName());
  ASSERT_NE(activity, nullptr);
  theDataStore->Settings().password_cache_minutes = -1;
  CountingPrompt prompt;
  theDataStore->LoginPrompt().SetCallback(&prompt);

  // The scheduled verification (job 8) may be deleted: "." asks, No keeps it.
  const int scheduled = RowOfJob(activity->Model(), 8);
  ASSERT_GE(scheduled, 0);
  activity->SelectRow(scheduled);
  ASSERT_TRUE(activity->Action(ID_TASK_DELETE)->isEnabled());
  ui::Boxes().confirm = [&](QWidget*, const QString& q) {
    asked.push_back(q.toStdString());
    return false;
  };
  QTest::keyClick(activity->List(), Qt::Key_Period);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Are you sure you want to delete this activity for 'DATA'? (Verify)");
  EXPECT_GE(RowOfJob(activity->Model(), 8), 0);

  // High from the context menu while a drive fails under the running verification.
  ui::Boxes().confirm = [&](QWidget*, const QString& q) {
    asked.push_back(q.toStdString());
    return true;
  };
  activity->SelectRow(RowOfJob(activity->Model(), kRunningVerify));
  informed_.clear();
  bool menu_seen = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    menu_seen = true;
    EXPECT_EQ(svc_.Control("fail-drive 5").substr(0, 2), "ok");
    EXPECT_TRUE(RunUntil([&] { return activity->Model().Busy(); })) << "no configuration change arrived";
    for (QAction* a : menu->actions()) {
      if (a->data().toUInt() == ID_PRIORITY_HIGH) menu->setActiveAction(a);
    }
    QTest::keyClick(menu, Qt::Key_Return);
  });
  const QPoint at = activity->List()->visualRect(activity->List()->currentIndex()).center();
  Q_EMIT activity->List()->customContextMenuRequested(at);
  EXPECT_TRUE(menu_seen);
  ASSERT_EQ(informed_.size(), 1u);
  EXPECT_EQ(informed_[0],
            "The requested command could not be issued.  The current configuration is changed.  Retrieving new "
            "configuration.");
  std::array<uint8_t, kJobBufferSize> got{};
  platform::StoreU32(got.data() + api::job::kNumber, kRunningVerify);
  if (Server()->Execute(CMD_GET_JOB, got.data(), got.size()) == 0) {
    EXPECT_NE(got[api::job::kPriority], api::kPriorityHigh) << "the command was issued";
  }
  theDataStore->LoginPrompt().SetCallback(frame_->LoginPrompt());
}

TEST_F(FrameSettingsTest, AJobStartedInTheServiceAppearsAndAbortReachesIt) {
  frame_->Run(ui::kCmdActivitiesMain);
  ActivityWindow* activity = frame_->Settings().Activity(ServerName());
  ASSERT_NE(activity, nullptr);
  ASSERT_EQ(RowOfJob(activity->Model(), 0), -1);

  // A verification of the data array, to run now.
  JobRecord record{};
  record[api::job::kKind] = api::kJobVerify;
  platform::StoreU32(record.data() + api::job::kParams + api::job_param::kTarget, kDataArray);
  SchedulerModel scheduler;
  ASSERT_TRUE(scheduler.SetTask("DATA", &record, 1));
  const std::time_t now = std::time(nullptr);
  std::tm at{};
  localtime_r(&now, &at);
  scheduler.Load(at);
  scheduler.Choices().immediate = true;
  ASSERT_EQ(scheduler.Save(), 0u);
  uint8_t request[api::job_request::kWireSize] = {};
  request[api::job_request::kKind] = record[api::job::kKind];
  std::memcpy(request + api::job_request::kSchedule, record.data() + api::job::kSchedule, api::job::kScheduleSize);
  std::memcpy(request + api::job_request::kParams, record.data() + api::job::kParams, api::job::kParamsSize);
  theDataStore->Settings().password_cache_minutes = -1;
  CountingPrompt prompt;
  theDataStore->LoginPrompt().SetCallback(&prompt);
  ASSERT_EQ(Server()->Execute(CMD_VERIFY, request, sizeof request), 0u);
  const uint32_t number = platform::LoadU32(request + api::job_request::kJobNumberOut);
  ASSERT_NE(number, 0u);

  // The service's event brings it into the open window.
  ASSERT_TRUE(RunUntil([&] { return RowOfJob(activity->Model(), number) >= 0; }));
  const int row = RowOfJob(activity->Model(), number);
  EXPECT_EQ(activity->Model().Items()[row].caption, "Verify");
  EXPECT_EQ(activity->Model().Items()[row].target, "DATA");
  ASSERT_TRUE(RunUntil([&] {
    const int r = RowOfJob(activity->Model(), number);
    return r >= 0 && activity->Model().Items()[r].running;
  }));

  // Abort from the window's toolbar reaches the service.
  activity->SelectRow(RowOfJob(activity->Model(), number));
  QAction* abort = activity->Action(ID_TASK_ABORT);
  ASSERT_TRUE(abort->isEnabled());
  ASSERT_TRUE(activity->ToolBar()->actions().contains(abort));
  abort->trigger();
  std::array<uint8_t, kJobBufferSize> got{};
  platform::StoreU32(got.data() + api::job::kNumber, number);
  const uint32_t status = Server()->Execute(CMD_GET_JOB, got.data(), got.size());
  EXPECT_TRUE(status != 0 || got[api::job::kState] != api::kJobRunning) << "the job still runs";
  theDataStore->LoginPrompt().SetCallback(frame_->LoginPrompt());
}

TEST_F(FrameSettingsTest, ChangePriorityFromTheActivityWindowReachesTheService) {
  frame_->Run(ui::kCmdActivitiesMain);
  ActivityWindow* activity = frame_->Settings().Activity(ServerName());
  ASSERT_NE(activity, nullptr);
  const int row = RowOfJob(activity->Model(), kRunningVerify);
  ASSERT_GE(row, 0);
  ASSERT_EQ(activity->Model().Items()[row].priority_text, "medium");
  activity->SelectRow(row);
  theDataStore->Settings().password_cache_minutes = -1;
  CountingPrompt prompt;
  theDataStore->LoginPrompt().SetCallback(&prompt);

  // The dialog opens on the job's priority, its Help asks for its own context, and
  // High is chosen.
  RecordingHelp help;
  HelpPort* frame_help = GetHelpPort();
  SetHelpPort(&help);
  int preset = -2;
  on_dialog = [&](QDialog& d) {
    auto* dialog = qobject_cast<ui::ChangePriorityDialog*>(&d);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return int(QDialog::Rejected);
    preset = dialog->Index();
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help)->click();
    dialog->radios[2]->setChecked(true);
    dialog->accept();
    return dialog->result();
  };
  QAction* change = activity->Action(ID_TASK_PRIORITY);
  ASSERT_TRUE(change->isEnabled());
  change->trigger();
  on_dialog = nullptr;
  SetHelpPort(frame_help);
  EXPECT_EQ(preset, 1);
  EXPECT_EQ(help.contexts, std::vector<uint32_t>{0x20148u});
  EXPECT_EQ(prompt.asked, 1);

  std::array<uint8_t, kJobBufferSize> got{};
  platform::StoreU32(got.data() + api::job::kNumber, kRunningVerify);
  ASSERT_EQ(Server()->Execute(CMD_GET_JOB, got.data(), got.size()), 0u);
  EXPECT_EQ(got[api::job::kPriority], api::kPriorityHigh);
  EXPECT_TRUE(RunUntil([&] {
    const int r = RowOfJob(activity->Model(), kRunningVerify);
    return r >= 0 && activity->Model().Items()[r].priority_text == "high";
  })) << "the window did not follow the service";
  theDataStore->LoginPrompt().SetCallback(frame_->LoginPrompt());
}

TEST_F(FrameSettingsTest, PreferencesFilterHidesRowsAndTheFilterPageOfAViewBringsThemBack) {
  frame_->OpenSystemMonitor();
  ui::SystemMonitorWindow* monitor = frame_->SystemMonitor();
  ASSERT_NE(monitor, nullptr);
  EventViewModel& events = monitor->Events();
  ASSERT_EQ(svc_.Control("fail-drive 5").substr(0, 2), "ok");
  ASSERT_TRUE(RunUntil([&] { return CriticalRows(events) > 0; }));
  const int rows = events.RowCount();
  const int critical = CriticalRows(events);

  // Preferences: titled, at the first page, with the event list's filter.
  Preferences([&](PreferencesSheet& sheet) {
    EXPECT_EQ(sheet.windowTitle(), "Preferences");
    EXPECT_EQ(sheet.Tabs()->count(), 5);
    EXPECT_EQ(sheet.Tabs()->currentIndex(), 0);
    EXPECT_EQ(sheet.heading->text(), "Current Event Viewing Filter");
    EXPECT_TRUE(sheet.critical->isChecked());
    sheet.critical->setChecked(false);
    sheet.Tabs()->setCurrentIndex(1);
    Shot(sheet, QStringLiteral("frame_preferences"));
  });
  EXPECT_EQ(CriticalRows(events), 0);
  EXPECT_EQ(events.RowCount(), rows - critical);
  EXPECT_EQ(theDataStore->Settings().severity_mask, 4 + 1);
  EXPECT_EQ(frame_->Settings().LastPreferencesPage(), 1);
  // The next sheet opens at the page last used.
  Preferences([&](PreferencesSheet& sheet) { EXPECT_EQ(sheet.Tabs()->currentIndex(), 1); });

  // The view's own Filter command: only the filter page, for this view's record.
  on_dialog = [&](QDialog& d) {
    auto* sheet = qobject_cast<PreferencesSheet*>(&d);
    EXPECT_NE(sheet, nullptr);
    if (!sheet) return int(QDialog::Rejected);
    EXPECT_EQ(sheet->Tabs()->count(), 1);
    EXPECT_EQ(sheet->windowTitle(), "Filter " + monitor->windowTitle());
    EXPECT_FALSE(sheet->critical->isChecked());
    sheet->critical->setChecked(true);
    sheet->informational->setChecked(false);
    Shot(*sheet, QStringLiteral("frame_filter_page"));
    sheet->accept();
    return sheet->result();
  };
  monitor->Action(kCmdEventFilter)->trigger();
  on_dialog = nullptr;
  EXPECT_EQ(CriticalRows(events), critical);
  for (int r = 0; r < events.RowCount(); ++r) EXPECT_NE(events.Text(r, 3), SeverityCaption(kSeverityInfo)) << r;

  // The Historic Event Log's Filter: its own record, headed as a historic filter.
  frame_->OpenHistoricLog();
  ui::HistoricLogWindow* historic = frame_->HistoricLog(ServerName());
  ASSERT_NE(historic, nullptr);
  on_dialog = [&](QDialog& d) {
    auto* sheet = qobject_cast<PreferencesSheet*>(&d);
    EXPECT_NE(sheet, nullptr);
    if (!sheet) return int(QDialog::Rejected);
    EXPECT_EQ(sheet->windowTitle(), "Filter " + historic->windowTitle());
    EXPECT_EQ(sheet->heading->text(), "Historic Event Viewing Filter");
    sheet->warning->setChecked(false);
    sheet->accept();
    return sheet->result();
  };
  historic->Action(kCmdEventFilter)->trigger();
  on_dialog = nullptr;
  EXPECT_EQ(historic->Model().View().Log().SeverityMask() & 4, 0);
  for (int r = 0; r < historic->Model().View().RowCount(); ++r) {
    EXPECT_NE(historic->Model().View().Text(r, 3), SeverityCaption(kSeverityWarning)) << r;
  }
  EXPECT_EQ(monitor->Events().Log().SeverityMask() & 4, 4) << "the current log keeps its own filter";
}

// Event Detail holds the event it shows: one that arrives while it is open moves it
// down the list, and Next, Previous and Close still go from the shown event; the new
// event stays unread.
TEST_F(FrameSettingsTest, EventDetailKeepsItsEventWhenANewOneArrives) {
  frame_->OpenSystemMonitor();
  ui::SystemMonitorWindow* monitor = frame_->SystemMonitor();
  ASSERT_NE(monitor, nullptr);
  EventViewModel& events = monitor->Events();
  const int before = events.RowCount();
  for (int i = 0; i < 2; ++i) ASSERT_EQ(svc_.Control("raise-event 12 1 1").substr(0, 2), "ok");
  ASSERT_TRUE(RunUntil([&] { return events.RowCount() >= before + 2; }));
  const REvent* shown = events.Row(0);
  const REvent* next = events.Row(1);
  events.Select(0);
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* detail = qobject_cast<ui::EventDetailDialog*>(QApplication::activeModalWidget());
    if (!detail) return;
    seen = true;
    const int rows = events.RowCount();
    EXPECT_EQ(svc_.Control("raise-event 12 1 1").substr(0, 2), "ok");
    EXPECT_TRUE(RunUntil([&] { return events.RowCount() > rows; }));
    const REvent* arrived = events.Row(0);
    EXPECT_NE(arrived, shown);
    EXPECT_EQ(detail->Model().Event(), shown);
    EXPECT_EQ(detail->Shown(0).toStdString(), shown->date_text + " " + shown->time_text);
    detail->NextButton()->click();
    EXPECT_EQ(detail->Model().Event(), next);
    EXPECT_EQ(events.SelectedRow(), events.RowOf(next));
    detail->PreviousButton()->click();
    EXPECT_EQ(detail->Model().Event(), shown);
    EXPECT_TRUE(detail->PreviousButton()->isEnabled()) << "the new event is above the shown one";
    Shot(*detail, QStringLiteral("frame_event_detail"));
    const uint32_t unread = session_->EventList()->UnreadCount();
    detail->CloseButton()->click();
    EXPECT_FALSE(arrived->read) << "Close marked the new, unseen event read";
    EXPECT_EQ(session_->EventList()->UnreadCount(), unread);
  });
  monitor->Run(kCmdEventDetail);
  EXPECT_TRUE(seen) << "no Event Detail dialog";
}

// An event view's Filter page writes only the filter: the server's cached password
// stays good and the notification word, e-mail bits included, is left as it was.
// An open Historic Event Log follows a filter changed in the Preferences, as the
// current log does.
TEST_F(FrameSettingsTest, AnOpenHistoricLogFollowsTheFilterOfThePreferences) {
  ASSERT_EQ(svc_.Control("fail-drive 5").substr(0, 2), "ok");
  frame_->OpenHistoricLog();
  ui::HistoricLogWindow* historic = frame_->HistoricLog(ServerName());
  ASSERT_NE(historic, nullptr);
  EventViewModel& rows = historic->Model().View();
  ASSERT_TRUE(RunUntil([&] { return CriticalRows(rows) > 0; }));
  Preferences([](PreferencesSheet& sheet) { sheet.critical->setChecked(false); });
  EXPECT_EQ(rows.Log().SeverityMask() & 8, 0);
  EXPECT_EQ(CriticalRows(rows), 0);
  EXPECT_GT(rows.RowCount(), 0);
  Preferences([](PreferencesSheet& sheet) { sheet.critical->setChecked(true); });
  EXPECT_GT(CriticalRows(rows), 0);
}

TEST_F(FrameSettingsTest, AViewsFilterPageWritesOnlyTheFilter) {
  frame_->OpenSystemMonitor();
  ui::SystemMonitorWindow* monitor = frame_->SystemMonitor();
  ASSERT_NE(monitor, nullptr);
  theDataStore->Settings().password_cache_minutes = -1;  // ask once
  CountingPrompt prompt;
  theDataStore->LoginPrompt().SetCallback(&prompt);
  auto change_priority = [&](int index) {
    auto request = BuildPriorityRequest(kRunningVerify, index);
    return request ? Server()->Execute(CMD_CHANGE_PRIORITY, request->data(), request->size()) : 1u;
  };
  ASSERT_EQ(change_priority(2), 0u);
  ASSERT_EQ(prompt.asked, 1);
  REventList* events = session_->EventList();
  const uint32_t word = events->NotificationFlags() | kNotifyMailCritical | kNotifyMailOther;
  events->SetNotificationFlags(word);
  const uint16_t mask = monitor->Events().Log().SeverityMask();

  on_dialog = [](QDialog& d) {
    auto* sheet = qobject_cast<PreferencesSheet*>(&d);
    if (!sheet) return int(QDialog::Rejected);
    sheet->warning->setChecked(!sheet->warning->isChecked());
    sheet->accept();
    return sheet->result();
  };
  monitor->Action(kCmdEventFilter)->trigger();
  on_dialog = nullptr;
  EXPECT_NE(monitor->Events().Log().SeverityMask(), mask) << "the filter was not taken";
  EXPECT_EQ(change_priority(1), 0u);
  EXPECT_EQ(prompt.asked, 1) << "the filter page expired the cached password";
  EXPECT_EQ(events->NotificationFlags(), word);
  theDataStore->LoginPrompt().SetCallback(frame_->LoginPrompt());
}

TEST_F(FrameSettingsTest, TheNotificationPageOpensTheEmailSetupOnItsConnectionPage) {
  ui::MailSheet* seen = nullptr;
  on_dialog = [&](QDialog& d) {
    auto* sheet = qobject_cast<PreferencesSheet*>(&d);
    EXPECT_NE(sheet, nullptr);
    if (!sheet) return int(QDialog::Rejected);
    sheet->Tabs()->setCurrentIndex(kPageNotification);
    sheet->styles_for->setCurrentIndex(1);
    EXPECT_TRUE(sheet->email->isEnabled()) << "the notification manager is not bound";
    sheet->email->click();
    EXPECT_TRUE(sheet->configure_mail->isEnabled());
    QTimer::singleShot(0, [&] {
      seen = qobject_cast<ui::MailSheet*>(QApplication::activeModalWidget());
      if (!seen) return;
      EXPECT_EQ(seen->windowTitle(), "Email Notification Setup");
      EXPECT_EQ(seen->Tabs()->currentIndex(), 0);
      Shot(*seen, QStringLiteral("frame_mail_setup"));
      seen->reject();
    });
    sheet->configure_mail->click();
    sheet->reject();
    return sheet->result();
  };
  frame_->Run(ui::kCmdPreferencesMain);
  on_dialog = nullptr;
  EXPECT_NE(seen, nullptr) << "no e-mail setup sheet";
}

// The e-mail setup through the frame on a new data folder (no notification settings
// stored yet, the connection page left blank): a recipient added on the Recipient List
// is kept; where the settings file cannot be used, the refusal says why, in the words
// of the console's catalogue.
// The first recipient in a data folder the console cannot write: the settings it needs
// beside it cannot be stored, and that is what is said, with the folder (not that
// none had been stored yet).
TEST_F(FrameSettingsTest, AFirstRecipientInADataFolderThatCannotBeWrittenSaysWhatFailedAndWhere) {
  const std::filesystem::path before = std::filesystem::current_path();
  // Read-only for root too: the folder is mounted so in this test's own machine.
  ASSERT_EQ(::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  std::filesystem::current_path(folder_);
  MessageCatalogs().AddFolder(vmr::testing::SuiteDataFolder());
  informed_.clear();
  int rows = -1;
  on_dialog = [&](QDialog& d) {
    auto* sheet = qobject_cast<PreferencesSheet*>(&d);
    if (!sheet) return int(QDialog::Rejected);
    sheet->Tabs()->setCurrentIndex(kPageNotification);
    sheet->styles_for->setCurrentIndex(1);
    sheet->email->click();
    QTimer::singleShot(0, [&] {
      auto* mail = qobject_cast<ui::MailSheet*>(QApplication::activeModalWidget());
      if (!mail) return;
      mail->Tabs()->setCurrentIndex(1);
      mail->Recipients()->run_form = [](RecipientFormMode, Recipient* r) {
        *r = MakeRecipient("Night shift", "night@example.org", kRecipientCritical, 0);
        return true;
      };
      mail->Recipients()->add->click();
      rows = static_cast<int>(mail->Recipients()->Model().Rows().size());
      mail->reject();
    });
    sheet->configure_mail->click();
    sheet->reject();
    return sheet->result();
  };
  frame_->Run(ui::kCmdPreferencesMain);
  on_dialog = nullptr;
  std::filesystem::current_path(before);
  ::umount(folder_.c_str());
  EXPECT_EQ(rows, 0);
  ASSERT_EQ(informed_.size(), 1u);
  EXPECT_EQ(informed_[0], "Error! Could not add the recipient.\nThe e-mail settings could not be stored in the "
                          "console's data folder " + folder_.string() + ": " + std::strerror(EROFS) + ".");
}

TEST_F(FrameSettingsTest, ARecipientAddedOnANewDataFolderIsKeptAndARefusalSaysWhy) {
  // The console works in its data folder and reads the installation's catalogue, as
  // the program's start makes it do.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  MessageCatalogs().AddFolder(vmr::testing::SuiteDataFolder());
  const std::filesystem::path settings = folder_ / "herald.cfg";
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "a damaged settings file" : "a new data folder");
    std::filesystem::remove(settings);
    if (damaged) std::ofstream(settings) << "not the notification settings";
    informed_.clear();
    int rows = -1;
    on_dialog = [&](QDialog& d) {
      auto* sheet = qobject_cast<PreferencesSheet*>(&d);
      if (!sheet) return int(QDialog::Rejected);
      sheet->Tabs()->setCurrentIndex(kPageNotification);
      sheet->styles_for->setCurrentIndex(1);
      sheet->email->click();
      QTimer::singleShot(0, [&] {
        auto* mail = qobject_cast<ui::MailSheet*>(QApplication::activeModalWidget());
        if (!mail) return;
        mail->Tabs()->setCurrentIndex(1);
        mail->Recipients()->run_form = [](RecipientFormMode, Recipient* r) {
          *r = MakeRecipient("Night shift", "night@example.org", kRecipientCritical, 0);
          return true;
        };
        mail->Recipients()->add->click();
        rows = static_cast<int>(mail->Recipients()->Model().Rows().size());
        Shot(*mail, damaged ? QStringLiteral("frame_mail_recipient_refused")
                            : QStringLiteral("frame_mail_recipient_added"));
        mail->reject();
      });
      sheet->configure_mail->click();
      sheet->reject();
      return sheet->result();
    };
    frame_->Run(ui::kCmdPreferencesMain);
    on_dialog = nullptr;
    if (!damaged) {
      EXPECT_EQ(rows, 1);
      EXPECT_TRUE(informed_.empty()) << informed_.front();
    } else {
      EXPECT_EQ(rows, 0);
      ASSERT_EQ(informed_.size(), 1u);
      EXPECT_EQ(informed_[0],
                "Error! Could not add the recipient.\nThe notification manager failed: its settings "
                "file could not be read or written (see the system log), or it was not started.");
    }
  }
  std::filesystem::current_path(before);
}

TEST_F(FrameSettingsTest, APingIntervalMadeShorterPingsAtTheNewPeriod) {
  Preferences([](PreferencesSheet& sheet) { sheet.ping->setText("2"); });
  ASSERT_EQ(theDataStore->PingMinutes(), 2);
  RSystemDictionary* systems = theDataStore->Systems();
  ASSERT_EQ(Server()->State(), 2);

  // The service stops; a ping would find it not responding.
  vmr::testing::FakeClock clock;
  systems->OnTick(nullptr);
  ASSERT_EQ(svc_.Stop(), 0);
  clock.Advance(std::chrono::seconds(61));
  systems->OnTick(nullptr);
  EXPECT_EQ(Server()->State(), 2) << "pinged before two minutes had passed";

  Preferences([](PreferencesSheet& sheet) { sheet.ping->setText("1"); });
  systems->OnTick(nullptr);
  EXPECT_EQ(Server()->State(), kServerNotResponding);
}

TEST_F(FrameSettingsTest, ThePasswordPolicyDecidesHowOftenThePasswordIsAsked) {
  const struct {
    const char* name;
    std::function<void(PreferencesSheet&)> choose;
    int prompts;  // for two priority changes in a row
  } cases[] = {
      {"first operation", [](PreferencesSheet& s) { s.first_operation->setChecked(true); }, 1},
      {"every operation", [](PreferencesSheet& s) { s.every_operation->setChecked(true); }, 2},
      {"five minutes",
       [](PreferencesSheet& s) {
         s.minutes_radio->setChecked(true);
         s.minutes->setText("5");
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Preferences(c.choose);
    CountingPrompt prompt;
    theDataStore->LoginPrompt().SetCallback(&prompt);
    for (int index : {2, 1}) {
      auto request = BuildPriorityRequest(kRunningVerify, index);
      ASSERT_TRUE(request);
      EXPECT_EQ(Server()->Execute(CMD_CHANGE_PRIORITY, request->data(), request->size()), 0u);
    }
    EXPECT_EQ(prompt.asked, c.prompts);
    theDataStore->LoginPrompt().SetCallback(frame_->LoginPrompt());
  }
}

TEST_F(FrameSettingsTest, StartHiddenStartsTheNextConsoleWithTheTrayIconOnly) {
  ASSERT_TRUE(frame_->isVisible());
  Preferences([](PreferencesSheet& sheet) {
    EXPECT_TRUE(sheet.maximized->isChecked());
    sheet.as_icon->setChecked(true);
  });
  End();
  desktop_tray_ = true;
  Begin();
  EXPECT_TRUE(frame_->isHidden());
  EXPECT_TRUE(frame_->TrayIconAdded());
  EXPECT_EQ(frame_->SystemMonitor(), nullptr);

  // On a desktop without a system tray nothing could bring a hidden console back: it
  // shows itself.
  End();
  desktop_tray_ = false;
  Begin();
  EXPECT_TRUE(frame_->isVisible());
  EXPECT_FALSE(frame_->TrayIconAdded());

  // And back: maximised again the time after.
  Preferences([](PreferencesSheet& sheet) { sheet.maximized->setChecked(true); });
  End();
  Begin();
  EXPECT_TRUE(frame_->isVisible());
  EXPECT_FALSE(frame_->TrayIconAdded());
}

// The local-only console manages only its own machine: another server's name is
// refused with a message; this machine's name, once its entry was deleted, is added
// and selected.
TEST_F(FrameSettingsTest, AddServerTakesOnlyThisMachineAndSelectsIt) {
  frame_->OpenSystemMonitor();
  ServerViewModel& servers = frame_->SystemMonitor()->Servers();
  ASSERT_EQ(servers.RowCount(), 1);
  ASSERT_TRUE(Enabled(ui::kCmdAddServerMain));
  const std::string refused =
      "The local console manages only this computer, " + ServerName() + ".\nTo manage other servers, use the full console.";
  const struct {
    std::string name;
    bool ok;
    int rows;
    bool message;
  } cases[] = {
      {"tower7", false, 1, false},              // cancelled
      {"", true, 1, false},                     // refused by the dialog
      {"nosuchhost.example", true, 1, true},    // another machine
      {"tower7", true, 1, true},
      {ServerName(), true, 0, false},           // deleted first, then added again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.ok ? " OK" : " Cancel"));
    if (c.rows == 0) {
      questions_.answer = BoxAnswer::kOk;
      frame_->Run(kCmdDeleteServerMain);
      ASSERT_EQ(servers.RowCount(), 0);
    }
    questions_.asked.clear();
    on_dialog = [&](QDialog& d) {
      auto* add = qobject_cast<ui::AddServerDialog*>(&d);
      EXPECT_NE(add, nullptr);
      if (!add) return int(QDialog::Rejected);
      add->name->setText(QString::fromStdString(c.name));
      add->description->setText("rack 2");
      if (c.rows == 0) Shot(*add, QStringLiteral("frame_add_server"));
      if (c.ok) add->accept();
      else add->reject();
      return add->result();
    };
    frame_->Run(ui::kCmdAddServerMain);
    EXPECT_EQ(servers.RowCount(), 1);
    EXPECT_EQ(questions_.Count(refused), c.message ? 1 : 0);
  }
  on_dialog = nullptr;
  EXPECT_EQ(dialogs_.back(), "Add Server");
  EXPECT_EQ(theDataStore->Systems()->FindByName("nosuchhost.example"), nullptr);
  RServerEntry* current = session_->ServerList()->GetCurrentSystemEntry();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->ServerName(), ServerName());
  EXPECT_EQ(servers.Text(0, 0), ServerName());
  EXPECT_EQ(servers.Text(0, 2), "rack 2");
}

TEST_F(FrameSettingsTest, ChangePasswordWritesTheServicesPasswordFile) {
  const char* const kBlankRefused =
      "A password cannot be empty, nor hold blanks (spaces or tabs) or other control characters: "
      "a logon takes the password only up to the first blank.";
  const char* const kTooLong =
      "The password is too long: a password holds at most 31 bytes (a letter outside ASCII takes "
      "two to four).";
  const std::string k32(32, 'x');
  frame_->OpenSystemMonitor();
  const LocalAccessPassword file(LocalAccessPassword::ServiceFile());
  ASSERT_FALSE(file.File().empty());
  ASSERT_FALSE(file.Exists());
  const struct {
    const char* old_password;
    const char* new_password;
    const char* confirmation;
    int result;
    const char* message;
  } cases[] = {
      // Without a file, a blank in the old field is no first password: the dialog says
      // why and writes nothing.
      {" ", "second", "second", QDialog::Rejected, kBlankRefused},
      // The first OK takes the old field as the first password, then changes it.
      {"first", "second", "second", QDialog::Accepted, "Password has been changed successfully"},
      // The rule of every writer: a logon could never give a password with a blank.
      {"second", "a b", "a b", QDialog::Rejected, kBlankRefused},
      {"second", " second", " second", QDialog::Rejected, kBlankRefused},
      {"second", k32.c_str(), k32.c_str(), QDialog::Rejected, kTooLong},
      {"first", "third", "third", QDialog::Rejected, "Old passwords don't match"},
      {"second", "third", "thirds", QDialog::Rejected, "Old passwords don't match"},
      {"second", "third", "third", QDialog::Accepted, "Password has been changed successfully"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.old_password) + " -> " + c.new_password);
    informed_.clear();
    on_dialog = [&](QDialog& d) {
      auto* dialog = qobject_cast<ui::SetAccessPasswordDialog*>(&d);
      EXPECT_NE(dialog, nullptr);
      if (!dialog) return int(QDialog::Rejected);
      dialog->old_password->setText(c.old_password);
      dialog->new_password->setText(c.new_password);
      dialog->confirmation->setText(c.confirmation);
      if (dialogs_.size() == 1) Shot(*dialog, QStringLiteral("frame_set_access_password"));
      dialog->accept();
      EXPECT_EQ(dialog->result(), c.result);
      return dialog->result();
    };
    frame_->SystemMonitor()->Action(kCmdChangePassword)->trigger();
    ASSERT_EQ(informed_.size(), 1u);
    EXPECT_EQ(informed_[0], c.message);
  }
  on_dialog = nullptr;
  ASSERT_EQ(dialogs_.size(), std::size(cases));
  EXPECT_EQ(dialogs_.front(), "Set Access Password");
  EXPECT_EQ(file.Check("third"), 0u);
}

// vmrlocal's logon: without the service's password file a command that needs the
// password is refused with a message and no dialog; with one, the Password dialog
// asks, keeps a wrong password out and lets the stored one through.
TEST_F(FrameSettingsTest, TheLocalLogonAsksForThePasswordOfTheServicesFile) {
  theDataStore->Settings().password_cache_minutes = 0;  // ask at every command
  auto change_priority = [&](int index) {
    auto request = BuildPriorityRequest(kRunningVerify, index);
    return request ? Server()->Execute(CMD_CHANGE_PRIORITY, request->data(), request->size()) : 1u;
  };
  const std::string no_password =
      "This operation requires entry of a password.\nNo password has been defined for this software.\n"
      "Please set the password and retry.";
  dialogs_.clear();
  EXPECT_NE(change_priority(2), 0u);
  EXPECT_EQ(questions_.Count(no_password), 1);
  EXPECT_TRUE(dialogs_.empty()) << dialogs_.front();

  const LocalAccessPassword file(LocalAccessPassword::ServiceFile());
  ASSERT_EQ(file.Write("secret"), 0u);
  questions_.asked.clear();
  on_dialog = [&](QDialog& d) {
    auto* dialog = qobject_cast<ui::PasswordDialog*>(&d);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return int(QDialog::Rejected);
    dialog->PasswordEdit()->setText("wrong");
    dialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Rejected) << "a wrong password closed the dialog";
    dialog->PasswordEdit()->setText("secret");
    Shot(*dialog, QStringLiteral("frame_local_password"));
    dialog->accept();
    return dialog->result();
  };
  EXPECT_EQ(change_priority(2), 0u);
  on_dialog = nullptr;
  EXPECT_EQ(dialogs_, std::vector<std::string>{"Password - " + ServerName()});
  ASSERT_EQ(questions_.asked.size(), 1u);
  EXPECT_NE(questions_.asked[0].find("Error: 30003"), std::string::npos) << questions_.asked[0];
}

// With "Prompt only on first operation" the password is asked once, and the one
// given is checked again at every change. Its file removed, it lets nothing more
// through and no prompt comes (no password could pass); changed from outside, it is
// forgotten and asked for again, as on the first change, and only the new one passes.
TEST_F(FrameSettingsTest, TheCachedPasswordIsCheckedAgainAtEveryChange) {
  Preferences([](PreferencesSheet& s) { s.first_operation->setChecked(true); });
  const LocalAccessPassword file(LocalAccessPassword::ServiceFile());
  ASSERT_EQ(file.Write("secret"), 0u);
  auto change_priority = [&](int index) {
    auto request = BuildPriorityRequest(kRunningVerify, index);
    return request ? Server()->Execute(CMD_CHANGE_PRIORITY, request->data(), request->size()) : 1u;
  };
  std::vector<std::string> attempts = {"secret"};
  on_dialog = [&](QDialog& d) {
    auto* dialog = qobject_cast<ui::PasswordDialog*>(&d);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return int(QDialog::Rejected);
    for (const std::string& attempt : attempts) {
      dialog->PasswordEdit()->setText(QString::fromStdString(attempt));
      dialog->accept();
    }
    return dialog->result();
  };
  dialogs_.clear();
  ASSERT_EQ(change_priority(2), 0u);
  ASSERT_EQ(dialogs_.size(), 1u);

  std::filesystem::remove(file.File());
  questions_.asked.clear();
  EXPECT_NE(change_priority(1), 0u);
  EXPECT_EQ(dialogs_.size(), 1u) << "a prompt came: " << dialogs_.back();
  // The error reaches the frame as a posted message.
  ASSERT_TRUE(RunUntil([&] { return !questions_.asked.empty(); }));
  EXPECT_NE(questions_.asked[0].find("Error: 7D0"), std::string::npos) << questions_.asked[0];

  ASSERT_EQ(file.Write("other"), 0u);
  questions_.asked.clear();
  attempts = {"secret", "other"};
  EXPECT_EQ(change_priority(1), 0u);
  EXPECT_EQ(dialogs_.size(), 2u);
  ASSERT_EQ(questions_.asked.size(), 1u);
  EXPECT_NE(questions_.asked[0].find("Error: 30003"), std::string::npos) << questions_.asked[0];
  // The new one is kept.
  EXPECT_EQ(change_priority(2), 0u);
  EXPECT_EQ(dialogs_.size(), 2u);
  on_dialog = nullptr;
}

// The Password dialog's "&Change..." opens Set Access Password; the password set
// there is the one the Password dialog then takes.
TEST_F(FrameSettingsTest, ThePasswordDialogsChangeButtonSetsTheAccessPassword) {
  theDataStore->Settings().password_cache_minutes = 0;
  const LocalAccessPassword file(LocalAccessPassword::ServiceFile());
  ASSERT_EQ(file.Write("secret"), 0u);
  on_dialog = [&](QDialog& d) {
    if (auto* set = qobject_cast<ui::SetAccessPasswordDialog*>(&d)) {
      set->old_password->setText("secret");
      set->new_password->setText("fresh");
      set->confirmation->setText("fresh");
      set->accept();
      return set->result();
    }
    auto* password = qobject_cast<ui::PasswordDialog*>(&d);
    EXPECT_NE(password, nullptr);
    if (!password) return int(QDialog::Rejected);
    password->ChangeButton()->click();
    password->PasswordEdit()->setText("fresh");
    password->accept();
    return password->result();
  };
  auto request = BuildPriorityRequest(kRunningVerify, 2);
  ASSERT_TRUE(request);
  EXPECT_EQ(Server()->Execute(CMD_CHANGE_PRIORITY, request->data(), request->size()), 0u);
  on_dialog = nullptr;
  EXPECT_EQ(dialogs_, (std::vector<std::string>{"Password - " + ServerName(), "Set Access Password"}));
  EXPECT_EQ(file.Check("fresh"), 0u);
}

TEST_F(FrameSettingsTest, CehedAccessOnAServerThatRefusesTheQueryShowsNoDialog) {
  frame_->OpenSystemMonitor();
  theDataStore->Settings().password_cache_minutes = 7;
  dialogs_.clear();
  ASSERT_TRUE(frame_->SystemMonitor()->Action(kCmdCehedAccess)->isEnabled());
  frame_->SystemMonitor()->Action(kCmdCehedAccess)->trigger();
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_EQ(theDataStore->Settings().password_cache_minutes, 7);
}

TEST_F(FrameSettingsTest, ACriticalEventOpensTheAttentionDialog) {
  ui::AttentionDialog* seen = nullptr;
  QString text;
  on_dialog = [&](QDialog& d) {
    seen = qobject_cast<ui::AttentionDialog*>(&d);
    if (seen) {
      text = seen->message->toPlainText();
      // Picture 317, the critical event's sign.
      auto* picture = seen->findChild<QLabel*>(QStringLiteral("picture317"));
      EXPECT_NE(picture, nullptr);
      if (picture) {
        EXPECT_EQ(picture->pixmap().toImage(), ui::AttentionPicture().pixmap(32, 32).toImage());
        EXPECT_FALSE(picture->pixmap().isNull());
      }
      Shot(*seen, QStringLiteral("frame_attention"));
    }
    return int(QDialog::Accepted);
  };
  ASSERT_EQ(svc_.Control("fail-drive 5").substr(0, 2), "ok");
  ASSERT_TRUE(RunUntil([&] { return seen != nullptr; }));
  on_dialog = nullptr;
  EXPECT_EQ(dialogs_.back(), "Critical Event Received -  " + ServerName());
  EXPECT_EQ(text.toStdString().rfind("System: " + ServerName(), 0), 0u) << text.toStdString();
  // The first critical event of the failure, then the closing line.
  EXPECT_TRUE(text.contains("has failed.") || text.contains("Array 'DATA' is critical")) << text.toStdString();
  EXPECT_TRUE(text.trimmed().endsWith("Please contact your system administrator.")) << text.toStdString();
}

// Critical events always pop up: an attention box closed from the keyboard (Return,
// Escape) leaves the next critical event its own box, as one closed with the mouse
// does. The boxes run their own loop, as the program runs them.
TEST_F(FrameSettingsTest, AnAttentionBoxClosedByTheKeyboardLeavesTheNextItsBox) {
  frame_->OpenSystemMonitor();
  int boxes = 0;
  on_dialog = [&](QDialog& d) {
    auto* attention = qobject_cast<ui::AttentionDialog*>(&d);
    if (!attention) return int(QDialog::Rejected);
    const Qt::Key key = boxes++ % 2 == 0 ? Qt::Key_Return : Qt::Key_Escape;
    // The key goes where the keyboard is: the box's focus widget.
    QTimer::singleShot(0, &d, [&d, key] {
      QApplication::setActiveWindow(&d);
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &d, key);
    });
    return d.exec();
  };
  ASSERT_EQ(svc_.Control("raise-event 12 1 1").substr(0, 2), "ok");
  ASSERT_TRUE(RunUntil([&] { return boxes == 1; }));
  for (int expected = 2; expected <= 4; ++expected) {
    ASSERT_TRUE(RunUntil([&] { return QApplication::activeModalWidget() == nullptr; })) << "box not closed";
    ASSERT_EQ(svc_.Control("raise-event 12 1 1").substr(0, 2), "ok");
    EXPECT_TRUE(RunUntil([&] { return boxes == expected; })) << "no box after a box closed by "
                                                            << (expected % 2 ? "Escape" : "Return");
  }
  ASSERT_TRUE(RunUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
  on_dialog = nullptr;
  EXPECT_EQ(boxes, 4);
}

// The box of a critical event opens once the scheduler's pass that delivered the event
// has ended, and runs its own loop there; the heartbeat goes on meanwhile with every
// entry, the busy-time ones (the alerts' beep and flash) and the others (the event
// poll: an event raised meanwhile is listed while the box is still open), and the tick
// goes on after the box is closed.
TEST_F(FrameSettingsTest, TheHeartbeatGoesOnWhileAnAttentionBoxIsOpen) {
  struct Counts {
    int busy_time = 0;
    int every_tick = 0;
  } counts;
  RTimerList& scheduler = theDataStore->Scheduler();
  ASSERT_EQ(scheduler.Add(&counts.busy_time, 100, [](void* n, RTimerList*) { ++*static_cast<int*>(n); }, true), 1);
  ASSERT_EQ(scheduler.Add(&counts.every_tick, 100, [](void* n, RTimerList*) { ++*static_cast<int*>(n); }, false), 1);
  int boxes = 0;
  Counts while_open;
  size_t listed_while_open = 0;
  on_dialog = [&](QDialog& d) {
    if (!qobject_cast<ui::AttentionDialog*>(&d)) return int(QDialog::Rejected);
    ++boxes;
    const Counts at_open = counts;
    const size_t listed_at_open = session_->EventList()->Events().size();
    bool raised = false;
    // Closed by the user after a while, or after a few busy-time ticks once the event
    // raised meanwhile is listed.
    QTimer poll;
    QElapsedTimer open_for;
    open_for.start();
    QObject::connect(&poll, &QTimer::timeout, &d, [&] {
      if (!raised) raised = svc_.Control("raise-event 12 1 3").substr(0, 2) == "ok";
      listed_while_open = session_->EventList()->Events().size() - listed_at_open;
      if ((counts.busy_time - at_open.busy_time >= 5 && listed_while_open > 0) || open_for.elapsed() > 3000)
        d.accept();
    });
    poll.start(20);
    const int result = d.exec();
    while_open.busy_time += counts.busy_time - at_open.busy_time;
    while_open.every_tick += counts.every_tick - at_open.every_tick;
    return result;
  };
  ASSERT_EQ(svc_.Control("raise-event 12 1 1").substr(0, 2), "ok");
  ASSERT_TRUE(RunUntil([&] { return boxes == 1 && QApplication::activeModalWidget() == nullptr; }));
  EXPECT_GE(while_open.busy_time, 5) << "the busy-time entries stood still while the box was open";
  EXPECT_GE(while_open.every_tick, 3) << "the other entries stood still while the box was open";
  EXPECT_GE(listed_while_open, 1u) << "the event raised while the box was open was not listed in it";
  const int after = counts.every_tick;
  EXPECT_TRUE(RunUntil([&] { return counts.every_tick > after + 2; })) << "the tick did not come back";
  on_dialog = nullptr;
  scheduler.Remove(&counts.busy_time);
  scheduler.Remove(&counts.every_tick);
}

TEST_F(FrameSettingsTest, HelpOnAMenuItemOrADialogAsksForItsContext) {
  RecordingHelp help;
  HelpPort* frame_help = GetHelpPort();
  SetHelpPort(&help);
  QMenu* file = frame_->menuBar()->actions().first()->menu();
  ASSERT_NE(file, nullptr);
  file->popup(QPoint(0, 0));
  file->setActiveAction(frame_->Action(ui::kCmdPreferencesMain));
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(file, &f1);
  file->hide();
  ASSERT_EQ(help.contexts.size(), 1u);
  EXPECT_EQ(help.contexts[0], kHelpMenuBase + ui::kCmdPreferencesMain);

  // A dialog's Help button asks for its dialog's context.
  on_dialog = [](QDialog& d) {
    auto* box = d.findChild<QDialogButtonBox*>();
    EXPECT_NE(box, nullptr);
    if (box) box->button(QDialogButtonBox::Help)->click();
    return int(QDialog::Rejected);
  };
  frame_->Run(ui::kCmdAddServerMain);
  on_dialog = nullptr;
  ASSERT_EQ(help.contexts.size(), 2u);
  EXPECT_EQ(help.contexts[1], 0x20081u);
  SetHelpPort(frame_help);
}

// The frame's own help port: F1 on a menu item pops up the item's topic, a dialog's
// Help opens the topic window, an unknown context says so; the port goes with the
// frame.
TEST_F(FrameSettingsTest, HelpShowsTheTopicOfAMenuItemAndOfADialog) {
  auto* port = dynamic_cast<ui::QtHelpPort*>(GetHelpPort());
  ASSERT_NE(port, nullptr);
  QMenu* file = frame_->menuBar()->actions().first()->menu();
  ASSERT_NE(file, nullptr);
  file->popup(QPoint(0, 0));
  file->setActiveAction(frame_->Action(ui::kCmdPreferencesMain));
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(file, &f1);
  file->hide();
  QWhatsThis::hideText();
  EXPECT_EQ(port->LastShown().context, kHelpMenuBase + ui::kCmdPreferencesMain);
  EXPECT_TRUE(port->LastShown().popup);
  EXPECT_EQ(port->LastShown().text.rfind("Opens the console's preferences", 0), 0u) << port->LastShown().text;

  QString title, text;
  port->run_topic = [&](ui::HelpTopicWindow& w) {
    title = w.windowTitle();
    text = w.Text()->text();
    if (!text.startsWith("Adds a server")) return;
    w.show();
    w.adjustSize();
    Shot(w, QStringLiteral("help_topic"));
  };
  on_dialog = [](QDialog& d) {
    auto* box = d.findChild<QDialogButtonBox*>();
    if (box) box->button(QDialogButtonBox::Help)->click();
    return int(QDialog::Rejected);
  };
  frame_->Run(ui::kCmdAddServerMain);
  on_dialog = nullptr;
  EXPECT_FALSE(port->LastShown().popup);
  EXPECT_EQ(title, "Help - Add Server");
  EXPECT_TRUE(text.startsWith("Adds a server to the list this console watches")) << text.toStdString();

  port->ShowHelp(kHelpDialogBase + 999);
  EXPECT_EQ(text.toStdString(), ui::kNoHelpText);
  port->ShowHelp(kHelpMenuBase + 1);
  EXPECT_TRUE(port->LastShown().popup);
  EXPECT_EQ(port->LastShown().text, ui::kNoHelpText);
  QWhatsThis::hideText();

  End();
  EXPECT_EQ(GetHelpPort(), nullptr);
}

// A help file in the console's folder is read in place of the built-in one; a bad
// one is not used.
TEST(ConsoleHelpFileTest, TheFolderCopyComesFirstAndABadOneIsNotUsed) {
  vmr::testing::TempRoot root;
  auto write = [&](const std::string& content) {
    std::ofstream(root.path() / std::string(kHelpFileName)) << content;
  };
  write("[1800E] Preferences\nOur own words.\n");
  RHelpFile help = ui::LoadConsoleHelp({root.path()});
  ASSERT_NE(help.Find(0x1800E), nullptr);
  EXPECT_EQ(help.Find(0x1800E)->text, "Our own words.");
  EXPECT_EQ(help.Find(0x1800B), nullptr);

  write("[1800E] Preferences\n[1800B] Add Server\nx\n");
  help = ui::LoadConsoleHelp({root.path()});
  ASSERT_NE(help.Find(0x1800B), nullptr);  // the built-in copy
  EXPECT_EQ(help.Find(0x1800E)->text.rfind("Opens the console's preferences", 0), 0u);
}

}  // namespace
}  // namespace vmr::console
