// The performance settings through the console, offscreen, against a real arraysvc:
// the console opens its store at start-up and saves it at the end, so a setting
// named in Optimize Performance (asked for when the array's figures match no stored
// setting) is there after a restart and tunes the array, whose cache figures then
// change in the service.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <filesystem>
#include <string>
#include <vector>

#include "console/app/local_start.h"
#include "console/app/main_frame.h"
#include "console/app/server_windows.h"
#include "console/app/tests/support/frame_test_support.h"
#include "console/config/objects/ui_array.h"
#include "console/config/performance/performance_store.h"
#include "console/config/ui/config_window.h"
#include "console/config/ui/sheets/sheet_widgets.h"
#include "console/config/views/context_menu.h"
#include "platform/persist/collectable.h"

namespace vmr::console {
namespace {

using config::RCacheSettings;
using config::RUIArray;
using config::ui::ConfigWindow;
using config::ui::OptimizePerformanceDialog;
using config::ui::PerformanceSettingDialog;
using test_support::ShutdownOnExit;

constexpr uint32_t kCmdConfiguration = 32783;
constexpr const char* kCreateQuestion = "Do you really want to create a setting";

// The setting the administrator names: demand, look-ahead, write-back, write-through.
constexpr uint32_t kVideo[4] = {16, 128, 16, 64};

// The sheet dialogs' questions, answered as scripted and recorded.
class SheetAnswers : public config::ui::SheetMessages {
 public:
  void Show(const std::string& text) override { shown.push_back(text); }
  bool Ask(const std::string& question) override {
    asked.push_back(question);
    return answer;
  }
  bool answer = true;
  std::vector<std::string> shown, asked;
};

// The main window whose password dialog the administrator answers: the local
// service takes any password while none is set.
class Frame : public ui::MainFrame {
 public:
  using ui::MainFrame::MainFrame;
  PasswordPromptPort* LoginPrompt() override { return &password; }
  struct Typed : PasswordPromptPort {
    bool Prompt(std::string& user, std::string& password, RSystemElement&) override {
      ++asked;
      user = "SUPERUSER";
      password = "any";
      return true;
    }
    int asked = 0;
  } password;
};

class PerformanceEndToEndTest : public test_support::ArraySvcConsoleTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ArraySvcConsoleTest::SetUp());
    config::ui::SetSheetMessages(&answers_);
  }
  void TearDown() override {
    config::ui::SetSheetMessages(nullptr);
    ArraySvcConsoleTest::TearDown();
  }

  // Opens the local server's Storage Configuration window through the main window's
  // command.
  ConfigWindow* OpenConfiguration(Frame& frame) {
    frame.OpenSystemMonitor();
    frame.UpdateActions();
    frame.Run(kCmdConfiguration);
    return frame.Windows() ? frame.Windows()->Configuration(frame.ComputerName()) : nullptr;
  }

  static RUIArray* ArrayNamed(ConfigWindow& window, const std::string& name) {
    for (const auto& o : window.Document().List(config::kDocArrays).Objects())
      if (o->As<RUIArray>()->Name() == name) return o->As<RUIArray>();
    return nullptr;
  }

  // The array's four cache figures as the service has them now.
  static std::vector<uint32_t> ServiceFigures(RUIArray& array) {
    array.ReloadCacheSettings();
    RCacheSettings s;
    if (!array.GetCacheSettings(s)) return {};
    return {s.demand, s.look_ahead, s.write_back, s.write_through};
  }

  SheetAnswers answers_;
};

