// The information sheets, the enclosure sheet and the pictures.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_encl.h"
#include "console/config/sheets/dialog_texts.h"
#include "console/config/ui/sheets/sheet_widgets.h"
#include "console/core/files/sheet_strings.h"
#include "console/core/files/string_table.h"
#include "console/core/model/element_types.h"
#include "console/core/model/notification_codes.h"
#include "console/core/sessions/screen_ports.h"

// The pictures live in this static library: register them before the first use.
static void InitSheetPictures() { Q_INIT_RESOURCE(sheet_pictures); }

namespace vmr::console::config::ui {

namespace {
// The dialog ids of the channel's and the spare's information dialogs (their Help topics).
constexpr uint32_t kSpareInformationDialog = 123;
constexpr uint32_t kChannelInformationDialog = 124;

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(const char* s) { return QString::fromUtf8(s); }
// Builds the text from the pointer and length that ConsoleString returns, so it need not end in a
// null byte.
QString Str(uint32_t id) { return QString::fromUtf8(ConsoleString(id).data(), ConsoleString(id).size()); }

// Default SheetMessages: modal boxes parented to the active window. Ask returns true only when the
// user presses Yes.
class BoxMessages : public SheetMessages {
 public:
  void Show(const std::string& text) override {
    QMessageBox::information(QApplication::activeWindow(), QString(), Q(text));
  }
  bool Ask(const std::string& q) override {
    return QMessageBox::question(QApplication::activeWindow(), QString(), Q(q)) == QMessageBox::Yes;
  }
};
// Installed by SetSheetMessages. While it is null, Messages() falls back to the BoxMessages
// instance.
SheetMessages* g_messages = nullptr;

// The static local runs InitSheetPictures once, on the first call from any picture helper, before
// any resource path is read. Every picture is the SVG under ":/sheets/pictures/", rendered at size
// by size pixels.
QPixmap Svg(const QString& name, int size) {
  static const bool registered = (InitSheetPictures(), true);
  (void)registered;
  return QIcon(":/sheets/pictures/" + name + ".svg").pixmap(size, size);
}

// A read-only label whose text the user can select with the mouse and copy.
QLabel* Value(const QString& text) {
  auto* l = new QLabel(text);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}
}  // namespace

// Stores the pointer without taking ownership, so the caller keeps it alive while it is installed.
// Passing nullptr brings back the default message boxes.
void SetSheetMessages(SheetMessages* m) { g_messages = m; }
SheetMessages& Messages() {
  static BoxMessages boxes;
  return g_messages ? *g_messages : boxes;
}

// Any picture code other than the three named ones falls back to the "component_unknown" picture.
QPixmap ComponentPixmap(int32_t picture, int size) {
  switch (picture) {
    case kPicComponentOk: return Svg("component_ok", size);
    case kPicComponentFault: return Svg("component_fault", size);
    case kPicComponentAbsent: return Svg("component_absent", size);
    default: return Svg("component_unknown", size);
  }
}

// The name comes straight from the number, so picture 2 becomes "door_2". Unlike PagePixmap, it
// does not check that the resource exists.
QPixmap DoorPixmap(int32_t picture, int size) { return Svg("door_" + QString::number(picture), size); }

// Returns a null pixmap when no "page_<n>" resource exists. InfoPageWidget then leaves the picture
// out of the header.
QPixmap PagePixmap(int32_t picture, int size) {
  const QString name = QStringLiteral("page_%1").arg(picture);
  if (!QFile::exists(":/sheets/pictures/" + name + ".svg")) return {};
  return Svg(name, size);
}

// Lays out top to bottom: a header row, a form of the page's own fields, then one box per visible
// group. The final stretch keeps the content at the top when the sheet grows.
InfoPageWidget::InfoPageWidget(const InfoPage& page, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  // The object's picture at the top left, then the title.
  if (const QPixmap picture = PagePixmap(page.picture, 32); !picture.isNull()) {
    auto* icon = new QLabel;
    icon->setObjectName("picture");
    icon->setPixmap(picture);
    head->addWidget(icon);
  }
  if (!page.title.empty()) {
    auto* title = new QLabel(Q(page.title));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    title->setObjectName("title");
    head->addWidget(title, 1);
  } else {
    // With no title, the stretch keeps any picture at the left edge.
    head->addStretch();
  }
  layout->addLayout(head);
  // Hidden fields are skipped. A field with an empty label becomes a row of its own with no
  // caption. Each value label is named after its field label, so it can be found by that name.
  auto add_fields = [](QFormLayout* form, const std::vector<InfoField>& fields) {
    for (const InfoField& field : fields) {
      if (!field.visible) continue;
      auto* v = Value(Q(field.value));
      v->setObjectName(Q(field.label));
      if (field.label.empty())
        form->addRow(v);
      else
        form->addRow(Q(field.label), v);
    }
  };
  auto* form = new QFormLayout;
  add_fields(form, page.fields);
  layout->addLayout(form);
  for (const InfoGroup& g : page.groups) {
    if (!g.visible) continue;
    // A group with no caption gets a plain widget without a frame, and its object name stays
    // empty.
    QWidget* box = g.caption.empty() ? new QWidget : new QGroupBox(Q(g.caption));
    box->setObjectName(Q(g.caption));
    auto* inner = new QVBoxLayout(box);
    auto* gform = new QFormLayout;
    add_fields(gform, g.fields);
    inner->addLayout(gform);
    // A negative progress means no bar. Zero or more is shown on a 0 to 100 scale.
    if (g.progress >= 0) {
      auto* bar = new QProgressBar;
      bar->setRange(0, 100);
      bar->setValue(g.progress);
      inner->addWidget(bar);
    }
    if (!g.lines.empty()) {
      auto* list = new QListWidget;
      list->setFont(QFont("monospace"));
      // Example: if the widest line measures 300 pixels and the frame is 1 pixel, the minimum
      // width is 300 + 2 + 24 = 326.
      int widest = 0;
      for (const std::string& line : g.lines) {
        list->addItem(Q(line));
        widest = std::max(widest, list->fontMetrics().horizontalAdvance(Q(line)));
      }
      // The lines are read whole, not scrolled to: the list is as wide as the widest.
      list->setMinimumWidth(widest + 2 * list->frameWidth() + 24);
      inner->addWidget(list);
    }
    layout->addWidget(box);
  }
  layout->addStretch();
}

// A tabbed dialog with OK and Cancel. Both buttons are wired to accept and reject, so closing
// always goes through done().
InfoSheet::InfoSheet(const QString& caption, QWidget* parent) : QDialog(parent) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget;
  layout->addWidget(tabs_);
  box_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(box_);
  connect(box_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The tab widget reparents the page, so the sheet owns it from here on.
void InfoSheet::AddPage(QWidget* page, const QString& caption) { tabs_->addTab(page, caption); }

// Index 0 is OK and index 1 is Cancel. A disabled button is also hidden, and an empty text keeps
// Qt's default label. The state is copied once, so this must run again after buttons_ changes.
void InfoSheet::ApplyButtons() {
  QPushButton* b[2] = {box_->button(QDialogButtonBox::Ok), box_->button(QDialogButtonBox::Cancel)};
  for (int i = 0; i < 2; ++i) {
    b[i]->setEnabled(buttons_.IsButtonEnabled(i));
    b[i]->setVisible(buttons_.IsButtonEnabled(i));
    if (!buttons_.ButtonText(i).empty()) b[i]->setText(Q(buttons_.ButtonText(i)));
  }
}

// Returns null when the object has no pages. The caller owns the sheet. With one page, the tab bar
// is hidden, so the sheet looks like a plain dialog.
std::unique_ptr<InfoSheet> MakeInformationSheet(RUIData* object, QWidget* parent) {
  const std::vector<InfoPage> pages = InformationPages(object);
  if (pages.empty()) return nullptr;
  const bool single = pages.size() == 1;
  auto sheet = std::make_unique<InfoSheet>(Q(InformationCaption(object)), parent);
  for (const InfoPage& p : pages) sheet->AddPage(new InfoPageWidget(p), Q(p.caption));
  if (single) sheet->Tabs()->tabBar()->hide();
  // The channel's and the spare's dialogs carry "Help" beside "Close" (added before
  // the buttons are applied: adding one lays the box out and shows every button).
  const uint32_t help = object->Class() == UIClass::kChannel ? kChannelInformationDialog
                        : object->Class() == UIClass::kSpare ? kSpareInformationDialog
                                                             : 0;
  // A help id of 0 means the object is neither a channel nor a spare, so no Help button is added.
  // The id is captured by value for the signal.
  if (help) {
    sheet->ButtonBox()->addButton(Q(dlg::kHelp), QDialogButtonBox::HelpRole);
    QObject::connect(sheet->ButtonBox(), &QDialogButtonBox::helpRequested, sheet.get(),
                     [help] { ShowDialogHelp(help); });
  }
  // Sets up the button state first, then pushes it to the widgets.
  sheet->Buttons().MakeInformationSheet();
  sheet->ApplyButtons();
  return sheet;
}

// ---- The enclosure sheet. ----

EnclosureSheet::EnclosureSheet(RUIEncl* enclosure, const CScDoc* doc, QWidget* parent)
    : InfoSheet(Q(enclosure ? enclosure->Name() : std::string()), parent), encl_(enclosure), doc_(doc) {
  // All three models are children of the sheet. FillTrees clears and refills them.
  fans_ = new QStandardItemModel(this);
  supplies_ = new QStandardItemModel(this);
  temperatures_ = new QStandardItemModel(this);

  info_page_ = new QWidget;
  auto* info_layout = new QVBoxLayout(info_page_);
  // Creates the label stored in headers_[i]. It is built for index 0 and index 1, so both tabs
  // show the same header, and FillInfo sets both texts.
  auto header_row = [&](int i) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(Q(dlg::kEnclosure)));
    headers_[i] = new QLabel;
    headers_[i]->setObjectName("header");
    row->addWidget(headers_[i], 1);
    return row;
  };
  info_layout->addLayout(header_row(0));
  info_body_ = new QWidget;
  // A placeholder layout. FillInfo deletes it and builds a new one on every fill.
  new QVBoxLayout(info_body_);
  info_layout->addWidget(info_body_, 1);
  auto* refresh1 = new QPushButton(Q(dlg::kRefresh));
  connect(refresh1, &QPushButton::clicked, this, &EnclosureSheet::Reload);
  info_layout->addWidget(refresh1, 0, Qt::AlignRight);
  AddPage(info_page_, Q(dlg::kEnclosureInfoCaption));

