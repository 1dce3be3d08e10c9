// The activity window, the scheduler, the preferences and e-mail sheets and the
// small dialogs, offscreen: driven through clicks and keys, checked for what they
// show, and rendered into the shots folder.
#include <QAbstractButton>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QDir>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "api/service_records.h"
#include "console/core/events/event_list.h"
#include "console/core/events/herald_link.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/element_types.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/local_password.h"
#include "console/core/sessions/screen_ports.h"
#include "console/core/tests/fake_api.h"
#include "console/monitor/ui/settings/activity_window.h"
#include "console/monitor/ui/settings/mail_sheet.h"
#include "console/monitor/ui/settings/preferences_sheet.h"
#include "console/monitor/ui/settings/scheduler_dialog.h"
#include "console/monitor/ui/settings/settings_ui.h"
#include "console/monitor/ui/settings/small_dialogs.h"
#include "notify/herald.h"
#include "notify/tests/fake_dialup_backend.h"
#include "platform/bytes.h"
#include "testing/fake_clock.h"
#include "testing/qt_test_main.h"
#include "testing/temp_root.h"
#include "console/core/tests/counting_alerts.h"

using namespace vmr::console;
using namespace vmr::console::ui;
namespace job = vmr::api::job;
using vmr::platform::LoadU32;
using vmr::platform::StoreU32;

namespace {

// Creates the shots folder if needed, then shows the widget and processes pending events so the
// layout settles before the grab. A failed save records a failure, but QVERIFY returns only from
// Shot, so the calling test goes on.
void Shot(QWidget& w, const QString& name) {
  QDir().mkpath(QStringLiteral(VMR_SHOTS_DIR));
  w.show();
  QCoreApplication::processEvents();
  QVERIFY(w.grab().save(QStringLiteral(VMR_SHOTS_DIR "/") + name + ".png"));
}

// A click on a check box or radio button's indicator (its middle may lie beyond
// its text, where a click does nothing).
void Click(QAbstractButton* b) {
  // The click lands 6 pixels from the left edge, halfway down.
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
}

// Records the boxes instead of showing them; questions answer `yes`.
struct BoxRecorder {
  // The current boxes are saved first so the destructor can put them back. The lambdas capture
  // this, so the recorder has to outlive every box call made while it is installed.
  BoxRecorder() {
    saved = Boxes();
    Boxes().inform = [this](QWidget*, const QString& t) { informed << t; };
    Boxes().ask = [this](QWidget*, const QString& t) {
      asked << t;
      return yes;
    };
    Boxes().confirm = [this](QWidget*, const QString& t) {
      confirmed << t;
      return yes;
    };
  }
  // Putting the saved boxes back keeps one test's recorder from reaching the next test.
  ~BoxRecorder() { Boxes() = saved; }
  MessageBoxes saved;
  QStringList informed, asked, confirmed;  // asked: Yes/No; confirmed: OK/Cancel
  // Set to false partway through a test to answer No or Cancel.
  bool yes = true;
};

// An ActivityPort over a fixed list of jobs. It returns the jobs as they stand, gives a name only
// to array targets, and records every command together with a copy of its request bytes.
class ScriptedServer : public ActivityPort {
 public:
  std::vector<ActivityJob> jobs;
  std::map<uint32_t, uint32_t> percent;
  std::vector<uint32_t> codes;
  std::vector<std::vector<uint8_t>> requests;  // beside `codes`
  std::vector<ActivityJob> ServerJobs() override { return jobs; }
  // A linear search by key; the first match is copied out.
  bool FindJob(const RElementKey& key, ActivityJob* j) override {
    for (auto& x : jobs) {
      if (x.key == key) {
        *j = x;
        return true;
      }
    }
    return false;
  }
  bool TargetName(int32_t type, uint32_t index, std::string* name) override {
    // Only array targets get a name, "Array" plus the index. Every other type reports failure.
    if (type != kTypeArray) return false;
    *name = "Array" + std::to_string(index);
    return true;
  }
  bool Command(uint32_t code, uint8_t* request, size_t size) override {
    codes.push_back(code);
    requests.emplace_back(request, request + size);
    // For a percent-complete request, the first four bytes are read as the job number and the
    // answer is written into the next four. For example, job 1 has number 101, so percent[101] =
    // 35 is shown as "35%". An unknown number reads 0, because operator[] inserts a zero.
    if (code == CMD_PERCENT_COMPLETE) StoreU32(request + 4, percent[LoadU32(request)]);
    return true;
  }
};

// Builds a job keyed by RElementKey(1, element). Its number is 100 plus element, its priority
// medium and its day 1. Its run start is 5 when running and 0 otherwise, and its params are
// element mod 3. For example, Job(2, ...) has number 102 and params 2.
ActivityJob Job(int element, uint8_t kind, bool running, uint32_t flags, uint32_t start = 0) {
  ActivityJob j;
  j.key = RElementKey(1, element);
  j.state = running ? vmr::api::kJobRunning : vmr::api::kJobWaiting;
  StoreU32(j.record.data() + job::kNumber, 100 + element);
  j.record[job::kKind] = kind;
  j.record[job::kPriority] = vmr::api::kPriorityMedium;
  StoreU32(j.record.data() + job::kFlags, flags);
  StoreU32(j.record.data() + job::kStartTime, start);
  j.record[job::kDay] = 1;
  StoreU32(j.record.data() + job::kRunStart, running ? 5 : 0);
  StoreU32(j.record.data() + job::kParams, element % 3);
  return j;
}

class WorkingDirectory {
 public:
  // The process's current directory is changed for the lifetime of the object. The destructor
  // restores the previous one through the error_code overload, so a failure there is ignored
  // instead of thrown out of a destructor.
  explicit WorkingDirectory(const std::filesystem::path& p) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(p);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

using QuietAlerts = vmr::console::CountingAlerts;

// A notification port that is never usable and refuses every event and every control byte.
class NoMail : public NotificationPort {
 public:
  bool Usable() override { return false; }
  bool QueueEvent(std::string_view, uint8_t) override { return false; }
  bool QueueControl(uint8_t) override { return false; }
};

// What the Preferences sheet works on: a store in a fresh folder (servers pinged
// every 10 minutes, the four severities shown, the password kept 15 minutes) with
// its event list; the store is closed and the folder removed when it goes.
class PreferencesStore {
 public:
  // mkdtemp fills in the Xs of tmpl in place and returns tmpl. The path is copied into folder_
  // while tmpl is still alive.
  PreferencesStore() {
    char tmpl[] = "/tmp/vmr-prefs-XXXXXX";
    folder_ = ::mkdtemp(tmpl);
    StoreOptions options;
    options.folder = folder_;
    // Opens the process-wide store. theDataStore is used from this point on.
    RDataStore::Open("VMR.DAT", options);
    theDataStore->SetApi(&fake_.Entries());
    theDataStore->SetPingMinutes(10);
    theDataStore->Settings().severity_mask = 15;
    theDataStore->Settings().password_cache_minutes = 15;
    // The event list keeps pointers to alerts_ and mail_, which are declared before events_.
    events_ = std::make_unique<REventList>(&alerts_, &mail_);
  }
  ~PreferencesStore() {
    // Members are destroyed only after this body has run, so the event list is reset here
    // explicitly so that it goes before the store is closed and the folder removed.
    events_.reset();
    RDataStore::Close();
    std::filesystem::remove_all(folder_);
  }
  PreferencesStore(const PreferencesStore&) = delete;
  PreferencesStore& operator=(const PreferencesStore&) = delete;

