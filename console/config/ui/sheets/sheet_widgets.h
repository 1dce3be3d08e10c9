// The information sheets, enclosure sheet and small dialogs of the configuration
// window: thin Qt widgets over the models of console/config/{sheets,commands,caching,
// enclosure}. Each widget only wires its controls to its model; what is shown,
// enabled or refused is the model's.
//
// What a caller may rely on: texts come from the string table or the dialogs' text
// table; message boxes and questions go through SheetMessages, which tests replace.
// UI thread only.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/config/caching/optimize_performance.h"
#include "console/config/caching/setting_edit.h"
#include "console/config/commands/battery_management.h"
#include "console/config/commands/change_lun.h"
#include "console/config/commands/change_name.h"
#include "console/config/commands/pause_io.h"
#include "console/config/commands/store_watch.h"
#include "console/config/enclosure/enclosure_pages.h"
#include "console/config/sheets/info_pages.h"
#include "console/widgets/number_spin.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTabWidget;
class QTreeView;

namespace vmr::console::config {
class CScDoc;
class RUIAdapter;
class RUIArray;
class RUIEncl;
}  // namespace vmr::console::config

namespace vmr::console::config::ui {

// Message boxes of the sheets and dialogs.
class SheetMessages {
 public:
  virtual ~SheetMessages() = default;
  virtual void Show(const std::string& text) = 0;
  virtual bool Ask(const std::string& question) = 0;  // Yes/No
};
// nullptr restores the message boxes of the screen.
void SetSheetMessages(SheetMessages* messages);
SheetMessages& Messages();

// The picture of a component state, a door-lock state or a component kind.
QPixmap ComponentPixmap(int32_t picture, int size = 16);
QPixmap DoorPixmap(int32_t picture, int size = 16);
// The description picture of an information page (501 to 516); null for another id.
QPixmap PagePixmap(int32_t picture, int size = 32);

// One page of an information sheet drawn from its model.
class InfoPageWidget : public QWidget {
  Q_OBJECT
 public:
  explicit InfoPageWidget(const InfoPage& page, QWidget* parent = nullptr);
};

// A property sheet with pages and a button box whose two buttons (OK, Cancel) can be
// hidden or relabelled; an information sheet shows only "Close".
class InfoSheet : public QDialog {
  Q_OBJECT
 public:
  InfoSheet(const QString& caption, QWidget* parent = nullptr);
  void AddPage(QWidget* page, const QString& caption);
  InfoSheetButtons& Buttons() { return buttons_; }
  // Applies the button model to the button box.
  void ApplyButtons();
  QTabWidget* Tabs() const { return tabs_; }
  QDialogButtonBox* ButtonBox() const { return box_; }

 private:
  QTabWidget* tabs_;
  QDialogButtonBox* box_;
  InfoSheetButtons buttons_;
};

// The sheet of an array, device or adapter (its pages), or the dialog of a channel
// or spare; nullptr for other objects or without a record.
std::unique_ptr<InfoSheet> MakeInformationSheet(RUIData* object, QWidget* parent = nullptr);

// The enclosure's sheet: information and component pages; closes itself when the
// configuration changes or the enclosure stops responding.
class EnclosureSheet : public InfoSheet {
  Q_OBJECT
 public:
  EnclosureSheet(RUIEncl* enclosure, const CScDoc* doc, QWidget* parent = nullptr);
  ~EnclosureSheet() override;
  void Reload();
  void SetUnit(TemperatureUnit unit);
  QStandardItemModel* Fans() const { return fans_; }
  QStandardItemModel* Supplies() const { return supplies_; }
  QStandardItemModel* Temperatures() const { return temperatures_; }
  QWidget* InfoPage() const { return info_page_; }
  // The store's notice about the enclosure (also called by the watch).
  void OnNotice();
  // The store's notice about another enclosure: closes only on a configuration change.
  void OnOtherNotice();
  void done(int result) override;

 private:
  // Says `text` once and closes; nothing for a sheet that is closing or closed
  // already (notices keep coming while the box waits for its answer).
  void CloseSaying(uint32_t text);
  void FillInfo();
  void FillTrees();
  RUIEncl* encl_;
  const CScDoc* doc_;
  TemperatureUnit unit_ = TemperatureUnit::kFahrenheit;
  QWidget* info_page_ = nullptr;
  QWidget* info_body_ = nullptr;
  QLabel* headers_[2] = {};
  QStandardItemModel* fans_;
  QStandardItemModel* supplies_;
  QStandardItemModel* temperatures_;
  QComboBox* unit_box_ = nullptr;
  std::unique_ptr<StoreWatch> watch_;
  bool closed_ = false;
};

// Pause I/O: the period, its question, and the object disappearing meanwhile.
class PauseIoDialog : public QDialog {
  Q_OBJECT
 public:
  PauseIoDialog(PauseIoModel& model, QWidget* parent = nullptr);
  ~PauseIoDialog() override;
  std::optional<PauseRequest> Request() const { return request_; }
  // The period as typed (the spin control's edit); OK reads it strictly.
  QLineEdit* Period() const { return spin_->Edit(); }
  // Steps from 5 to the maximum, faster while an arrow is held (PauseSpinStep).
  widgets::NumberSpin* Spin() const { return spin_; }
  void accept() override;
  void OnObjectNotice();

