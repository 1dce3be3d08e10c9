// The Storage Configuration window through the full console, offscreen: the console
// starts its relays, a server is added as 127.0.0.2 (an address of this machine that
// the console treats as another host), so commands go cmdrelay -> cmdserver ->
// arraysvc and events come back evtsender -> evtrelay -> the main window's endpoint.
// The main window's Configuration command opens the window; the create-array wizard
// makes a RAID 5 the logical view then shows by the event alone; its initialisation
// runs to its end; a verification scheduled through the Scheduler reaches the service
// as scheduled. The View popup carries the object menu and closes when the
// configuration changes; a change under an open command's dialog is told in the
// frame's box; deleting the server closes its windows.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>
#include <ctime>
#include <filesystem>
#include <functional>

#include "api/service_records.h"
#include "console/app/main_frame.h"
#include "console/app/server_windows.h"
#include "console/app/tests/support/frame_test_support.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_spare.h"
#include "console/config/ui/config_window.h"
#include "console/config/ui/create_array_wizard_ui.h"
#include "console/config/views/context_menu.h"
#include "console/core/model/element_types.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/remote_start.h"
#include "console/monitor/server_collection.h"
#include "console/monitor/server_list.h"
#include "console/monitor/server_view_model.h"
#include "console/monitor/ui/settings/scheduler_dialog.h"
#include "platform/bytes.h"
#include "platform/machine_root.h"
#include "platform/process.h"
#include "rpc/server/password_file.h"

namespace vmr::console {
namespace {

using config::RUIArray;
using config::ui::ConfigTreeModel;
using config::ui::ConfigWindow;
using config::ui::CreateArrayWizardDialog;
using test_support::RecordDialogs;
using test_support::RelayProcesses;
using test_support::RunUntil;
using test_support::ShutdownOnExit;

constexpr const char* kRemote = "127.0.0.2";
constexpr const char* kPassword = "Secret7";
constexpr const char* kArrayName = "MAINR5";
constexpr uint32_t kCmdConfiguration = 32783;
constexpr uint32_t kRaid5 = 7;
constexpr const char* kMenuClosed =
    "The configuration has changed. The menu will be closed now so that new configuration could be displayed.";

constexpr const char* kNotIssued =
    "The command was not issued because there has been a configuration change.\nRetrieving new configuration.";

// The password dialog as the administrator answers it: OK tests the password on the
// server, which gives the session read-write privilege.
class Password : public PasswordPromptPort {
 public:
  bool Prompt(std::string& user, std::string& password, RSystemElement& server) override {
    ++asked;
    if (server.SetReadWritePrivilege(kPassword) != 0) return false;
    user = "SUPERUSER";
    password = kPassword;
    return true;
  }
  int asked = 0;
};

class Frame : public ui::MainFrame {
 public:
  Frame(ConsoleSession& session, QuestionPort& questions, RemoteStartPorts& remote)
      : ui::MainFrame(session, questions, remote) {
    // The frame's own dialogs (the attention dialog of a critical event) are
    // recorded and closed at once.
    RecordDialogs(*this, dialogs);
  }
  PasswordPromptPort* LoginPrompt() override { return &password; }
  Password password;
  std::vector<std::string> dialogs;
};

QStringList Labels(const QAbstractItemModel& m, const QModelIndex& parent = {}) {
  QStringList out;
  for (int r = 0; r < m.rowCount(parent); ++r) {
    const QModelIndex i = m.index(r, 0, parent);
    out << i.data().toString();
    out << Labels(m, i);
  }
  return out;
}

int RowOf(QListWidget* list, const QString& starts) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text().startsWith(starts)) return i;
  return -1;
}

QAction* ActionOf(const QList<QAction*>& actions, uint32_t command) {
  for (QAction* a : actions)
    if (!a->isSeparator() && a->data().toUInt() == command) return a;
  return nullptr;
}

bool SaveShot(const QPixmap& picture, const QString& name) {
  QDir().mkpath(QStringLiteral(VMR_SHOTS_DIR));
  return picture.save(QStringLiteral(VMR_SHOTS_DIR "/") + name + QStringLiteral(".png"));
}

