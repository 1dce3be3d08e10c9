// The document of the "Storage Configuration" window of one server: that server's
// elements mirrored from the data store as data objects, linked into a physical tree
// (server, adapters, channels, devices, enclosures) and a logical tree (arrays, their
// dedicated spares, the spare pool), the trees handed to the views, and the command
// bracket that holds back a configuration change until the command is over.
//
// What a caller may rely on: the document owns every object it makes; objects live
// until the next Rebuild or the document's end. It observes the store's dictionaries
// (adapters, channels, devices, arrays, spares, enclosures, systems) from creation to
// destruction, except while a command that saw a configuration change is open. Views
// are told what changed through ConfigViewPort; nothing here draws. Every server
// command an object sends goes to the document's server. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/config/document/image_sets.h"
#include "console/config/objects/ui_data.h"
#include "console/config/objects/ui_sorted_list.h"
#include "console/core/model/element_key.h"
#include "console/core/model/subject.h"

namespace vmr::console::config {

class RUIAdapter;
class RUIServer;

// The document's kind lists.
enum DocKind : int { kDocAdapters = 0, kDocChannels, kDocDevices, kDocArrays, kDocSpares, kDocEnclosures };
inline constexpr int kDocKinds = 6;

// Hints of UpdateAllViews besides the notification codes.
inline constexpr uint32_t kHintConfigChanging = 0x10100;
inline constexpr uint32_t kHintConfigReloaded = 0x10200;

// A view of the document: told of every change (hint, and the object or nullptr).
class ConfigViewPort {
 public:
  virtual ~ConfigViewPort() = default;
  virtual void OnUpdate(uint32_t hint, RUIData* object) = 0;
};

// What the document needs from the screen.
class ConfigScreenPort {
 public:
  virtual ~ConfigScreenPort() = default;
  // A message box with the text of string `id`.
  virtual void ShowMessage(uint32_t id, const std::string& text) = 0;
  virtual void BeginWaitCursor() {}
  virtual void EndWaitCursor() {}
};

// A tree control being filled: inserts an item at the end of `parent`'s children
// (0 for the top level) and answers its handle.
class ConfigTreeSink {
 public:
  using Item = uintptr_t;
  virtual ~ConfigTreeSink() = default;
  virtual Item Insert(Item parent, const std::string& label, int image, int has_children,
                      RUIData* data) = 0;
};

class CScDoc;

// An object as it may be held across a nested event loop: its class and key, never
// its address. Made from nullptr it holds nothing (the server commands' "no object").
class HeldObject {
 public:
  explicit HeldObject(const RUIData* object);
  bool HoldsNothing() const { return nothing_; }
  // The document's present object for the key, or nullptr when it has gone (or when
  // nothing was held).
  RUIData* Find(const CScDoc& doc) const;

 private:
  bool nothing_ = true;
  UIClass class_ = UIClass::kServer;
  RElementKey key_;
};

class CScDoc : public RObserver {
 public:
  // The document of `server` (copied): builds the picture sets, attaches to the store
  // and builds the model.
  explicit CScDoc(const RElementKey& server);
  ~CScDoc() override;
  CScDoc(const CScDoc&) = delete;
  CScDoc& operator=(const CScDoc&) = delete;

  // Views and the screen (not owned).
  void AddView(ConfigViewPort* view);
  void RemoveView(ConfigViewPort* view);
  void SetScreen(ConfigScreenPort* screen) { screen_ = screen; }

  // Empties the kind lists and builds the model again; answers 1.
  int Rebuild();
  void FillPhysicalTree(ConfigTreeSink& tree);
  void FillLogicalTree(ConfigTreeSink& tree);
  // True when an array has exactly this name.
  bool ArrayNameExists(const std::string& name) const;

  // The command bracket: every command handler calls BeginCommand before it opens a
  // dialog or sends, tests ConfigChanged before sending, and ends with EndCommand.
  void BeginCommand() { command_in_progress_ = true; }
  // After a configuration change during the command: shows string 648 (when
  // `show_message`), rebuilds, tells the views (0x10200) and follows the store again.
  void EndCommand(bool show_message);
  bool CommandInProgress() const { return command_in_progress_; }
  // A command found the configuration other than the views show it: rebuilds and
  // tells the views (0x10200) at once.
  void Reload();
  bool ConfigChanged() const { return config_changed_; }

  // From the store's dictionaries.
  void Update(RSubject* subject, uint32_t code, void* data) override;
  // Tells the views about the object and those that show it too.
  void NotifyViews(RUIData* object, uint32_t code);

  const RElementKey& ServerKey() const { return server_key_; }
  RUIServer* Root() const { return root_.get(); }
  // The document's present object of class `cls` for `key`, or nullptr. Objects die
  // with every rebuild, so whoever waits in a nested event loop (a menu, a dialog, a
  // question) keeps the key and looks the object up again afterwards.
  RUIData* Find(UIClass cls, const RElementKey& key) const;
  const RUISortedList& List(DocKind kind) const { return lists_[kind]; }
  const RUIImageList& PhysicalImages() const { return physical_images_; }
  const RUIImageList& LogicalImages() const { return logical_images_; }
  const RUIImageList& TabImages() const { return tab_images_; }

 private:
  void AttachToStore();
  void AttachElementDictionaries();
  void DetachElementDictionaries();
  void BuildModel();
  RUIAdapter* BuildAdapter(const RElementKey& key, RUIData* channel);
  void PairAdapters();
  void UpdateAllViews(uint32_t hint, RUIData* object);
  void InsertPhysical(ConfigTreeSink& tree, ConfigTreeSink::Item parent, RUIData* object);
  ConfigTreeSink::Item InsertItem(ConfigTreeSink& tree, ConfigTreeSink::Item parent,
                                  RUIData* object, const RUIImageList& images);
  template <typename T>
  T* Add(DocKind kind, const RElementKey& key);

  RElementKey server_key_;
  std::array<RUISortedList, kDocKinds> lists_;
  std::unique_ptr<RUIServer> root_;
  RUIImageList logical_images_;
  RUIImageList physical_images_;
  RUIImageList tab_images_;
  std::vector<ConfigViewPort*> views_;
  ConfigScreenPort* screen_ = nullptr;
  bool command_in_progress_ = false;
  bool config_changed_ = false;
  bool elements_attached_ = false;
  bool systems_attached_ = false;
};

// The dictionaries of the kind lists, in list order.
inline constexpr int32_t kDocDictionaries[kDocKinds] = {2, 3, 4, 5, 6, 13};

}  // namespace vmr::console::config