  REventList& Events() { return *events_; }

 private:
  std::string folder_;
  vmr::testing::FakeClock clock_;
  ElementClassRegistry classes_;
  testing::FakeApi fake_;
  QuietAlerts alerts_;
  NoMail mail_;
  std::unique_ptr<REventList> events_;
};

}  // namespace

// Clicks the dialog's Help button and answers the context it asked the process's
// help port for (0: none).
uint32_t HelpContextOf(QDialog& d) {
  // A local help port records the context it is given. It is installed only around the click and
  // removed before it goes out of scope, so the process is not left with a pointer to it. A dialog
  // without a button box yields 0.
  struct : HelpPort {
    void ShowHelp(uint32_t c) override { context = c; }
    uint32_t context = 0;
  } help;
  SetHelpPort(&help);
  if (auto* box = d.findChild<QDialogButtonBox*>()) box->button(QDialogButtonBox::Help)->click();
  SetHelpPort(nullptr);
  return help.context;
}

// Qt Test runs each private slot below as one test function, in declaration order.
class SettingsWidgetsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void activityWindowShowsJobsAndSendsCommands();
  void activityChangePriorityDialogPresetsAndSends();
  void activityConfirmationsHaveOkAndCancel();
  void schedulerWritesANewJobsScheduleAndRefusesBadMinutes();
  void schedulerShowsAnExistingJobReadOnly();
  void schedulerRefusesABatteryReconditionEveryZeroHours();
  void aFailureBoxHasTheErrorIconAndInformationItsOwn();
  void activityPanesStayApartInANarrowTiledWindow();
  void preferencesPagesReachTheStore();
  void preferencesRefuseANumberOutOfRangeAsTyped();
  void mailSheetPagesAndRecipientForm();
  void mailConnectionDialUpHalf();
  void smallDialogs();
};

void SettingsWidgetsTest::activityWindowShowsJobsAndSendsCommands() {
  BoxRecorder boxes;
  ScriptedServer s;
  // Four jobs, one for each schedule kind. Only job 1 is running.
  s.jobs = {Job(1, vmr::api::kJobVerify, true, vmr::api::kSchedRunNow),
            Job(2, vmr::api::kJobReconstruct, false, vmr::api::kSchedOnce, 7 * 3600 + 5 * 60),
            Job(3, vmr::api::kJobTestSpares, false, vmr::api::kSchedPeriodic, 22 * 3600),
            Job(4, vmr::api::kJobBatteryRecondition, false, vmr::api::kSchedWeekly, 3 * 3600)};
  // 336 hours is 2 weeks (336 / 168), and row 2 is expected to show it as "every 2 weeks".
  StoreU32(s.jobs[2].record.data() + job::kPeriod, 336 * 3600);
  s.percent[101] = 35;
  ActivityWindow w(&s, "alpha", true);
  auto* model = w.List()->model();
  QCOMPARE(model->rowCount(), 4);
  QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("Start Time"));
  QCOMPARE(model->index(0, 0).data().toString(), QString("Verify"));
  QCOMPARE(model->index(0, 1).data().toString(), QString("run now"));
  QCOMPARE(model->index(0, 2).data().toString(), QString("35%"));
  QCOMPARE(model->index(0, 4).data().toString(), QString("Array1"));
  // Job 2 starts at 7 * 3600 + 5 * 60 seconds, which is 7:05, and its day byte 1 is shown as
  // Monday.
  QCOMPARE(model->index(1, 1).data().toString(), QString("7:05 Monday, once"));
  QCOMPARE(model->index(2, 1).data().toString(), QString("22:00  Monday, every 2 weeks"));
  QCOMPARE(model->index(2, 4).data().toString(), QString("Spares"));
  QCOMPARE(model->index(3, 0).data().toString(), QString("Battery recondition"));
  QCOMPARE(w.windowTitle(), QString("System:  alpha - alpha"));
  QCOMPARE(w.Pane(1), w.windowTitle());
  QCOMPARE(w.Pane(2), QString("Status: Responding"));
  QCOMPARE(w.Pane(3), QString("Total:  4"));
  QCOMPARE(w.Pane(4), QString("Running:  1"));
  QVERIFY(!model->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

  // Nothing selected: every command off.
  QVERIFY(!w.Action(ID_TASK_ABORT)->isEnabled());
  // Row 0 is the running verify. Abort is on and delete is off, and among the priorities only the
  // ones other than its current medium are on.
  w.SelectRow(0);
  QVERIFY(w.Action(ID_TASK_ABORT)->isEnabled());
  QVERIFY(!w.Action(ID_TASK_DELETE)->isEnabled());
  QVERIFY(w.Action(ID_PRIORITY_HIGH)->isEnabled());
  QVERIFY(!w.Action(ID_PRIORITY_MEDIUM)->isEnabled());
  // Codes are cleared so the next check sees only the abort.
  s.codes.clear();
  w.Action(ID_TASK_ABORT)->trigger();
  QCOMPARE(boxes.confirmed.last(),
           QString("Are you sure you want to abort this running activity for 'Array1'? (Verify)"));
  QCOMPARE(s.codes, std::vector<uint32_t>{CMD_ABORT_JOB});
  w.Action(ID_PRIORITY_HIGH)->trigger();
  QCOMPARE(s.codes.back(), static_cast<uint32_t>(CMD_CHANGE_PRIORITY));
  // From here on the recorder answers No or Cancel. Deleting row 1 must therefore send nothing,
  // and the last code stays the earlier priority change.
  boxes.yes = false;
  w.SelectRow(1);
  w.Action(ID_TASK_DELETE)->trigger();
  QCOMPARE(s.codes.back(), static_cast<uint32_t>(CMD_CHANGE_PRIORITY));  // refused: nothing sent

  // Progress every ten ticks.
  s.percent[101] = 60;
  for (int i = 0; i < 10; ++i) w.Tick500();
  QCOMPARE(model->index(0, 2).data().toString(), QString("60%"));
  w.SelectRow(0);
  Shot(w, "activity_window");
}