class ConfigurationEndToEndTest : public test_support::FullConsoleTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FullConsoleTest::SetUp());
    questions_.answer = BoxAnswer::kYes;
    const std::string service_dir = (platform::MachineRoot() / std::string(api::kServiceDirName)).string();
    ASSERT_TRUE(rpc::WritePasswordFile(rpc::PasswordFilePath(service_dir), kPassword));
  }

  // Starts the console, adds the remote server (selected) and opens its Storage
  // Configuration window through the main window's command.
  void StartAndOpen(Frame& frame, ConsoleSession& session) {
    ASSERT_TRUE(session.Start(frame));
    ASSERT_TRUE(RunUntil([] { return RelayProcesses().size() == 2; })) << "the relays did not start";
    frame.OpenSystemMonitor();
    ASSERT_NE(session.ServerList(), nullptr);
    ASSERT_TRUE(session.ServerList()->AddServer(kRemote, "TCP"));
    ASSERT_EQ(session.ServerList()->GetCurrentSystemEntry()->ServerName(), kRemote);
    frame.UpdateActions();
    ASSERT_TRUE(frame.Action(kCmdConfiguration)->isEnabled());
    frame.Run(kCmdConfiguration);
    ASSERT_NE(frame.Windows(), nullptr);
    window_ = frame.Windows()->Configuration(kRemote);
    ASSERT_NE(window_, nullptr);
    sub_ = qobject_cast<QMdiSubWindow*>(window_->parentWidget());
    ASSERT_NE(sub_, nullptr);
    EXPECT_EQ(frame.Mdi().activeSubWindow(), sub_);
    // The server's one window: the command is off while it is the active child, and
    // running it again opens no second one.
    EXPECT_FALSE(frame.Action(kCmdConfiguration)->isEnabled());
    const int children = static_cast<int>(frame.Mdi().subWindowList().size());
    frame.Run(kCmdConfiguration);
    EXPECT_EQ(static_cast<int>(frame.Mdi().subWindowList().size()), children);
  }

  RSystemElement* Server() { return theDataStore->Systems()->FindByName(kRemote); }
  // The array of that name as the window's document has it (no reading of our own).
  RUIArray* ArrayNamed(const std::string& name) {
    for (const auto& o : window_->Document().List(config::kDocArrays).Objects())
      if (o->As<RUIArray>()->Name() == name) return o->As<RUIArray>();
    return nullptr;
  }

  // The service's jobs, read straight from it.
  std::vector<std::array<uint8_t, api::job::kWireSize>> Jobs() {
    std::vector<std::array<uint8_t, api::job::kWireSize>> out;
    std::array<uint8_t, api::job::kWireSize> cursor{};
    for (int i = 0; i < 64 && Server()->Execute(CMD_GET_NEXT_JOB, cursor.data(), cursor.size()) == 0; ++i)
      out.push_back(cursor);
    return out;
  }

  ConfigWindow* window_ = nullptr;
  QMdiSubWindow* sub_ = nullptr;
};

// With the server's event sender stopped, no event tells of a change: the console's
// own rename of DATA, once the service took it, is shown all the same.
TEST_F(ConfigurationEndToEndTest, ARenameIsShownWithTheEventSenderStopped) {
  SystemRemoteStart remote;
  ConsoleSession session(ConsoleBuild::kFull, folder_.string());
  Frame frame(session, questions_, remote);
  ShutdownOnExit ends{session};
  ASSERT_NO_FATAL_FAILURE(StartAndOpen(frame, session));
  ASSERT_EQ(evtsender_->Stop(), 0);
  ConfigTreeModel& tree = window_->Logical()->TreeModel();
  QModelIndex data;
  std::function<void(const QModelIndex&)> find = [&](const QModelIndex& parent) {
    for (int r = 0; r < tree.rowCount(parent) && !data.isValid(); ++r) {
      const QModelIndex i = tree.index(r, 0, parent);
      if (i.data().toString().startsWith(QStringLiteral("Array 'DATA'"))) data = i;
      find(i);
    }
  };
  find({});
  ASSERT_TRUE(data.isValid()) << Labels(tree).join(QLatin1Char('|')).toStdString();
  ASSERT_TRUE(tree.setData(data, QStringLiteral("RENAMED"), Qt::EditRole));
  const QRegularExpression renamed(QStringLiteral("^Array 'RENAMED'"));
  EXPECT_TRUE(RunUntil([&] { return !Labels(tree).filter(renamed).isEmpty(); }))
      << Labels(tree).join(QLatin1Char('|')).toStdString();
  EXPECT_NE(ArrayNamed("RENAMED"), nullptr);
  EXPECT_EQ(ArrayNamed("DATA"), nullptr);
}

