// The Storage Configuration window's object commands, offscreen against a real
// arraysvc's shipped configuration: each command of the object menus opens the
// sheet or dialog of the selected object, or sends its command so that the service
// changes; the menus and the toolbar offer a command only as the state allows.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <unistd.h>

#include "api/component_record.h"
#include "api/service_records.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_encl.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_spare.h"
#include "console/config/performance/performance_store.h"
#include "console/config/ui/config_window.h"
#include "console/config/ui/create_array_wizard_ui.h"
#include "console/config/ui/dialogs_ui.h"
#include "console/config/ui/sheets/sheet_widgets.h"
#include "console/config/views/context_menu.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/element_types.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/login_prompt.h"
#include "console/core/files/string_table.h"
#include "platform/bytes.h"
#include "console/config/tests/support/local_session.h"
#include "testing/qt_test_main.h"

using namespace vmr::console;
using namespace vmr::console::config;
using namespace vmr::console::config::ui;

namespace {

using test_support::ScriptedQuestions;

class ScriptedSheetMessages : public SheetMessages {
 public:
  void Show(const std::string& text) override { shown.push_back(text); }
  bool Ask(const std::string&) override { return true; }
  std::vector<std::string> shown;
};

bool SaveShot(const QPixmap& picture, const QString& name) {
  QDir().mkpath(QStringLiteral(VMR_SHOTS_DIR));
  return picture.save(QStringLiteral(VMR_SHOTS_DIR "/") + name + QStringLiteral(".png"));
}

// The action of `command` in a menu, or nullptr.
QAction* ActionOf(QMenu& menu, uint32_t command) {
  for (QAction* a : menu.actions())
    if (!a->isSeparator() && a->data().toUInt() == command) return a;
  return nullptr;
}

// The document's messages, kept in order.
class ScreenRecorder : public ConfigScreenPort {
 public:
  void ShowMessage(uint32_t id, const std::string&) override { shown.push_back(id); }
  std::vector<uint32_t> shown;
};

}  // namespace

class ConfigWiringTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test_support::LocalSession> session_;
  ScriptedQuestions questions_;
  ScriptedSheetMessages sheet_messages_;
  std::unique_ptr<CScDoc> doc_;

  RSystemElement* Server() { return session_->Server(); }
  RUIData* Element(DocKind kind, int32_t element) { return test_support::ObjectOf(*doc_, kind, element); }
  RUIArray* ArrayNamed(const std::string& name) { return test_support::ArrayNamed(*doc_, name); }
  // The array's record as the service has it now.
  const uint8_t* FreshArrayRecord(int32_t element) {
    RElement* e = theDataStore->Dictionary(kTypeArray)->Find(RElementKey(doc_->ServerKey().System(), element));
    if (!e || !ReloadComponent(*e)) return nullptr;
    return e->Record().data();
  }
  // Selects the object in the view that shows it, gives that view's control the focus
  // and runs `command` from the window's selection menu, as the menu bar does.
  static ConfigView* ViewOf(ConfigWindow& w, const RUIData* object) {
    return object->Class() == UIClass::kArray || object->Class() == UIClass::kSpare ? w.Logical()
                                                                                     : w.Physical();
  }
  // Right-clicks `object` in the tree that shows it and, while its menu is open (the
  // menu's own event loop runs), calls `meanwhile`, then chooses `command` by keys.
  void ChooseFromContextMenu(ConfigWindow& w, RUIData* object, uint32_t command,
                             const std::function<void()>& meanwhile) {
    ConfigView* view = ViewOf(w, object);
    view->ShowTab(0);
    const QModelIndex index = view->TreeModel().IndexOf(object);
    QVERIFY(index.isValid());
    view->Tree()->scrollTo(index);
    const QPoint at = view->Tree()->visualRect(index).center();
    bool chosen = false;
    QTimer::singleShot(0, this, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      meanwhile();
      QAction* a = ActionOf(*menu, command);
      if (!a || !a->isEnabled()) {
        menu->close();
        return;
      }
      menu->setActiveAction(a);
      QTest::keyClick(menu, Qt::Key_Return);
      chosen = true;
    });
    Q_EMIT view->Tree()->customContextMenuRequested(at);
    QVERIFY2(chosen, qPrintable(QStringLiteral("command %1 not chosen").arg(command)));
  }
  void RunFromSelectionMenu(ConfigWindow& w, RUIData* object, uint32_t command) {
    ConfigView* view = ViewOf(w, object);
    view->ShowTab(0);
    view->Select(object);
    QApplication::setActiveWindow(&w);
    view->Tree()->setFocus();
    QMenu menu;
    QVERIFY(w.BuildSelectionMenu(menu));
    QAction* a = ActionOf(menu, command);
    QVERIFY2(a, qPrintable(QStringLiteral("no command %1").arg(command)));
    QVERIFY(a->isEnabled());
    a->trigger();
  }

 private Q_SLOTS:
  void init() {
    session_ = std::make_unique<test_support::LocalSession>();
    const std::string failed = session_->Start();
    QVERIFY2(failed.empty(), failed.c_str());
    doc_ = std::make_unique<CScDoc>(Server()->Key());
    questions_ = ScriptedQuestions{};
    sheet_messages_ = ScriptedSheetMessages{};
    SetQuestionPort(&questions_);
    SetSheetMessages(&sheet_messages_);
  }
  void cleanup() {
    SetSheetMessages(nullptr);
    SetQuestionPort(nullptr);
    doc_.reset();
    session_.reset();
  }

  // "Information..." opens the sheet of the object selected: its caption and pages,
  // one "Close" button; the enclosure's sheet runs inside a command.
  void informationOpensTheSheetOfTheSelectedObject() {
    RUIEncl* enclosure = doc_->List(kDocEnclosures).size() ? doc_->List(kDocEnclosures).at(0)->As<RUIEncl>() : nullptr;
    QVERIFY(enclosure);
    struct Case {
      const char* what;
      RUIData* object;
      uint32_t command;
      QString caption;
      int pages;
    };
    const Case cases[] = {
        {"array", ArrayNamed("DATA"), kIdArrayInformation, QStringLiteral("Array Information"), 2},
        {"device", Element(kDocDevices, 16), kIdDeviceInformation, QStringLiteral("SCSI Information"), 2},
        // The Osprey's memory is battery-backed: its battery page is the third.
        {"adapter with battery", Element(kDocAdapters, 2), kIdAdapterInformation,
         QStringLiteral("Controller Information"), 3},
        {"adapter without", Element(kDocAdapters, 18), kIdAdapterInformation,
         QStringLiteral("Controller Information"), 2},
        {"channel", doc_->List(kDocChannels).at(0), kIdChannelInformation,
         QStringLiteral("Channel Information"), 1},
        {"spare", Element(kDocSpares, 38), kIdSpareInformation, QStringLiteral("Spare Information"), 1},
        {"enclosure", enclosure, kIdEnclosureInformation, QStringLiteral("Information..."), 2},
    };
    ConfigWindow w(*doc_);
    w.show();
    struct Seen {
      int opened = 0;
      bool sheet = false;
      QString title;
      int pages = 0;
      bool ok_visible = true;
      bool enclosure = false;
      bool in_command = false;
      bool shot = true;
    };
    for (const Case& c : cases) {
      QVERIFY2(c.object, c.what);
      Seen seen;
      w.run_dialog = [&](QDialog& d) {
        ++seen.opened;
        auto* sheet = qobject_cast<InfoSheet*>(&d);
        if (!sheet) return int(QDialog::Rejected);
        seen.sheet = true;
        seen.title = sheet->windowTitle();
        seen.pages = sheet->Tabs()->count();
        seen.ok_visible = sheet->ButtonBox()->button(QDialogButtonBox::Ok)->isVisibleTo(sheet);
        seen.enclosure = qobject_cast<EnclosureSheet*>(sheet) != nullptr;
        seen.in_command = doc_->CommandInProgress();
        if (c.command == kIdArrayInformation) {
          // The window with the sheet open over it, for a reviewer.
          sheet->show();
          QCoreApplication::processEvents();
          QPixmap picture = w.grab();
          QPainter p(&picture);
          const QPixmap front = sheet->grab();
          p.drawPixmap((picture.width() - front.width()) / 2, 40, front);
          p.end();
          seen.shot = SaveShot(picture, QStringLiteral("config_window_array_information"));
        }
        return int(QDialog::Rejected);
      };
      RunFromSelectionMenu(w, c.object, c.command);
      QVERIFY2(seen.opened == 1 && seen.sheet, c.what);
      QCOMPARE(seen.title, c.caption);
      QVERIFY2(seen.pages == c.pages, c.what);
      QVERIFY2(!seen.ok_visible, c.what);
      QVERIFY2(seen.enclosure == (c.object == enclosure), c.what);
      QVERIFY2(seen.in_command == seen.enclosure, c.what);
      QVERIFY(seen.shot);
      QVERIFY2(!doc_->CommandInProgress(), c.what);
    }
  }

  // The small dialogs open for the selected array and what they send changes the
  // service: pause I/O and a new LUN.
  void smallDialogsOpenForTheArrayAndChangeTheService() {
    struct Case {
      const char* what;
      uint32_t command;
      bool verification_done;  // SYSTEM's verification keeps LUNs of its adapter fixed
      std::function<bool(QDialog&)> fill;  // false: not the dialog expected
      std::function<bool(const uint8_t* record)> changed;
    };
    namespace arr = vmr::api::comp::array;
    const Case cases[] = {
        {"pause", kIdArrayPause, false,
         [](QDialog& d) {
           auto* p = qobject_cast<PauseIoDialog*>(&d);
           if (!p) return false;
           p->Period()->setText(QStringLiteral("30"));
           return true;
         },
         [](const uint8_t* r) { return (r[arr::kFlags] & vmr::api::comp::kArrayPaused) != 0; }},
        {"rename", kIdArrayRename, true,
         [](QDialog& d) {
           auto* n = qobject_cast<ChangeNameDialog*>(&d);
           if (!n) return false;
           n->Edit()->setText(QStringLiteral("  FILES "));
           return true;
         },
         [](const uint8_t* r) { return std::string(reinterpret_cast<const char*>(r + arr::kName)) == "FILES"; }},
        {"lun", kIdArrayChangeLun, true,
         [](QDialog& d) {
           auto* l = qobject_cast<ChangeLunDialog*>(&d);
           if (!l || l->List()->count() == 0) return false;
           l->List()->setCurrentRow(l->List()->count() - 1);
           return true;
         },
         [](const uint8_t* r) { return r[arr::kLun] != 0; }},
    };
    for (const Case& c : cases) {
      // Each case on a fresh service (a paused array takes no other command).
      cleanup();
      init();
      if (c.verification_done) {
        QVERIFY(session_->Service().Control("advance 600").rfind("ok", 0) == 0);
        QVERIFY(Server()->CheckServer());
      }
      ConfigWindow w(*doc_);
      w.show();
      bool right_dialog = false;
      w.run_dialog = [&](QDialog& d) {
        right_dialog = c.fill(d);
        if (right_dialog) d.accept();
        return d.result();
      };
      RunFromSelectionMenu(w, ArrayNamed("DATA"), c.command);
      QVERIFY2(right_dialog, c.what);
      QVERIFY2(!doc_->CommandInProgress(), c.what);
      const uint8_t* record = FreshArrayRecord(29);
      QVERIFY2(record && c.changed(record), c.what);
    }
  }

  // Every command of the window that submits a job asks the window's schedule hook
  // first (the main window plugs the scheduler dialog in there) with the target's
  // name and the job's kind; a cancelled schedule sends nothing.
  void jobCommandsAskTheScheduleHook() {
    struct Case {
      const char* what;
      DocKind kind;
      int32_t element;
      uint32_t command;
      std::string target;
      uint8_t job;
    };
    const Case cases[] = {
        {"verify", kDocArrays, 29, kIdArrayVerify, "DATA", vmr::api::kJobVerify},
        {"test spares", kDocSpares, 38, kIdSpareTest, "", vmr::api::kJobTestSpares},
        {"battery", kDocAdapters, 2, kIdAdapterBattery, Server()->Name() + " - Osprey 3400 Ultra2",
         vmr::api::kJobBatteryRecondition},
        {"expand", kDocArrays, 29, kIdArrayExpand, "DATA", vmr::api::kJobExpand},
    };
    for (const Case& c : cases) {
      ConfigWindow w(*doc_);
      w.show();
      std::vector<std::pair<std::string, uint8_t>> told;
      w.schedule_job = [&](const std::string& target, uint8_t kind, JobRequest&) {
        told.emplace_back(target, kind);
        return false;
      };
      // The battery dialog asks for a recondition; the expand dialog opens the
      // scheduler and is then cancelled.
      w.run_dialog = [&](QDialog& d) {
        if (auto* b = qobject_cast<BatteryManagementDialog*>(&d)) {
          b->Recondition()->setChecked(true);
          return int(QDialog::Accepted);
        }
        if (auto* e = qobject_cast<ExpandMigrateDialog*>(&d)) {
          if (e->scheduler->isEnabled()) QTest::mouseClick(e->scheduler, Qt::LeftButton);
        }
        return int(QDialog::Rejected);
      };
      const size_t asked = questions_.asked.size();
      RunFromSelectionMenu(w, Element(c.kind, c.element), c.command);
      QCOMPARE(told.size(), size_t(1));
      QCOMPARE(told[0].first, c.target);
      QCOMPARE(told[0].second, c.job);
      QCOMPARE(questions_.asked.size(), asked);  // nothing confirmed, nothing sent
      QVERIFY2(!doc_->CommandInProgress(), c.what);
    }
  }

  // The direct commands ask their question and, answered Yes, change the service;
  // answered No, nothing is sent.
  void directCommandsAskAndSend() {
    struct Case {
      const char* what;
      DocKind kind;
      int32_t element;
      uint32_t command;
      const char* question;
      UserAnswer answer;
      std::function<bool()> done;
    };
    auto gone = [this](DocKind kind, int32_t element) {
      return [this, kind, element] {
        Server()->CheckServer();
        return Element(kind, element) == nullptr;
      };
    };
    const Case cases[] = {
        {"delete pool spare", kDocSpares, 38, kIdSpareDelete, "Are you sure you want to delete the spare?",
         UserAnswer::kYes, gone(kDocSpares, 38)},
        {"delete array", kDocArrays, 29, kIdArrayDelete,
         "Are you sure you want to delete the array?  All contents of the array will be lost.",
         UserAnswer::kYes, gone(kDocArrays, 29)},
        {"delete array, No", kDocArrays, 29, kIdArrayDelete,
         "Are you sure you want to delete the array?  All contents of the array will be lost.",
         UserAnswer::kNo, [this] {
           Server()->CheckServer();
           return Element(kDocArrays, 29) != nullptr;
         }},
        {"initialize", kDocArrays, 29, kIdArrayInitialize,
         "Are you sure you want to initialize the array?\nAll current contents of the drives will be lost.",
         UserAnswer::kYes, [this] {
           const uint8_t* r = FreshArrayRecord(29);
           return r && r[vmr::api::comp::array::kUtility] == vmr::api::kJobInitialize;
         }},
    };
    for (const Case& c : cases) {
      cleanup();
      init();
      ConfigWindow w(*doc_);
      w.show();
      questions_.answer = c.answer;
      RunFromSelectionMenu(w, Element(c.kind, c.element), c.command);
      QVERIFY2(!questions_.asked.empty(), c.what);
      QCOMPARE(QString::fromStdString(questions_.asked.front()), QString::fromUtf8(c.question));
      QVERIFY2(!doc_->CommandInProgress(), c.what);
      QVERIFY2(c.done(), c.what);
    }
  }

  // A reload while an object's context menu is open destroys every object; the
  // command chosen afterwards gets the present object of the element it was chosen
  // for, never a freed one or another, and nothing when that element has gone.
  void aCommandChosenAcrossAReloadActsOnItsObject() {
    ConfigWindow w(*doc_);
    w.show();
    w.run_dialog = [](QDialog&) { return int(QDialog::Rejected); };
    questions_.answer = UserAnswer::kNo;
    const RElementKey server = Server()->Key();
    struct Held {
      UIClass cls;
      int32_t element;
    };
    std::vector<Held> objects;
    for (RUIData* o : {static_cast<RUIData*>(ArrayNamed("DATA")), Element(kDocSpares, 38), Element(kDocDevices, 4),
                       Element(kDocDevices, 16), Element(kDocAdapters, 2), doc_->List(kDocChannels).at(0),
                       doc_->List(kDocEnclosures).at(0)}) {
      QVERIFY(o);
      objects.push_back({o->Class(), o->GetKey().Element()});
    }
    int chosen = 0;
    for (const Held& h : objects) {
      const RElementKey key(server.System(), h.element);
      std::vector<uint32_t> commands;
      for (const MenuItem& item : BuildContextMenu(doc_->Find(h.cls, key)))
        if (item.enabled) commands.push_back(item.command);
      for (const uint32_t command : commands) {
        RUIData* object = doc_->Find(h.cls, key);
        QVERIFY(object);
        ConfigView* view = ViewOf(w, object);
        const auto real = view->run;
        int handed = 0;
        bool right = false;
        view->run = [&](uint32_t c, RUIData* o) {
          ++handed;
          // Compared by address only: a freed object must not even be read.
          right = c == command && o && o == doc_->Find(h.cls, key);
          if (right) real(c, o);
        };
        ChooseFromContextMenu(w, object, command, [&] { QVERIFY(Server()->CheckServer()); });
        view->run = real;
        QVERIFY2(handed == 1 && right, qPrintable(QStringLiteral("command %1 on %2").arg(command).arg(h.element)));
        QVERIFY(!doc_->CommandInProgress());
        ++chosen;
      }
    }
    QVERIFY(chosen > 20);

    // The spare is deleted (by another window) while its menu is open: nothing runs.
    RUIData* spare = Element(kDocSpares, 38);
    int handed = 0;
    const auto real = w.Logical()->run;
    w.Logical()->run = [&](uint32_t, RUIData*) { ++handed; };
    ChooseFromContextMenu(w, spare, kIdSpareInformation, [&] {
      CScDoc other(server);
      questions_.answer = UserAnswer::kYes;
      QVERIFY(RunSpareDelete(other, other.Find(UIClass::kSpare, RElementKey(server.System(), 38))->As<RUISpare>()));
      QVERIFY(Server()->CheckServer());
    });
    w.Logical()->run = real;
    QCOMPARE(handed, 0);
    QVERIFY(!Element(kDocSpares, 38));

    // The main window's object menu: chosen after a reload, it renames the array it
    // was built for.
    QString caption;
    w.run_dialog = [&](QDialog& d) { return caption = d.windowTitle(), int(QDialog::Rejected); };
    ConfigView* view = w.Logical();
    view->ShowTab(0);
    view->Select(ArrayNamed("DATA"));
    QApplication::setActiveWindow(&w);
    view->Tree()->setFocus();
    QMenu menu;
    QVERIFY(w.BuildSelectionMenu(menu));
    QVERIFY(Server()->CheckServer());
    ActionOf(menu, kIdArrayRename)->trigger();
    QVERIFY2(caption.endsWith(QStringLiteral(" - DATA")), qPrintable(caption));
  }

  // A reload while a command's question is open: the command sends nothing, ends
  // with "The command was not issued ..." and leaves the service as it was.
  void aReloadWhileAQuestionIsOpenSendsNothing() {
    const std::vector<std::string> kSystemOffline = {"fail-drive 14", "fail-drive 12", "fail-drive 13"};
    struct Case {
      const char* what;
      std::vector<std::string> setup;
      DocKind kind;
      int32_t element;
      uint32_t command;
      std::string question;
      std::function<bool()> unchanged;
    };
    namespace arr = vmr::api::comp::array;
    auto array_state = [this](int32_t element, uint32_t state) {
      return [this, element, state] {
        const uint8_t* r = FreshArrayRecord(element);
        return r && vmr::platform::LoadU32(r + arr::kState) == state;
      };
    };
    auto present = [this](DocKind kind, int32_t element) {
      return [this, kind, element] { return Element(kind, element) != nullptr; };
    };
    const Case cases[] = {
        {"reactivate", kSystemOffline, kDocArrays, 34, kIdArrayReactivate,
         "Do you really want to continue the Reactivate operation?", array_state(34, vmr::api::comp::kArrayOffline)},
        {"down a drive", {}, kDocDevices, 4, kIdDeviceDown, "Are you sure you want to down this drive?",
         [this] {
           RElement* e = theDataStore->Dictionary(kTypeDevice)->Find(RElementKey(doc_->ServerKey().System(), 4));
           return e && ReloadComponent(*e) &&
                  vmr::platform::LoadU32(e->Record().data() + vmr::api::comp::device::kState) ==
                      vmr::api::comp::kDeviceOk;
         }},
        {"delete array", {}, kDocArrays, 29, kIdArrayDelete,
         "Are you sure you want to delete the array?  All contents of the array will be lost.", present(kDocArrays, 29)},
        {"initialize", {}, kDocArrays, 29, kIdArrayInitialize,
         "Are you sure you want to initialize the array?\nAll current contents of the drives will be lost.",
         [this] {
           const uint8_t* r = FreshArrayRecord(29);
           return r && r[arr::kUtility] != vmr::api::kJobInitialize;
         }},
        {"verify", {}, kDocArrays, 29, kIdArrayVerify, " Are you sure you want to verify the array?",
         [this] {
           const uint8_t* r = FreshArrayRecord(29);
           return r && r[arr::kUtility] != vmr::api::kJobVerify;
         }},
        {"delete spare", {}, kDocSpares, 38, kIdSpareDelete, "Are you sure you want to delete the spare?",
         present(kDocSpares, 38)},
        {"first virtual device", {"advance 1000000"}, kDocArrays, 34, kIdArrayFirstVirtual,
         "Are you sure you want to make this array the first virtual device?",
         [this] {
           const uint8_t* r = FreshArrayRecord(34);
           return r && r[arr::kLun] != 0;
         }},
        // A server command (element 0: run from the Operations menu).
        {"create spare", {}, kDocSpares, 0, kIdCreateSpare,
         "Are you sure you want to create a spare?  All contents of this device will be lost.",
         [this] { return doc_->List(kDocSpares).size() == 2; }},
    };
    for (const Case& c : cases) {
      cleanup();
      init();
      for (const std::string& line : c.setup)
        QVERIFY(session_->Service().Control(line).rfind("ok", 0) == 0);
      QVERIFY(Server()->CheckServer());
      ScreenRecorder screen;
      doc_->SetScreen(&screen);
      ConfigWindow w(*doc_);
      w.show();
      w.run_dialog = [](QDialog& d) {
        if (qobject_cast<CreateSpareDialog*>(&d)) d.accept();
        return d.result();
      };
      bool reloaded = false;
      questions_.while_open = [&](const std::string& text) {
        if (text != c.question || reloaded) return;
        reloaded = true;
        Server()->CheckServer();
      };
      if (c.element)
        RunFromSelectionMenu(w, Element(c.kind, c.element), c.command);
      else
        w.Run(c.command, nullptr);
      questions_.while_open = nullptr;
      doc_->SetScreen(nullptr);
      QVERIFY2(reloaded, qPrintable(QString::fromUtf8(c.what) + QStringLiteral(": ") +
                                    QString::fromStdString(questions_.asked.empty() ? "" : questions_.asked.back())));
      QVERIFY2(!doc_->CommandInProgress(), c.what);
      QVERIFY2(screen.shown == std::vector<uint32_t>{kStrConfigChangedRetrieving}, c.what);
      QVERIFY2(Server()->CheckServer() && c.unchanged(), c.what);
    }
  }

  // A command that drops its request because the configuration changed meanwhile
  // says so with OK and the exclamation icon (kind 3), whichever way it came: a
  // question, the rename dialog or Force a Spare.
  void theConfigurationChangedMessageHasTheExclamationIcon() {
    const std::string changed =
        "The configuration has changed, and the operation may not proceed.  Please try again.";
    struct Case {
      const char* what;
      DocKind kind;
      int32_t element;
      uint32_t command;
      const char* question;  // the reload comes while it is open; else in the dialog
    };
    const Case cases[] = {
        {"delete spare", kDocSpares, 38, kIdSpareDelete, "Are you sure you want to delete the spare?"},
        {"rename", kDocArrays, 29, kIdArrayRename, nullptr},
        {"force a spare", kDocArrays, 29, kIdArrayForceSpare, nullptr},
    };
    for (const Case& c : cases) {
      cleanup();
      init();
      ConfigWindow w(*doc_);
      w.show();
      bool reloaded = false;
      w.run_dialog = [&](QDialog& d) {
        if (!c.question && !reloaded) {
          reloaded = true;
          Server()->CheckServer();
        }
        if (auto* rename = qobject_cast<ChangeNameDialog*>(&d)) rename->Edit()->setText(QStringLiteral("NEWNAME"));
        d.accept();
        return d.result();
      };
      questions_.while_open = [&](const std::string& text) {
        if (!c.question || text != c.question || reloaded) return;
        reloaded = true;
        Server()->CheckServer();
      };
      RunFromSelectionMenu(w, Element(c.kind, c.element), c.command);
      questions_.while_open = nullptr;
      QVERIFY2(reloaded, c.what);
      const auto at = std::find(questions_.asked.begin(), questions_.asked.end(), changed);
      QVERIFY2(at != questions_.asked.end(), c.what);
      QVERIFY2(questions_.kinds[at - questions_.asked.begin()] == kBoxExclamation, c.what);
      QVERIFY2(!doc_->CommandInProgress(), c.what);
    }
  }

  // A rename that the service refuses because the configuration changed after it was
  // last read (a drive failed while the question was open): the dispatcher's box says
  // so, the configuration is read again while it waits, and nothing more is said (the
  // command was issued; it was refused).
  void aRenameTheServiceRefusesForAChangedConfigurationSaysSoOnce() {
    ScreenRecorder screen;
    doc_->SetScreen(&screen);
    struct ErrorBoxes : RObserver {
      void Update(RSubject*, uint32_t code, void* data) override {
        if (code != kNoteShowError) return;
        statuses.push_back(static_cast<RSystemElement*>(data)->LastStatus());
        if (while_open) while_open();
      }
      std::vector<uint32_t> statuses;
      std::function<void()> while_open;
    } boxes;
    boxes.while_open = [this] { Server()->CheckServer(); };
    theDataStore->Systems()->Attach(&boxes);
    ConfigWindow w(*doc_);
    w.show();
    w.run_dialog = [&](QDialog& d) {
      if (auto* rename = qobject_cast<ChangeNameDialog*>(&d)) rename->Edit()->setText(QStringLiteral("NEWNAME"));
      d.accept();
      return d.result();
    };
    bool changed = false;
    questions_.while_open = [&](const std::string&) {
      if (changed) return;
      changed = session_->Service().Control("fail-drive 16").rfind("ok", 0) == 0;
    };
    RunFromSelectionMenu(w, Element(kDocArrays, 29), kIdArrayRename);
    questions_.while_open = nullptr;
    theDataStore->Systems()->Detach(&boxes);
    doc_->SetScreen(nullptr);
    QVERIFY(changed);
    QCOMPARE(boxes.statuses, std::vector<uint32_t>{vmr::api::kStatusStaleStamp});
    QCOMPARE(screen.shown, std::vector<uint32_t>{});
    const std::string changed_text =
        "The configuration has changed, and the operation may not proceed.  Please try again.";
    QCOMPARE(std::count(questions_.asked.begin(), questions_.asked.end(), changed_text), 0L);
    QVERIFY(!doc_->CommandInProgress());
    QVERIFY(Server()->CheckServer() && !ArrayNamed("NEWNAME"));
  }

  // Finish in the create-array wizard after a drive failed meanwhile sends nothing
  // and says so with OK and the exclamation icon (kind 3), whether the chosen drives
  // are still free or one of them failed; the wizard stays open at its first page.
  void theWizardSaysTheConfigurationChangedWithTheExclamationIcon() {
    struct Case {
      const char* what;
      bool member_fails;  // else a free drive that was not chosen
      const char* text;
    };
    const Case cases[] = {
        {"chosen drives still free", false,
         "The configuration has changed, and the operation may not proceed.  Please try again."},
        {"a chosen drive failed", true,
         "The drives chosen for this operation are no longer free.  The choices have been refreshed; please "
         "check them and try again."},
    };
    for (const Case& c : cases) {
      cleanup();
      init();
      const size_t arrays_before = doc_->List(kDocArrays).size();
      ConfigWindow w(*doc_);
      w.show();
      bool finished = false;
      bool stayed = false;
      w.run_dialog = [&](QDialog& d) {
        auto* wizard = qobject_cast<CreateArrayWizardDialog*>(&d);
        if (!wizard) return int(QDialog::Rejected);
        wizard->show();
        MembersPage* m = wizard->members;
        if (m->available->count() < 2) return int(QDialog::Rejected);
        m->available->item(0)->setSelected(true);
        const int32_t member = m->available->item(0)->data(Qt::UserRole).toInt();
        const int32_t other = m->available->item(1)->data(Qt::UserRole).toInt();
        QTest::mouseClick(m->add, Qt::LeftButton);
        wizard->next();
        QTest::keyClicks(wizard->name_type->name, QStringLiteral("LATE"));
        wizard->next();
        if (wizard->currentPage() != wizard->advanced) return int(QDialog::Rejected);
        const std::string fail = "fail-drive " + std::to_string(c.member_fails ? member : other);
        if (session_->Service().Control(fail).rfind("ok", 0) != 0 || !Server()->CheckServer())
          return int(QDialog::Rejected);
        finished = true;
        QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
        stayed = wizard->isVisible() && wizard->currentPage() == m;
        wizard->reject();
        return wizard->result();
      };
      w.Run(kIdCreateArray, nullptr);
      QVERIFY2(finished, c.what);
      QVERIFY2(stayed, c.what);
      const auto at = std::find(questions_.asked.begin(), questions_.asked.end(), c.text);
      QVERIFY2(at != questions_.asked.end(), c.what);
      QVERIFY2(questions_.kinds[at - questions_.asked.begin()] == kBoxExclamation, c.what);
      QVERIFY2(!doc_->CommandInProgress(), c.what);
      QVERIFY2(Server()->CheckServer() && !ArrayNamed("LATE"), c.what);
      QVERIFY2(doc_->List(kDocArrays).size() == arrays_before, c.what);
    }
  }

  // Three drives chosen for a RAID 5, then one of them removed before Finish: back on
  // the members page with two, Next offers the types two drives allow with the first
  // of them chosen, listed and drawn (its bars and its member limits), and the next
  // Next goes on to the following page.
  void theWizardChoosesAnOfferedTypeOnceTheMembersNoLongerAllowTheOldOne() {
    ConfigWindow w(*doc_);
    w.show();
    bool checked = false;
    QString raid5_limits;
    w.run_dialog = [&](QDialog& d) {
      auto* wizard = qobject_cast<CreateArrayWizardDialog*>(&d);
      if (!wizard) return int(QDialog::Rejected);
      wizard->show();
      MembersPage* m = wizard->members;
      if (m->available->count() < 3) return int(QDialog::Rejected);
      for (int i = 0; i < 3; ++i) m->available->item(i)->setSelected(true);
      const int32_t member = m->available->item(0)->data(Qt::UserRole).toInt();
      QTest::mouseClick(m->add, Qt::LeftButton);
      wizard->next();
      NameTypePage* page = wizard->name_type;
      if (page->types->currentItem() == nullptr ||
          page->types->currentItem()->text().toStdString() != RaidLevelName(config::kRowRaid5)) {
        return int(QDialog::Rejected);
      }
      raid5_limits = page->limits->text();
      QTest::keyClicks(page->name, QStringLiteral("GONE"));
      wizard->next();
      if (session_->Service().Control("remove-drive " + std::to_string(member)).rfind("ok", 0) != 0 ||
          !Server()->CheckServer()) {
        return int(QDialog::Rejected);
      }
      QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
      if (wizard->currentPage() != m) return int(QDialog::Rejected);
      wizard->next();
      checked = true;
      [&] {
        QCOMPARE(wizard->currentPage(), static_cast<QWizardPage*>(page));
        QCOMPARE(page->types->currentRow(), 0);
        const int row = config::kRowRaid0;  // the first type two drives allow
        QCOMPARE(page->types->currentItem()->text().toStdString(), RaidLevelName(row));
        const config::RaidLevel& level = config::RaidLevelAt(row);
        QCOMPARE(page->bars[0]->value(), level.protection);
        QCOMPARE(page->bars[3]->value(), level.capacity);
        QVERIFY(!page->limits->text().isEmpty());
        QVERIFY(page->limits->text() != raid5_limits);
        QVERIFY(SaveShot(wizard->grab(), QStringLiteral("wizard_type_after_members_changed")));
        const size_t said = questions_.asked.size();
        wizard->next();
        QVERIFY2(wizard->currentPage() != page,
                 questions_.asked.size() > said ? questions_.asked.back().c_str() : "stayed");
      }();
      wizard->reject();
      return wizard->result();
    };
    w.Run(kIdCreateArray, nullptr);
    QVERIFY(checked);
    QVERIFY(!ArrayNamed("GONE"));
  }

  // Cancel in Optimize Performance sends nothing and says nothing, also when the
  // configuration changed while the dialog was open.
  void cancelledOptimizePerformanceSaysNothing() {
    ScreenRecorder screen;
    doc_->SetScreen(&screen);
    ConfigWindow w(*doc_);
    w.show();
    bool opened = false;
    w.run_dialog = [&](QDialog& d) {
      opened = qobject_cast<OptimizePerformanceDialog*>(&d) != nullptr;
      Server()->CheckServer();
      return int(QDialog::Rejected);
    };
    RunFromSelectionMenu(w, ArrayNamed("DATA"), kIdArrayOptimize);
    doc_->SetScreen(nullptr);
    QVERIFY(opened);
    QCOMPARE(questions_.asked, std::vector<std::string>{});
    QCOMPARE(screen.shown, std::vector<uint32_t>{});
    QVERIFY(!doc_->CommandInProgress());
    QVERIFY(ArrayNamed("DATA"));  // the window shows the configuration read again
  }

  // Optimize Performance for an array whose figures no stored setting has: the
  // window asks whether to create one and opens the setting dialog on Yes; the new
  // setting is the one the dialog then selects.
  void optimizePerformanceOffersToCreateASetting() {
    const std::string path = (session_->Root() / "perfset.vmr").string();
    RUIPerformanceStore* store = OpenPerformanceStore(path);
    QVERIFY(store && store->Count() == 0);
    ConfigWindow w(*doc_);
    w.show();
    QString selected;
    w.run_dialog = [&](QDialog& d) {
      if (auto* s = qobject_cast<PerformanceSettingDialog*>(&d)) {
        s->NameEdit()->setText(QStringLiteral("Mail"));
        s->accept();
        return d.result();
      }
      if (auto* o = qobject_cast<OptimizePerformanceDialog*>(&d)) selected = o->Settings()->currentText();
      return int(QDialog::Rejected);
    };
    questions_.answer = UserAnswer::kYes;
    RunFromSelectionMenu(w, ArrayNamed("DATA"), kIdArrayOptimize);
    const bool asked = !questions_.asked.empty() && questions_.asked.front() == "Do you really want to create a setting";
    const bool stored = store->FindByName("Mail") != nullptr;
    ClosePerformanceStore();
    QVERIFY(asked);
    QVERIFY(stored);
    QCOMPARE(selected, QStringLiteral("Mail"));
  }

  // The Delete key deletes the selected spare through the same command.
  void deleteKeyDeletesTheSpare() {
    ConfigWindow w(*doc_);
    w.show();
    w.Logical()->Select(Element(kDocSpares, 38));
    QApplication::setActiveWindow(&w);
    w.Logical()->Tree()->setFocus();
    QTest::keyClick(w.Logical()->Tree(), Qt::Key_Delete);
    QCOMPARE(QString::fromStdString(questions_.asked.back()),
             QStringLiteral("Are you sure you want to delete the spare?"));
    Server()->CheckServer();
    QVERIFY(!Element(kDocSpares, 38));
  }

  // Each command of the menus is offered only as the object's state allows.
  void commandsAreEnabledAsTheStateAllows() {
    ConfigWindow w(*doc_);
    struct Case {
      const char* what;
      RUIData* object;
      uint32_t command;
      bool enabled;
    };
    RUIData* system = ArrayNamed("SYSTEM");
    RUIData* data = ArrayNamed("DATA");
    const Case cases[] = {
        {"server: create array", nullptr, kIdCreateArray, true},
        {"server: create spare", nullptr, kIdCreateSpare, true},
        {"unused array: delete", data, kIdArrayDelete, true},
        // SYSTEM holds the system's partitions and is being verified.
        {"partitioned array: delete", system, kIdArrayDelete, false},
        {"partitioned array: initialize", system, kIdArrayInitialize, false},
        {"array being verified: expand", system, kIdArrayExpand, false},
        {"array: monitor", data, kIdArrayMonitor, false},
        {"array: information", system, kIdArrayInformation, true},
        {"battery-backed adapter: battery", Element(kDocAdapters, 2), kIdAdapterBattery, true},
        {"adapter without battery: battery", Element(kDocAdapters, 18), kIdAdapterBattery, false},
        {"pool spare: delete", Element(kDocSpares, 38), kIdSpareDelete, true},
        {"channel: monitor", doc_->List(kDocChannels).at(0), kIdChannelMonitor, false},
    };
    for (const Case& c : cases) {
      QMenu menu;
      w.BuildMenu(menu, c.object);
      QAction* a = ActionOf(menu, c.command);
      QVERIFY2(a, c.what);
      QVERIFY2(a->isEnabled() == c.enabled, c.what);
    }
    for (QAction* a : w.Operations()->actions()) QVERIFY(a->isEnabled());

    // A document of a server the store does not know has no adapters: neither create
    // command is offered, and running one anyway opens nothing.
    CScDoc empty(RElementKey(doc_->ServerKey().System() + 1000, doc_->ServerKey().Element()));
    ConfigWindow none(empty);
    int opened = 0;
    none.run_dialog = [&](QDialog&) { return ++opened, int(QDialog::Rejected); };
    for (QAction* a : none.Operations()->actions()) {
      const uint32_t command = a->data().toUInt();
      const bool creates = command == kIdCreateArray || command == kIdCreateSpare;
      QVERIFY(a->isEnabled() == !creates);
      if (creates) none.Run(command, nullptr);
    }
    QCOMPARE(opened, 0);
  }
};

VMR_QTEST_MAIN(ConfigWiringTest)
#include "config_wiring_test.moc"