void SettingsWidgetsTest::activityChangePriorityDialogPresetsAndSends() {
  BoxRecorder boxes;
  // Each case opens the dialog over one running job with the given priority, checks which radio
  // the dialog opens on, and then picks a radio or cancels.
  const struct {
    const char* name;
    uint8_t priority;  // the job's
    int preset;        // the radio the dialog opens with
    int choose;        // -1: Cancel
    uint8_t sent;      // 0: nothing sent, nothing asked
    const char* question;
  } cases[] = {
      {"low to high", vmr::api::kPriorityLow, 0, 2, vmr::api::kPriorityHigh,
       "Are you sure you want to change the priority from low to high."},
      {"medium to low", vmr::api::kPriorityMedium, 1, 0, vmr::api::kPriorityLow,
       "Are you sure you want to change the priority from medium to low."},
      {"high to medium", vmr::api::kPriorityHigh, 2, 1, vmr::api::kPriorityMedium,
       "Are you sure you want to change the priority from high to medium."},
      {"the same radio", vmr::api::kPriorityMedium, 1, 1, 0, ""},
      {"cancelled", vmr::api::kPriorityHigh, 2, -1, 0, ""},
  };
  for (const auto& c : cases) {
    ScriptedServer s;
    s.jobs = {Job(5, vmr::api::kJobVerify, true, vmr::api::kSchedRunNow)};
    s.jobs[0].record[job::kPriority] = c.priority;
    ActivityWindow w(&s, "alpha", true);
    w.SelectRow(0);
    s.codes.clear();
    s.requests.clear();
    boxes.confirmed.clear();
    // -2 is not a value Index returns, so a dialog that never opened fails the preset check.
    int preset = -2;
    // The dialog runs modal inside trigger(). A zero-time single shot fires from the dialog's own
    // event loop, once the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<ChangePriorityDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      preset = d->Index();
      // Cancel, like picking the radio already set, must send nothing and ask nothing.
      if (c.choose < 0) return d->reject();
      Click(d->radios[c.choose]);
      d->accept();
    });
    w.Action(ID_TASK_PRIORITY)->trigger();
    QVERIFY2(preset == c.preset, c.name);
    if (!c.sent) {
      QVERIFY2(s.codes.empty() && boxes.confirmed.isEmpty(), c.name);
      continue;
    }
    QVERIFY2(boxes.confirmed == QStringList{QString(c.question)}, c.name);
    QVERIFY2(s.codes == std::vector<uint32_t>{CMD_CHANGE_PRIORITY}, c.name);
    // The expected request is element index 5 stored low byte first in four bytes, then the new
    // priority byte, then a zero byte.
    const std::vector<uint8_t> expected = {5, 0, 0, 0, c.sent, 0};  // element index, priority
    QVERIFY2(s.requests[0] == expected, c.name);
  }
}

