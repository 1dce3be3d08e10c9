// The user-interface data objects of the storage-configuration window: one object per
// configuration element that the window shows (the server, host adapters, channels,
// SCSI devices, arrays, spares, enclosures). An object remembers only its element's
// key; it fetches its own copy of the element from the data store, decodes the copy's
// component record into what the views show (a display row of a picture number and
// ten texts, enable tests), keeps its links to the other objects of the same window
// (parents above it, children below it) and sends the server commands that act on its
// element.
//
// What a caller may rely on: an object without an element copy (not found in the
// store) answers every getter with its no-record value and fills no display row.
// Every field is read from the copy's 635-byte record through a bounded view, so a
// damaged record can never make an object read outside it. Objects do not own their
// related objects; the configuration document owns them all. Nothing here draws.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/service_records.h"
#include "console/config/objects/record_view.h"
#include "console/core/model/element.h"
#include "console/core/model/element_key.h"
#include "console/core/model/subject.h"

namespace vmr::console::config {

// The run-time classes, in the order in which mixed children are sorted.
enum class UIClass : int {
  kServer = 1,
  kAdapter = 2,
  kChannel = 3,
  kScsi = 4,
  kArray = 5,
  kSpare = 6,
  kEncl = 7,
};
const char* ClassName(UIClass c);

// The line that the tree and the list of the configuration views take from an
// object: a picture (bitmap id) and ten texts.
struct RUIDisplayInfo {
  int32_t picture = 0;
  std::string list_name;     // the kind text with the object's name
  std::string tree_label;
  std::string utilization;   // column 3
  std::string status;        // column 4
  std::string capacity;      // column 5: capacity or count
  std::string order;         // column 6
  std::string type;          // column 7
  std::string scsi_id;       // column 8
  std::string model;         // column 9
  std::string manufacturer;  // column 10
  bool operator==(const RUIDisplayInfo&) const = default;
};

// The pause request of commands 17 and 20, sized as the dispatcher checks it.
using PauseRequest = std::array<uint8_t, api::pause_request::kWireSize>;
// A job request (reconstruct, test spares), sized as the dispatcher checks it.
using JobRequest = std::array<uint8_t, api::job_request::kWireSize>;

class RUIAdapter;
class RCacheSettings;

class RUIData : public RObserver {
 public:
  ~RUIData() override;
  RUIData(const RUIData&) = delete;
  RUIData& operator=(const RUIData&) = delete;

  UIClass Class() const { return class_; }
  // The element dictionary the object's element lives in.
  int32_t DictionaryType() const { return dictionary_; }
  template <typename T>
  T* As() {
    return class_ == T::kClass ? static_cast<T*>(this) : nullptr;
  }
  template <typename T>
  const T* As() const {
    return class_ == T::kClass ? static_cast<const T*>(this) : nullptr;
  }

  // ---- Operations the concrete classes refine. ----
  // Drops the element copy, fetches it again and recomputes the display state.
  virtual void Refresh() {}
  // False (row untouched) without an element copy.
  virtual bool GetDisplayRow(RUIDisplayInfo& row) {
    (void)row;
    return false;
  }
  virtual int GetChildCount() const { return static_cast<int>(children_.size()); }
  // Code 12 (element changed) refreshes; other codes are ignored. Answers 1.
  void Update(RSubject* subject, uint32_t code, void* data) override;
  virtual bool IsBridge() const { return false; }
  // The host adapter above the element; nullptr for the server or when unlinked.
  virtual RUIAdapter* GetAdapter() const { return nullptr; }
  virtual bool BlinkOn() { return false; }
  virtual bool IsPaused() const { return false; }
  virtual bool PauseIO(const PauseRequest* request) {
    (void)request;
    return false;
  }
  virtual bool HasAdapterFlag12() const { return false; }
  virtual bool CanOptimizeCache() const { return false; }
  virtual bool GetCacheSettings(RCacheSettings& out) {
    (void)out;
    return false;
  }
  virtual bool CanPauseIO() const { return false; }
  // The topology component type and the element number; false (outputs untouched)
  // for the server and spares.
  virtual bool GetTypeAndId(int* type, int* id) const {
    (void)type;
    (void)id;
    return false;
  }
  virtual bool RefreshIfPresent() { return false; }
  // Orders objects of one class (the keys are each class's own); against an object of
  // another class, or null, this one comes first (-1).
  virtual int CompareTo(const RUIData* other) const {
    (void)other;
    return -1;
  }

