// The information sheets, the enclosure sheet and the small dialogs offscreen, over a
// real arraysvc's shipped configuration: what each shows, what its buttons do, and a
// picture of each in the shots folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "api/component_record.h"
#include "console/config/caching/adapter_caching.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_channel.h"
#include "console/config/objects/ui_encl.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_spare.h"
#include "console/config/ui/sheets/sheet_widgets.h"
#include "console/core/model/element_classes.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/model/element_types.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/login_prompt.h"
#include "console/config/tests/support/local_session.h"

namespace vmr::console::config::ui {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "sheets";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

void Shot(QWidget& w, const QString& name) {
  QDir().mkpath(QStringLiteral(VMR_SHOTS_DIR));
  w.show();
  w.adjustSize();
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.grab().save(QStringLiteral(VMR_SHOTS_DIR "/") + name + ".png"));
}

class RecordedMessages : public SheetMessages {
 public:
  void Show(const std::string& text) override { shown.push_back(text); }
  bool Ask(const std::string& q) override {
    asked.push_back(q);
    return answer;
  }
  std::vector<std::string> shown, asked;
  bool answer = true;
};

QString LabelText(QWidget& w, const QString& name) {
  auto* l = w.findChild<QLabel*>(name);
  return l ? l->text() : QStringLiteral("<missing>");
}

QStringList TabTexts(QTabWidget* tabs) {
  QStringList out;
  for (int i = 0; i < tabs->count(); ++i) out << tabs->tabText(i);
  return out;
}

using test_support::HostName;

class SheetWidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    SetSheetMessages(&messages_);
    ASSERT_EQ(session_.Start(), "");
  }
  void TearDown() override { SetSheetMessages(nullptr); }
  RSystemElement* Server() { return session_.Server(); }

  test_support::LocalSession session_;
  RecordedMessages messages_;
};


template <typename T>
T* Find(CScDoc& doc, DocKind kind, int32_t element) {
  RUIData* o = test_support::ObjectOf(doc, kind, element);
  if (o) o->Refresh();
  return o ? o->template As<T>() : nullptr;
}

// Every information sheet has its kind's caption (never the object's name) and one
// button, "Close", which closes it; the pages show the objects' records.
TEST_F(SheetWidgetsTest, InformationSheetsOfEachKind) {
  CScDoc doc(Server()->Key());
  struct Case {
    RUIData* object;
    const char* caption;
    QStringList tabs;
    const char* shot;
  } const cases[] = {
      {Find<RUIArray>(doc, kDocArrays, 29), "Array Information", {"Description", "Status"},
       "array_information"},
      {Find<RUIScsi>(doc, kDocDevices, 4), "SCSI Information", {"Description", "Status"},
       "device_information"},
      {Find<RUIAdapter>(doc, kDocAdapters, 2), "Controller Information",
       {"Description", "Capabilities", "Battery"}, "adapter_information"},
      {Find<RUIChannel>(doc, kDocChannels, 3), "Channel Information", {"Channel Information"},
       "channel_information"},
      {Find<RUISpare>(doc, kDocSpares, 38), "Spare Information", {"Spare Information"},
       "spare_information"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    ASSERT_NE(c.object, nullptr);
    auto sheet = MakeInformationSheet(c.object);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), c.caption);
    EXPECT_EQ(TabTexts(sheet->Tabs()), c.tabs);
    Shot(*sheet, c.shot);
    // Member and spare lines are read whole, not scrolled to.
    for (QListWidget* list : sheet->findChildren<QListWidget*>()) {
      if (list->isVisible()) {
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
      }
    }
    QPushButton* ok = sheet->ButtonBox()->button(QDialogButtonBox::Ok);
    QPushButton* close = sheet->ButtonBox()->button(QDialogButtonBox::Cancel);
    EXPECT_FALSE(ok->isVisible());
    EXPECT_TRUE(close->isVisible());
    EXPECT_EQ(close->text(), "Close");
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
  }
  // The pages' fields as they appear.
  auto array_sheet = MakeInformationSheet(Find<RUIArray>(doc, kDocArrays, 29));
  EXPECT_EQ(LabelText(*array_sheet, "Utility Running:"), "None");
  EXPECT_EQ(LabelText(*array_sheet, "Dedicated Spares:"), "1");
  auto spare_sheet = MakeInformationSheet(Find<RUISpare>(doc, kDocSpares, 38));
  EXPECT_EQ(LabelText(*spare_sheet, "title"), "Pool spare");
  EXPECT_EQ(spare_sheet->findChild<QListWidget*>()->count(), 2);
}