// Abort, Delete and a priority change are confirmed in the screen's own box with OK
// and Cancel and the question icon (never Yes and No); Cancel sends nothing, OK sends.
void SettingsWidgetsTest::activityConfirmationsHaveOkAndCancel() {
  BoxRecorder boxes;
  // Only confirm goes back to the real QMessageBox, so the test can read its buttons and icon.
  // Inform and ask stay recorded.
  Boxes().confirm = boxes.saved.confirm;  // the real box
  const struct {
    int row;
    uint32_t command;
    uint32_t sent;
  } cases[] = {
      {0, ID_TASK_ABORT, CMD_ABORT_JOB},
      {1, ID_TASK_DELETE, CMD_DELETE_JOB},
      {0, ID_PRIORITY_HIGH, CMD_CHANGE_PRIORITY},
  };
  for (const auto& c : cases) {
    // Each command is tried twice, Cancel first. Each try uses a fresh server and window, so a
    // send from an earlier try is not counted.
    for (const QMessageBox::StandardButton press : {QMessageBox::Cancel, QMessageBox::Ok}) {
      ScriptedServer s;
      s.jobs = {Job(1, vmr::api::kJobVerify, true, vmr::api::kSchedRunNow),
                Job(2, vmr::api::kJobReconstruct, false, vmr::api::kSchedOnce, 7 * 3600 + 5 * 60)};
      ActivityWindow w(&s, "alpha", true);
      w.SelectRow(c.row);
      s.codes.clear();
      // If no box appears, buttons stay empty and the icon stays NoIcon, so both comparisons fail.
      QMessageBox::StandardButtons buttons;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        buttons = box->standardButtons();
        icon = box->icon();
        box->button(press)->click();
      });
      w.Action(c.command)->trigger();
      QCOMPARE(buttons, QMessageBox::Ok | QMessageBox::Cancel);
      QCOMPARE(icon, QMessageBox::Question);
      QCOMPARE(s.codes, press == QMessageBox::Ok ? std::vector<uint32_t>{c.sent} : std::vector<uint32_t>{});
    }
  }
}

void SettingsWidgetsTest::schedulerWritesANewJobsScheduleAndRefusesBadMinutes() {
  BoxRecorder boxes;
  JobRecord r{};
  r[job::kKind] = vmr::api::kJobVerify;
  // The third argument is 1, so the autofix box of this new verification may be changed.
  SchedulerDialog d("Array0", &r, 1);
  QCOMPARE(d.windowTitle(), QString("Scheduler - Array0"));
  QCOMPARE(HelpContextOf(d), kHelpDialogBase + 101);
  QCOMPARE(d.activity_text->text(), QString("Verify"));
  // Immediate is the default, and "periodically" is offered only once "scheduled" is chosen.
  QVERIFY(d.immediate->isChecked());
  QVERIFY(!d.periodically->isEnabled());
  Click(d.scheduled);
  QVERIFY(d.periodically->isEnabled());
  Click(d.periodically);
  QVERIFY(d.count->isEnabled() && d.unit->isEnabled());
  d.count->setText("2");
  d.unit->setCurrentIndex(1);
  d.day->setCurrentIndex(1);
  d.hours->setText("7");
  // 60 minutes is out of range. The first accept must show the minutes message and leave the
  // record untouched, with flags still 0.
  d.minutes->setText("60");
  d.priority->setCurrentIndex(2);
  Shot(d, "scheduler");
  d.accept();
  QCOMPARE(boxes.informed.size(), 1);
  QCOMPARE(boxes.informed[0], QString("Please enter an integer between 0 and 59 for minutes."));
  QCOMPARE(LoadU32(r.data() + job::kFlags), 0u);
  // "05" parses as 5 minutes, so the start time becomes 7 * 3600 + 5 * 60 = 25500 seconds.
  d.minutes->setText("05");
  d.accept();
  QCOMPARE(d.result(), int(QDialog::Accepted));
  QCOMPARE(LoadU32(r.data() + job::kFlags), 0x100080u);
  // Count 2 with unit index 1 gives 2 weeks, that is 2 * 604800 seconds.
  QCOMPARE(LoadU32(r.data() + job::kPeriod), 2u * 604800);
  QCOMPARE(LoadU32(r.data() + job::kStartTime), 7u * 3600 + 5 * 60);
  QCOMPARE(int(r[job::kDay]), 1);
  // Priority index 2 is expected to be stored as the byte 8.
  QCOMPARE(int(r[job::kPriority]), 8);
}

// A battery recondition every 0 hours is refused in the dialog, at the count, before
// anything is sent; every 1 hour is taken.
void SettingsWidgetsTest::schedulerRefusesABatteryReconditionEveryZeroHours() {
  BoxRecorder boxes;
  JobRecord r{};
  r[job::kKind] = vmr::api::kJobBatteryRecondition;
  // A battery job is built with autofix_changeable 0.
  SchedulerDialog d("Battery", &r, 0);
  Click(d.scheduled);
  Click(d.periodically);
  // Count 0 with unit index 0 (hours) must be refused with the count's own message.
  d.count->setText("0");
  d.unit->setCurrentIndex(0);
  d.hours->setText("7");
  d.minutes->setText("00");
  d.accept();
  QCOMPARE(boxes.informed.size(), 1);
  QCOMPARE(boxes.informed[0], QString("Please enter an integer between 1 and 999."));
  QVERIFY(d.result() != int(QDialog::Accepted));
  QCOMPARE(LoadU32(r.data() + job::kFlags), 0u);
  d.count->setText("1");
  d.accept();
  QCOMPARE(d.result(), int(QDialog::Accepted));
  // One hour is a period of 3600 seconds.
  QCOMPARE(LoadU32(r.data() + job::kPeriod), 3600u);
}

// A box that says "Error!" shows the error icon; any other the information icon.
void SettingsWidgetsTest::aFailureBoxHasTheErrorIconAndInformationItsOwn() {
  // The real inform box is used here, not the recorder. Each box is answered with OK from a
  // zero-time timer after its icon has been read.
  const struct {
    const char* text;
    QMessageBox::Icon icon;
  } cases[] = {
      {"Error! Could not add the recipient.", QMessageBox::Critical},
      {"The recipient was added.", QMessageBox::Information},
  };
  for (const auto& c : cases) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      icon = box->icon();
      box->button(QMessageBox::Ok)->click();
    });
    // QMessageBox accepts a null parent.
    Boxes().inform(nullptr, QString::fromUtf8(c.text));
    QCOMPARE(icon, c.icon);
  }
}