  auto* status = new QWidget;
  auto* status_layout = new QVBoxLayout(status);
  status_layout->addLayout(header_row(1));
  // Strips the '&' mnemonic markers and surrounding spaces from the caption, so "&Fans " would
  // show as "Fans". The box is named after its picture. The temperature view gets 150 pixels of
  // minimum height and the others 80.
  auto tree = [&](const char* caption, const char* picture, QStandardItemModel* model) {
    auto* box = new QGroupBox(Q(caption).remove('&').trimmed());
    box->setObjectName(Q(picture));
    auto* l = new QHBoxLayout(box);
    auto* icon = new QLabel;
    icon->setPixmap(Svg(Q(picture), 24));
    l->addWidget(icon, 0, Qt::AlignTop);
    auto* view = new QTreeView;
    view->setModel(model);
    view->setHeaderHidden(true);
    view->setEditTriggers(QTreeView::NoEditTriggers);
    view->setMinimumHeight(model == temperatures_ ? 150 : 80);
    l->addWidget(view, 1);
    return box;
  };
  auto* unit_row = new QHBoxLayout;
  unit_row->addWidget(new QLabel(Q(dlg::kDisplayIn).remove('&')));
  unit_box_ = new QComboBox;
  unit_box_->addItems({Str(kStrCelsius), Str(kStrFahrenheit)});
  // Index 0 is Celsius and 1 is Fahrenheit. Fahrenheit is selected before the signal is connected,
  // so this first selection does not call SetUnit.
  unit_box_->setCurrentIndex(1);
  connect(unit_box_, &QComboBox::currentIndexChanged, this, [this](int i) {
    SetUnit(i == 0 ? TemperatureUnit::kCelsius : TemperatureUnit::kFahrenheit);
  });
  unit_row->addWidget(unit_box_);
  unit_row->addStretch();
  status_layout->addWidget(tree(dlg::kTemperatureGroup, "sensor", temperatures_));
  status_layout->addLayout(unit_row);
  status_layout->addWidget(tree(dlg::kFansGroup, "fan", fans_));
  status_layout->addWidget(tree(dlg::kSuppliesGroup, "supply", supplies_));
  auto* refresh2 = new QPushButton(Q(dlg::kRefresh));
  connect(refresh2, &QPushButton::clicked, this, &EnclosureSheet::Reload);
  status_layout->addWidget(refresh2, 0, Qt::AlignRight);
  AddPage(status, Q(dlg::kComponentCaption));