// Faults raised in the service show in the component trees with their texts and
// pictures; the sheet closes when the configuration changes under its command.
TEST_F(SheetWidgetsTest, EnclosureSheetShowsFaultsAndClosesOnAChange) {
  CScDoc doc(Server()->Key());
  auto* encl = Find<RUIEncl>(doc, kDocEnclosures, 10);
  ASSERT_NE(encl, nullptr);
  {
    EnclosureSheet healthy(encl, &doc);
    EXPECT_EQ(healthy.Fans()->item(0)->text(), "OK");
    Shot(healthy, "enclosure_information");
    healthy.Tabs()->setCurrentIndex(1);
    Shot(healthy, "enclosure_components");
  }
  ASSERT_EQ(session_.Service().Control("enclosure-alarm 10 fan 1").substr(0, 2), "ok");
  ASSERT_EQ(session_.Service().Control("enclosure-alarm 10 power 1").substr(0, 2), "ok");
  ASSERT_EQ(session_.Service().Control("enclosure-alarm 10 temperature 1").substr(0, 2), "ok");
  ASSERT_TRUE(ReloadComponent(*theDataStore->Dictionary(kTypeEnclosure)->Find(encl->GetKey())));
  encl->Refresh();
  EnclosureSheet sheet(encl, &doc);
  EXPECT_EQ(sheet.Fans()->item(0)->text(), "Malfunctioning");
  EXPECT_EQ(sheet.Fans()->item(0)->data(Qt::UserRole + 2).toInt(), kPicComponentFault);
  EXPECT_EQ(sheet.Supplies()->item(0)->data(Qt::UserRole + 2).toInt(), kPicComponentFault);
  QStandardItem* readings = sheet.Temperatures()->item(0);
  ASSERT_EQ(readings->text(), "Temperature Indicators");
  EXPECT_EQ(readings->child(0)->text(), QString::fromUtf8("113  \xC2\xB0" "F"));
  sheet.SetUnit(TemperatureUnit::kCelsius);
  EXPECT_EQ(sheet.Temperatures()->item(0)->child(0)->text(), QString::fromUtf8("45  \xC2\xB0" "C"));
  EXPECT_EQ(sheet.Temperatures()->item(1)->child(0)->text(), "Out of range");
  sheet.Tabs()->setCurrentIndex(1);
  Shot(sheet, "enclosure_components_faults");

  doc.BeginCommand();
  ASSERT_EQ(session_.Service().Control("fail-drive 16").substr(0, 2), "ok");
  ASSERT_TRUE(Server()->CheckServer());
  ASSERT_TRUE(doc.ConfigChanged());
  sheet.OnNotice();
  EXPECT_FALSE(sheet.isVisible());
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0], "The configuration has changed.\nThis dialog will now  close.");
  doc.EndCommand(false);
}

