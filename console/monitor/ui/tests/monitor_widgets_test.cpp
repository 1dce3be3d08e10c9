// The System Monitor, the Historic Event Log and the small dialogs, offscreen:
// driven through their actions, keys and buttons, checked for what they show, and
// rendered into the shots folder.
#include <cerrno>
#include <cstring>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <filesystem>

#include "api/service_records.h"
#include "console/core/events/event_list.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/screen_ports.h"
#include "console/core/tests/fake_api.h"
#include "console/monitor/server_list.h"
#include "console/monitor/ui/dialogs.h"
#include "console/monitor/ui/monitor_windows.h"
#include "console/monitor/ui/pictures.h"
#include "platform/bytes.h"
#include "testing/fake_clock.h"
#include "testing/qt_test_main.h"
#include "console/core/tests/counting_alerts.h"

using namespace vmr::console;
using namespace vmr::console::ui;

namespace {

// Clicks the dialog's Help button and answers the context it asked the process's
// help port for (0: none).
class RecordingHelp : public HelpPort {
 public:
  void ShowHelp(uint32_t c) override { context = c; }
  uint32_t context = 0;
};
// The help port is cleared before returning so the process never keeps a pointer to the local
// recorder once it goes out of scope.
uint32_t HelpClicked(QDialog& d) {
  RecordingHelp help;
  SetHelpPort(&help);
  for (QPushButton* b : d.findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Help")) b->click();
  SetHelpPort(nullptr);
  return help.context;
}


using QuietAlerts = vmr::console::CountingAlerts;

// Answers every question with the one preset `answer` and keeps each asked text in order, so a
// test can set the reply before an action and check the wording after it.
class ScriptedQuestions : public QuestionPort {
 public:
  BoxAnswer Ask(const std::string& text, BoxButtons, BoxIcon) override {
    asked.push_back(text);
    return answer;
  }
  // Beeps are only counted; nothing in them changes the reply.
  void Beep() override { ++beeps; }
  BoxAnswer answer = BoxAnswer::kOk;
  std::vector<std::string> asked;
  int beeps = 0;
};

// Saves a picture of the widget under `name` in the shots folder; the widget is shown and pending
// events are handled first so the grab has its laid-out, painted contents.
void Shot(QWidget& w, const QString& name) {
  QDir().mkpath(QStringLiteral(VMR_SHOTS_DIR));
  w.show();
  QCoreApplication::processEvents();
  QVERIFY(w.grab().save(QStringLiteral(VMR_SHOTS_DIR "/") + name + ".png"));
}

// Finds the dialog that a modal exec opened and runs `act` on it.
template <typename T>
void WhenOpen(const std::function<void(T*)>& act) {
  // A zero-delay timer fires only once the event loop runs, which for a modal dialog is inside its
  // exec, so `act` sees the dialog already open.
  QTimer::singleShot(0, [act] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // Only a visible top-level widget of type T counts, and only the first one found is acted
      // on.
      if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) {
        act(d);
        return;
      }
    }
  });
}

// Builds one zeroed 324-byte log entry with only its record number, time and severity filled in.
std::array<uint8_t, 324> LogRecord(uint32_t number, uint8_t severity) {
  std::array<uint8_t, 324> r{};
  // Record numbers start at 1, so entry 0 is stored as record 1.
  vmr::platform::StoreU32(r.data() + vmr::api::log_entry::kRecordNumber, number + 1);
  // Each entry is one minute later than the one before, from a fixed base time.
  vmr::platform::StoreU32(r.data() + vmr::api::log_entry::kTime, 86400 * 3650 + number * 60);
  r[vmr::api::log_entry::kSeverity] = severity;
  return r;
}

}  // namespace

// Each slot below is one test, run between init and cleanup, so every test starts with a fresh
// data store in its own temporary folder.
class MonitorWidgetsTest : public QObject {
  Q_OBJECT

 private:
  // Temporary folder that holds the data store file; it is removed in cleanup.
  std::string folder_;
  std::unique_ptr<vmr::testing::FakeClock> clock_;
  std::unique_ptr<ElementClassRegistry> classes_;
  std::unique_ptr<vmr::console::testing::FakeApi> fake_;
  QuietAlerts alerts_;
  ScriptedQuestions questions_;
  std::unique_ptr<REventList> events_;
  std::unique_ptr<RServerList> list_;