// Tiled narrower than its status panes need, the Activity window keeps each pane whole
// and apart: no pane starts before the one on its left ends, and each is as wide as
// its text.
void SettingsWidgetsTest::activityPanesStayApartInANarrowTiledWindow() {
  // Three plain subwindows beside the activity window make tiling squeeze it into a narrow tile.
  ScriptedServer s;
  s.jobs = {Job(1, vmr::api::kJobVerify, true, vmr::api::kSchedRunNow)};
  QMdiArea area;
  area.resize(900, 400);
  auto* w = new ActivityWindow(&s, "a-server-with-a-long-name", true);
  area.addSubWindow(w);
  for (int i = 0; i < 3; ++i) area.addSubWindow(new QWidget)->show();
  w->show();
  area.show();
  area.tileSubWindows();
  QCoreApplication::processEvents();
  Shot(area, "activity_window_tiled");
  int left_end = 0;
  for (int i = 1; i <= 4; ++i) {
    // The labels at indices 1 to 4 of the first status bar are checked; index 0 is left out.
    auto* pane = w->findChildren<QStatusBar*>().front()->findChildren<QLabel*>()[i];
    const QRect r = pane->geometry();
    QVERIFY2(r.left() >= left_end, qPrintable(QString("pane %1 starts at %2, before %3").arg(i).arg(r.left()).arg(left_end)));
    QVERIFY2(r.width() >= pane->fontMetrics().horizontalAdvance(pane->text()),
             qPrintable(QString("pane %1 cut: %2").arg(i).arg(pane->text())));
    // An empty pane is exempt, because it has no text width to compare.
    QVERIFY2(pane->visibleRegion().boundingRect().width() >= pane->fontMetrics().horizontalAdvance(pane->text()) ||
                 pane->text().isEmpty(),
             qPrintable(QString("pane %1 not shown whole: %2").arg(i).arg(pane->text())));
    // The next pane has to start at or after this pane's right edge plus one.
    left_end = r.right() + 1;
  }
}

void SettingsWidgetsTest::schedulerShowsAnExistingJobReadOnly() {
  // The record carries a number, weekly flags, a 23:30 start, day 5 and a last run time. The
  // dialog must show it with its controls disabled and OK hidden.
  JobRecord r{};
  r[job::kKind] = vmr::api::kJobVerify;
  StoreU32(r.data() + job::kNumber, 12);
  StoreU32(r.data() + job::kFlags, vmr::api::kSchedWeekly);
  StoreU32(r.data() + job::kStartTime, 23 * 3600 + 30 * 60);
  // Day 5 is expected to show as Friday.
  r[job::kDay] = 5;
  StoreU32(r.data() + job::kLastRun, 1700000000);
  const JobRecord before = r;
  SchedulerDialog d("Array2", &r, 1);
  QVERIFY(d.weekly->isChecked());
  QCOMPARE(d.day->currentText(), QString("Friday"));
  QCOMPARE(d.minutes->text(), QString("30"));
  QVERIFY(!d.weekly->isEnabled() && !d.scheduled->isEnabled() && !d.priority->isEnabled());
  QVERIFY(!d.buttons->button(QDialogButtonBox::Ok)->isVisible());
  // No next run is expected for this record, while the last run is expected to show some time.
  QCOMPARE(d.next_run->text(), QString("Not Available"));
  QVERIFY(d.last_run->text() != QString("Not Available"));
  Shot(d, "scheduler_existing_job");
  // accept still runs with OK hidden, and the record must come out byte for byte as it went in.
  d.accept();
  QVERIFY(r == before);
}