// Units that the enclosure reports as not installed, or in a state nobody knows, read
// so in the sheet, and the Information page marks neither group failed.
TEST(EnclosureUnitsWidgetTest, NotInstalledAndUnknownUnitsReadAsReported) {
  App();
  RecordedMessages messages;
  SetSheetMessages(&messages);
  // The shipped configuration, its enclosure's first fan not installed and its third
  // in an unknown state, its first supply unknown and its second not installed.
  QFile shipped(QString::fromLocal8Bit(std::getenv("VMR_TEST_SOURCE_DIR")) +
                QStringLiteral("/arraysvc/config/default.json"));
  ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
  QJsonObject root = QJsonDocument::fromJson(shipped.readAll()).object();
  QJsonArray adapters = root["adapters"].toArray();
  QJsonObject adapter = adapters[0].toObject();
  QJsonArray channels = adapter["channels"].toArray();
  QJsonObject channel = channels[0].toObject();
  QJsonArray enclosures = channel["enclosures"].toArray();
  QJsonObject enclosure = enclosures[0].toObject();
  ASSERT_EQ(enclosure["index"].toInt(), 10);
  enclosure["fans"] = QJsonArray{0x80, 0, 0x42};
  enclosure["power_supplies"] = QJsonArray{0x42, 0x80};
  enclosures[0] = enclosure;
  channel["enclosures"] = enclosures;
  channels[0] = channel;
  adapter["channels"] = channels;
  adapters[0] = adapter;
  root["adapters"] = adapters;
  const std::filesystem::path config = std::filesystem::temp_directory_path() / "enclosure-units.json";
  QFile out(QString::fromStdString(config.string()));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  out.write(QJsonDocument(root).toJson());
  out.close();

  test_support::LocalSession session(config);
  ASSERT_EQ(session.Start(), "");
  CScDoc doc(session.Server()->Key());
  auto* encl = Find<RUIEncl>(doc, kDocEnclosures, 10);
  ASSERT_NE(encl, nullptr);
  EnclosureSheet sheet(encl, &doc);
  const QStringList fans = {"Not installed", "OK", "Unknown"};
  ASSERT_EQ(sheet.Fans()->rowCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sheet.Fans()->item(i)->text(), fans[i]) << i;
  ASSERT_EQ(sheet.Supplies()->rowCount(), 2);
  EXPECT_EQ(sheet.Supplies()->item(0)->text(), "Unknown");
  EXPECT_EQ(sheet.Supplies()->item(1)->text(), "Not installed");
  EXPECT_EQ(sheet.Supplies()->item(1)->data(Qt::UserRole + 2).toInt(), kPicComponentAbsent);
  for (const char* group : {"Fans: picture", "Power Supplies: picture"}) {
    auto* picture = sheet.findChild<QLabel*>(group);
    ASSERT_NE(picture, nullptr) << group;
    EXPECT_EQ(picture->property("picture").toInt(), kPicComponentOk) << group;
  }
  Shot(sheet, "enclosure_information_units");
  sheet.Tabs()->setCurrentIndex(1);
  Shot(sheet, "enclosure_components_units");
  SetSheetMessages(nullptr);
}

// Once the configuration changed under its command, the enclosure sheet closes on the
// store's notice about any enclosure, not only its own; before, another enclosure's
// notice leaves it open.
TEST_F(SheetWidgetsTest, EnclosureSheetClosesOnAnyEnclosuresNoticeAfterAChange) {
  CScDoc doc(Server()->Key());
  auto* encl = Find<RUIEncl>(doc, kDocEnclosures, 10);
  ASSERT_NE(encl, nullptr);
  RElementDictionary* enclosures = theDataStore->Dictionary(kTypeEnclosure);
  RElement other(kTypeEnclosure);
  other.SetKey(RElementKey(doc.ServerKey().System(), 9999));
  doc.BeginCommand();
  EnclosureSheet sheet(encl, &doc);
  sheet.show();
  enclosures->Notify(kNoteElementChanged, &other);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_TRUE(messages_.shown.empty());
  ASSERT_EQ(session_.Service().Control("fail-drive 16").substr(0, 2), "ok");
  ASSERT_TRUE(Server()->CheckServer());
  ASSERT_TRUE(doc.ConfigChanged());
  enclosures->Notify(kNoteElementChanged, &other);
  EXPECT_FALSE(sheet.isVisible());
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0], "The configuration has changed.\nThis dialog will now  close.");
  doc.EndCommand(false);
}