  // Inserts a system with this name and description into the data store and returns the stored
  // element, found again by the returned key, so the state and system byte land on the stored
  // element and not on the local `e`.
  RSystemElement* List(const std::string& name, int32_t state, const std::string& description) {
    RSystemElement e;
    e.SetName(name);
    e.SetDescription(description);
    RElementKey key = theDataStore->Systems()->Insert(e);
    RSystemElement* s = theDataStore->Systems()->FindServer(key);
    s->SetState(state);
    // Every listed server gets the same system byte; no test here varies it.
    s->SetSystemByte(4);
    return s;
  }

 private Q_SLOTS:
  void init() {
    char tmpl[] = "/tmp/vmr-widgets-XXXXXX";
    // mkdtemp fills in the XXXXXX of `tmpl` in place and creates the folder, so each test gets a
    // folder of its own.
    folder_ = ::mkdtemp(tmpl);
    clock_ = std::make_unique<vmr::testing::FakeClock>();
    classes_ = std::make_unique<ElementClassRegistry>();
    fake_ = std::make_unique<vmr::console::testing::FakeApi>();
    StoreOptions options;
    options.folder = folder_;
    RDataStore::Open("VMR.DAT", options);
    // The data store talks to the fake API's entries, which the tests preload with servers, logs
    // and accepted passwords.
    theDataStore->SetApi(&fake_->Entries());
    // Resets the preset answer, the asked texts and the beep count so nothing carries over from
    // the previous test.
    questions_ = ScriptedQuestions();
  }
  // Tears down in the reverse of set-up: the server and event lists go before the data store is
  // closed, and the fake API, registry and clock after it.
  void cleanup() {
    list_.reset();
    events_.reset();
    RDataStore::Close();
    fake_.reset();
    classes_.reset();
    clock_.reset();
    std::filesystem::remove_all(folder_);
  }

  void systemMonitorShowsServersEventsAndCounts() {
    List("payroll", kServerConnected, "Accounting floor");
    List("mailhub", kServerUnreadCritical, "Mail and calendar");
    List("archive", kServerNotResponding, "Tape vault");
    list_ = std::make_unique<RServerList>();
    // The event list reports to the counting alerts and has no second port.
    events_ = std::make_unique<REventList>(&alerts_, nullptr);
    events_->AddEvent(1, "payroll", 3, 86400 * 3650, "Array 'Accounts' verification completed.");
    events_->AddEvent(2, "mailhub", 1, 86400 * 3650 + 60, "Drive on channel 2, SCSI ID 3 failed.");
    events_->AddEvent(3, "mailhub", 2, 86400 * 3650 + 120, "Enclosure fan 1 stopped.");
    SystemMonitorWindow w(*list_, *events_, questions_);
    // Detail view shows the report table that the header and cell checks below read.
    w.Run(kCmdViewDetail);

    QCOMPARE(w.windowTitle(), QStringLiteral("System Monitor"));
    QStringList headers;
    for (int c = 0; c < kServerColumns; ++c) {
      headers << w.ServerReport().model()->headerData(c, Qt::Horizontal).toString();
    }
    QCOMPARE(headers, (QStringList{"Name", "Status", "Description", "System O/S", "VMR Server Version"}));
    QStringList event_headers;
    for (int c = 0; c < kEventColumns; ++c) {
      event_headers << w.EventList().model()->headerData(c, Qt::Horizontal).toString();
    }
    QCOMPARE(event_headers, (QStringList{"Date", "Time", "Name", "Severity", "Description"}));
    // Rows follow the order the servers were listed in, so row 1 is "mailhub", whose state is
    // unread critical.
    QCOMPARE(w.ServerReport().model()->index(1, 1).data().toString(),
             QStringLiteral("Unread critical event(s)"));
    QCOMPARE(w.ServerReport().model()->index(1, 3).data().toString(), QStringLiteral("Windows NT"));
    QCOMPARE(w.ServerReport().model()->index(1, 4).data().toString(), QStringLiteral("Unknown"));
    // The newest event comes first, so row 0 is event 3, of severity 2, shown as "Warning".
    QCOMPARE(w.EventList().model()->index(0, 3).data().toString(), QStringLiteral("Warning"));
    // Both counts are 3 because nothing is filtered out of the three events.
    QCOMPARE(w.CountText(1), QStringLiteral("Total: 3"));
    QCOMPARE(w.CountText(2), QStringLiteral("Displayed: 3"));
    QVERIFY(w.Action(kCmdDeleteServer)->isEnabled());
    QVERIFY(w.Action(kCmdViewDetail)->isChecked());
    QVERIFY(!w.Action(kCmdViewIcon)->isChecked());
    Shot(w, "system_monitor");

    // A new event is one more row, on top.
    events_->AddEvent(4, "archive", 1, 86400 * 3650 + 180, "Server not responding to the ping.");
    QCOMPARE(w.EventList().model()->index(0, 4).data().toString(),
             QStringLiteral("Server not responding to the ping."));
    QCOMPARE(w.CountText(1), QStringLiteral("Total: 4"));
    // All four events arrive unread; Mark All Read brings the count to zero.
    QCOMPARE(events_->UnreadCount(), 4u);
    w.Action(kCmdMarkAllRead)->trigger();
    QCOMPARE(events_->UnreadCount(), 0u);

    w.Run(kCmdViewIcon);
    QVERIFY(w.Action(kCmdViewIcon)->isChecked());
    Shot(w, "system_monitor_icons");
  }

