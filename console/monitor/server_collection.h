// The servers as the console's windows see them: one RServerEntry per managed server,
// in display order, and which one is selected (RServerCollection).
//
// What a caller may rely on: the collection owns its entries; an entry owns nothing
// but its key, and destroying it destroys the windows opened for its server (they
// unregister themselves through ClearWindow). Entries follow their server when the
// server dictionary re-keys it (0x2001). User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/core/model/element_key.h"
#include "console/core/model/subject.h"

namespace vmr::console {

// A window opened for one server (Storage Configuration, Activity, Historic Event
// Log). DestroyWindow closes it; the window then calls ClearWindow on its entry.
class ServerWindow {
 public:
  virtual ~ServerWindow() = default;
  virtual void DestroyWindow() = 0;
  virtual void Activate() = 0;
};

enum class ServerWindowKind { kConfiguration = 0, kActivity = 1, kHistoricLog = 2 };

class RServerEntry : public RSubject, public RObserver {
 public:
  RServerEntry() = default;
  ~RServerEntry() override;

  // Copies the key and starts following the server dictionary.
  void SetKey(const RElementKey& key);
  const RElementKey* GetKey() const { return key_.get(); }
  // The server's name from the store; empty when it is gone.
  std::string ServerName() const;

  ServerWindow* Window(ServerWindowKind kind) const { return windows_[static_cast<int>(kind)]; }
  void SetWindow(ServerWindowKind kind, ServerWindow* window) {
    windows_[static_cast<int>(kind)] = window;
  }
  void ClearWindow(ServerWindow* window);

  void Update(RSubject* subject, uint32_t code, void* data) override;

 private:
  std::unique_ptr<RElementKey> key_;
  std::array<ServerWindow*, 3> windows_{};
  bool attached_ = false;
};

class RServerCollection : public RSubject, public RObserver {
 public:
  // Builds one entry per server of the store's dictionary, in key order; the first
  // is selected when there is one.
  RServerCollection();
  ~RServerCollection() override;

  // Appends and selects the new last entry. 1, or 0 for a null entry.
  int Add(std::unique_ptr<RServerEntry> entry);
  // Takes the entry out (the caller owns it now); a selected entry moves the
  // selection one down. nullptr for a bad index.
  std::unique_ptr<RServerEntry> RemoveAt(int index);
  RServerEntry* GetAt(int index) const;
  RServerEntry* GetSelected() const { return GetAt(selected_); }
  int GetSelectedIndex() const { return selected_; }
  int Count() const { return static_cast<int>(entries_.size()); }
  // Selects a valid index and tells the main window its server's name.
  void SelectAt(int index);
  // The first entry whose server name equals `name` regardless of case: selected
  // through the System Monitor's list when one is open, else here. False when no
  // entry has that name.
  bool SelectByName(const std::string& name);
  int IndexOf(const RServerEntry* entry) const;
  int IndexOfName(const std::string& name) const;
  // Reorders the entries as the list shows them (`order`: entries in display
  // order, each exactly once) and selects `selected` (-1 none).
  void SyncFromList(const std::vector<RServerEntry*>& order, int selected);

  // The main window's current-server text.
  std::function<void(const std::string& name)> on_current_server;
  // The System Monitor's list, while one is open: selects an index there.
  std::function<void(int index)> select_in_view;

  void Update(RSubject* subject, uint32_t code, void* data) override;

 private:
  std::vector<std::unique_ptr<RServerEntry>> entries_;
  int selected_ = -1;
  bool attached_ = false;
};

// Compares two server names as the list does: regardless of case.
bool SameServerName(const std::string& a, const std::string& b);

}  // namespace vmr::console