// Three enclosure alarms in a row after a change: the first notice's box waits for
// its answer while the others come. One box, then the sheet closes; a notice for the
// closed sheet says nothing.
TEST_F(SheetWidgetsTest, EnclosureSheetSaysOnceThatItClosesWhateverNoticesFollow) {
  CScDoc doc(Server()->Key());
  auto* encl = Find<RUIEncl>(doc, kDocEnclosures, 10);
  ASSERT_NE(encl, nullptr);
  RElementDictionary* enclosures = theDataStore->Dictionary(kTypeEnclosure);
  const RElementKey key = encl->GetKey();
  RElement other(kTypeEnclosure);
  other.SetKey(RElementKey(doc.ServerKey().System(), 9999));
  doc.BeginCommand();
  EnclosureSheet sheet(encl, &doc);
  sheet.show();
  ASSERT_EQ(session_.Service().Control("fail-drive 16").substr(0, 2), "ok");
  ASSERT_TRUE(Server()->CheckServer());
  ASSERT_TRUE(doc.ConfigChanged());
  // The check built the tree anew: the enclosure's element is looked up again.
  RElement* own = enclosures->Find(key);
  ASSERT_NE(own, nullptr);
  // The box: while it waits, the other alarms' notices arrive.
  class WaitingBox : public SheetMessages {
   public:
    void Show(const std::string& text) override {
      shown.push_back(text);
      if (during) std::exchange(during, nullptr)();
    }
    bool Ask(const std::string&) override { return true; }
    std::function<void()> during;
    std::vector<std::string> shown;
  } box;
  box.during = [&] {
    enclosures->Notify(kNoteElementChanged, own);
    enclosures->Notify(kNoteElementChanged, &other);
  };
  SetSheetMessages(&box);
  enclosures->Notify(kNoteElementChanged, own);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(box.shown, std::vector<std::string>{"The configuration has changed.\nThis dialog will now  close."});
  enclosures->Notify(kNoteElementChanged, own);
  enclosures->Notify(kNoteElementChanged, &other);
  EXPECT_EQ(box.shown.size(), 1u) << "a closed sheet spoke";
  SetSheetMessages(&messages_);
  doc.EndCommand(false);
}

// The enclosure reporting "not responding" closes its sheet with the message; a
// notification about another element leaves the sheet open.
TEST_F(SheetWidgetsTest, EnclosureSheetClosesWhenTheEnclosureStopsResponding) {
  CScDoc doc(Server()->Key());
  auto* encl = Find<RUIEncl>(doc, kDocEnclosures, 10);
  EnclosureSheet sheet(encl, &doc);
  sheet.show();
  RElementDictionary* enclosures = theDataStore->Dictionary(kTypeEnclosure);
  RElement* stored = enclosures->Find(encl->GetKey());
  ASSERT_NE(stored, nullptr);
  RElement* disk = theDataStore->Dictionary(kTypeDevice)->Find(RElementKey(doc.ServerKey().System(), 4));
  theDataStore->Dictionary(kTypeDevice)->Notify(kNoteElementChanged, disk);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_TRUE(messages_.shown.empty());
  // What the enclosure's element holds once it reports that it no longer responds.
  std::vector<uint8_t> record(stored->Record().begin(), stored->Record().end());
  record[api::comp::enclosure::kStatus] = 1;
  stored->SetRecord(record.data(), record.size());
  enclosures->Notify(kNoteElementChanged, stored);
  EXPECT_FALSE(sheet.isVisible());
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0], "This enclosure device is no longer responding.\n The dialog will now close.");
}

// Pause I/O: a period outside the adapter's range is refused with its reason and the
// dialog stays; an accepted period gives the request; the array vanishing closes it.
TEST_F(SheetWidgetsTest, PauseIoDialog) {
  CScDoc doc(Server()->Key());
  auto* data = Find<RUIArray>(doc, kDocArrays, 29);
  PauseIoModel model(data);
  PauseIoDialog dialog(model);
  EXPECT_EQ(dialog.Period()->text(), "60");
  // The spin control runs from 5 to the adapter's maximum, one second a press.
  EXPECT_EQ(dialog.Spin()->minimum(), 5);
  EXPECT_EQ(dialog.Spin()->maximum(), 60);
  dialog.Spin()->setValue(5);
  QTest::keyClick(dialog.Spin(), Qt::Key_Up);
  EXPECT_EQ(dialog.Period()->text(), "6");
  QTest::keyClick(dialog.Spin(), Qt::Key_Down);
  QTest::keyClick(dialog.Spin(), Qt::Key_Down);
  EXPECT_EQ(dialog.Period()->text(), "5");
  dialog.Spin()->setValue(60);
  Shot(dialog, "pause_io");
  // The note's text breaks its line itself: the dialog is wide enough for the words
  // before that break, which are not broken a second time.
  const auto* note = dialog.findChild<QLabel*>("note");
  ASSERT_NE(note, nullptr);
  const QString first_line = note->text().section('\n', 0, 0).trimmed();
  EXPECT_FALSE(first_line.isEmpty());
  EXPECT_GE(note->contentsRect().width(), note->fontMetrics().horizontalAdvance(first_line));
  dialog.Period()->setText("7");
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
  ASSERT_TRUE(dialog.Request().has_value());
  EXPECT_EQ((*dialog.Request())[6], 1);
  EXPECT_TRUE(messages_.shown.empty());

  PauseIoDialog open(model);
  open.show();
  RElementDictionary* arrays = theDataStore->Dictionary(kTypeArray);
  ASSERT_NE(arrays->Remove(data->GetKey()), nullptr);
  open.OnObjectNotice();
  EXPECT_FALSE(open.isVisible());
  EXPECT_FALSE(open.Request().has_value());
  EXPECT_EQ(messages_.shown.back(), "Cannot pause I/O!");
}