  // In each view: a click on the label only selects; a click on a state image marks
  // that server (the mark moves from the one marked before), shows the marked image
  // where the click was, and hands the server's state pictures to the main window; a
  // click on the marked server's state image unmarks it and hands back a null icon.
  void clickOnTheStateImageMarksAServer() {
    List("alpha", kServerConnected, "");
    List("bravo", kServerUnreadCritical, "");
    list_ = std::make_unique<RServerList>();
    events_ = std::make_unique<REventList>(&alerts_, nullptr);
    SystemMonitorWindow w(*list_, *events_, questions_);
    QList<QIcon> told;
    // Records every icon the window emits, so each click can be checked for how many icons it sent
    // and which.
    connect(&w, &SystemMonitorWindow::markIconChanged, [&told](const QIcon& i) { told << i; });
    w.show();
    // Waiting for exposure gives the views real geometry, which the visual rectangles, state areas
    // and grabs below rely on.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const auto image = [](const QPixmap& p) {
      return p.toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const struct {
      uint32_t view_command;
      int picture_size;
      const char* shot;
    } views[] = {{kCmdViewDetail, 16, "system_monitor_marked"},
                 {kCmdViewIcon, 32, "system_monitor_icons_marked"}};
    for (const auto& v : views) {
      w.Run(v.view_command);
      // The icon command shows the icon view, and otherwise the report table; both are driven
      // through the same item-view calls.
      QAbstractItemView& view = v.view_command == kCmdViewIcon
                                    ? static_cast<QAbstractItemView&>(w.ServerIcons())
                                    : static_cast<QAbstractItemView&>(w.ServerReport());
      QCoreApplication::processEvents();
      QWidget* port = view.viewport();
      if (v.view_command == kCmdViewDetail) {
        // The longest status is shown whole, not cut to "...".
        const QString status = view.model()->index(1, 1).data().toString();
        // The status column must be wider than the drawn text of row 1's status, which is the
        // longest here.
        QVERIFY(w.ServerReport().columnWidth(1) > w.ServerReport().fontMetrics().horizontalAdvance(status));
      }
      // `shown` is the picture a row shows now; `expected` is the picture built from that row's
      // state pictures with the given mark, at 16 pixels in detail view and 32 in icon view.
      const auto shown = [&](int row) {
        return image(view.model()->index(row, 0).data(Qt::DecorationRole).value<QPixmap>());
      };
      const auto expected = [&](int row, int mark) {
        const ServerStatePictures p = PicturesOfState(w.Servers().State(row));
        return image(ServerRowPicture(mark, v.picture_size == 32 ? p.large : p.small, v.picture_size));
      };
      told.clear();

      // The label is column 0 in icon view and the Status column in detail view; the click goes 3
      // pixels above its bottom edge, away from the state image, so it should only select.
      const QRect label = view.visualRect(view.model()->index(1, v.view_command == kCmdViewIcon ? 0 : 1));
      QTest::mouseClick(port, Qt::LeftButton, {}, QPoint(label.center().x(), label.bottom() - 3));
      QCOMPARE(w.Servers().SelectedRow(), 1);
      QCOMPARE(w.Servers().MarkedRow(), -1);
      QVERIFY(told.isEmpty());

      const QRect state0 = w.ServerStateArea(0);
      const QRect state1 = w.ServerStateArea(1);
      // Both state areas must be non-empty and apart, or a click meant for one row could land on
      // the other.
      QVERIFY(!state0.isEmpty() && !state1.isEmpty() && !state0.intersects(state1));
      // The pixels of row 0's state area before any mark, kept so the repaint after marking can be
      // checked.
      const QImage unmarked_drawn = port->grab(state0).toImage();
      QTest::mouseClick(port, Qt::LeftButton, {}, state0.center());
      QCOMPARE(w.Servers().MarkedRow(), 0);
      QCOMPARE(shown(0), expected(0, kServerMarked));
      QCOMPARE(shown(1), expected(1, kServerNotMarked));
      QCoreApplication::processEvents();
      // Events are handled first so the repaint has happened before the area is grabbed again.
      QVERIFY(port->grab(state0).toImage() != unmarked_drawn);
      QCOMPARE(told.size(), 1);
      const ServerStatePictures responding = PicturesOfState(kServerConnected);
      // The icon handed on holds the connected state's small picture at 16 pixels and its large
      // picture at 32.
      QCOMPARE(image(told.last().pixmap(16, 16)), image(Picture(responding.small).pixmap(16, 16)));
      QCOMPARE(image(told.last().pixmap(32, 32)), image(Picture(responding.large).pixmap(32, 32)));

      // Marking row 1 moves the mark: row 0 goes back to its unmarked picture.
      QTest::mouseClick(port, Qt::LeftButton, {}, state1.center());
      QCOMPARE(w.Servers().MarkedRow(), 1);
      QCOMPARE(shown(0), expected(0, kServerNotMarked));
      QCOMPARE(shown(1), expected(1, kServerMarked));
      const ServerStatePictures critical = PicturesOfState(kServerUnreadCritical);
      QCOMPARE(image(told.last().pixmap(16, 16)), image(Picture(critical.small).pixmap(16, 16)));
      Shot(w, v.shot);

      // A second click on the already marked image unmarks it, and a null icon is emitted.
      QTest::mouseClick(port, Qt::LeftButton, {}, state1.center());
      QCOMPARE(w.Servers().MarkedRow(), -1);
      QCOMPARE(shown(1), expected(1, kServerNotMarked));
      QVERIFY(told.last().isNull());
    }
  }

