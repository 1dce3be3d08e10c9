/*
 * Base behaviour of every configuration object: parent and child links, the element fetch from the
 * data store, the record view, and command submission to the object's server. Children are kept in
 * sort order as they are added, so Children() already lists them by class. The question box goes
 * through one global port; without it every question answers no.
 */
#include "console/config/objects/ui_data.h"

#include <algorithm>

#include "console/core/files/string_table.h"
#include "console/core/sessions/data_store.h"
#include "console/core/model/notification_codes.h"

namespace vmr::console::config {

namespace {

QuestionPort* g_question_port = nullptr;

// Children sort by class first; inside one class by the class's own order.
bool SortsBefore(const RUIData* a, const RUIData* b) {
  // Class decides first, so CompareTo is only asked about two objects of the same class.
  if (a->Class() != b->Class()) return a->Class() < b->Class();
  return a->CompareTo(b) < 0;
}

}  // namespace

const char* ClassName(UIClass c) {
  switch (c) {
    case UIClass::kServer: return "RUIServer";
    case UIClass::kAdapter: return "RUIAdapter";
    case UIClass::kChannel: return "RUIChannel";
    case UIClass::kScsi: return "RUIScsi";
    case UIClass::kArray: return "RUIArray";
    case UIClass::kSpare: return "RUISpare";
    case UIClass::kEncl: return "RUIEncl";
  }
  return "RUIData";
}

RUIData::RUIData(UIClass cls, int32_t dictionary, const RElementKey& key)
    : class_(cls), dictionary_(dictionary), key_(key) {}

RUIData::~RUIData() = default;

// Only the element-changed code triggers a refresh; subclasses may override this.
void RUIData::Update(RSubject*, uint32_t code, void*) {
  if (code == kNoteElementChanged) Refresh();
}

bool RUIData::AddParent(RUIData* object) {
  if (!object) return false;
  parents_.push_back(object);
  return true;
}

bool RUIData::RemoveParent(RUIData* object) {
  auto it = std::find(parents_.begin(), parents_.end(), object);
  if (it == parents_.end()) return false;
  parents_.erase(it);
  return true;
}

bool RUIData::GetParent(RUIData** out, size_t index) const {
  *out = index < parents_.size() ? parents_[index] : nullptr;
  return *out != nullptr;
}

bool RUIData::AddChild(RUIData* object) {
  if (!object) return false;
  // upper_bound puts the new child after every child that sorts equal, so ties keep insertion
  // order. For example, adding channel 1 to [channel 0, a SCSI device] places it between them.
  auto at = std::upper_bound(children_.begin(), children_.end(), object,
                             [](const RUIData* a, const RUIData* b) { return SortsBefore(a, b); });
  children_.insert(at, object);
  return true;
}

bool RUIData::RemoveChild(RUIData* object) {
  auto it = std::find(children_.begin(), children_.end(), object);
  if (it == children_.end()) return false;
  children_.erase(it);
  return true;
}

bool RUIData::GetChild(RUIData** out, size_t index) const {
  *out = index < children_.size() ? children_[index] : nullptr;
  return *out != nullptr;
}

const std::string& RUIData::GetServerName() const {
  // One static string serves all objects, so a reference kept from an earlier call changes when
  // any object calls again.
  static std::string shared;
  shared = server_key_ ? server_key_->GetServerName() : std::string();
  return shared;
}

const std::string& RUIData::GetBlankText() {
  static const std::string blank;
  return blank;
}

bool RUIData::FetchElement() {
  // The old copy is dropped before the query, so a failed fetch leaves no record rather than stale
  // data.
  element_.reset();
  if (!theDataStore) return false;
  element_ = theDataStore->Query(dictionary_, kOpFind, key_, 1, nullptr, 0);
  return element_ != nullptr;
}

RecordView RUIData::Record() const {
  if (!element_) return {};
  return RecordView(element_->Record().data(), element_->Record().size());
}

bool RUIData::Submit(uint32_t code, void* request, size_t size) const {
  if (!theDataStore || !server_key_) return false;
  return theDataStore->SubmitCommand(*server_key_, code, request, size);
}

void SetQuestionPort(QuestionPort* port) { g_question_port = port; }

bool AskUser(const std::string& text, int kind) {
  if (!g_question_port) return false;
  const UserAnswer a = g_question_port->Ask(text, kind);
  // Cancel, No, Abort and Ignore all count as refusal.
  return a == UserAnswer::kOk || a == UserAnswer::kRetry || a == UserAnswer::kYes;
}

// The answer is discarded; the box only informs.
void ShowConfigChanged() { AskUser(std::string(ConsoleString(kStrConfigChangedTryAgain)), kBoxExclamation); }

}  // namespace vmr::console::config