void SettingsWidgetsTest::preferencesPagesReachTheStore() {
  BoxRecorder boxes;
  {
    // The store starts with ping 10, severity mask 15 and password cache 15 minutes.
    PreferencesStore store;
    {
      REventList& events = store.Events();
      // The sheet edits a filtered view of the events, so the severity change is read back from
      // the view.
      REventLog view = events.Filter();
      PreferencesSheet sheet(theDataStore, &events, nullptr, false, 0);
      sheet.SetFilter(&view);
      QCOMPARE(sheet.Tabs()->count(), 5);
      // The password tab's title has a trailing space, which is matched as it stands.
      const char* titles[] = {"Ping", "Filter", "Notification", "Password ", "Launch"};
      const char* shots[] = {"preferences_ping", "preferences_filter", "preferences_notification",
                             "preferences_password", "preferences_launch"};
      for (int i = 0; i < 5; ++i) {
        QCOMPARE(sheet.Tabs()->tabText(i), QString(titles[i]));
        sheet.Tabs()->setCurrentIndex(i);
        Shot(sheet, shots[i]);
      }
      QCOMPARE(sheet.ping->text(), QString("10"));
      QCOMPARE(sheet.heading->text(), QString("Current Event Viewing Filter"));
      QVERIFY(sheet.minutes_radio->isChecked());
      QCOMPARE(sheet.minutes->text(), QString("15"));
      // Critical events: the three boxes on and fixed; e-mail off without a binding.
      QVERIFY(sheet.popup->isChecked() && !sheet.popup->isEnabled());
      QVERIFY(!sheet.email->isEnabled());
      sheet.Tabs()->setCurrentIndex(2);
      sheet.styles_for->setCurrentIndex(1);
      QVERIFY(sheet.popup->isEnabled());
      Click(sheet.beep);
      sheet.Tabs()->setCurrentIndex(0);
      sheet.ping->setText("3");
      // Ctrl+Shift+O on the ping edit is expected to store the current values as defaults, and the
      // defaults then show ping 3.
      QTest::keyClick(sheet.ping, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
      QVERIFY(sheet.Model().StoreAsDefaults());
      sheet.Tabs()->setCurrentIndex(1);
      // After this click and accept, the view's mask is expected to read 9 where it was 15.
      Click(sheet.warning);
      QVERIFY(!sheet.warning->isChecked());
      sheet.Tabs()->setCurrentIndex(3);
      // "Every operation" disables the minutes edit, and after accept the store is expected to
      // keep 0 cache minutes.
      Click(sheet.every_operation);
      QVERIFY(!sheet.minutes->isEnabled());
      sheet.Tabs()->setCurrentIndex(4);
      Click(sheet.as_icon);
      sheet.accept();
      QCOMPARE(sheet.result(), int(QDialog::Accepted));
      QVERIFY(sheet.FilterChanged());
      QCOMPARE(theDataStore->PingMinutes(), 3);
      QCOMPARE(theDataStore->Defaults().ping_minutes, 3);
      QCOMPARE(int(view.SeverityMask()), 9);
      QCOMPARE(theDataStore->Settings().password_cache_minutes, 0);
      QCOMPARE(events.NotificationFlags() & 0x02u, 0x02u);
      QCOMPARE(theDataStore->Settings().start_hidden, 1u);

      // A second sheet over the same store with ping 0 must refuse and stay unaccepted.
      PreferencesSheet refused(theDataStore, &events, nullptr, false, 0);
      refused.ping->setText("0");
      refused.accept();
      QCOMPARE(boxes.informed.last(), QString("Please enter an integer between 1 and 999."));
      QVERIFY(refused.result() != int(QDialog::Accepted));

      // The pages a single-page sheet does not show go with it all the same.
      QPointer<QLineEdit> hidden_ping;
      QPointer<QRadioButton> hidden_launch;
      {
        // Arguments true and 1 give a sheet with one page, the Filter tab.
        PreferencesSheet single(theDataStore, &events, nullptr, true, 1);
        QCOMPARE(single.Tabs()->count(), 1);
        QCOMPARE(single.Tabs()->tabText(0), QString("Filter"));
        hidden_ping = single.ping;
        hidden_launch = single.maximized;
        single.show();
        QVERIFY(!single.ping->isVisible());
      }
      QVERIFY(hidden_ping.isNull());
      QVERIFY(hidden_launch.isNull());
    }
  }
}

// The ping interval and the password minutes are edits with spin controls: a number
// typed whole (a fourth digit is not dropped) and out of range is refused with the
// page's message, and nothing reaches the store; the arrows step within the range.
void SettingsWidgetsTest::preferencesRefuseANumberOutOfRangeAsTyped() {
  BoxRecorder boxes;
  {
    PreferencesStore store;
    REventList& events = store.Events();
    {
      PreferencesSheet sheet(theDataStore, &events, nullptr, false, 0);
      QCOMPARE(sheet.ping_spin->minimum(), 1);
      QCOMPARE(sheet.ping_spin->maximum(), 999);
      QCOMPARE(sheet.minutes_spin->minimum(), 0);
      QCOMPARE(sheet.minutes_spin->maximum(), 999);
      // Up from the stored 10 gives 11, and at 999 Up leaves 999.
      QTest::keyClick(sheet.ping_spin, Qt::Key_Up);
      QCOMPARE(sheet.ping->text(), QString("11"));
      sheet.ping->setText("999");
      QTest::keyClick(sheet.ping_spin, Qt::Key_Up);
      QCOMPARE(sheet.ping->text(), QString("999"));
      sheet.Tabs()->setCurrentIndex(3);
      Shot(sheet, "preferences_password_spin");
    }
    // Each case types both numbers into edits whose text is fully selected, the way a user would.
    // The store must keep ping 10 and 15 minutes.
    const struct {
      const char* name;
      const char* ping;
      const char* minutes;
      const char* message;
    } cases[] = {
        {"ping 1000", "1000", "15", "Please enter an integer between 1 and 999."},
        {"ping 0", "0", "15", "Please enter an integer between 1 and 999."},
        {"minutes 1000", "20", "1000", "The interval must be less than 999.  Please enter a valid value."},
    };
    for (const auto& c : cases) {
      boxes.informed.clear();
      PreferencesSheet sheet(theDataStore, &events, nullptr, false, 0);
      // The sheet is shown so that focus and key clicks reach the edits.
      sheet.show();
      for (QLineEdit* e : {sheet.ping, sheet.minutes}) {
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, e == sheet.ping ? c.ping : c.minutes);
      }
      QVERIFY2(sheet.ping->text() == c.ping, c.name);
      QVERIFY2(sheet.minutes->text() == c.minutes, c.name);
      sheet.accept();
      QVERIFY2(boxes.informed == QStringList{QString(c.message)}, c.name);
      // A refused sheet stays visible and unaccepted.
      QVERIFY2(sheet.isVisible() && sheet.result() != int(QDialog::Accepted), c.name);
      QVERIFY2(theDataStore->PingMinutes() == 10, c.name);
      QVERIFY2(theDataStore->Settings().password_cache_minutes == 15, c.name);
    }
  }
}