// What is typed into the period is what OK checks: a number below 5 or above the
// maximum is neither put back to the last value nor clamped, it is refused with
// "Invalid pause period." and the focus goes back to the period, whether OK is
// clicked, Return pressed or the focus first left the field with Tab.
TEST_F(SheetWidgetsTest, PauseIoRefusesThePeriodAsTyped) {
  CScDoc doc(Server()->Key());
  auto* data = Find<RUIArray>(doc, kDocArrays, 29);
  PauseIoModel model(data);
  struct Case {
    const char* name;
    const char* typed;
    const char* how;  // "ok" clicks OK, "return" presses Return, "tab" tabs away then clicks OK
  } const cases[] = {
      {"below the minimum, OK", "4", "ok"},
      {"below the minimum, Tab", "4", "tab"},
      {"below the minimum, Return", "4", "return"},
      {"above the maximum, OK", "61", "ok"},
      {"far above, Return", "1000", "return"},
      {"no number, OK", "ten", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.shown.clear();
    PauseIoDialog dialog(model);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.Period()->setFocus();
    dialog.Period()->selectAll();
    QTest::keyClicks(dialog.Period(), c.typed);
    auto* ok = dialog.findChild<QDialogButtonBox*>()->buttons().at(0);
    ASSERT_EQ(ok->text(), "OK");
    if (std::string(c.how) == "tab") {
      QTest::keyClick(dialog.Period(), Qt::Key_Tab);
      EXPECT_EQ(dialog.Period()->text(), c.typed) << "the field was changed when the focus left it";
    }
    if (std::string(c.how) == "return") QTest::keyClick(dialog.Period(), Qt::Key_Return);
    else QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.Request().has_value()) << "a refused period was sent";
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0], "Invalid pause period.");
    EXPECT_EQ(dialog.Period()->text(), c.typed);
    EXPECT_TRUE(dialog.Spin()->hasFocus());
  }
  // Typed within the range, the period typed is the one sent; the arrows start from it.
  PauseIoDialog dialog(model);
  dialog.show();
  dialog.Period()->selectAll();
  QTest::keyClicks(dialog.Period(), "9");
  QTest::keyClick(dialog.Spin(), Qt::Key_Up);
  EXPECT_EQ(dialog.Period()->text(), "10");
  QTest::keyClick(dialog.Spin(), Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  ASSERT_TRUE(dialog.Request().has_value());
  EXPECT_EQ((*dialog.Request())[6], 2);
}