  // ---- Relations. ----
  bool AddParent(RUIData* object);
  bool RemoveParent(RUIData* object);
  void ClearParents() { parents_.clear(); }
  // Null and false when index >= count.
  bool GetParent(RUIData** out, size_t index) const;
  // Inserted in sort order: by class, then by the class's CompareTo.
  bool AddChild(RUIData* object);
  bool RemoveChild(RUIData* object);
  void ClearChildren() { children_.clear(); }
  bool GetChild(RUIData** out, size_t index) const;
  const std::vector<RUIData*>& Parents() const { return parents_; }
  const std::vector<RUIData*>& Children() const { return children_; }

  // The children (or parents) of class T that pass `test` (all when null) into `out`,
  // which is emptied first; true when it ends up non-empty.
  template <typename T, typename Test>
  bool CollectChildren(std::vector<T*>& out, Test test) const {
    return Collect(children_, out, test);
  }
  template <typename T>
  bool CollectChildren(std::vector<T*>& out) const {
    return Collect(children_, out, [](const T*) { return true; });
  }
  template <typename T>
  bool CollectParents(std::vector<T*>& out) const {
    return Collect(parents_, out, [](const T*) { return true; });
  }
  template <typename T>
  T* FirstParent() const {
    for (RUIData* p : parents_)
      if (T* t = p->As<T>()) return t;
    return nullptr;
  }
  template <typename T>
  T* FirstChild() const {
    for (RUIData* c : children_)
      if (T* t = c->As<T>()) return t;
    return nullptr;
  }

  const RElementKey& GetKey() const { return key_; }
  // The server whose element this is; every command goes to it. Not owned.
  void SetServerKey(const RElementKey* server_key) { server_key_ = server_key; }
  const RElementKey* ServerKey() const { return server_key_; }
  // The server's name, in one shared text that the next call overwrites; empty
  // without a server key.
  const std::string& GetServerName() const;
  // A shared text that is always empty.
  static const std::string& GetBlankText();

  bool HasRecord() const { return element_ != nullptr; }
  const RElement* Element() const { return element_.get(); }

 protected:
  RUIData(UIClass cls, int32_t dictionary, const RElementKey& key);

  // Drops the element copy and asks the store for a new one; true when found.
  bool FetchElement();
  RecordView Record() const;
  // Runs console command `code` on the object's server: true on status 0.
  bool Submit(uint32_t code, void* request, size_t size) const;
  template <size_t N>
  bool Submit(uint32_t code, std::array<uint8_t, N>& request) const {
    return Submit(code, request.data(), N);
  }

  std::unique_ptr<RElement> element_;

 private:
  template <typename T, typename Test>
  static bool Collect(const std::vector<RUIData*>& from, std::vector<T*>& out, Test test) {
    out.clear();
    for (RUIData* o : from)
      if (T* t = o->As<T>(); t && test(t)) out.push_back(t);
    return !out.empty();
  }

  UIClass class_;
  int32_t dictionary_;
  RElementKey key_;
  std::vector<RUIData*> parents_;
  std::vector<RUIData*> children_;
  const RElementKey* server_key_ = nullptr;
};

// The answers of the console-wide question box.
enum class UserAnswer { kOk, kCancel, kYes, kNo, kRetry, kAbort, kIgnore };
// Kinds: 1 Yes/No with a question icon, 2 OK/Cancel with a warning icon,
// kBoxExclamation OK with the exclamation icon, any other an information box.
class QuestionPort {
 public:
  virtual ~QuestionPort() = default;
  virtual UserAnswer Ask(const std::string& text, int kind) = 0;
};
// The port the screen layer installs (not owned); nullptr answers every question no.
void SetQuestionPort(QuestionPort* port);
// True when the answer is OK, Retry or Yes.
bool AskUser(const std::string& text, int kind);
inline constexpr int kBoxExclamation = 3;
// "The configuration has changed, and the operation may not proceed.  Please try
// again." with OK and the exclamation icon, as every command that drops its request
// after a configuration change shows it.
void ShowConfigChanged();

}  // namespace vmr::console::config