TEST_F(ConfigurationEndToEndTest, TheWizardCreatesARaid5ThatTheWindowShowsByTheEventAlone) {
  SystemRemoteStart remote;
  ConsoleSession session(ConsoleBuild::kFull, folder_.string());
  Frame frame(session, questions_, remote);
  ShutdownOnExit ends{session};
  frame.resize(1100, 760);
  ASSERT_NO_FATAL_FAILURE(StartAndOpen(frame, session));
  frame.show();
  EXPECT_EQ(frame.StatusPane(1).toStdString(), std::string(" Current system: ") + kRemote + " ");

  // The wizard, as the administrator fills it: three free drives of the Heron, a
  // name, RAID 5, a dedicated spare and a 32 KB stripe.
  bool wizard_seen = false;
  window_->run_dialog = [&](QDialog& d) {
    auto* wizard = qobject_cast<CreateArrayWizardDialog*>(&d);
    if (!wizard) return int(QDialog::Rejected);
    wizard_seen = true;
    wizard->show();
    config::ui::MembersPage* m = wizard->members;
    const int heron = RowOf(m->controllers, QStringLiteral("Adapter  Heron"));
    EXPECT_GE(heron, 0);
    if (heron < 0) return int(QDialog::Rejected);
    m->controllers->setCurrentRow(heron);
    for (int r : {0, 1, 2}) m->available->item(r)->setSelected(true);
    QTest::mouseClick(m->add, Qt::LeftButton);
    EXPECT_EQ(m->members->count(), 3);
    wizard->next();
    QTest::keyClicks(wizard->name_type->name, QString::fromLatin1(kArrayName));
    EXPECT_EQ(wizard->name_type->types->currentItem()->text(), QStringLiteral("RAID 5"));
    wizard->next();
    config::ui::AdvancedPage* a = wizard->advanced;
    EXPECT_EQ(wizard->currentPage(), a);
    EXPECT_EQ(a->spares->count(), 1);
    if (a->spares->count() > 0) a->spares->item(0)->setSelected(true);
    a->stripe->setCurrentIndex(a->stripe->findText(QStringLiteral("32 KB")));
    QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
    return wizard->result();
  };
  QAction* create = ActionOf(window_->Operations()->actions(), config::kIdCreateArray);
  ASSERT_NE(create, nullptr);
  ASSERT_TRUE(create->isEnabled());
  create->trigger();
  ASSERT_TRUE(wizard_seen);
  EXPECT_GE(frame.password.asked, 1) << "the create request went without the password";

  // The logical view follows the service's event through evtsender and evtrelay.
  ASSERT_TRUE(RunUntil([&] {
    return Labels(window_->Logical()->TreeModel())
               .filter(QRegularExpression(QStringLiteral("^Array '%1'").arg(kArrayName)))
               .size() == 1;
  })) << "the logical view never showed the new array";
  EXPECT_TRUE(Labels(window_->Logical()->TreeModel()).contains(QStringLiteral("Spare for '%1'").arg(kArrayName)));

  // In the service: exactly those members, name, level, spare and stripe.
  RUIArray* created = ArrayNamed(kArrayName);
  ASSERT_NE(created, nullptr);
  const int32_t element = created->GetKey().Element();
  RElement* record = theDataStore->Dictionary(kTypeArray)->Find(RElementKey(created->GetKey().System(), element));
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(ReloadComponent(*record));
  namespace arr = api::comp::array;
  const uint8_t* r = record->Record().data();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + arr::kName)), kArrayName);
  EXPECT_EQ(platform::LoadU32(r + arr::kRaidType), kRaid5);
  EXPECT_EQ(platform::LoadU32(r + arr::kStripeKb), 32u);
  std::vector<config::RUIScsi*> members;
  created->CollectChildren(members);
  std::vector<int32_t> elements;
  for (const config::RUIScsi* d : members) elements.push_back(d->GetKey().Element());
  EXPECT_EQ(elements, (std::vector<int32_t>{20, 21, 22}));
  config::RUISpare* spare = created->FirstChild<config::RUISpare>();
  ASSERT_NE(spare, nullptr);
  EXPECT_EQ(spare->Drive()->GetKey().Element(), 23);

  // Its initialisation job is in the service and runs to its end; the window
  // follows the job's end by the event.
  int init_jobs = 0;
  for (const auto& j : Jobs())
    init_jobs += j[api::job::kKind] == api::kJobInitialize &&
                 platform::LoadU32(j.data() + api::job::kParams + api::job_param::kTarget) ==
                     static_cast<uint32_t>(element);
  EXPECT_EQ(init_jobs, 1);
  constexpr std::time_t kInitSeconds = 1000000;
  ASSERT_EQ(svc_.Control("advance " + std::to_string(kInitSeconds)).substr(0, 2), "ok");
  EXPECT_TRUE(RunUntil([&] {
    RUIArray* a = ArrayNamed(kArrayName);
    return a && a->StatusText() == "Fault tolerant";
  })) << "the window never showed the initialised array";
  for (const auto& j : Jobs())
    EXPECT_FALSE(j[api::job::kKind] == api::kJobInitialize &&
                 platform::LoadU32(j.data() + api::job::kParams + api::job_param::kTarget) ==
                     static_cast<uint32_t>(element) &&
                 j[api::job::kState] == api::kJobRunning);

  // A verification of the new array scheduled through the Scheduler for a start a
  // few minutes ahead reaches the service as scheduled, and starts when the
  // service's clock passes that start. The service's clock runs ahead of its start
  // time by what the test advanced it.
  std::time_t later = svc_.ServiceTime() + kInitSeconds + 180;
  std::tm at{};
  localtime_r(&later, &at);
  bool scheduler_seen = false;
  window_->run_dialog = [&](QDialog& d) {
    auto* s = qobject_cast<ui::SchedulerDialog*>(&d);
    if (!s) return int(QDialog::Rejected);
    scheduler_seen = true;
    EXPECT_EQ(s->target_text->text(), QString::fromLatin1(kArrayName));
    EXPECT_TRUE(s->autofix->isEnabled());
    s->scheduled->setChecked(true);
    s->once->setChecked(true);
    s->hours->setText(QString::number(at.tm_hour));
    s->minutes->setText(QString::number(at.tm_min));
    s->day->setCurrentIndex(at.tm_wday);
    s->priority->setCurrentIndex(2);  // high
    s->autofix->setChecked(false);
    s->accept();
    return s->result();
  };
  created = ArrayNamed(kArrayName);
  ASSERT_NE(created, nullptr);
  window_->Logical()->ShowTab(0);
  window_->Logical()->Select(created);
  QApplication::setActiveWindow(&frame);
  window_->Logical()->Tree()->setFocus();
  QMenu selection;
  ASSERT_TRUE(window_->BuildSelectionMenu(selection));
  QAction* verify = ActionOf(selection.actions(), config::kIdArrayVerify);
  ASSERT_NE(verify, nullptr);
  ASSERT_TRUE(verify->isEnabled());
  verify->trigger();
  ASSERT_TRUE(scheduler_seen);
  const std::array<uint8_t, api::job::kWireSize>* scheduled = nullptr;
  const auto jobs = Jobs();
  for (const auto& j : jobs)
    if (j[api::job::kKind] == api::kJobVerify &&
        platform::LoadU32(j.data() + api::job::kParams + api::job_param::kTarget) == static_cast<uint32_t>(element))
      scheduled = &j;
  ASSERT_NE(scheduled, nullptr) << "no verification of the new array in the service";
  const uint8_t* j = scheduled->data();
  EXPECT_EQ(platform::LoadU32(j + api::job::kFlags) & api::kSchedOnce, api::kSchedOnce);
  EXPECT_EQ(platform::LoadU32(j + api::job::kStartTime), static_cast<uint32_t>(at.tm_hour * 3600 + at.tm_min * 60));
  EXPECT_EQ(j[api::job::kDay], at.tm_wday);
  EXPECT_EQ(j[api::job::kPriority], api::kPriorityHigh);
  EXPECT_EQ(j[api::job::kParams + api::job_param::kAutofix], 0);
  EXPECT_NE(j[api::job::kState], api::kJobRunning);
  const uint32_t number = platform::LoadU32(j + api::job::kNumber);
  ASSERT_EQ(svc_.Control("advance 240").substr(0, 2), "ok");
  bool running = false;
  for (const auto& k : Jobs())
    if (platform::LoadU32(k.data() + api::job::kNumber) == number) running = k[api::job::kState] == api::kJobRunning;
  EXPECT_TRUE(running) << "the scheduled verification did not start";

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
}

