/*
 * Maps a performance setting's four cache figures to drop-down entries and checks the dialog's
 * form on Save. The constructor copies the setting and records whether it is the store's default.
 * Selection maps each figure through FigureIndex. Save runs its checks in a fixed order: name
 * present, name length, the predefined rule, name taken, list selections, then write-back against
 * write-through. It stops at the first refusal; otherwise it answers a copy of the original
 * carrying the new figures and name.
 */
#include "console/config/caching/setting_edit.h"

#include "console/config/commands/number_input.h"
#include "console/config/objects/config_texts.h"
#include "console/core/files/sheet_strings.h"
#include "console/core/files/string_table.h"

namespace vmr::console::config {

namespace {
// The demand list stops at 16, while the other three lists go on to 128.
const std::vector<uint32_t> kDemandEntries = {0, 1, 2, 4, 8, 16};
const std::vector<uint32_t> kBlockEntries = {0, 1, 2, 4, 8, 16, 32, 64, 128};
}  // namespace

// Only kDemand gets the shorter list; look-ahead, write-back and write-through share
// kBlockEntries.
const std::vector<uint32_t>& FigureEntries(CacheFigure figure) {
  return figure == CacheFigure::kDemand ? kDemandEntries : kBlockEntries;
}

// A value that is not in the list selects 16's entry. For example, demand 32 and block value 3
// both give index 5, where 16 sits in each list.
int FigureIndex(CacheFigure figure, uint32_t value) {
  const auto& entries = FigureEntries(figure);
  int sixteen = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == value) return static_cast<int>(i);
    if (entries[i] == 16) sixteen = static_cast<int>(i);
  }
  return sixteen;
}

SettingEditModel::SettingEditModel(const RUIPerformanceSetting& setting,
                                   const RUIPerformanceStore* store)
    : original_(setting), store_(store) {
  // The match is by name and needs both a store and a default; otherwise the box opens cleared.
  use_default_ = store_ && store_->Default() && store_->Default()->name == setting.name;
}

int SettingEditModel::Selection(CacheFigure f) const {
  switch (f) {
    case CacheFigure::kDemand: return FigureIndex(f, original_.demand);
    case CacheFigure::kLookAhead: return FigureIndex(f, original_.look_ahead);
    case CacheFigure::kWriteBack: return FigureIndex(f, original_.write_back);
    case CacheFigure::kWriteThrough: return FigureIndex(f, original_.write_through);
  }
  // Reached only for a value outside the four CacheFigure cases.
  return 0;
}

SettingEditModel::SaveAnswer SettingEditModel::Save(const Form& form, bool create_confirmed) const {
  SaveAnswer a;
  if (form.name.empty()) {
    a.message = std::string(ConsoleString(kStrSettingNameEmpty));
    return a;
  }
  if (form.name.size() > kMaxSettingName) {
    a.message = Format(std::string(ConsoleString(kStrSettingNameTooLong)).c_str(),
                       static_cast<int>(kMaxSettingName));
    return a;
  }
  const bool same_name = form.name == original_.name;
  // A predefined setting saved under its own name cannot take new figures unless Ctrl+Shift+O was
  // used. Only a change of the default box passes, and it hands back the original unchanged,
  // ignoring the form's selections.
  if (!predefined_edit_ && original_.predefined && same_name) {
    if (form.use_default == use_default_) {
      a.message = std::string(ConsoleString(kStrSettingMustRename));
      return a;
    }
    a.step = Step::kDefaultOnly;
    a.edited = original_;
    return a;
  }
  // The taken-name check runs only on a rename, so the setting's own name never counts against it.
  if (!same_name && store_ && store_->FindByName(form.name)) {
    a.message = std::string(ConsoleString(kStrSettingExists));
    // The store refuses a second setting of a name, so a Yes cannot save under it:
    // the dialog stays open with the edit rather than losing it.
    a.step = create_confirmed ? Step::kRefused : Step::kAskCreate;
    return a;
  }
  RUIPerformanceSetting edited = original_;
  // The fields are in CacheFigure order, so form.selection[f] and the static_cast to CacheFigure
  // line up for f = 0..3.
  uint32_t* fields[4] = {&edited.demand, &edited.look_ahead, &edited.write_back,
                         &edited.write_through};
  for (int f = 0; f < 4; ++f) {
    const auto& entries = FigureEntries(static_cast<CacheFigure>(f));
    const int sel = form.selection[f];
    if (sel < 0 || static_cast<size_t>(sel) >= entries.size()) {
      // The range given is the list's indexes, for example 0 to 5 for demand and 0 to 8 for the
      // others.
      a.message = RefusalReason(InputRefusal::kAboveRange, 0, static_cast<uint32_t>(entries.size() - 1));
      return a;
    }
    *fields[f] = entries[static_cast<size_t>(sel)];
  }
  // This compares entry values, not indexes; for example, write-back 32 with write-through 16 is
  // refused.
  if (edited.write_back > edited.write_through) {
    a.message = std::string(ConsoleString(kStrWriteBackAboveThrough));
    return a;
  }
  // The predefined flag is cleared unless Ctrl+Shift+O allowed it and the box is ticked, so a copy
  // saved under a new name is never predefined by default.
  edited.predefined = predefined_edit_ && form.make_predefined ? 1 : 0;
  edited.name = form.name;
  a.step = Step::kSaved;
  a.edited = std::move(edited);
  return a;
}

}  // namespace vmr::console::config
