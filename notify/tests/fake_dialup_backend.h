// A scripted dial-up service for tests: entries, connections of other programs,
// the results its calls give, the autodial parameters, and a log of every call.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "notify/dialup_backend.h"

namespace vmr::notify {

class FakeDialupBackend : public DialupBackend {
 public:
  struct Script {
    bool installed = true;
    bool openable = true;
    std::vector<std::string> entries;
    // Connections up before anything is dialled, with their states.
    std::vector<DialConnection> connections;
    std::map<uint64_t, uint32_t> states;
    uint32_t dial_error = 0;
    uint64_t handle_on_dial_error = 0;  // a half-open connection left by a failed dial
    uint32_t hang_up_error = 0;
    uint32_t edit_error = 0;
    uint32_t create_error = 0;
    // The entry the new-entry dialog adds to the phonebook (none when empty).
    std::string created_entry;
    std::map<uint32_t, uint32_t> autodial = {{kAutodialDisableConnectionQuery, 0},
                                             {kAutodialLoginSessionDisable, 0}};
  };

  explicit FakeDialupBackend(Script script) : script_(std::move(script)) {}

  // Calls in order ("Open", "Dial entry user password", "HangUp 100", ...).
  std::vector<std::string> Calls() const;
  std::map<uint32_t, uint32_t> Autodial() const;
  // Changes the state of a connection (100 is the first one dialled).
  void SetState(uint64_t handle, uint32_t state);

  bool Installed() override;
  bool Open() override;
  void Close() override;
  uint32_t Dial(const std::string& entry, const std::string& user, const std::string& password,
                uint64_t* handle) override;
  uint32_t HangUp(uint64_t handle) override;
  uint32_t ConnectState(uint64_t handle, uint32_t* state) override;
  uint32_t CreateEntry() override;
  uint32_t EditEntry(const std::string& entry) override;
  uint32_t Entries(std::vector<std::string>* names) override;
  uint32_t Connections(std::vector<DialConnection>* connections) override;
  uint32_t GetAutodialParam(uint32_t key, uint32_t* value) override;
  uint32_t SetAutodialParam(uint32_t key, uint32_t value) override;

 private:
  void Log(std::string call);

  mutable std::mutex mutex_;
  Script script_;
  std::vector<std::string> calls_;
  uint64_t next_handle_ = 100;
};

}  // namespace vmr::notify