// The active child decides the current server; the View popup carries the object
// menu of the focused item, closes once when the configuration changes under it;
// deleting the server closes its window.
TEST_F(ConfigurationEndToEndTest, TheViewPopupCarriesTheObjectMenuAndTheWindowFollowsItsServer) {
  SystemRemoteStart remote;
  ConsoleSession session(ConsoleBuild::kFull, folder_.string());
  Frame frame(session, questions_, remote);
  ShutdownOnExit ends{session};
  frame.resize(1100, 760);
  ASSERT_NO_FATAL_FAILURE(StartAndOpen(frame, session));
  frame.show();
  RServerCollection& servers = session.ServerList()->Collection();
  const int remote_index = servers.GetSelectedIndex();

  // Another server selected in the System Monitor; activating the configuration
  // child makes its server the current one again.
  frame.OpenSystemMonitor();
  servers.SelectAt(0);
  ASSERT_NE(servers.GetSelectedIndex(), remote_index);
  EXPECT_EQ(frame.StatusPane(1).toStdString(), " Current system: " + frame.ComputerName() + " ");
  EXPECT_TRUE(frame.Action(kCmdConfiguration)->isEnabled());
  frame.Mdi().setActiveSubWindow(sub_);
  EXPECT_EQ(servers.GetSelectedIndex(), remote_index);
  EXPECT_EQ(frame.StatusPane(1).toStdString(), std::string(" Current system: ") + kRemote + " ");
  EXPECT_FALSE(frame.Action(kCmdConfiguration)->isEnabled());
  // The pane is as wide as its text.
  for (QLabel* pane : frame.statusBar()->findChildren<QLabel*>()) {
    if (pane->text() != frame.StatusPane(1)) continue;
    EXPECT_GE(pane->width(), pane->fontMetrics().horizontalAdvance(pane->text()));
  }

  // The View popup as it opens: with an array focused its fifth item is the
  // "Array" menu; opened again with a channel it is replaced, never added twice.
  QMenu* view = frame.Windows()->ViewPopup();
  ASSERT_NE(view, nullptr);
  const int own_items = static_cast<int>(view->actions().size());
  ASSERT_EQ(own_items, 4);
  config::RUIData* array = window_->Document().List(config::kDocArrays).at(0);
  config::RUIData* channel = window_->Document().List(config::kDocChannels).at(0);
  ASSERT_NE(array, nullptr);
  ASSERT_NE(channel, nullptr);
  struct Case {
    const char* what;
    config::ui::ConfigView* view;
    config::RUIData* object;
    QString title;
    uint32_t information;
  };
  const Case cases[] = {
      {"channel", window_->Physical(), channel, QStringLiteral("Channel"), config::kIdChannelInformation},
      {"array", window_->Logical(), array, QStringLiteral("Array"), config::kIdArrayInformation},
  };
  for (const Case& c : cases) {
    c.view->ShowTab(0);
    c.view->Select(c.object);
    QApplication::setActiveWindow(&frame);
    c.view->Tree()->setFocus();
    view->popup(frame.mapToGlobal(QPoint(60, 30)));
    ASSERT_TRUE(RunUntil([&] { return view->isVisible(); }, 5000)) << c.what;
    ASSERT_EQ(static_cast<int>(view->actions().size()), own_items + 1) << c.what;
    QMenu* objects = view->actions().at(own_items)->menu();
    ASSERT_NE(objects, nullptr) << c.what;
    EXPECT_EQ(objects, frame.Windows()->ConfigMenu()) << c.what;
    EXPECT_EQ(objects->title(), c.title) << c.what;
    QAction* info = ActionOf(objects->actions(), c.information);
    ASSERT_NE(info, nullptr) << c.what;
    EXPECT_TRUE(info->isEnabled()) << c.what;
    if (c.object != array) view->hide();
  }
  // The main window with the configuration child and the array's menu open.
  QMenu* objects = frame.Windows()->ConfigMenu();
  ASSERT_NE(objects, nullptr);
  objects->popup(view->geometry().topRight());
  ASSERT_TRUE(RunUntil([&] { return objects->isVisible(); }, 5000));
  QStringList texts;
  for (QAction* a : objects->actions())
    if (!a->isSeparator()) texts << a->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("&Verify")));
  EXPECT_TRUE(texts.contains(QStringLiteral("&Information...")));
  QPixmap picture = frame.grab();
  {
    QPainter p(&picture);
    const QPoint origin = frame.mapToGlobal(QPoint(0, 0));
    p.drawPixmap(view->geometry().topLeft() - origin, view->grab());
    p.drawPixmap(objects->geometry().topLeft() - origin, objects->grab());
  }
  const QStringList shown = Labels(window_->Logical()->TreeModel());
  EXPECT_FALSE(shown.filter(QRegularExpression(QStringLiteral("^Array '"))).isEmpty());
  EXPECT_TRUE(SaveShot(picture, QStringLiteral("main_frame_configuration_menu")));

  // A drive fails while the menu is open: the configuration changes, the message
  // shows once and the menu closes.
  ASSERT_EQ(svc_.Control("fail-drive 16").substr(0, 2), "ok");
  ASSERT_TRUE(RunUntil([&] { return questions_.Count(kMenuClosed) > 0; })) << "the menu stayed open";
  RunUntil([] { return false; }, 500);
  EXPECT_EQ(questions_.Count(kMenuClosed), 1);
  EXPECT_FALSE(view->isVisible());
  EXPECT_EQ(frame.Windows()->ConfigMenu(), nullptr);
  EXPECT_EQ(static_cast<int>(view->actions().size()), own_items);

  // With the System Monitor active, the View popup carries no object menu.
  frame.OpenSystemMonitor();
  view->popup(frame.mapToGlobal(QPoint(60, 30)));
  EXPECT_EQ(static_cast<int>(view->actions().size()), own_items);
  view->hide();

  // The configuration changes while a command's dialog is open: the command sends
  // nothing and the window says why in the frame's box.
  frame.Mdi().setActiveSubWindow(sub_);
  bool dialog_seen = false;
  window_->run_dialog = [&](QDialog&) {
    dialog_seen = true;
    EXPECT_EQ(svc_.Control("fail-drive 17").substr(0, 2), "ok");
    EXPECT_TRUE(RunUntil([&] { return window_->Document().ConfigChanged(); })) << "no change seen";
    return int(QDialog::Rejected);
  };
  QAction* create_spare = ActionOf(window_->Operations()->actions(), config::kIdCreateSpare);
  ASSERT_NE(create_spare, nullptr);
  ASSERT_TRUE(create_spare->isEnabled());
  create_spare->trigger();
  EXPECT_TRUE(dialog_seen);
  EXPECT_EQ(questions_.Count(kNotIssued), 1);
  EXPECT_FALSE(window_->Document().CommandInProgress());

  // Deleting the server destroys its entry, which closes its windows (and the
  // configuration document) at once; nothing touches the entry afterwards.
  frame.Mdi().setActiveSubWindow(sub_);
  frame.OpenHistoricLog();
  ASSERT_NE(frame.HistoricLog(kRemote), nullptr);
  frame.OpenSystemMonitor();
  ASSERT_EQ(servers.GetSelectedIndex(), remote_index);
  questions_.answer = BoxAnswer::kOk;
  frame.Run(kCmdDeleteServerMain);
  ASSERT_TRUE(RunUntil([&] { return servers.Count() == remote_index; }, 5000)) << "the server was not deleted";
  EXPECT_EQ(frame.Windows()->Configuration(kRemote), nullptr);
  EXPECT_EQ(frame.HistoricLog(kRemote), nullptr);
  RunUntil([] { return false; }, 300);
  for (QMdiSubWindow* s : frame.Mdi().subWindowList()) EXPECT_EQ(qobject_cast<ConfigWindow*>(s->widget()), nullptr);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
}

}  // namespace
}  // namespace vmr::console
