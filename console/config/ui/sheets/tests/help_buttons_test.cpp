// The configuration dialogs' Help buttons, offscreen over a real arraysvc's shipped
// configuration: each asks the process-wide help port for its own dialog's topic,
// and the shipped help file has that topic.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "console/config/caching/adapter_caching.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/tests/support/local_session.h"
#include "console/config/ui/dialogs_ui.h"
#include "console/config/ui/sheets/sheet_widgets.h"
#include "console/core/files/help_file.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/screen_ports.h"

namespace vmr::console::config::ui {
namespace {

// Builds one QApplication on the first call and hands back the same one afterwards.
// QT_QPA_PLATFORM is set before the constructor runs because Qt picks its platform when the
// application is created. argc and argv are static because QApplication keeps referring to them
// for as long as it lives.
QApplication& App() {
  static int argc = 1;
  static char name[] = "help";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Records the context of each help request instead of showing help, so the loop can check exactly
// what one click asked for.
class RecordingHelp : public HelpPort {
 public:
  void ShowHelp(uint32_t context) override { contexts.push_back(context); }
  std::vector<uint32_t> contexts;
};

TEST(ConfigHelpButtonsTest, EachDialogShowsItsOwnTopic) {
  App();
  test_support::LocalSession session;
  ASSERT_EQ(session.Start(), "");
  CScDoc doc(session.Server()->Key());
  // Looks up the document's object of that kind and element, and refreshes it when found so its
  // record is current before a model reads it.
  auto object = [&doc](DocKind kind, int32_t element) {
    RUIData* o = test_support::ObjectOf(doc, kind, element);
    if (o) o->Refresh();
    return o;
  };
  RUIArray* data = object(kDocArrays, 29)->As<RUIArray>();
  RUIAdapter* osprey = object(kDocAdapters, 2)->As<RUIAdapter>();
  RUIAdapter* heron = object(kDocAdapters, 18)->As<RUIAdapter>();
  ASSERT_TRUE(data && osprey && heron);
  PauseIoModel pause(data);
  ChangeNameModel names(data, &doc);
  ChangeLunModel luns(data);
  // The performance store gets one setting, "Database", so the setting dialog has a setting to
  // edit and the optimize model has a stored setting to offer.
  RUIPerformanceStore store((session.Root() / "perfset.vmr").string());
  store.Add(std::make_unique<RUIPerformanceSetting>("Database", 0, 16, 16, 16, 1));
  SettingEditModel edit(*store.FindByName("Database"), &store);
  RCacheSettings cache;
  ASSERT_TRUE(data->GetCacheSettings(cache));
  OptimizePerformanceModel optimize(data, cache, &store);
  RCacheSettings small;
  const ConfigFacts facts = CollectFacts(doc);
  CreateSpareModel create_spare(facts, -1);
  const ArrayFacts* data_facts = facts.adapters.at(0).FindArray(29);
  ASSERT_NE(data_facts, nullptr);
  ForceSpareModel force_spare(data_facts);
  ExpandMigrateModel expand(facts.adapters.at(0), *data_facts);

  // Each case pairs a dialog id with a factory. The dialog is built only inside the loop, so each
  // one is destroyed before the next is made. The help context expected from it is kHelpDialogBase
  // plus the id.
  const struct {
    uint32_t dialog_id;
    std::function<std::unique_ptr<QDialog>()> make;
  } cases[] = {
      {108, [&] { return std::make_unique<PauseIoDialog>(pause); }},
      {109, [&] { return std::make_unique<OptimizePerformanceDialog>(optimize, &store, "host"); }},
      {110, [&] { return std::make_unique<PerformanceSettingDialog>(edit); }},
      {111, [&] { return std::make_unique<ChangeNameDialog>(names); }},
      {120, [&] { return std::make_unique<GuestAccessDialog>(true); }},
      {128, [&] { return std::make_unique<BatteryManagementDialog>(osprey); }},
      {456, [&] { return std::make_unique<AdapterCachingDialog>(*osprey); }},
      {457, [&] { return std::make_unique<CachingModeDialog>(*heron, "Heron"); }},
      {493, [&] { return std::make_unique<ChangeLunDialog>(luns); }},
      {666, [&] { return std::make_unique<OptimizeArrayDialog>("DATA", small); }},
      {130, [&] { return std::make_unique<CreateSpareDialog>(create_spare); }},
      {119, [&] { return std::make_unique<ForceSpareDialog>(force_spare); }},
      {122, [&] { return std::make_unique<ExpandMigrateDialog>(expand); }},
      {124, [&] { return std::unique_ptr<QDialog>(MakeInformationSheet(doc.List(kDocChannels).at(0))); }},
      {123, [&] { return std::unique_ptr<QDialog>(MakeInformationSheet(object(kDocSpares, 38))); }},
  };
  // The help file is read from VMR_TEST_SOURCE_DIR when that is set, otherwise from the built-in
  // default path. If loading fails, the loader's error text is printed with the failure.
  const char* source = std::getenv("VMR_TEST_SOURCE_DIR");
  RHelpFile topics;
  ASSERT_TRUE(LoadHelpFile(
      topics, {std::filesystem::path(source ? source : VMR_TEST_SOURCE_DIR_DEFAULT) / "console/core/files/data"}))
      << topics.ErrorText();

  RecordingHelp help;
  // Every Help button reports to the process-wide port, which is pointed at the recorder here and
  // set back to nullptr after the loop.
  SetHelpPort(&help);
  for (const auto& c : cases) {
    std::unique_ptr<QDialog> dialog = c.make();
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr) << c.dialog_id;
    QPushButton* button = nullptr;
    // The Help button is found by its role in the button box, not by its text; if several buttons
    // have that role, the last one found is kept.
    for (QAbstractButton* b : box->buttons())
      if (box->buttonRole(b) == QDialogButtonBox::HelpRole) button = qobject_cast<QPushButton*>(b);
    ASSERT_NE(button, nullptr) << c.dialog_id;
    EXPECT_TRUE(button->isEnabled()) << c.dialog_id;
    // Cleared before each click, so a size of 1 means this click made exactly one request.
    help.contexts.clear();
    button->click();
    ASSERT_EQ(help.contexts.size(), 1u) << c.dialog_id;
    EXPECT_EQ(help.contexts[0], kHelpDialogBase + c.dialog_id);
    // The context asked for must also be a topic in the shipped help file, not merely the expected
    // number.
    EXPECT_NE(topics.Find(help.contexts[0]), nullptr) << "no topic for dialog " << c.dialog_id;
  }
  SetHelpPort(nullptr);
}

}  // namespace
}  // namespace vmr::console::config::ui
