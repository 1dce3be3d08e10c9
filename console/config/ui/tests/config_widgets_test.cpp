// The Storage Configuration window, the create-array wizard and the spare and expand
// dialogs, offscreen against a real arraysvc's shipped configuration: driven through
// clicks and keys, checked for what they show, and rendered into the shots folder.
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <QScrollBar>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "api/component_record.h"
#include "api/service_records.h"
#include "console/config/dialogs/config_commands.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_array.h"
#include "console/config/ui/config_window.h"
#include "console/config/ui/create_array_wizard_ui.h"
#include "console/config/ui/dialogs_ui.h"
#include "console/config/views/context_menu.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/login_prompt.h"
#include "console/config/tests/support/local_session.h"
#include "testing/qt_test_main.h"

using namespace vmr::console;
using namespace vmr::console::config;
using namespace vmr::console::config::ui;

namespace {

using test_support::ScriptedQuestions;

// Creates the shots folder if it is absent, then shows the widget and processes pending events so
// that layout and painting are done before grab() renders it. Returns whether the PNG was written,
// so callers can QVERIFY it.
bool Shot(QWidget& w, const QString& name) {
  QDir().mkpath(QStringLiteral(VMR_SHOTS_DIR));
  w.show();
  QCoreApplication::processEvents();
  return w.grab().save(QStringLiteral(VMR_SHOTS_DIR "/") + name + QStringLiteral(".png"));
}

// Flattens column 0 of a model depth first: each row's text is followed at once by the texts of
// all its descendants, then the next sibling. For a root with rows A (child A1) and B, the result
// is A, A1, B. contains() and filter() then match labels at any depth.
QStringList Labels(const QAbstractItemModel& m, const QModelIndex& parent = {}) {
  QStringList out;
  for (int r = 0; r < m.rowCount(parent); ++r) {
    const QModelIndex i = m.index(r, 0, parent);
    out << i.data().toString();
    out << Labels(m, i);
  }
  return out;
}

// Returns the first row whose text begins with the prefix, so a controller can be named without
// its full model text, or -1 if no row matches.
int RowOf(QListWidget* list, const QString& starts) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text().startsWith(starts)) return i;
  return -1;
}

void SelectRows(QListWidget* list, std::initializer_list<int> rows) {
  // Clearing first leaves exactly the listed rows selected. Each row number must exist in the
  // list, because item(r) is used without a check.
  list->clearSelection();
  for (int r : rows) list->item(r)->setSelected(true);
}

// Takes the Osprey's first free drive and the name `name`, and goes on to the
// Advanced page.
void ToOspreyAdvancedPage(CreateArrayWizardDialog& wizard, const QString& name) {
  MembersPage* m = wizard.members;
  m->controllers->setCurrentRow(RowOf(m->controllers, QStringLiteral("Adapter  Osprey")));
  SelectRows(m->available, {0});
  QTest::mouseClick(m->add, Qt::LeftButton);
  // From the members page to the name and type page. The name is typed before the second next(),
  // because next() with no name stays on that page.
  wizard.next();
  QTest::keyClicks(wizard.name_type->name, name);
  wizard.next();
}

}  // namespace

// QtTest calls init() before and cleanup() after each private slot, so every test gets its own
// local session, document and scripted question port. Tests may change the server's configuration
// without affecting one another.
class ConfigWidgetsTest : public QObject {
  Q_OBJECT

 private:
  // The session owns the server that doc_ is built from, so it must outlive doc_.
  std::unique_ptr<test_support::LocalSession> session_;
  // Its address is handed to SetQuestionPort, which records in `asked` the questions the widgets
  // put. Tests read the last entry to see which message was shown.
  ScriptedQuestions questions_;
  std::unique_ptr<CScDoc> doc_;

  RSystemElement* Server() { return session_->Server(); }
  RUIArray* ArrayNamed(const std::string& name) { return test_support::ArrayNamed(*doc_, name); }