  // Disabling OK also hides it in ApplyButtons, and Cancel is relabelled with the close text. The
  // sheet can then only be dismissed.
  Buttons().EnableButton(0, false);
  Buttons().SetButtonText(1, std::string(ConsoleString(kStrEnclosureClose)));
  ApplyButtons();
  // The watch exists only for a real enclosure. It calls OnNotice on element-changed notices for
  // this enclosure's key.
  if (encl_)
    watch_ = std::make_unique<StoreWatch>(encl_->GetKey(), std::initializer_list<int32_t>{kTypeEnclosure},
                                          std::initializer_list<uint32_t>{kNoteElementChanged},
                                          [this](uint32_t) { OnNotice(); });
  // A notice about any other enclosure closes the sheet too once the configuration
  // changed under its command.
  if (watch_) watch_->on_other = [this](uint32_t) { OnOtherNotice(); };
  // Both pages are filled once here. Afterwards they refill on notices, on Refresh and on a unit
  // change.
  FillInfo();
  FillTrees();
}

EnclosureSheet::~EnclosureSheet() = default;

// Does nothing once the sheet is closing. It refreshes the enclosure first, so the notice decision
// sees current data. The enclosure counts as responding only if it has a record and its status is
// not 1.
void EnclosureSheet::OnNotice() {
  if (!encl_ || closed_) return;
  encl_->Refresh();
  const bool responding = encl_->HasRecord() && encl_->GetStatus() != 1;
  switch (EnclosureSheetNotice(doc_ && doc_->ConfigChanged(), true, responding)) {
    case SheetNotice::kCloseConfigChanged:
      CloseSaying(kStrEnclConfigChanged);
      return;
    case SheetNotice::kCloseNotResponding:
      CloseSaying(kStrEnclNotResponding);
      return;
    case SheetNotice::kRefresh: FillInfo(); FillTrees(); return;
    case SheetNotice::kNone: return;
  }
}