 private:
  PauseIoModel& model_;
  widgets::NumberSpin* spin_;
  std::optional<PauseRequest> request_;
  std::unique_ptr<StoreWatch> watch_;
};

class ChangeNameDialog : public QDialog {
  Q_OBJECT
 public:
  ChangeNameDialog(ChangeNameModel& model, QWidget* parent = nullptr);
  ~ChangeNameDialog() override;
  std::optional<std::string> Name() const { return name_; }
  QLineEdit* Edit() const { return edit_; }
  void accept() override;
  // A notification naming the array: its name changed (the caption follows), or it
  // is gone (the dialog closes).
  void OnArrayNotice(uint32_t code);

 private:
  ChangeNameModel& model_;
  QLineEdit* edit_;
  std::optional<std::string> name_;
  std::unique_ptr<StoreWatch> watch_;
};

class ChangeLunDialog : public QDialog {
  Q_OBJECT
 public:
  ChangeLunDialog(ChangeLunModel& model, QWidget* parent = nullptr);
  std::optional<uint8_t> Lun() const { return lun_; }
  QListWidget* List() const { return list_; }
  void accept() override;

 private:
  ChangeLunModel& model_;
  QListWidget* list_;
  std::optional<uint8_t> lun_;
};

class GuestAccessDialog : public QDialog {
  Q_OBJECT
 public:
  explicit GuestAccessDialog(bool enabled, QWidget* parent = nullptr);
  bool Enabled() const;

 private:
  QCheckBox* box_;
};

class BatteryManagementDialog : public QDialog {
  Q_OBJECT
 public:
  explicit BatteryManagementDialog(const RUIAdapter* adapter, QWidget* parent = nullptr);
  bool ScheduleRecondition() const;
  QCheckBox* Recondition() const { return recondition_; }

 private:
  QCheckBox* recondition_;
};

// The performance-setting dialog (Save checks in the model).
class PerformanceSettingDialog : public QDialog {
  Q_OBJECT
 public:
  PerformanceSettingDialog(SettingEditModel& model, QWidget* parent = nullptr);
  const SettingEditModel::SaveAnswer& Answer() const { return answer_; }
  bool UseAsDefault() const;
  QLineEdit* NameEdit() const { return name_; }
  QComboBox* List(CacheFigure f) const { return lists_[static_cast<int>(f)]; }
  void accept() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  SettingEditModel& model_;
  QLineEdit* name_;
  QCheckBox* default_;
  QCheckBox* predefined_;
  QComboBox* lists_[4];
  SettingEditModel::SaveAnswer answer_;
};

// The Optimize Performance dialog of one array.
class OptimizePerformanceDialog : public QDialog {
  Q_OBJECT
 public:
  // `store` is the store the model edits (for the setting dialog of Edit).
  OptimizePerformanceDialog(OptimizePerformanceModel& model, const RUIPerformanceStore* store,
                            const std::string& server, QWidget* parent = nullptr);
  QLineEdit* Blocks() const { return blocks_; }
  QCheckBox* Caching() const { return caching_; }
  QComboBox* Settings() const { return settings_; }
  QCheckBox* EditApplications() const { return edit_apps_; }
  QPushButton* EditButton() const { return edit_; }
  QPushButton* DeleteButton() const { return delete_; }
  void accept() override;
  // Edit and Delete of the selected setting (the buttons).
  void EditSelected();
  void DeleteSelected();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SetBlocks(uint32_t blocks);
  void FillApplications();
  void FillSettings(const std::string& select);
  void UpdateButtons();
  OptimizePerformanceModel& model_;
  QCheckBox* caching_;
  QCheckBox* edit_apps_;
  QLabel* settings_label_;
  QPushButton* edit_;
  QPushButton* delete_;
  QComboBox* settings_;
  QListWidget* applications_;
  QLineEdit* blocks_;
  QLabel* kb_;
  const RUIPerformanceStore* store_;
};

// The adapter's caching dialog (list of arrays) and its caching-mode dialog.
class AdapterCachingDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AdapterCachingDialog(const RUIAdapter& adapter, QWidget* parent = nullptr);
  QListWidget* List() const { return list_; }
  RUIArray* SelectedArray() const;

 private:
  QListWidget* list_;
};

// The enable-caching dialog of an array whose adapter has no named settings.
class OptimizeArrayDialog : public QDialog {
  Q_OBJECT
 public:
  OptimizeArrayDialog(const std::string& array_name, RCacheSettings& settings,
                      QWidget* parent = nullptr);
  QCheckBox* Box() const { return box_; }
  void accept() override;

 private:
  RCacheSettings& settings_;
  QCheckBox* box_;
};

class CachingModeDialog : public QDialog {
  Q_OBJECT
 public:
  CachingModeDialog(const RUIAdapter& adapter, const std::string& adapter_text,
                    QWidget* parent = nullptr);
  int Index() const;

 private:
  QRadioButton* radios_[3];
};

}  // namespace vmr::console::config::ui