void SettingsWidgetsTest::mailSheetPagesAndRecipientForm() {
  BoxRecorder boxes;
  vmr::testing::TempRoot root;
  // The fresh folder becomes the current directory for the rest of the test, so anything written
  // to a relative path lands in it.
  WorkingDirectory cwd(root.path());
  RHeraldLink link;
  QVERIFY(link.IsUsable());
  {
    MailSheet sheet(&link, 0);
    QCOMPARE(sheet.windowTitle(), QString("Email Notification Setup"));
    QCOMPARE(sheet.Tabs()->tabText(0), QString("Connection Settings"));
    QCOMPARE(sheet.Tabs()->tabText(1), QString("Recipient List"));
    ConnectionPage* c = sheet.Connection();
    QVERIFY(c->direct->isChecked());
    QVERIFY(!c->dial_up->isEnabled());  // no dial-up networking here
    // Accepting with no sender is refused with the address message.
    sheet.accept();
    QCOMPARE(boxes.informed.last(), QString("Email address is not specified. Please provide it."));
    QTest::keyClicks(c->sender, "console@example.org");
    QTest::keyClicks(c->organization, "Storage Team");
    QTest::keyClicks(c->server, "mail.example.org");
    Shot(sheet, "mail_connection_settings");
    // Moving to the recipients stores the settings while none were stored.
    sheet.Tabs()->setCurrentIndex(1);
    RecipientsPage* p = sheet.Recipients();
    // No recipient yet, none selected: the three statics are empty.
    QCOMPARE(p->nickname->text() + p->address->text() + p->delay->text(), QString());
    // Each Add calls run_form with the mode and takes the recipient it fills in when it returns
    // true.
    p->run_form = [](RecipientFormMode mode, Recipient* r) {
      if (mode == RecipientFormMode::kAdd) *r = MakeRecipient("On call", "oncall@example.org", 1, 0);
      if (mode == RecipientFormMode::kModify) *r = MakeRecipient("Boss", "boss@example.org", 1, 15);
      return true;
    };
    QTest::mouseClick(p->add, Qt::LeftButton);
    QCOMPARE(p->list->topLevelItemCount(), 1);
    p->run_form = [](RecipientFormMode mode, Recipient* r) {
      if (mode == RecipientFormMode::kAdd) *r = MakeRecipient("Ops", "ops@example.org", 7, 0);
      return true;
    };
    QTest::mouseClick(p->add, Qt::LeftButton);
    QCOMPARE(p->list->topLevelItemCount(), 2);
    p->run_form = [](RecipientFormMode mode, Recipient* r) {
      if (mode == RecipientFormMode::kAdd) *r = MakeRecipient("Boss", "boss@example.org", 1, 15);
      return true;
    };
    // Three adds: "On call", "Ops", then "Boss". Boss, added last, is expected at row 0, showing a
    // 15 minute delay and a partly checked critical box.
    QTest::mouseClick(p->add, Qt::LeftButton);
    QCOMPARE(p->list->topLevelItemCount(), 3);
    QCOMPARE(p->list->topLevelItem(0)->text(0), QString("Boss"));
    QCOMPARE(p->list->topLevelItem(0)->text(1), QString("No"));
    QCOMPARE(p->delay->text(), QString("15 minutes"));
    QCOMPARE(p->critical->checkState(), Qt::PartiallyChecked);
    Shot(sheet, "mail_recipient_list");
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
  }
  // The link holds three recipients after the accept.
  uint32_t count = 0;
  QVERIFY(link.GetRecipientCount(&count, nullptr));
  QCOMPARE(count, 3u);
  {
    // Cancel puts back what the page read.
    MailSheet sheet(&link, 1);
    sheet.show();
    QCOMPARE(sheet.Tabs()->currentIndex(), 1);
    RecipientsPage* p = sheet.Recipients();
    p->run_form = [](RecipientFormMode, Recipient*) { return true; };
    p->list->setCurrentItem(p->list->topLevelItem(0));
    // After the removal the list shows two, but once the sheet is rejected the link still reports
    // three.
    QTest::mouseClick(p->remove, Qt::LeftButton);
    QCOMPARE(p->list->topLevelItemCount(), 2);
    sheet.reject();
  }
  QVERIFY(link.GetRecipientCount(&count, nullptr));
  QCOMPARE(count, 3u);

  // A form for a new, empty recipient.
  RecipientFormDialog form(RecipientFormMode::kAdd, Recipient{}, {});
  QCOMPARE(form.windowTitle(), QString("Add Recipient"));
  QTest::keyClicks(form.nickname, "Night shift");
  QTest::keyClicks(form.address, "night@example.org");
  Click(form.enabled);
  // Checking "enabled" is expected to fill the delay with 5.
  QCOMPARE(form.delay->text(), QString("5"));
  // The delay's spin control runs from 0 to 999; a number typed whole is checked.
  QVERIFY(!form.delay_spin->isHidden());
  QCOMPARE(form.delay_spin->maximum(), 999);
  QTest::keyClick(form.delay_spin, Qt::Key_Up);
  QCOMPARE(form.delay->text(), QString("6"));
  form.delay->selectAll();
  // Five digits typed into a fully selected edit are kept whole, so accept sees 12345 and refuses
  // it.
  QTest::keyClicks(form.delay, "12345");
  QCOMPARE(form.delay->text(), QString("12345"));
  form.accept();
  QCOMPARE(boxes.informed.last(), QString("Notification delay is limited to 999 minutes. Please enter a valid value."));
  form.delay->setText("5");
  QVERIFY(form.critical->isChecked() && !form.warning->isEnabled());
  Shot(form, "recipient_form");
  // An address with a line break followed by a second line must be refused for its control
  // characters.
  form.address->setText("night@example.org\nRCPT TO:<x@y>");
  form.accept();
  QCOMPARE(boxes.informed.last(),
           QString("Email address may not contain line breaks or other control characters."));
  form.address->setText("night@example.org");
  form.accept();
  QCOMPARE(form.result(), int(QDialog::Accepted));
  // The accepted form returns the delay typed last, 5.
  QCOMPARE(RecipientDelay(form.Result()), 5u);
}