// Passes "not this enclosure" and "responding", so only the configuration-changed outcome can
// close the sheet here.
void EnclosureSheet::OnOtherNotice() {
  if (EnclosureSheetNotice(doc_ && doc_->ConfigChanged(), false, true) != SheetNotice::kCloseConfigChanged) return;
  CloseSaying(kStrEnclConfigChanged);
}

// closed_ is set before the message is shown. The message box runs its own event loop, and a
// notice arriving meanwhile hits the guard instead of showing a second message. The sheet then
// closes with result 1, QDialog::Accepted.
void EnclosureSheet::CloseSaying(uint32_t text) {
  if (closed_) return;
  closed_ = true;
  Messages().Show(std::string(ConsoleString(text)));
  done(1);
}

// Every way of closing (Close, Escape, CloseSaying) passes through here. After that, late notices
// are ignored.
void EnclosureSheet::done(int result) {
  closed_ = true;
  InfoSheet::done(result);
}

// Handler for both Refresh buttons. It re-reads the enclosure, then rebuilds both pages.
void EnclosureSheet::Reload() {
  if (encl_) encl_->Refresh();
  FillInfo();
  FillTrees();
}

// The blocker stops setCurrentIndex from emitting currentIndexChanged. Without it, the change
// would call SetUnit and FillTrees a second time. It also lets callers outside the combo box keep
// the combo box in sync.
void EnclosureSheet::SetUnit(TemperatureUnit unit) {
  unit_ = unit;
  const QSignalBlocker quiet(unit_box_);
  unit_box_->setCurrentIndex(unit == TemperatureUnit::kCelsius ? 0 : 1);
  FillTrees();
}