TEST_F(SheetWidgetsTest, ChangeNameAndLunDialogs) {
  CScDoc doc(Server()->Key());
  auto* data = Find<RUIArray>(doc, kDocArrays, 29);
  ChangeNameModel names(data, &doc);
  ChangeNameDialog rename(names);
  EXPECT_EQ(rename.windowTitle(), "Change name - Array - DATA");
  Shot(rename, "change_name");
  rename.Edit()->clear();
  QTest::keyClicks(rename.Edit(), "ABCDEFGHIJKLMNOPQ");
  EXPECT_EQ(rename.Edit()->text(), "ABCDEFGHIJKLMNO");  // a 16th character cannot be typed
  rename.Edit()->setText("SYSTEM");
  rename.accept();
  EXPECT_EQ(messages_.shown.at(0), "Array name duplicate");
  EXPECT_TRUE(rename.isVisible());
  rename.Edit()->setText(" FAST ");
  rename.accept();
  EXPECT_EQ(rename.Name(), std::optional<std::string>("FAST"));


  ChangeLunModel luns(data);
  ChangeLunDialog lun(luns);
  ASSERT_GT(lun.List()->count(), 0);
  EXPECT_EQ(lun.List()->currentRow(), 0);
  Shot(lun, "change_lun");
  lun.List()->setCurrentRow(-1);
  lun.accept();
  EXPECT_TRUE(lun.isVisible());
  lun.List()->setCurrentRow(0);
  lun.accept();
  EXPECT_FALSE(lun.isVisible());
  EXPECT_TRUE(lun.Lun().has_value());

  // Renamed elsewhere while open: the caption follows; gone: the dialog closes.
  ChangeNameDialog open(names);
  open.show();
  AliasRequest alias;
  ASSERT_TRUE(BuildAliasRequest(29, "OTHER", alias));
  ASSERT_EQ(Server()->Execute(CMD_CHANGE_ALIAS, alias), 0u);
  RElementDictionary* arrays = theDataStore->Dictionary(kTypeArray);
  RElement* stored = arrays->Find(data->GetKey());
  ASSERT_TRUE(ReloadComponent(*stored));
  arrays->Notify(kNoteArrayStatus23, stored);
  EXPECT_EQ(open.windowTitle(), "Change name - Array - OTHER");
  EXPECT_TRUE(open.isVisible());
  ASSERT_NE(arrays->Remove(data->GetKey()), nullptr);
  open.OnArrayNotice(kNoteElementChanged);
  EXPECT_FALSE(open.isVisible());
  EXPECT_FALSE(open.Name().has_value());
}

TEST_F(SheetWidgetsTest, GuestAndBatteryDialogs) {
  CScDoc doc(Server()->Key());
  GuestAccessDialog guest(true);
  EXPECT_TRUE(guest.Enabled());
  Shot(guest, "cehed_access");
  auto* osprey = Find<RUIAdapter>(doc, kDocAdapters, 2);
  BatteryManagementDialog battery(osprey);
  const BatteryView v = DescribeBattery(osprey);
  EXPECT_EQ(LabelText(battery, "status").toStdString(), v.status);
  EXPECT_EQ(battery.Recondition()->isEnabled(), v.can_schedule);
  Shot(battery, "battery_management");
}

