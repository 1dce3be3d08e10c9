// The performance-setting dialog without a screen: the four drop-down lists, how a
// setting's figures select their entries, and the checks of "&Save".
//
// What a caller may rely on: the demand-caching list is mapped on its own (its six
// entries stop at 16), so a selection always names an entry of its own list; Save
// reports either a refusal to show (the dialog stays open), a question to ask, or the
// edited copy to hand back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/config/performance/performance_setting.h"
#include "console/config/performance/performance_store.h"

namespace vmr::console::config {

enum class CacheFigure { kDemand, kLookAhead, kWriteBack, kWriteThrough };

// The entries of a figure's list, in list order.
const std::vector<uint32_t>& FigureEntries(CacheFigure figure);
// The entry that a value selects: its own entry, else 16's entry.
int FigureIndex(CacheFigure figure, uint32_t value);

class SettingEditModel {
 public:
  // Edits a copy of `setting` (not owned) of `store` (not owned; may be null).
  SettingEditModel(const RUIPerformanceSetting& setting, const RUIPerformanceStore* store);

  const std::string& Name() const { return original_.name; }
  bool UseAsDefault() const { return use_default_; }
  bool Predefined() const { return original_.predefined != 0; }
  // The list selections the dialog opens with, by CacheFigure.
  int Selection(CacheFigure figure) const;
  // Ctrl+Shift+O: the "Make it predefined" box appears.
  void AllowPredefinedEdit() { predefined_edit_ = true; }
  bool PredefinedEditAllowed() const { return predefined_edit_; }

  struct Form {
    std::string name;
    bool use_default = false;
    bool make_predefined = false;
    int selection[4] = {0, 0, 0, 0};  // by CacheFigure
  };
  enum class Step { kRefused, kAskCreate, kSaved, kDefaultOnly };
  struct SaveAnswer {
    Step step = Step::kRefused;
    std::string message;  // kRefused: the refusal; kAskCreate: the note before the question
    RUIPerformanceSetting edited;  // kSaved
  };
  // "&Save". When it answers kAskCreate, the dialog asks 61394; No keeps the dialog
  // open, Yes calls Save again with `create_confirmed`, which refuses (the dialog
  // stays open with the edit) while the name is still taken.
  SaveAnswer Save(const Form& form, bool create_confirmed = false) const;

 private:
  RUIPerformanceSetting original_;
  const RUIPerformanceStore* store_;
  bool use_default_ = false;
  bool predefined_edit_ = false;
};

}  // namespace vmr::console::config