 private Q_SLOTS:
  // A QVERIFY2 failure here fails the test before its body runs. A non-empty string from Start()
  // is the error text.
  void init() {
    session_ = std::make_unique<test_support::LocalSession>();
    const std::string failed = session_->Start();
    QVERIFY2(failed.empty(), failed.c_str());
    doc_ = std::make_unique<CScDoc>(Server()->Key());
    // Resetting drops the questions asked in the previous test, so asked.back() only ever sees
    // this test's questions.
    questions_ = ScriptedQuestions{};
    SetQuestionPort(&questions_);
  }
  // The order matters. The port is unhooked before anything it could be asked from is destroyed,
  // and doc_ goes before the session whose server key it was built from.
  void cleanup() {
    SetQuestionPort(nullptr);
    doc_.reset();
    session_.reset();
  }

  void windowShowsBothViewsAndTabs() {
    ConfigWindow w(*doc_);
    const QStringList logical = Labels(w.Logical()->TreeModel());
    QVERIFY(logical.contains(QStringLiteral("Array 'DATA' - Unused")));
    QVERIFY(logical.contains(QStringLiteral("Spare Pool")));
    QVERIFY(logical.contains(QStringLiteral("Spare for 'DATA'")));
    const QStringList physical = Labels(w.Physical()->TreeModel());
    QVERIFY(physical.contains(QStringLiteral("Adapter  Osprey 3400 Ultra2")));
    QVERIFY(physical.contains(QStringLiteral("Channel A - SCSI")));
    QCOMPARE(w.Physical()->Tabs()->tabText(0), QStringLiteral("Graphical View"));
    QCOMPARE(w.Physical()->Tabs()->tabText(1), QStringLiteral("Detailed View"));
    // The first row of the logical tree must carry an icon as its decoration.
    QVERIFY(!w.Logical()->TreeModel().index(0, 0).data(Qt::DecorationRole).value<QPixmap>().isNull());
    QCOMPARE(w.Operations()->title(), QStringLiteral("&Operations"));
    QCOMPARE(w.Operations()->actions().size(), 4);
    // The menu bar and the toolbar name the four server commands as the menu does.
    const QStringList server_commands = {QStringLiteral("Create &Array..."), QStringLiteral("Create &Spare..."),
                                         QStringLiteral("&Rescan"), QStringLiteral("&Unblink All")};
    QStringList menu_texts, tool_texts;
    // The toolbar and the Operations menu must list the same texts in the same order.
    for (QAction* a : w.Operations()->actions()) menu_texts << a->text();
    for (QAction* a : w.Tools()->actions()) tool_texts << a->text();
    QCOMPARE(menu_texts, server_commands);
    QCOMPARE(tool_texts, server_commands);
    QVERIFY(Shot(w, QStringLiteral("config_window_graphical")));

    // A right click on the toolbar offers "Hide toolbar" (33057) alone, which hides it.
    w.show();
    QStringList offered;
    // The zero timer runs from the event loop after the signal below opens the popup. It records
    // each action as its text, a space and its data, then triggers the first one with Return. If
    // no popup is active it returns, so `offered` stays empty and the comparison fails.
    QTimer::singleShot(0, this, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* a : menu->actions()) offered << a->text() + QStringLiteral(" ") + a->data().toString();
      menu->setActiveAction(menu->actions().value(0));
      QTest::keyClick(menu, Qt::Key_Return);
    });
    // The signal is emitted directly instead of a real right click. The point lies inside the
    // toolbar.
    Q_EMIT w.Tools()->customContextMenuRequested(QPoint(2, 2));
    QCOMPARE(offered, QStringList{QStringLiteral("Hide toolbar 33057")});
    QVERIFY(!w.Tools()->isVisible());

    // Index 1 switches both panes to their detailed lists, whose models are read below.
    w.Physical()->ShowTab(1);
    w.Logical()->ShowTab(1);
    QCOMPARE(w.Logical()->List()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Resource"));
    QCOMPARE(w.Physical()->List()->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("SCSI ID"));
    QCOMPARE(w.Logical()->List()->model()->rowCount(), 4);  // two arrays, two spares
    // Sorting by "Utilization" puts an empty text last.
    w.Logical()->List()->sortByColumn(1, Qt::AscendingOrder);
    const QAbstractItemModel* sorted = w.Logical()->List()->model();
    // With an ascending sort, the first row holds the smallest non-empty utilization text.
    QCOMPARE(sorted->index(0, 1).data().toString(), QStringLiteral("Dedicated spare"));
    QVERIFY(Shot(w, QStringLiteral("config_window_detailed")));
    // "SCSI ID" orders the drives by their elements, not their texts: drive 9 (SCSI
    // ID 5) comes before drive 12 (SCSI ID 0, a member of SYSTEM).
    w.Physical()->List()->sortByColumn(4, Qt::AscendingOrder);
    const QAbstractItemModel* list = w.Physical()->List()->model();
    int first_id5 = -1, first_system = -1;
    // Finds the first row showing SCSI ID 5 and the first row reported as a member of SYSTEM. The
    // ordering check below needs both to exist.
    for (int r = 0; r < list->rowCount(); ++r) {
      if (first_id5 < 0 && list->index(r, 4).data().toString() == QStringLiteral("5")) first_id5 = r;
      if (first_system < 0 && list->index(r, 1).data().toString() == QStringLiteral("Member of 'SYSTEM'"))
        first_system = r;
    }
    QVERIFY(first_id5 >= 0 && first_system >= 0);
    QVERIFY(first_id5 < first_system);
  }

  // Delete on an object that may not be deleted runs nothing; Tab walks the four
  // controls in their order.
  void keys() {
    ConfigWindow w(*doc_);
    std::vector<uint32_t> ran;
    // Replaces the pane's command runner with a recorder, so any command the Delete key would
    // start is captured instead of executed.
    w.Physical()->run = [&](uint32_t command, RUIData*) { ran.push_back(command); };
    w.show();
    w.Physical()->Select(doc_->List(kDocChannels).at(0));
    w.Physical()->Tree()->setFocus();
    QTest::keyClick(w.Physical()->Tree(), Qt::Key_Delete);
    QVERIFY(ran.empty());
    // DeleteKeyCommand maps an object to the command Delete runs. A deletable array gives
    // kIdArrayDelete, and a channel gives 0, which means nothing is run.
    QCOMPARE(DeleteKeyCommand(ArrayNamed("DATA")), uint32_t(kIdArrayDelete));
    QCOMPARE(DeleteKeyCommand(doc_->List(kDocChannels).at(0)), 0u);
    // Qt moves focus only inside the active window, so QApplication::focusWidget() would not
    // follow the Tab keys without this.
    QApplication::setActiveWindow(&w);
    w.Physical()->Tree()->setFocus();
    // The expected order is physical tree, logical tree, physical tab bar, logical tab bar.
    QTest::keyClick(w.Physical()->Tree(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Logical()->Tree()));
    QTest::keyClick(w.Logical()->Tree(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Physical()->Tabs()->tabBar()));
    QTest::keyClick(w.Physical()->Tabs()->tabBar(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Logical()->Tabs()->tabBar()));
  }

  void menusOfferWhatTheStateAllows() {
    ConfigWindow w(*doc_);
    QMenu channel;
    // Channels are read from the document's list, and the first one is used.
    RUIData* ch = doc_->List(kDocChannels).at(0);
    w.BuildMenu(channel, ch);
    const auto actions = channel.actions();
    QCOMPARE(actions.size(), 3);  // two items and a separator
    QCOMPARE(actions[0]->text(), QStringLiteral("&Monitor Performance"));
    QVERIFY(!actions[0]->isEnabled());
    // Index 1 is the separator, so index 2 is the second item.
    QVERIFY(actions[2]->isEnabled());
    QMenu system_menu;
    w.BuildMenu(system_menu, ArrayNamed("SYSTEM"));
    for (QAction* a : system_menu.actions())
      if (a->data().toUInt() == kIdArrayExpand) QVERIFY(!a->isEnabled());  // being verified
  }

  // The main road: the wizard creates a RAID 5 of three free drives with a
  // dedicated spare and a chosen stripe; the logical view shows the new array.
  void wizardCreatesAnArrayThatTheLogicalViewShows() {
    ConfigWindow w(*doc_);
    w.show();
    // The wizard model is built from facts collected from the document. It must not report a
    // failure before the dialog is driven.
    CreateArrayWizard model(CollectFacts(*doc_), nullptr);
    QVERIFY(!model.Failed());
    // BeginCommand pairs with EndCommand(true) after Finish, which brackets the create that the
    // send hook performs.
    doc_->BeginCommand();
    CreateArrayWizardDialog wizard(model, &w);
    // The dialog's send hook is bound to SendCreateArray on this document and model.
    wizard.send = [&] { return SendCreateArray(*doc_, model); };
    wizard.show();
    MembersPage* m = wizard.members;
    const int heron = RowOf(m->controllers, QStringLiteral("Adapter  Heron"));
    QVERIFY(heron >= 0);
    m->controllers->setCurrentRow(heron);
    // The Heron adapter offers four free drives, and three of them become members.
    QCOMPARE(m->available->count(), 4);
    SelectRows(m->available, {0, 1, 2});
    QVERIFY(m->add->isEnabled());
    QTest::mouseClick(m->add, Qt::LeftButton);
    QCOMPARE(m->members->count(), 3);
    QCOMPARE(m->count->text(), QStringLiteral("3"));
    QVERIFY(m->allowed->findItems(QStringLiteral("RAID 5"), Qt::MatchExactly).size() == 1);
    QVERIFY(Shot(wizard, QStringLiteral("create_array_members")));
    // A drive's line (its size and product) is read whole, not scrolled to.
    QVERIFY(!m->available->horizontalScrollBar()->isVisible());
    QVERIFY(!m->members->horizontalScrollBar()->isVisible());
    wizard.next();

    NameTypePage* n = wizard.name_type;
    QCOMPARE(wizard.currentPage(), n);
    QCOMPARE(n->types->currentItem()->text(), QStringLiteral("RAID 5"));
    // The first bar's value is checked as the page shows it for RAID 5.
    QCOMPARE(n->bars[0]->value(), 90);
    QCOMPARE(n->limits->text(), QStringLiteral("3 - 8"));
    // Without a name, next() keeps the page and raises "Array Name Required" through the question
    // port.
    wizard.next();  // no name yet
    QCOMPARE(wizard.currentPage(), n);
    QCOMPARE(QString::fromStdString(questions_.asked.back()), QStringLiteral("Array Name Required"));
    QTest::keyClicks(n->name, QStringLiteral("NEWR5"));
    QVERIFY(Shot(wizard, QStringLiteral("create_array_name_type")));
    wizard.next();

    AdvancedPage* a = wizard.advanced;
    QCOMPARE(wizard.currentPage(), a);
    // The label states the spare limit, and the list offers one drive of the right size.
    QCOMPARE(a->spares_label->text(), QStringLiteral("Select dedicated spares (up to 2):"));
    QVERIFY(a->spares->isEnabled());
    QCOMPARE(a->spares->count(), 1);
    a->spares->item(0)->setSelected(true);
    QCOMPARE(a->member_size->text(), QStringLiteral("4341 MB"));
    // RAID 5 keeps one member's worth for parity, so three members of 4341 MB give (3 − 1) × 4341
    // = 8682 MB.
    QCOMPARE(a->capacity->text(), QStringLiteral("8682 MB"));
    QCOMPARE(a->stripe->count(), 3);
    a->stripe->setCurrentIndex(a->stripe->findText(QStringLiteral("32 KB")));
    QVERIFY(Shot(wizard, QStringLiteral("create_array_advanced")));
    QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
    doc_->EndCommand(true);
    // After the command ends, the server's state is checked before the new array is looked up.
    QVERIFY(Server()->CheckServer());
    RUIArray* created = ArrayNamed("NEWR5");
    QVERIFY(created);
    // Refresh reloads the array, so the stripe and the child count reflect the server after
    // creation.
    created->Refresh();
    QCOMPARE(created->StripeKb(), 32u);
    // The one child is the dedicated spare selected on the Advanced page.
    QCOMPARE(created->GetChildCount(), 1);
    const QStringList logical = Labels(w.Logical()->TreeModel());
    // Anchoring at "Array 'NEWR5'" matches the label whatever status text follows. Exactly one
    // such line must appear.
    QCOMPARE(logical.filter(QRegularExpression(QStringLiteral("^Array 'NEWR5'"))).size(), 1);
    QVERIFY(logical.contains(QStringLiteral("Spare for 'NEWR5'")));
    QVERIFY(Shot(w, QStringLiteral("config_window_after_create")));
  }

  // On the Osprey the Advanced page assigns every free cache block (12288 of 4 KB: 64 MB
  // less DATA's 16 MB) by default, and Finish with what it shows creates the array.
  void wizardDefaultCacheIsAccepted() {
    CreateArrayWizard model(CollectFacts(*doc_), nullptr);
    doc_->BeginCommand();
    // No parent window and no ConfigWindow here, because only the wizard and the created array are
    // checked.
    CreateArrayWizardDialog wizard(model);
    wizard.send = [&] { return SendCreateArray(*doc_, model); };
    wizard.show();
    ToOspreyAdvancedPage(wizard, QStringLiteral("CACHED"));
    AdvancedPage* a = wizard.advanced;
    QCOMPARE(wizard.currentPage(), a);
    QVERIFY(a->assigned->isVisible() && a->assigned->isEnabled());
    // The default fills the field with all available blocks, the same number the blocks label
    // reports.
    QCOMPARE(a->assigned->text(), QStringLiteral("12288"));
    QCOMPARE(a->blocks->text(), QStringLiteral("cache blocks (12288 available)"));
    QVERIFY(Shot(wizard, QStringLiteral("create_array_advanced_cache")));
    QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
    doc_->EndCommand(true);
    QVERIFY(Server()->CheckServer());
    QVERIFY(ArrayNamed("CACHED"));
  }

  // On the Osprey's Advanced page "Optimize Performance for:" with its list shows
  // only while the LUN is not chosen there; where it is, the LUN lists stand in its
  // place. Caching and the assigned blocks show either way.
  void advancedPageShowsTheSettingListOnlyWithoutTheLunChoice() {
    // Each case names itself for QVERIFY2 messages, says whether the adapter keeps its
    // LUN-at-creation flag, and gives the shot file name.
    struct Case {
      const char* what;
      bool lun_choice;
      QString shot;
    };
    const Case cases[] = {
        {"LUN chosen", true, QStringLiteral("create_array_advanced_lun")},
        {"LUN not chosen", false, QStringLiteral("create_array_advanced_settings")},
    };
    for (const Case& c : cases) {
      // Facts are collected afresh in each pass, because the second pass clears a flag on its
      // copy.
      ConfigFacts facts = CollectFacts(*doc_);
      int osprey = -1;
      // The loop keeps the last adapter whose text contains "Osprey".
      for (size_t i = 0; i < facts.adapters.size(); ++i)
        if (facts.adapters[i].text.find("Osprey") != std::string::npos) osprey = static_cast<int>(i);
      QVERIFY(osprey >= 0);
      // The shipped configuration has the flag set. Clearing it produces the case where the LUN is
      // not chosen on this page.
      QVERIFY(facts.adapters[osprey].flags2 & vmr::api::comp::kAf2LunAtCreation);
      if (!c.lun_choice) facts.adapters[osprey].flags2 &= ~vmr::api::comp::kAf2LunAtCreation;
      CreateArrayWizard model(std::move(facts), nullptr);
      // No send hook is set, because this test never finishes the wizard.
      CreateArrayWizardDialog wizard(model);
      wizard.show();
      ToOspreyAdvancedPage(wizard, QStringLiteral("SHOWN"));
      AdvancedPage* a = wizard.advanced;
      QVERIFY2(wizard.currentPage() == a, c.what);
      QVERIFY(Shot(wizard, c.shot));
      QLabel* optimize = nullptr;
      // The label has no member of its own, so it is found among the page's children by its text.
      for (QLabel* l : a->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Optimize Performance for:")) optimize = l;
      QVERIFY2(optimize, c.what);
      // isVisible() depends on the wizard having been shown above.
      QVERIFY2(optimize->isVisible() == !c.lun_choice, c.what);
      QVERIFY2(a->setting->isVisible() == !c.lun_choice, c.what);
      QVERIFY2(a->free_luns->isVisible() == c.lun_choice, c.what);
      QVERIFY2(a->cache->isVisible() && a->assigned->isVisible() && a->assigned->isEnabled(), c.what);
    }
  }

  void spareAndExpandDialogs() {
    ConfigFacts facts = CollectFacts(*doc_);
    CreateSpareModel pool(facts);
    CreateSpareDialog spare(pool);
    // Pool mode is checked when the dialog opens.
    QVERIFY(spare.pool->isChecked());
    QCOMPARE(spare.drives->topLevelItemCount(), 4);  // 9, 15, 16 and 17
    QVERIFY(Shot(spare, QStringLiteral("create_spare")));
    // Switching to Dedicated lists the arrays and narrows the drives to those large enough.
    QTest::mouseClick(spare.dedicated, Qt::LeftButton);
    QCOMPARE(spare.arrays->topLevelItemCount(), 2);  // DATA and SYSTEM
    QCOMPARE(spare.drives->topLevelItemCount(), 2);  // as large as DATA's members
    QVERIFY(Shot(spare, QStringLiteral("create_dedicated_spare")));

    // Dedicated with no array that takes a spare lists no drive, and Pool is still
    // there to go back to.
    ConfigFacts no_takers = facts;
    // The copy has every array on the first adapter refuse a dedicated spare. The shared facts
    // stay unchanged for the dialogs below.
    for (ArrayFacts& a : no_takers.adapters[0].arrays) a.takes_dedicated_spare = false;
    CreateSpareModel stuck(no_takers);
    CreateSpareDialog empty(stuck);
    QTest::mouseClick(empty.dedicated, Qt::LeftButton);
    QVERIFY(empty.dedicated->isChecked());
    QCOMPARE(empty.drives->topLevelItemCount(), 0);
    // With no drive listed, OK stays disabled.
    QVERIFY(!empty.buttons->button(QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(Shot(empty, QStringLiteral("create_dedicated_spare_none")));
    QVERIFY(empty.pool->isEnabled() && empty.dedicated->isEnabled());
    QTest::mouseClick(empty.pool, Qt::LeftButton);
    QVERIFY(empty.pool->isChecked());
    QCOMPARE(empty.drives->topLevelItemCount(), 4);
    QVERIFY(empty.buttons->button(QDialogButtonBox::Ok)->isEnabled());

    // The checks below, including the scheduler's target name, show that this array is DATA.
    const ArrayFacts* data = facts.adapters[0].FindArray(29);
    QVERIFY(data);
    ForceSpareModel force(data);
    ForceSpareDialog force_dialog(force);
    // Force lists one row per member of DATA.
    QCOMPARE(force_dialog.members->count(), 4);
    QVERIFY(Shot(force_dialog, QStringLiteral("force_spare")));

    // The expand model works on the first adapter's facts and DATA.
    ExpandMigrateModel expand(facts.adapters[0], *data);
    ExpandMigrateDialog dialog(expand);
    // Shown so that the visibility check on the smaller-drives note means something.
    dialog.show();
    // Only 9 and 17 hold a whole member of DATA (17366 MB); 15 and 16 are smaller.
    QCOMPARE(dialog.drives->topLevelItemCount(), 2);
    // Rows list size in column 1, and row 1 is a drive that holds a whole member.
    QCOMPARE(dialog.drives->topLevelItem(1)->text(1), QStringLiteral("17366 MB"));
    QVERIFY(dialog.smaller_drives->isVisible());
    QCOMPARE(dialog.smaller_drives->text(),
             QStringLiteral("Drives smaller than the array's members (17366 MB) are not listed: they cannot be added."));
    QCOMPARE(dialog.target->currentText(), QStringLiteral("RAID 5"));
    // The target starts at DATA's four members. Each chosen drive adds one, so choosing both
    // listed drives gives 4 + 2 = 6.
    QCOMPARE(dialog.target_drives->text(), QStringLiteral("4"));
    // Keyboard selection reaches the model at once.
    dialog.drives->setFocus();
    dialog.drives->setCurrentItem(dialog.drives->topLevelItem(0));
    // Shift+Down from row 0 extends the selection to row 1, so both drives become chosen through
    // the keyboard alone.
    QTest::keyClick(dialog.drives, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(expand.Chosen().size(), size_t(2));
    QCOMPARE(dialog.target_drives->text(), QStringLiteral("6"));
    QVERIFY(Shot(dialog, QStringLiteral("expand_migrate")));
    // Without the scheduler dialog plugged in, the expansion runs at once.
    QVERIFY(!dialog.scheduler->isEnabled());

    // With it, "&Scheduler..." edits the expansion's schedule.
    std::vector<std::pair<std::string, uint8_t>> told;
    // The third argument is the scheduler callback. It gets the target name, the job kind and the
    // request. Its index reaches the priority field by adding priority's offset within the
    // schedule block to where that block starts in job_request.
    ExpandMigrateDialog scheduled(expand, nullptr, [&](const std::string& target, uint8_t kind, JobRequest& r) {
      told.emplace_back(target, kind);
      r[vmr::api::job_request::kSchedule + vmr::api::job::kPriority - vmr::api::job::kSchedule] =
          vmr::api::kPriorityLow;
      return true;
    });
    QVERIFY(scheduled.scheduler->isEnabled());
    QTest::mouseClick(scheduled.scheduler, Qt::LeftButton);
    QCOMPARE(told.size(), size_t(1));
    QCOMPARE(told[0].first, std::string("DATA"));
    QCOMPARE(told[0].second, uint8_t(vmr::api::kJobExpand));
    // Schedule() holds the schedule block alone, so priority sits at its offset from kSchedule.
    // The low priority written by the callback has reached the model.
    QCOMPARE(expand.Schedule()[vmr::api::job::kPriority - vmr::api::job::kSchedule], uint8_t(vmr::api::kPriorityLow));
  }

  // A rename to another array's name is refused with its message and the label
  // shows the array's own name again.
  void renameInPlace() {
    ConfigWindow w(*doc_);
    ConfigTreeModel& tree = w.Logical()->TreeModel();
    // IndexOf finds the tree row of the array object.
    const QModelIndex data = tree.IndexOf(ArrayNamed("DATA"));
    QVERIFY(tree.flags(data) & Qt::ItemIsEditable);
    // setData returns false for a duplicate name and raises the duplicate message.
    QVERIFY(!tree.setData(data, QStringLiteral("SYSTEM"), Qt::EditRole));
    QCOMPARE(QString::fromStdString(questions_.asked.back()), QStringLiteral("Array name duplicate"));
    // The display text still carries the old name and its status.
    QCOMPARE(data.data().toString(), QStringLiteral("Array 'DATA' - Unused"));
    // A new name succeeds after the confirmation question has been asked.
    QVERIFY(tree.setData(data, QStringLiteral("RENAMED"), Qt::EditRole));
    QCOMPARE(QString::fromStdString(questions_.asked.back()),
             QStringLiteral("Are you sure you want to change the array name?"));
    QVERIFY(Server()->CheckServer());
    QVERIFY(ArrayNamed("RENAMED"));

    // The detailed list renames in place too, from the name column only.
    QAbstractItemModel* list = w.Logical()->List()->model();
    QModelIndex row;
    for (int r = 0; r < list->rowCount(); ++r)
      if (list->index(r, 0).data(kObjectRole).value<void*>() == ArrayNamed("RENAMED"))
        row = list->index(r, 0);
    QVERIFY(row.isValid());
    QVERIFY(list->flags(row) & Qt::ItemIsEditable);
    // Only column 0, the name, may be edited.
    QVERIFY(!(list->flags(row.siblingAtColumn(2)) & Qt::ItemIsEditable));
    // EditRole gives the bare name, without the decoration that the tree's display text adds.
    QCOMPARE(row.data(Qt::EditRole).toString(), QStringLiteral("RENAMED"));
    QVERIFY(!list->setData(row, QStringLiteral("SYSTEM"), Qt::EditRole));
    QCOMPARE(QString::fromStdString(questions_.asked.back()), QStringLiteral("Array name duplicate"));
    QVERIFY(list->setData(row, QStringLiteral("FROMLIST"), Qt::EditRole));
    QVERIFY(Server()->CheckServer());
    QVERIFY(ArrayNamed("FROMLIST"));
    // The physical list renames nothing.
    QAbstractItemModel* physical = w.Physical()->List()->model();
    // Only column 0 is tested, because that is the one column the logical list makes editable.
    for (int r = 0; r < physical->rowCount(); ++r) QVERIFY(!(physical->flags(physical->index(r, 0)) & Qt::ItemIsEditable));
  }
};

// The class is declared in this .cpp with Q_OBJECT, so its moc output is included after it.
VMR_QTEST_MAIN(ConfigWidgetsTest)
#include "config_widgets_test.moc"