TEST_F(SheetWidgetsTest, CachingDialogs) {
  CScDoc doc(Server()->Key());
  auto* osprey = Find<RUIAdapter>(doc, kDocAdapters, 2);
  auto* heron = Find<RUIAdapter>(doc, kDocAdapters, 18);
  AdapterCachingDialog caching(*osprey);
  EXPECT_EQ(caching.List()->count(), 2);
  EXPECT_EQ(caching.SelectedArray()->Name(), "DATA");
  EXPECT_EQ(caching.List()->item(0)->text(), "DATA    16384 KB");
  Shot(caching, "adapter_caching");
  CachingModeDialog mode(*heron, "Heron 960 LVD");
  EXPECT_EQ(mode.windowTitle(), "Caching - Heron 960 LVD");
  EXPECT_EQ(mode.Index(), CachingModeIndex(*heron));
  Shot(mode, "caching_mode");

  RCacheSettings small;
  small.enabled = 1;
  OptimizeArrayDialog enable("DATA", small);
  EXPECT_TRUE(enable.Box()->isChecked());
  Shot(enable, "optimize_array");
  enable.Box()->setChecked(false);
  enable.accept();
  EXPECT_TRUE(ShouldSendCacheSettings(small));  // switching caching off is sent
  EXPECT_EQ(small.enabled, 0u);

  RUIPerformanceStore store((session_.Root() / "perfset.vmr").string());
  store.Add(std::make_unique<RUIPerformanceSetting>("Database", 0, 16, 16, 16, 1));
  store.Add(std::make_unique<RUIPerformanceSetting>("Video", 16, 128, 16, 64));
  store.SetDefault(store.FindByName("Database"), true);
  SettingEditModel edit(*store.FindByName("Database"), &store);
  PerformanceSettingDialog setting(edit);
  EXPECT_EQ(setting.List(CacheFigure::kLookAhead)->currentText(), "16");
  auto* predefined = setting.findChildren<QCheckBox*>().at(1);
  setting.show();
  EXPECT_FALSE(predefined->isVisible());
  QTest::keyClick(&setting, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(predefined->isVisible());
  Shot(setting, "performance_setting");

  auto* data = Find<RUIArray>(doc, kDocArrays, 29);
  RCacheSettings cache;
  ASSERT_TRUE(data->GetCacheSettings(cache));
  OptimizePerformanceModel model(data, cache, &store);
  OptimizePerformanceDialog optimize(model, &store, HostName());
  EXPECT_EQ(optimize.windowTitle().toStdString(), "Optimize performance - " + HostName());
  EXPECT_EQ(optimize.Settings()->currentText(), "Database");
  optimize.show();
  EXPECT_FALSE(optimize.DeleteButton()->isVisible());
  optimize.EditApplications()->setChecked(true);
  EXPECT_TRUE(optimize.DeleteButton()->isVisible());
  // A predefined setting can be deleted only after Ctrl+Shift+O.
  EXPECT_FALSE(optimize.DeleteButton()->isEnabled());
  QTest::keyClick(&optimize, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(optimize.DeleteButton()->isEnabled());
  Shot(optimize, "optimize_performance");
  optimize.Settings()->setCurrentText("Video");
  messages_.answer = true;
  optimize.DeleteSelected();
  EXPECT_EQ(messages_.asked.back(), "Are you sure you want to remove the selected settings?");
  EXPECT_EQ(store.FindByName("Video"), nullptr);
  EXPECT_EQ(optimize.Settings()->count(), 1);
  optimize.Blocks()->setText("100");
  optimize.accept();
  EXPECT_TRUE(optimize.isVisible());
  EXPECT_EQ(messages_.shown.back().substr(0, 39), "Assigned cache must be between 144 and ");
  // Typing says at once when the blocks go beyond the cache there is.
  const size_t shown = messages_.shown.size();
  optimize.Blocks()->clear();
  QTest::keyClicks(optimize.Blocks(), "99999999");
  ASSERT_GT(messages_.shown.size(), shown);
  EXPECT_EQ(messages_.shown.back().substr(0, 39), "Assigned cache must be between 144 and ");
}

// Caching off at opening: ticking the box offers the unused adapter cache in the
// blocks edit, clearing it shows the blocks at opening again. Edit with no stored
// setting selected creates one through the setting dialog.
TEST_F(SheetWidgetsTest, OptimizePerformanceSwapsBlocksAndCreatesSettings) {
  CScDoc doc(Server()->Key());
  RUIPerformanceStore store((session_.Root() / "perfset.vmr").string());
  auto* data = Find<RUIArray>(doc, kDocArrays, 29);
  RCacheSettings cache;
  ASSERT_TRUE(data->GetCacheSettings(cache));
  cache.enabled = 0;
  cache.assigned_blocks = 0;
  int created = 0;
  OptimizePerformanceModel::Screen screen;
  screen.create = [&](const RUIPerformanceSetting& p) {
    ++created;
    return std::make_unique<RUIPerformanceSetting>("Mail", p.demand, p.look_ahead, p.write_back, p.write_through);
  };
  OptimizePerformanceModel model(data, cache, &store, screen);
  OptimizePerformanceDialog optimize(model, &store, HostName());
  optimize.show();
  if (!optimize.Caching()->isEnabled()) GTEST_SKIP() << "the adapter has too little unused cache";
  EXPECT_EQ(optimize.Blocks()->text(), "0");
  optimize.Caching()->setChecked(true);
  EXPECT_EQ(optimize.Blocks()->text().toUInt(), model.BlocksForCachingBox(true).value());
  EXPECT_NE(optimize.Blocks()->text(), "0");
  optimize.Caching()->setChecked(false);
  EXPECT_EQ(optimize.Blocks()->text(), "0");

  optimize.Caching()->setChecked(true);
  optimize.EditApplications()->setChecked(true);
  EXPECT_EQ(optimize.Settings()->count(), 0);  // nothing stored yet
  EXPECT_TRUE(optimize.EditButton()->isEnabled());
  QTest::mouseClick(optimize.EditButton(), Qt::LeftButton);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(optimize.Settings()->currentText(), "Mail");
  EXPECT_NE(store.FindByName("Mail"), nullptr);
}

}  // namespace
}  // namespace vmr::console::config::ui