  void keysAndContextMenuOfTheServerList() {
    List("alpha", kServerConnected, "");
    List("bravo", kServerConnected, "");
    list_ = std::make_unique<RServerList>();
    events_ = std::make_unique<REventList>(&alerts_, nullptr);
    SystemMonitorWindow w(*list_, *events_, questions_);
    w.Run(kCmdViewDetail);
    w.show();
    // The window must be active for key clicks to move focus, so the Tab checks below depend on
    // this wait.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.ContextMenuTexts(),
             (QStringList{"&Reconnect", "&Delete", "&Mark Events as Read for Selected System",
                          "Change &Password...", "&Cehed Access..."}));
    w.SelectServerRow(1);
    w.ServerReport().setFocus();
    // Tab cycles between the two lists: from the servers to the events and back.
    QTest::keyClick(&w.ServerReport(), Qt::Key_Tab);
    QVERIFY(w.EventList().hasFocus());
    QTest::keyClick(&w.EventList(), Qt::Key_Tab);
    QVERIFY(w.ServerReport().hasFocus());

    // The "." key asks about deleting the selected server, row 1 ("bravo"); with Cancel the row
    // stays.
    questions_.answer = BoxAnswer::kCancel;
    QTest::keyClicks(&w.ServerReport(), ".");
    QCOMPARE(w.ServerReport().model()->rowCount(), 2);
    QCOMPARE(QString::fromStdString(questions_.asked.back()),
             QStringLiteral("Do you want to delete the server 'bravo' from the server list?"));
    questions_.answer = BoxAnswer::kOk;
    // With OK the same key removes "bravo", leaving only "alpha".
    QTest::keyClicks(&w.ServerReport(), ".");
    QCOMPARE(w.ServerReport().model()->rowCount(), 1);
    QCOMPARE(w.ServerReport().model()->index(0, 0).data().toString(), QStringLiteral("alpha"));