// The connection page's dial-up half over a scripted phonebook: the stored entry is
// gone (61431, nothing selected, user name and password disabled); choosing one
// enables them; "Create New" reads the phonebook again and keeps the choice.
void SettingsWidgetsTest::mailConnectionDialUpHalf() {
  using namespace vmr::notify;
  BoxRecorder boxes;
  vmr::testing::TempRoot root;
  WorkingDirectory cwd(root.path());
  FakeDialupBackend::Script script;
  script.entries = {"Office", "Home"};
  script.created_entry = "Backup line";
  // The scripted phonebook holds two entries, and creating an entry adds "Backup line".
  auto phonebook = std::make_shared<FakeDialupBackend>(script);
  InstallDialupBackend(phonebook);
  RHeraldLink link;
  QVERIFY(link.IsUsable());
  PenMailSettings s{};
  s[kMsMode] = kMailModeDialUp;
  vmr::platform::StoreText(&s[kMsSender], kMsAddressSize, "console@example.org");
  vmr::platform::StoreText(&s[kMsServer], kMsAddressSize, "smtp0");
  // The stored entry "Gone" is not in the phonebook, so opening the sheet reports that once and
  // selects nothing.
  vmr::platform::StoreText(&s[kMsDialEntry], kMsDialEntrySize, "Gone");
  vmr::platform::StoreText(&s[kMsDialUser], kMsDialUserSize, "dialer");
  vmr::platform::StoreText(&s[kMsDialPassword], kMsDialPasswordSize, "secret");
  // The settings are written through the link before the sheet reads them.
  QVERIFY(link.SetSettings(s.data(), nullptr));
  {
    MailSheet sheet(&link, 0);
    sheet.show();
    ConnectionPage* c = sheet.Connection();
    QCOMPARE(boxes.informed, QStringList{QString("The DUN entry you  selected before had been removed from the "
                                                 "phonebook. Please select a new entry.")});
    QVERIFY(c->dial_up->isChecked() && c->entry->isEnabled());
    QCOMPARE(c->entry->count(), 2);
    QCOMPARE(c->entry->currentIndex(), -1);
    QVERIFY(!c->user->isEnabled() && !c->password->isEnabled() && !c->configure_entry->isEnabled());
    sheet.accept();
    QCOMPARE(boxes.informed.last(), QString("DUN entry is required for dial-up connection. Please specify it."));
    // Index 1 is "Home".
    c->entry->setCurrentIndex(1);
    QVERIFY(c->user->isEnabled() && c->password->isEnabled() && c->configure_entry->isEnabled());
    QTest::mouseClick(c->create_entry, Qt::LeftButton);
    QCOMPARE(c->entry->count(), 3);
    QCOMPARE(c->entry->itemText(2), QString("Backup line"));
    QCOMPARE(c->entry->currentText(), QString("Home"));
    QVERIFY(c->user->isEnabled());
    Shot(sheet, "mail_connection_dial_up");
    // Direct: the whole dial-up group is off, the dial-up radio stays on offer.
    Click(c->direct);
    QVERIFY(!c->entry->isEnabled() && !c->user->isEnabled() && c->dial_up->isEnabled());
    sheet.reject();
  }
  // The scripted backend is removed so that later tests do not see it.
  InstallDialupBackend(nullptr);
}

void SettingsWidgetsTest::smallDialogs() {
  BoxRecorder boxes;
  vmr::testing::TempRoot root;
  // The password file lives in a fresh folder.
  LocalAccessPassword file(root.path() / "vxmgr.scn");
  SetAccessPasswordDialog password(
      [&file](const PasswordFields& f) { return LocalSetAccessPassword(f, file); });
  QCOMPARE(password.windowTitle(), QString("Set Access Password"));
  QCOMPARE(password.old_password->echoMode(), QLineEdit::Password);
  QTest::keyClicks(password.old_password, "first");
  QTest::keyClicks(password.new_password, "second");
  QTest::keyClicks(password.confirmation, "secnod");
  Shot(password, "set_access_password");
  // With this fresh file the first accept is expected to refuse the old password and clear the new
  // and confirmation fields.
  password.accept();
  QCOMPARE(boxes.informed.last(), QString("Old passwords don't match"));
  QVERIFY(password.new_password->text().isEmpty() && password.confirmation->text().isEmpty());
  QTest::keyClicks(password.new_password, "second");
  QTest::keyClicks(password.confirmation, "second");
  password.accept();
  QCOMPARE(boxes.informed.last(), QString("Password has been changed successfully"));
  QCOMPARE(password.result(), int(QDialog::Accepted));
  // Check returning 0 means "second" is now accepted.
  QCOMPARE(file.Check("second"), 0u);

  AddServerDialog add;
  QCOMPARE(add.windowTitle(), QString("Add Server"));
  Shot(add, "add_server");
  // An empty name is refused with the server-name message and the dialog stays unaccepted.
  add.accept();
  QCOMPARE(boxes.informed.last(), QString("Please enter a valid server name."));
  QVERIFY(add.result() != int(QDialog::Accepted));
  QTest::keyClicks(add.name, "storage7");
  add.accept();
  QCOMPARE(add.result(), int(QDialog::Accepted));

  AttentionDialog attention;
  // Before SetText the title is the dialog's own text.
  QCOMPARE(attention.windowTitle(), QString("VMR"));
  attention.SetText("Array 0 on storage7 is critical.\r\nDrive 3 on channel 1 failed.",
                    Text(kSsCriticalEventTitle) + "storage7");
  QCOMPARE(attention.windowTitle(), QString("Critical Event Received -  storage7"));
  Shot(attention, "attention");

  // Change Priority, opened without a choice.
  ChangePriorityDialog priority(-1);
  QCOMPARE(priority.windowTitle(), QString("Change Priority"));
  QCOMPARE(priority.Index(), -1);
  QCOMPARE(priority.radios[0]->text() + priority.radios[1]->text() + priority.radios[2]->text(),
           QString("LowMediumHigh"));
  Shot(priority, "change_priority");
  // A click on the third radio makes Index report 2.
  Click(priority.radios[2]);
  QCOMPARE(priority.Index(), 2);
}

// The macro runs the test class. The .moc include below supplies the Q_OBJECT code for the class
// defined in this .cpp.
VMR_QTEST_MAIN(SettingsWidgetsTest)
#include "settings_widgets_test.moc"
