/*
 * Keeps one server's stored event log in entries_ and feeds it to an EventViewModel whose rows
 * refer to those entries. Open asks the store for the server's record count and reads the first
 * batch. LastRowShown and SetSeverityMask read further batches through FetchBatch, which reports
 * the totals through counts_changed. As an observer of the event list, Update follows filter
 * changes and copies each new event of this server to the top, skipping numbers it already holds.
 */
#include "console/monitor/historic_log_model.h"

#include "console/core/files/string_table.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"

namespace vmr::console {

// view_ receives &entries_ when entries_ is already built, because entries_ is declared before
// view_. The server filter is set whether or not a model is given.
HistoricLogModel::HistoricLogModel(REventList* model, const std::string& server_name)
    : model_(model), server_(server_name), view_(nullptr, &entries_, kLogKindHistoric) {
  if (model_) {
    view_.Log().SetSeverityMask(model_->Filter().SeverityMask());
    view_.Log().SetTextFilter(model_->Filter().TextFilter());
    model_->Attach(this);
  }
  view_.Log().SetServerFilter(server_);
}

HistoricLogModel::~HistoricLogModel() {
  // Detaching keeps the event list from calling Update on a destroyed model.
  if (model_) model_->Detach(this);
}

bool HistoricLogModel::Open() {
  if (!theDataStore) return false;
  RSystemElement* s = theDataStore->Systems()->FindByName(server_);
  if (!s) return false;
  uint32_t count = 0;
  if (!theDataStore->SubmitCommand(s->Key(), CMD_GET_SERVER_LOG_COUNT, count)) return false;
  view_.Log().SetRecordsOnServer(count);
  FetchBatch();
  return true;
}

void HistoricLogModel::FetchBatch() {
  view_.Log().FetchHistoric(entries_, [this](const REvent& e) { view_.AppendRow(e); });
  if (view_.counts_changed) view_.counts_changed(view_.Total(), view_.Displayed());
}

void HistoricLogModel::LastRowShown() {
  if (RecordsRemain()) FetchBatch();
}

bool HistoricLogModel::ClearAll(QuestionPort& questions) {
  if (questions.Ask(std::string(ConsoleString(kStrClearHistoricQuestion)), BoxButtons::kYesNo,
                    BoxIcon::kQuestion) != BoxAnswer::kYes) {
    return false;
  }
  if (!theDataStore) return false;
  RSystemElement* s = theDataStore->Systems()->FindByName(server_);
  if (!s || !theDataStore->SubmitCommand(s->Key(), CMD_CLEAR_SERVER_LOG, nullptr, 0)) return false;
  // Rows are removed before the entries they point into.
  view_.ClearRows();
  entries_.clear();
  // Nothing is left on the server either: both counts read 0.
  view_.Log().SetRecordsOnServer(0);
  if (view_.counts_changed) view_.counts_changed(0, 0);
  return true;
}

void HistoricLogModel::SetSeverityMask(uint16_t mask) {
  view_.SetSeverityMask(mask);
  // A narrower mask can leave few rows listed, so below kHistoricBatch (20) rows one more batch is
  // read.
  if (view_.RowCount() < kHistoricBatch) FetchBatch();
}

void HistoricLogModel::Update(RSubject*, uint32_t code, void* data) {
  // A filter changed in the Preferences: the log follows it, as the current log does.
  if (code == kNoteEventFilter && data) {
    SetSeverityMask(static_cast<const REventLog*>(data)->SeverityMask());
    return;
  }
  const REvent* newest = code == kNoteEventAdded && model_ ? model_->Newest() : nullptr;
  if (!newest) return;
  const REvent& added = *newest;
  if (added.server != server_) return;
  uint32_t offset = 0;
  if (theDataStore) {
    if (RSystemElement* s = theDataStore->Systems()->FindByName(server_)) offset = s->NumberOffset();
  }
  for (const auto& e : entries_) {
    // Held numbers lack the server's offset: with an offset of 1000, a new event numbered 1005
    // matches a held entry numbered 5 and is dropped.
    if (e->number == added.number - offset) return;
  }
  auto copy = std::make_unique<REvent>(added);
  copy->read = 1;
  entries_.push_back(std::move(copy));
  view_.InsertTop(*entries_.back());
}

}  // namespace vmr::console
