#include "fake_dialup_backend.h"

#include <algorithm>

namespace vmr::notify {
namespace {
// The service's "no such connection" error.
constexpr uint32_t kInvalidHandle = 6;
}  // namespace

std::vector<std::string> FakeDialupBackend::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::map<uint32_t, uint32_t> FakeDialupBackend::Autodial() const {
  std::lock_guard lock(mutex_);
  return script_.autodial;
}

void FakeDialupBackend::SetState(uint64_t handle, uint32_t state) {
  std::lock_guard lock(mutex_);
  script_.states[handle] = state;
}

// Takes no lock itself, so it may only be called from a method that already holds mutex_.
void FakeDialupBackend::Log(std::string call) { calls_.push_back(std::move(call)); }

bool FakeDialupBackend::Installed() {
  std::lock_guard lock(mutex_);
  return script_.installed;
}

bool FakeDialupBackend::Open() {
  std::lock_guard lock(mutex_);
  Log("Open");
  // The call is logged even when it fails, and it succeeds only if the service is both installed
  // and openable.
  return script_.installed && script_.openable;
}

void FakeDialupBackend::Close() {
  std::lock_guard lock(mutex_);
  Log("Close");
}

uint32_t FakeDialupBackend::Dial(const std::string& entry, const std::string& user,
                                 const std::string& password, uint64_t* handle) {
  std::lock_guard lock(mutex_);
  Log("Dial " + entry + " " + user + " " + password);
  // A scripted failure hands back handle_on_dial_error and adds no connection or state, so
  // ConnectState on that handle fails unless the script gave it a state.
  if (script_.dial_error != 0) {
    *handle = script_.handle_on_dial_error;
    return script_.dial_error;
  }
  *handle = next_handle_++;
  script_.connections.push_back({*handle, entry});
  script_.states[*handle] = kDialStateConnected;
  return 0;
}

uint32_t FakeDialupBackend::HangUp(uint64_t handle) {
  std::lock_guard lock(mutex_);
  Log("HangUp " + std::to_string(handle));
  // On a scripted failure the connection and its state stay in place.
  if (script_.hang_up_error != 0) return script_.hang_up_error;
  auto& c = script_.connections;
  c.erase(std::remove_if(c.begin(), c.end(), [&](const DialConnection& d) { return d.handle == handle; }),
          c.end());
  script_.states.erase(handle);
  return 0;
}

uint32_t FakeDialupBackend::ConnectState(uint64_t handle, uint32_t* state) {
  std::lock_guard lock(mutex_);
  auto it = script_.states.find(handle);
  // An unknown or hung-up handle leaves *state untouched.
  if (it == script_.states.end()) return kInvalidHandle;
  *state = it->second;
  return 0;
}

uint32_t FakeDialupBackend::CreateEntry() {
  std::lock_guard lock(mutex_);
  Log("CreateEntry");
  // Adds an entry only when the call succeeds and the script names one.
  if (script_.create_error == 0 && !script_.created_entry.empty()) script_.entries.push_back(script_.created_entry);
  return script_.create_error;
}

uint32_t FakeDialupBackend::EditEntry(const std::string& entry) {
  std::lock_guard lock(mutex_);
  Log("EditEntry " + entry);
  return script_.edit_error;
}

uint32_t FakeDialupBackend::Entries(std::vector<std::string>* names) {
  std::lock_guard lock(mutex_);
  *names = script_.entries;
  return 0;
}

uint32_t FakeDialupBackend::Connections(std::vector<DialConnection>* connections) {
  std::lock_guard lock(mutex_);
  *connections = script_.connections;
  return 0;
}

uint32_t FakeDialupBackend::GetAutodialParam(uint32_t key, uint32_t* value) {
  std::lock_guard lock(mutex_);
  *value = script_.autodial[key];
  return 0;
}

uint32_t FakeDialupBackend::SetAutodialParam(uint32_t key, uint32_t value) {
  std::lock_guard lock(mutex_);
  Log("SetAutodialParam " + std::to_string(key) + " " + std::to_string(value));
  script_.autodial[key] = value;
  return 0;
}

}  // namespace vmr::notify