    // A click on a header sorts; a second click reverses.
    List("charlie", kServerConnected, "");
    // "charlie" is added straight to the server collection as a second entry, and `changed` makes
    // the view reload, giving rows alpha and charlie.
    list_->Collection().Add(std::make_unique<RServerEntry>());
    list_->Collection().GetAt(1)->SetKey(theDataStore->Systems()->FindByName("charlie")->Key());
    w.Servers().changed();
    QHeaderView* header = w.ServerReport().horizontalHeader();
    // Clicks 5 pixels into the Name header: the first click sorts ascending, so "alpha" stays on
    // top.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    QCOMPARE(w.ServerReport().model()->index(0, 0).data().toString(), QStringLiteral("alpha"));
    // The second click on the same header reverses the order, so "charlie" comes first.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    QCOMPARE(w.ServerReport().model()->index(0, 0).data().toString(), QStringLiteral("charlie"));
  }

  void exportWritesTheShownRows() {
    List("alpha", kServerConnected, "");
    list_ = std::make_unique<RServerList>();
    events_ = std::make_unique<REventList>(&alerts_, nullptr);
    events_->AddEvent(1, "alpha", 3, 0, "one");
    events_->AddEvent(2, "alpha", 2, 0, "two");
    SystemMonitorWindow w(*list_, *events_, questions_);
    const QString path = QString::fromStdString(folder_ + "/eventlog.txt");
    // Replaces the file chooser with a fixed path so no dialog opens during the test.
    w.EventCommands().choose_export_path = [path](QWidget*) { return path; };
    w.Action(kCmdEventSaveAs)->trigger();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Each line ends in CR LF, so splitting on LF leaves a trailing "\r" on each line and an empty
    // last piece; the newer event, "two", is written first.
    QCOMPARE(lines.size(), 3);  // two lines and the empty rest
    QVERIFY(lines[0].contains("two"));
    QVERIFY(lines[0].endsWith("\r"));
    QVERIFY(lines[1].contains("one"));
  }

  // An export that cannot be written says so, with the path and the reason, from the
  // Historic Event Log as from the System Monitor; nothing is left at the path.
  void aFailedExportSaysWhereAndWhy() {
    List("alpha", kServerConnected, "");
    fake_->physical = {{1, 1}};
    // The server has to pass CheckServer against the fake API; the test stops here if it does not.
    QVERIFY(theDataStore->Systems()->FindByName("alpha")->CheckServer());
    fake_->log.push_back(LogRecord(0, 1));
    events_ = std::make_unique<REventList>(&alerts_, nullptr);
    HistoricLogWindow w(events_.get(), "alpha", questions_);
    QVERIFY(w.Open());
    // A file inside a folder that does not exist, so the open fails with ENOENT.
    const std::string missing_folder = folder_ + "/no-such-folder/log.txt";
    const struct {
      std::string path;
      std::string reason;  // empty: any reason the system gives
    } cases[] = {
        {"/proc/log.txt", ""},
        {missing_folder, std::strerror(ENOENT)},
        {folder_, ""},  // a folder, not a file
    };
    // For each case exactly one message is asked, it starts with the path, and after a blank line
    // comes the reason with a closing period.
    for (const auto& c : cases) {
      questions_.asked.clear();
      const QString path = QString::fromStdString(c.path);
      w.EventCommands().choose_export_path = [path](QWidget*) { return path; };
      w.Action(kCmdEventSaveAs)->trigger();
      QVERIFY2(!w.EventCommands().last_export_ok, c.path.c_str());
      QCOMPARE(questions_.asked.size(), size_t{1});
      const std::string& said = questions_.asked.front();
      // rfind with position 0 only matches at the start, so this is a starts-with test.
      QVERIFY2(said.rfind("The event log could not be saved to " + c.path + ".\n\n", 0) == 0, said.c_str());
      const std::string reason = said.substr(said.find("\n\n") + 2);
      // The reason must be more than the closing period alone.
      QVERIFY2(reason.size() > 1, said.c_str());
      if (!c.reason.empty()) QCOMPARE(reason, c.reason + ".");
    }
    // A failed write leaves no file behind.
    QVERIFY(!QFile::exists(QString::fromStdString(missing_folder)));
  }

  void historicLogReadsBatchesAndClears() {
    List("alpha", kServerConnected, "");
    fake_->physical = {{1, 1}};
    QVERIFY(theDataStore->Systems()->FindByName("alpha")->CheckServer());
    // 45 entries with severities cycling 1, 2, 3.
    for (uint32_t i = 0; i < 45; ++i) fake_->log.push_back(LogRecord(i, 1 + i % 3));
    events_ = std::make_unique<REventList>(&alerts_, nullptr);
    HistoricLogWindow w(events_.get(), "alpha", questions_);
    w.resize(720, 300);  // room for fewer than 20 rows
    QVERIFY(w.Open());
    w.show();
    QCoreApplication::processEvents();
    QCOMPARE(w.windowTitle(), QStringLiteral("Historic Event Log - alpha"));
    // Only the first batch of 20 rows is read, though the log holds 45.
    QCOMPARE(w.EventList().model()->rowCount(), 20);
    QCOMPARE(w.CountText(1), QStringLiteral("Total: 45"));
    QCOMPARE(w.CountText(2), QStringLiteral("Displayed: 20"));
    Shot(w, "historic_event_log");
    // Scrolling to the end reads the next batch, and the next.
    for (int i = 0; i < 2; ++i) {
      w.EventList().scrollToBottom();
      // Each scroll to the end reads one more batch, and the rows appear after later events, hence
      // the retrying compare: 20 × 2 = 40 after the first scroll, then 20 × 3 = 60 capped to the
      // 45 entries.
      QTRY_COMPARE(w.EventList().model()->rowCount(), 20 * (i + 2) > 45 ? 45 : 20 * (i + 2));
    }
    QCOMPARE(w.CountText(2), QStringLiteral("Displayed: 45"));

    // Clearing the server's log changes the server: the password is asked first.
    struct AdminPrompt : PasswordPromptPort {
      // Gives fixed credentials and counts the calls, so the test can check that clearing asks
      // exactly once.
      bool Prompt(std::string& user, std::string& password, RSystemElement&) override {
        ++asked;
        user = "SUPERUSER";
        password = "opensesame";
        return true;
      }
      int asked = 0;
    } prompt;
    // SetCallback hands back the prompt in place before, which is put back right after the clear.
    PasswordPromptPort* before = theDataStore->LoginPrompt().SetCallback(&prompt);
    // Yes confirms the clear, which then needs the password.
    questions_.answer = BoxAnswer::kYes;
    w.Action(kCmdClearAll)->trigger();
    theDataStore->LoginPrompt().SetCallback(before);
    QCOMPARE(prompt.asked, 1);
    QCOMPARE(w.EventList().model()->rowCount(), 0);
    QCOMPARE(w.CountText(1), QStringLiteral("Total: 0"));
    QCOMPARE(w.CountText(2), QStringLiteral("Displayed: 0"));
  }

  void eventDetailWalksTheList() {
    List("alpha", kServerConnected, "Front office");
    events_ = std::make_unique<REventList>(&alerts_, nullptr);
    events_->AddEvent(1, "alpha", 3, 86400 * 3650, "Array 'Sales' created.");
    events_->AddEvent(2, "alpha", 1, 86400 * 3650 + 60,
                      "Drive on channel 1, SCSI ID 2 failed. Array 'Sales' is critical.");
    // A view of the current event log; the dialog opens on row 0, the newest event, which is event
    // 2.
    EventViewModel view(events_.get(), nullptr, kLogKindCurrent);
    EventDetailDialog d(view, 0);
    QCOMPARE(d.windowTitle(), QStringLiteral("Event Detail"));
    QCOMPARE(d.Shown(1), QStringLiteral("alpha"));
    QCOMPARE(d.Shown(2), QStringLiteral("Front office"));
    // Severity 1 is shown as "Critical".
    QCOMPARE(d.Shown(3), QStringLiteral("Critical"));
    QVERIFY(!d.PreviousButton()->isEnabled());
    QVERIFY(d.NextButton()->isEnabled());
    // Opening the newest event marks it read, leaving event 1 the only unread one.
    QCOMPARE(events_->UnreadCount(), 1u);
    Shot(d, "event_detail");
    // Next moves to the older event, which also marks it read, and leaves Next disabled at the end
    // of the list.
    QTest::mouseClick(d.NextButton(), Qt::LeftButton);
    QCOMPARE(d.Shown(4), QStringLiteral("Array 'Sales' created."));
    QVERIFY(d.PreviousButton()->isEnabled());
    QVERIFY(!d.NextButton()->isEnabled());
    QCOMPARE(events_->UnreadCount(), 0u);
    QCOMPARE(HelpClicked(d), kHelpEventDetail);
    QTest::mouseClick(d.CloseButton(), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
  }

  void passwordDialogStaysOpenOnAWrongPassword() {
    List("alpha", kServerConnected, "");
    fake_->physical = {{1, 1}};
    fake_->accepted_password = "opensesame";
    RSystemElement* s = theDataStore->Systems()->FindByName("alpha");
    QVERIFY(s->CheckServer());
    // The element is looked up again after CheckServer, and the dialog is built on that element.
    s = theDataStore->Systems()->FindByName("alpha");
    PasswordDialog d(*s);
    QCOMPARE(d.windowTitle(), QStringLiteral("Password - alpha"));
    QCOMPARE(d.ChangeButton()->text(), QStringLiteral("&Change..."));
    QCOMPARE(HelpClicked(d), kHelpPassword);
    int errors = 0;
    // Wrong-password errors are counted here instead of being shown in a box.
    d.Model().show_error = [&](int32_t, uint32_t) { ++errors; };
    d.show();
    Shot(d, "password");
    QTest::keyClicks(d.PasswordEdit(), "guess");
    QTest::keyClick(d.PasswordEdit(), Qt::Key_Return);
    QCOMPARE(errors, 1);
    QVERIFY(d.isVisible());
    // A refused password empties the field and the dialog stays open for another try.
    QVERIFY(d.PasswordEdit()->text().isEmpty());
    QTest::keyClicks(d.PasswordEdit(), "opensesame");
    QTest::keyClick(d.PasswordEdit(), Qt::Key_Return);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // TakePassword hands back the password that was accepted.
    QCOMPARE(QString::fromStdString(d.Model().TakePassword()), QStringLiteral("opensesame"));
  }

  void splashAndAbout() {
    SplashWindow splash;
    // 480 by 240 is also the size of the drawn picture that the bitmap test falls back to.
    QCOMPARE(splash.size(), QSize(480, 240));
    QSignalSpy clicked(&splash, &SplashWindow::clicked);
    Shot(splash, "splash");
    QTest::mouseClick(&splash, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    // The click both emits `clicked` once and hides the splash.
    QVERIFY(!splash.isVisible());
    AboutDialog about;
    QCOMPARE(about.windowTitle(), QStringLiteral("Corvane VMR Management Software"));
    Shot(about, "about");
  }

  // The splash reads "vmr.bmp" of the working directory through the checked bitmap
  // reader: a good file is shown at its own size, a damaged one gives way to the
  // drawn picture.
  void splashReadsItsBitmapChecked() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString previous = QDir::currentPath();
    // The splash reads its bitmap from the working directory, so the test works in a temporary
    // folder.
    QVERIFY(QDir::setCurrent(dir.path()));
    QImage image(24, 12, QImage::Format_Indexed8);
    image.setColorCount(4);
    for (int i = 0; i < 4; ++i) image.setColor(i, qRgb(60 * i, 100, 200 - 40 * i));
    image.fill(2);
    QVERIFY(image.save(QStringLiteral("vmr.bmp"), "BMP"));
    // An intact 24 by 12 bitmap is read at its own size.
    const QSize good = SplashPicture().size();
    QFile f(QStringLiteral("vmr.bmp"));
    QVERIFY(f.open(QIODevice::ReadWrite));
    // 14 bytes of file header, then offset 32 into the info header; the four bytes are
    // little-endian.
    f.seek(14 + 32);  // the used-colour count: 257, more than a table may hold
    const char many[4] = {1, 1, 0, 0};
    f.write(many, 4);
    f.close();
    const QSize damaged = SplashPicture().size();
    // The working directory is put back before the compares, since a failing compare returns from
    // the test at once.
    QDir::setCurrent(previous);
    QCOMPARE(good, QSize(24, 12));
    QCOMPARE(damaged, QSize(480, 240));
  }
};

// Entry point that runs the test slots of MonitorWidgetsTest.
VMR_QTEST_MAIN(MonitorWidgetsTest)
#include "monitor_widgets_test.moc"