// Rebuilds the body from scratch. The old layout must be deleted first, because a widget accepts
// only one layout. Deleting a layout leaves its widgets alive, so the direct child widgets are
// deleted separately.
void EnclosureSheet::FillInfo() {
  if (!encl_) return;
  const EnclosureInformation d = DescribeEnclosure(*encl_);
  for (QLabel* h : headers_) h->setText(Q(d.header));
  delete info_body_->layout();
  qDeleteAll(info_body_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  auto* layout = new QVBoxLayout(info_body_);
  auto* form = new QFormLayout;
  // Each row pairs a caption with a pointer into d, which lives until the end of this function.
  const std::pair<const char*, const std::string*> rows[] = {
      {dlg::kType, &d.type},           {dlg::kManufacturer, &d.manufacturer},
      {dlg::kProductId, &d.product},   {dlg::kEnclosureId, &d.identification},
      {dlg::kFirmware, &d.firmware},   {dlg::kDiagnostics, &d.diagnostics},
      {dlg::kPowerOnCycles, &d.power_on_cycles}, {dlg::kPowerOnTime, &d.power_on_time},
  };
  for (const auto& [label, value] : rows) {
    auto* v = Value(Q(*value));
    v->setObjectName(Q(label));
    form->addRow(Q(label), v);
  }
  auto* door = new QHBoxLayout;
  auto* door_icon = new QLabel;
  door_icon->setPixmap(DoorPixmap(d.door_picture));
  door->addWidget(door_icon);
  auto* door_text = Value(Q(d.door_lock));
  door_text->setObjectName(Q(dlg::kDoorLock));
  door->addWidget(door_text, 1);
  form->addRow(Q(dlg::kDoorLock), door);
  auto* speaker = Value(Q(d.speaker));
  speaker->setObjectName(Q(dlg::kSpeaker));
  form->addRow(Q(dlg::kSpeaker), speaker);
  layout->addLayout(form);
  auto* counts = new QGroupBox(Q(dlg::kSubsystemStatus));
  auto* cform = new QFormLayout(counts);
  // Four subsystem counts, each with its picture. The picture code is also kept in the "picture"
  // property of the icon label.
  for (int k = 0; k < 4; ++k) {
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(ComponentPixmap(d.count_pictures[k]));
    icon->setObjectName(Q(dlg::kCountCaptions[k]) + QStringLiteral(" picture"));
    icon->setProperty("picture", d.count_pictures[k]);
    row->addWidget(icon);
    auto* v = Value(Q(d.counts[k]));
    v->setObjectName(Q(dlg::kCountCaptions[k]));
    row->addWidget(v, 1);
    cform->addRow(Q(dlg::kCountCaptions[k]), row);
  }
  layout->addWidget(counts);
  layout->addStretch();
}

void EnclosureSheet::FillTrees() {
  if (!encl_) return;
  // clear() drops the old rows. Each row stores the component index under UserRole, its status
  // under UserRole + 1 and its picture code under UserRole + 2.
  auto fill = [](QStandardItemModel* m, const std::vector<ComponentItem>& items) {
    m->clear();
    for (const ComponentItem& i : items) {
      auto* item = new QStandardItem(QIcon(ComponentPixmap(i.picture)), Q(i.text));
      item->setData(i.index, Qt::UserRole);
      item->setData(i.status, Qt::UserRole + 1);
      item->setData(i.picture, Qt::UserRole + 2);
      m->appendRow(item);
    }
  };
  fill(fans_, FanItems(*encl_));
  fill(supplies_, PowerSupplyItems(*encl_));
  // Two parent rows, each with one child per sensor. For example, three sensors give three
  // readings and three range rows. A nonzero status shows as out of range.
  temperatures_->clear();
  auto* readings = new QStandardItem(Str(kStrTemperatureIndicators));
  auto* thresholds = new QStandardItem(Str(kStrThresholdIndicators));
  for (const ComponentItem& i : TemperatureItems(*encl_, unit_)) {
    auto* item = new QStandardItem(QIcon(ComponentPixmap(i.picture)), Q(i.text));
    item->setData(i.picture, Qt::UserRole + 2);
    readings->appendRow(item);
    auto* range = new QStandardItem(QIcon(ComponentPixmap(i.picture)),
                                    Str(i.status ? kStrOutOfRange : kStrWithinRange));
    range->setData(i.picture, Qt::UserRole + 2);
    thresholds->appendRow(range);
  }
  temperatures_->appendRow(readings);
  temperatures_->appendRow(thresholds);
  // Clearing the models collapses the trees, so they are expanded again after every fill.
  for (auto* view : findChildren<QTreeView*>()) view->expandAll();
}

}  // namespace vmr::console::config::ui
