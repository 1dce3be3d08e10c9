// The console against a real arraysvc, offscreen: the local-only console shows its
// machine in the System Monitor; a drive failure injected into the service arrives
// as an unread row with the catalogue's text and the critical picture, and the
// server's status changes; Mark All Events as Read, Export, and quitting with No.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <filesystem>
#include <functional>

#include "api/service_records.h"
#include "console/app/local_start.h"
#include "console/app/main_frame.h"
#include "console/core/events/event_block.h"
#include "console/core/events/event_list.h"
#include "console/core/files/message_catalog.h"
#include "console/core/model/element_classes.h"
#include "console/monitor/server_list.h"
#include "console/monitor/ui/pictures.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"
#include "tools/proxy_block.h"

namespace vmr::console {
namespace {

class ScriptedQuestions : public QuestionPort {
 public:
  BoxAnswer Ask(const std::string& text, BoxButtons, BoxIcon) override {
    asked.push_back(text);
    return answer;
  }
  void Beep() override {}
  BoxAnswer answer = BoxAnswer::kOk;
  std::vector<std::string> asked;
};

QApplication& App() {
  static int argc = 1;
  static char name[] = "console_e2e_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Runs the Qt loop (the frame's timer and endpoint) until `done` or about 20 s.
bool RunUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 20000) return false;
    App().processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

class ConsoleEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(svc_.running());
    folder_ = root_.path() / "console";
    std::filesystem::create_directories(folder_);
    MessageCatalogs().SetFolder(folder_);
    MessageCatalogs().AddFolder(root_.path() / std::string(api::kServiceDirName));
  }
  void TearDown() override {
    MessageCatalogs().Clear();
    MessageCatalogs().SetFolder(".");
  }

  vmr::testing::TempRoot root_;
  vmr::testing::ArraySvcProcess svc_;
  ElementClassRegistry classes_;
  std::filesystem::path folder_;
  ScriptedQuestions questions_;
};

TEST_F(ConsoleEndToEndTest, ADriveFailureBecomesAnUnreadCriticalRowOfTheLocalServer) {
  LocalRemoteStart remote;
  ConsoleSession session(ConsoleBuild::kLocalOnly, folder_.string());
  ui::MainFrame frame(session, questions_, remote);
  // The critical event's attention dialog is recorded and closed at once.
  std::vector<std::string> dialogs;
  frame.Settings().run_dialog = [&dialogs](QDialog& d) {
    dialogs.push_back(d.windowTitle().toStdString());
    return int(QDialog::Accepted);
  };
  ASSERT_TRUE(session.Start(frame));
  frame.OpenSystemMonitor();
  ui::SystemMonitorWindow* monitor = frame.SystemMonitor();
  ASSERT_NE(monitor, nullptr);
  ServerViewModel& servers = monitor->Servers();
  EventViewModel& events = monitor->Events();
  ASSERT_EQ(servers.RowCount(), 1);
  EXPECT_EQ(servers.Text(0, 0), frame.ComputerName());
  EXPECT_EQ(servers.Text(0, 1), "Responding");
  EXPECT_EQ(frame.StatusPane(1).toStdString(), " Current system: " + frame.ComputerName() + " ");
  const int rows_before = events.RowCount();

  ASSERT_EQ(svc_.Control("fail-drive 5").substr(0, 2), "ok");
  int failed_row = -1;
  ASSERT_TRUE(RunUntil([&] {
    for (int r = 0; r < events.RowCount(); ++r) {
      if (events.Text(r, 4).rfind("The drive at channel ", 0) == 0) failed_row = r;
    }
    return failed_row >= 0;
  })) << "no drive failure row after " << events.RowCount() - rows_before << " new rows";
  EXPECT_EQ(events.Text(failed_row, 3), "Critical");
  EXPECT_EQ(events.SeverityPicture(failed_row), kPictureEventOther);
  EXPECT_EQ(events.Mark(failed_row), kMarkUnread);
  EXPECT_NE(events.Text(failed_row, 4).find(" has failed."), std::string::npos);
  EXPECT_EQ(servers.Text(0, 1), "Unread critical event(s)");
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.front(), "Critical Event Received -  " + frame.ComputerName());
  EXPECT_GT(session.EventList()->UnreadCount(), 0u);
  EXPECT_EQ(monitor->CountText(2).toStdString(), "Displayed: " + std::to_string(events.RowCount()));

  monitor->Action(kCmdMarkAllRead)->trigger();
  EXPECT_EQ(session.EventList()->UnreadCount(), 0u);
  EXPECT_EQ(events.Mark(failed_row), kMarkRead);
  EXPECT_EQ(servers.Text(0, 1), "Responding");

  const QString path = QString::fromStdString((folder_ / "eventlog.txt").string());
  monitor->EventCommands().choose_export_path = [path](QWidget*) { return path; };
  monitor->Action(kCmdEventSaveAs)->trigger();
  QFile exported(path);
  ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
  const QByteArray text = exported.readAll();
  EXPECT_EQ(text.count("\r\n"), events.RowCount());
  EXPECT_TRUE(text.contains("has failed."));

  // Quitting with No ends the console.
  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
  EXPECT_EQ(theDataStore, nullptr);
  EXPECT_EQ(FindRunningConsole(), platform::kNoWindow);
  EXPECT_EQ(platform::SharedBlock::Open(kEventBlockName), nullptr);
  EXPECT_EQ(platform::SharedBlock::Open(proxy::kProxyBlockName), nullptr);
}

// A click on the local server's state image in the System Monitor gives the main
// window the server's state pictures as its icon; a second click gives it back its own.
TEST_F(ConsoleEndToEndTest, MarkingTheLocalServerLendsTheMainWindowItsIcons) {
  LocalRemoteStart remote;
  ConsoleSession session(ConsoleBuild::kLocalOnly, folder_.string());
  ui::MainFrame frame(session, questions_, remote);
  frame.Settings().run_dialog = [](QDialog&) { return int(QDialog::Accepted); };
  ASSERT_TRUE(session.Start(frame));
  frame.show();
  frame.OpenSystemMonitor();
  ui::SystemMonitorWindow* monitor = frame.SystemMonitor();
  ASSERT_NE(monitor, nullptr);
  ASSERT_EQ(monitor->Servers().RowCount(), 1);
  monitor->Run(kCmdViewDetail);
  App().processEvents();
  const auto image = [](const QIcon& icon, int size) {
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
  };
  const QImage own = image(ui::Picture(291), 16);
  ASSERT_EQ(image(frame.windowIcon(), 16), own);

  const QRect state = monitor->ServerStateArea(0);
  ASSERT_FALSE(state.isEmpty());
  QWidget* port = monitor->ServerReport().viewport();
  QTest::mouseClick(port, Qt::LeftButton, {}, state.center());
  EXPECT_EQ(monitor->Servers().MarkedRow(), 0);
  const ServerStatePictures server = PicturesOfState(monitor->Servers().State(0));
  EXPECT_EQ(image(frame.windowIcon(), 16), image(ui::Picture(server.small), 16));
  EXPECT_EQ(image(frame.windowIcon(), 32), image(ui::Picture(server.large), 32));

  QTest::mouseClick(port, Qt::LeftButton, {}, state.center());
  EXPECT_EQ(monitor->Servers().MarkedRow(), -1);
  EXPECT_EQ(image(frame.windowIcon(), 16), own);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
}

}  // namespace
}  // namespace vmr::console