TEST_F(PerformanceEndToEndTest, ASettingNamedInOptimizePerformanceOutlivesARestartAndTunesTheArray) {
  const std::vector<uint32_t> video(std::begin(kVideo), std::end(kVideo));
  const std::filesystem::path file = folder_ / config::kPerformanceFile;
  ASSERT_FALSE(std::filesystem::exists(file));

  // First run: Optimize Performance on DATA finds no stored setting for the array's
  // figures, asks, and the setting dialog names "Video" with figures of its own. The
  // dialog itself is cancelled: nothing is sent.
  {
    LocalRemoteStart remote;
    ConsoleSession session(ConsoleBuild::kLocalOnly, folder_.string());
    Frame frame(session, questions_, remote);
    ShutdownOnExit ends{session};
    ASSERT_TRUE(session.Start(frame));
    // Start-up made the store and registered its class.
    ASSERT_NE(config::CurrentPerformanceStore(), nullptr);
    EXPECT_EQ(config::CurrentPerformanceStore()->Count(), 0);
    EXPECT_TRUE(persist::Factory::Global().Has(config::kClassPerformanceSetting));
    ConfigWindow* window = OpenConfiguration(frame);
    ASSERT_NE(window, nullptr);
    RUIArray* data = ArrayNamed(*window, "DATA");
    ASSERT_NE(data, nullptr);
    const std::vector<uint32_t> before = ServiceFigures(*data);
    ASSERT_EQ(before.size(), 4u);
    ASSERT_NE(before, video);

    std::vector<std::string> dialogs;
    window->run_dialog = [&](QDialog& d) {
      dialogs.push_back(d.windowTitle().toStdString());
      if (auto* setting = qobject_cast<PerformanceSettingDialog*>(&d)) {
        setting->NameEdit()->setText(QStringLiteral("Video"));
        for (int f = 0; f < 4; ++f) {
          QComboBox* list = setting->List(static_cast<config::CacheFigure>(f));
          list->setCurrentIndex(list->findText(QString::number(kVideo[f])));
        }
        setting->accept();
        return setting->result();
      }
      return int(QDialog::Rejected);
    };
    questions_.answer = BoxAnswer::kYes;
    window->Run(config::kIdArrayOptimize, data);
    EXPECT_EQ(questions_.Count(kCreateQuestion), 1);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0], "Performance setting");
    EXPECT_EQ(dialogs[1].rfind("Optimize performance - ", 0), 0u) << dialogs[1];
    ASSERT_NE(config::CurrentPerformanceStore()->FindByName("Video"), nullptr);
    EXPECT_EQ(ServiceFigures(*data), before);

    questions_.answer = BoxAnswer::kNo;
    EXPECT_TRUE(frame.close());
    session.Shutdown();
    EXPECT_EQ(config::CurrentPerformanceStore(), nullptr);
  }
  ASSERT_TRUE(std::filesystem::exists(file)) << "the store was not saved at the end";

  // Second run: the store read at start-up holds "Video"; the array's figures still
  // match no setting, the offer to create one is declined, and the dialog offers
  // "Video", whose OK tunes the array in the service.
  questions_.asked.clear();
  questions_.answer = BoxAnswer::kNo;
  LocalRemoteStart remote;
  ConsoleSession session(ConsoleBuild::kLocalOnly, folder_.string());
  Frame frame(session, questions_, remote);
  ShutdownOnExit ends{session};
  ASSERT_TRUE(session.Start(frame));
  ASSERT_NE(config::CurrentPerformanceStore(), nullptr);
  ASSERT_EQ(config::CurrentPerformanceStore()->Count(), 1);
  ConfigWindow* window = OpenConfiguration(frame);
  ASSERT_NE(window, nullptr);
  RUIArray* data = ArrayNamed(*window, "DATA");
  ASSERT_NE(data, nullptr);
  QStringList offered;
  window->run_dialog = [&](QDialog& d) {
    auto* optimize = qobject_cast<OptimizePerformanceDialog*>(&d);
    if (!optimize) return int(QDialog::Rejected);
    for (int i = 0; i < optimize->Settings()->count(); ++i) offered << optimize->Settings()->itemText(i);
    optimize->accept();
    return optimize->result();
  };
  window->Run(config::kIdArrayOptimize, data);
  EXPECT_EQ(questions_.Count(kCreateQuestion), 1);
  EXPECT_EQ(offered, QStringList{QStringLiteral("Video")});
  EXPECT_TRUE(answers_.shown.empty()) << answers_.shown.front();
  EXPECT_EQ(frame.password.asked, 1);
  EXPECT_EQ(ServiceFigures(*data), video) << "the array was not tuned with the stored setting";

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
  EXPECT_FALSE(persist::Factory::Global().Has(config::kClassPerformanceSetting));
}

}  // namespace
}  // namespace vmr::console
