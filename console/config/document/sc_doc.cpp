/*
 * Mirrors one server's part of the data store as linked display objects and keeps them in step
 * with the store's notices. BuildModel works in three passes: adapters (through channels to
 * devices, enclosures and bridged adapters), then spares, then arrays. The later passes link to
 * device objects the first pass made, and only once every link exists are spares refreshed and
 * adapters paired. Update hands each notice to the object whose dictionary and key match. A reread
 * that starts during a command keeps the element dictionaries detached until EndCommand rebuilds
 * and reattaches them.
 */
#include "console/config/document/sc_doc.h"

#include <algorithm>

#include "api/component_record.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_channel.h"
#include "console/config/objects/ui_encl.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_server.h"
#include "console/config/objects/ui_spare.h"
#include "console/core/sessions/data_store.h"
#include "console/core/model/element_types.h"
#include "console/core/model/notification_codes.h"
#include "console/core/files/string_table.h"
#include "console/core/model/system_dictionary.h"

namespace vmr::console::config {

namespace {

// Only the first three characters of the adapter's model text are compared, so any model starting
// with these letters counts as a bridge.
constexpr std::string_view kBridgePrefix = "KRT";
// Link walks stop here: a damaged link table cannot make a build run without end.
constexpr int kMaxWalk = 1 << 16;

// Each element of `type` linked below (op 8) the element (from_type, key), in link order.
template <typename Fn>
void ForEachChild(int32_t from_type, const RElementKey& key, int32_t type, Fn fn) {
  // The cursor starts at 0 and the store advances it on each query. An empty answer ends the walk,
  // and kMaxWalk caps it at 65536 elements.
  int32_t cursor = 0;
  for (int i = 0; i < kMaxWalk; ++i) {
    auto e = theDataStore->Query(from_type, kOpWalkChildren, key, 0, &cursor, type);
    if (!e) return;
    fn(*e);
  }
}

// Each element of `type` whose links lead up to the server (op 10), in key order.
template <typename Fn>
void ForEachOfServer(const RElementKey& server, int32_t type, Fn fn) {
  int32_t cursor = 0;
  for (int i = 0; i < kMaxWalk; ++i) {
    auto e = theDataStore->Query(kTypeSystem, kOpScanUpward, server, 0, &cursor, type);
    if (!e) return;
    fn(*e);
  }
}

// The parent link first: a device sorts among its channel's children by its channel.
void Link(RUIData* upper, RUIData* lower) {
  lower->AddParent(upper);
  upper->AddChild(lower);
}

}  // namespace

CScDoc::CScDoc(const RElementKey& server)
    : server_key_(server),
      logical_images_(MakeLogicalImages()),
      physical_images_(MakePhysicalImages()),
      tab_images_(MakeTabImages()) {
  AttachToStore();
  BuildModel();
}

CScDoc::~CScDoc() {
  // Detaches before emptying the lists, so no notice reaches objects being destroyed. The systems
  // dictionary is detached only if AttachToStore attached it.
  DetachElementDictionaries();
  if (systems_attached_ && theDataStore) {
    if (RElementDictionary* d = theDataStore->Dictionary(kTypeSystem)) d->Detach(this);
  }
  for (RUISortedList& list : lists_) list.Clear();
  root_.reset();
}

void CScDoc::AttachToStore() {
  root_ = std::make_unique<RUIServer>(server_key_);
  // The root and every object made by Add point at server_key_, which lives as long as the
  // document.
  root_->SetServerKey(&server_key_);
  AttachElementDictionaries();
  if (theDataStore) {
    if (RElementDictionary* d = theDataStore->Dictionary(kTypeSystem)) {
      d->Attach(this);
      systems_attached_ = true;
    }
  }
}

void CScDoc::AttachElementDictionaries() {
  // The flag makes attach and detach idempotent, so EndCommand can reattach after Update detached,
  // and the destructor detaches only what is attached.
  if (elements_attached_ || !theDataStore) return;
  for (int32_t type : kDocDictionaries)
    if (RElementDictionary* d = theDataStore->Dictionary(type)) d->Attach(this);
  elements_attached_ = true;
}

void CScDoc::DetachElementDictionaries() {
  if (!elements_attached_ || !theDataStore) return;
  for (int32_t type : kDocDictionaries)
    if (RElementDictionary* d = theDataStore->Dictionary(type)) d->Detach(this);
  elements_attached_ = false;
}

void CScDoc::AddView(ConfigViewPort* view) {
  if (view) views_.push_back(view);
}

void CScDoc::RemoveView(ConfigViewPort* view) {
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

void CScDoc::UpdateAllViews(uint32_t hint, RUIData* object) {
  // A view may remove itself while it is told.
  const std::vector<ConfigViewPort*> views = views_;
  for (ConfigViewPort* v : views) v->OnUpdate(hint, object);
}

template <typename T>
T* CScDoc::Add(DocKind kind, const RElementKey& key) {
  auto object = std::make_unique<T>(key);
  object->SetServerKey(&server_key_);
  // The kind list takes ownership; the returned pointer stays valid only until the next Rebuild
  // clears that list.
  return static_cast<T*>(lists_[kind].Insert(std::move(object)));
}

RUIAdapter* CScDoc::BuildAdapter(const RElementKey& key, RUIData* channel) {
  RUIAdapter* adapter = Add<RUIAdapter>(kDocAdapters, key);
  // A bridged adapter links under the channel it was found on. The adapter walk at the end of each
  // channel recurses, building adapters behind adapters.
  if (channel) Link(channel, adapter);
  ForEachChild(kTypeAdapter, key, kTypeChannel, [&](const RElement& c) {
    RUIChannel* ch = Add<RUIChannel>(kDocChannels, c.Key());
    Link(adapter, ch);
    ForEachChild(kTypeChannel, c.Key(), kTypeDevice, [&](const RElement& d) {
      Link(ch, Add<RUIScsi>(kDocDevices, d.Key()));
    });
    ForEachChild(kTypeChannel, c.Key(), kTypeEnclosure, [&](const RElement& e) {
      Link(ch, Add<RUIEncl>(kDocEnclosures, e.Key()));
    });
    ForEachChild(kTypeChannel, c.Key(), kTypeAdapter,
                 [&](const RElement& a) { BuildAdapter(a.Key(), ch); });
  });
  return adapter;
}

void CScDoc::BuildModel() {
  if (!theDataStore) return;
  // 1. Adapters below the server; a bridge is reached through its channel instead.
  ForEachChild(kTypeSystem, server_key_, kTypeAdapter, [&](const RElement& a) {
    const std::string model = platform::LoadText(a.Record().data() + api::comp::adapter::kModel,
                                                 api::comp::adapter::kModelSize);
    if (model.compare(0, kBridgePrefix.size(), kBridgePrefix) == 0) return;
    BuildAdapter(a.Key(), nullptr);
  });
  // 2. Spares, each above its drive.
  ForEachOfServer(server_key_, kTypeSpare, [&](const RElement& s) {
    RUISpare* spare = Add<RUISpare>(kDocSpares, s.Key());
    int32_t cursor = 0;
    // Only the first device below the spare is used. If pass 1 built no object for it, the spare
    // stays in its list without a child.
    auto device = theDataStore->Query(kTypeSpare, kOpWalkChildren, s.Key(), 0, &cursor, kTypeDevice);
    if (!device) return;
    if (RUIData* d = lists_[kDocDevices].FindByKey(device->Key())) Link(spare, d);
  });
  // 3. Arrays, above their member devices and their dedicated spares.
  ForEachOfServer(server_key_, kTypeArray, [&](const RElement& a) {
    RUIArray* array = Add<RUIArray>(kDocArrays, a.Key());
    // The array links straight to device objects: the walk goes array, drive, device, and the
    // drive level gets no object.
    ForEachChild(kTypeArray, a.Key(), kTypeDrive, [&](const RElement& drive) {
      ForEachChild(kTypeDrive, drive.Key(), kTypeDevice, [&](const RElement& d) {
        if (RUIData* device = lists_[kDocDevices].FindByKey(d.Key())) Link(array, device);
      });
    });
    ForEachChild(kTypeArray, a.Key(), kTypeSpare, [&](const RElement& s) {
      RUIData* spare = lists_[kDocSpares].FindByKey(s.Key());
      if (!spare) return;
      Link(array, spare);
      // A dedicated spare's drive is not shown as a member.
      if (RUIScsi* drive = spare->FirstChild<RUIScsi>()) {
        array->RemoveChild(drive);
        drive->RemoveParent(array);
      }
    });
  });
  // Now that every link is made, the objects decode what depends on them.
  for (const auto& s : lists_[kDocSpares].Objects()) s->Refresh();
  PairAdapters();
}

void CScDoc::PairAdapters() {
  // Pair numbers start at 1 and grow per match, and both adapters of a match get the same number.
  // If A names B and B names A, both get 1 at A's turn and are set again to 2 at B's turn.
  int pairing = 0;
  const RUISortedList& adapters = lists_[kDocAdapters];
  for (size_t i = 0; i < adapters.size(); ++i) {
    auto* a = adapters.at(i)->As<RUIAdapter>();
    a->Refresh();
    const std::string partner_text = a->GetPairSerialNumber();
    if (partner_text.empty()) continue;
    for (size_t j = 0; j < adapters.size(); ++j) {
      if (j == i) continue;
      auto* b = adapters.at(j)->As<RUIAdapter>();
      const std::string identity = b->GetSerialNumber();
      if (identity.empty() || identity != partner_text) continue;
      ++pairing;
      a->SetPair(pairing, b);
      b->SetPair(pairing, a);
      break;
    }
  }
}

int CScDoc::Rebuild() {
  // Clearing the lists destroys every object of the previous build, so pointers held from before
  // are no longer valid; HeldObject keeps a key instead. The answer is always 1.
  if (screen_) screen_->BeginWaitCursor();
  for (RUISortedList& list : lists_) list.Clear();
  BuildModel();
  if (screen_) screen_->EndWaitCursor();
  return 1;
}

ConfigTreeSink::Item CScDoc::InsertItem(ConfigTreeSink& tree, ConfigTreeSink::Item parent,
                                        RUIData* object, const RUIImageList& images) {
  // The object is refreshed before its row is read. A picture outside the set gives image -1, and
  // the child count is passed as has_children.
  object->Refresh();
  RUIDisplayInfo row;
  object->GetDisplayRow(row);
  return tree.Insert(parent, row.tree_label, images.IndexOf(row.picture), object->GetChildCount(),
                     object);
}

void CScDoc::InsertPhysical(ConfigTreeSink& tree, ConfigTreeSink::Item parent, RUIData* adapter) {
  const ConfigTreeSink::Item a = InsertItem(tree, parent, adapter, physical_images_);
  for (RUIData* channel : adapter->Children()) {
    // Under an adapter only channels are shown. Below a channel, adapters recurse, devices and
    // enclosures become leaves, and any other class is left out.
    if (channel->Class() != UIClass::kChannel) continue;
    const ConfigTreeSink::Item c = InsertItem(tree, a, channel, physical_images_);
    for (RUIData* below : channel->Children()) {
      if (below->Class() == UIClass::kAdapter) {
        InsertPhysical(tree, c, below);
      } else if (below->Class() == UIClass::kScsi || below->Class() == UIClass::kEncl) {
        InsertItem(tree, c, below, physical_images_);
      }
    }
  }
}

void CScDoc::FillPhysicalTree(ConfigTreeSink& tree) {
  root_->Refresh();
  RUIDisplayInfo row;
  root_->GetDisplayRow(row);
  const ConfigTreeSink::Item root =
      tree.Insert(0, row.tree_label, physical_images_.IndexOf(row.picture), 1, root_.get());
  for (const auto& a : lists_[kDocAdapters].Objects()) {
    // An adapter with a channel parent is a bridge that InsertPhysical places under its channel.
    // Skipping it here keeps it off the top level.
    if (a->FirstParent<RUIChannel>()) continue;
    InsertPhysical(tree, root, a.get());
  }
}

void CScDoc::FillLogicalTree(ConfigTreeSink& tree) {
  for (const auto& a : lists_[kDocArrays].Objects()) {
    const ConfigTreeSink::Item item = InsertItem(tree, 0, a.get(), logical_images_);
    // Only spare children go under an array; its member devices, also children, stay out of the
    // logical tree.
    for (RUIData* c : a->Children())
      if (c->Class() == UIClass::kSpare) InsertItem(tree, item, c, logical_images_);
  }
  std::vector<RUISpare*> pool;
  for (const auto& s : lists_[kDocSpares].Objects()) {
    auto* spare = s->As<RUISpare>();
    if (!spare->IsDedicated()) pool.push_back(spare);
  }
  // The Spare Pool node appears only when some spare is not dedicated, and it carries no object.
  if (pool.empty()) return;
  const ConfigTreeSink::Item node =
      tree.Insert(0, std::string(ConsoleString(kStrSparePool)),
                  logical_images_.IndexOf(kPicSparePool), 1, nullptr);
  for (RUISpare* s : pool) InsertItem(tree, node, s, logical_images_);
}

bool CScDoc::ArrayNameExists(const std::string& name) const {
  for (const auto& a : lists_[kDocArrays].Objects())
    if (a->As<RUIArray>()->Name() == name) return true;
  return false;
}

HeldObject::HeldObject(const RUIData* object) {
  // From nullptr, nothing_ stays true, so Find answers nullptr without searching.
  if (!object) return;
  nothing_ = false;
  class_ = object->Class();
  key_ = object->GetKey();
}

RUIData* HeldObject::Find(const CScDoc& doc) const { return nothing_ ? nullptr : doc.Find(class_, key_); }

RUIData* CScDoc::Find(UIClass cls, const RElementKey& key) const {
  switch (cls) {
    // The server has no kind list, so only the document's own server key finds the root.
    case UIClass::kServer: return key == server_key_ ? root_.get() : nullptr;
    case UIClass::kAdapter: return lists_[kDocAdapters].FindByKey(key);
    case UIClass::kChannel: return lists_[kDocChannels].FindByKey(key);
    case UIClass::kScsi: return lists_[kDocDevices].FindByKey(key);
    case UIClass::kArray: return lists_[kDocArrays].FindByKey(key);
    case UIClass::kSpare: return lists_[kDocSpares].FindByKey(key);
    case UIClass::kEncl: return lists_[kDocEnclosures].FindByKey(key);
  }
  return nullptr;
}

void CScDoc::EndCommand(bool show_message) {
  // Without an open command this does nothing. After a reread during the command, the model is
  // rebuilt and the views told before the element dictionaries are reattached, so resumed notices
  // meet the new objects.
  if (!command_in_progress_) return;
  if (config_changed_) {
    if (show_message && screen_) {
      screen_->ShowMessage(kStrConfigChangedRetrieving,
                           std::string(ConsoleString(kStrConfigChangedRetrieving)));
    }
    Rebuild();
    UpdateAllViews(kHintConfigReloaded, nullptr);
    config_changed_ = false;
    AttachElementDictionaries();
  }
  command_in_progress_ = false;
}

void CScDoc::Reload() {
  Rebuild();
  UpdateAllViews(kHintConfigReloaded, nullptr);
}

void CScDoc::Update(RSubject* subject, uint32_t code, void* data) {
  if (!theDataStore) return;
  auto* element = static_cast<RElement*>(data);
  switch (code) {
    case kNoteElementChanged:
    case kNoteArrayStatus23:
    case kNoteElementAlert:
    case kNoteArrayJobEvent:
    case kNoteArrayEvent: {
      // Notices about another system's elements are ignored, as are those for elements with no
      // object here.
      if (!element || element->Key().System() != server_key_.System()) return;
      RUIData* object = nullptr;
      if (subject == theDataStore->Dictionary(kTypeSystem)) {
        if (element->Key() == server_key_) object = root_.get();
      } else {
        // The kind lists and kDocDictionaries share one order, so the index of the sending
        // dictionary is the index of the list to search.
        for (int k = 0; k < kDocKinds && !object; ++k)
          if (subject == theDataStore->Dictionary(kDocDictionaries[k]))
            object = lists_[k].FindByKey(element->Key());
      }
      if (!object) return;
      // An alert on an array also refreshes that array's adapter before the array takes the
      // notice.
      if (object->Class() == UIClass::kArray && code == kNoteElementAlert) {
        if (RUIAdapter* adapter = object->GetAdapter()) adapter->Refresh();
      }
      // The document observes the store for its objects and hands each its notice.
      object->Update(subject, code, data);
      NotifyViews(object, code);
      return;
    }
    case kNoteRereadBegins:
      if (!element || element->Key() != server_key_) return;
      UpdateAllViews(kHintConfigChanging, nullptr);
      // During a command the change is only recorded and the element dictionaries detached, so no
      // notice lands on objects EndCommand will replace. Outside a command the rebuild waits for
      // kNoteRereadEnds.
      if (command_in_progress_) {
        config_changed_ = true;
        DetachElementDictionaries();
      }
      return;
    case kNoteRereadEnds:
      // A reread that ends during a command is left to EndCommand, which rebuilds once the command
      // is over.
      if (!element || element->Key() != server_key_ || command_in_progress_) return;
      Rebuild();
      UpdateAllViews(kHintConfigReloaded, nullptr);
      return;
    default:
      return;
  }
}

void CScDoc::NotifyViews(RUIData* object, uint32_t code) {
  UpdateAllViews(code, object);
  // After the object itself, the views also hear about its related objects. For an array, that is
  // each device child, plus spare children on kNoteArrayStatus23. For a device, each distinct
  // parent is told once, even if it is listed more than once. An enclosure is refreshed after the
  // views were told.
  switch (object->Class()) {
    case UIClass::kArray:
      for (RUIData* c : object->Children()) {
        if (c->Class() == UIClass::kScsi ||
            (code == kNoteArrayStatus23 && c->Class() == UIClass::kSpare)) {
          UpdateAllViews(code, c);
        }
      }
      break;
    case UIClass::kScsi: {
      std::vector<RUIData*> told;
      for (RUIData* p : object->Parents()) {
        if (std::find(told.begin(), told.end(), p) != told.end()) continue;
        told.push_back(p);
        UpdateAllViews(code, p);
      }
      break;
    }
    case UIClass::kEncl:
      object->Refresh();
      break;
    default:
      break;
  }
}

}  // namespace vmr::console::config
