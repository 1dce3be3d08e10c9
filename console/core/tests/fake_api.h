// A scripted API table for the console core's tests: a fake server with components,
// connections, a time stamp, events and jobs, session answers that a test sets, and
// a log of the calls made. One fake at a time (the table's entries are plain
// functions that reach it through a global).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/api_records.h"
#include "console/core/sessions/vxm_entry_points.h"

namespace vmr::console::testing {

struct FakeComponent {
  uint32_t index;
  uint16_t kind;
};

struct FakeApi {
  FakeApi();
  ~FakeApi();
  FakeApi(const FakeApi&) = delete;
  FakeApi& operator=(const FakeApi&) = delete;

  const VxmEntryPoints& Entries() const { return table; }

  // ---- Answers. ----
  uint32_t open_status = 0;
  uint32_t login_status = 0;
  uint32_t guests_status = 0;
  uint16_t guests_allowed = 1;
  uint32_t rw_status = 0;              // rmSetReadWritePrivilege
  std::string accepted_password;       // when set, another password answers 0x30003
  uint32_t notify_status = 0;          // rmNotifyActive
  std::map<std::string, uint32_t> status_of;  // a service function's answer by name
  // Called before a service function answers (may change the fake).
  std::function<void(const std::string& name)> before_call;

  std::vector<FakeComponent> physical, logical;
  std::vector<std::array<uint32_t, 2>> physical_links, logical_links;  // upper, lower
  uint32_t stamp = 100;
  std::vector<uint32_t> stamp_sequence;  // consumed one per time-stamp call, then `stamp`
  std::vector<api::ApiEvent> events;     // numbered from 1
  // The service keeps the events from this number on: an older cursor answers it.
  uint32_t first_kept = 1;
  // The server's stored log, oldest first: 324-byte entries.
  std::vector<std::array<uint8_t, 324>> log;
  std::vector<uint32_t> jobs;            // job numbers
  std::map<uint32_t, uint8_t> job_kinds;  // what command 33 answers as a job's kind
  // Answers of the component-by-index functions (commands 39, 40), by index.
  std::map<uint32_t, api::ApiComponent> records;

  // ---- What the console did. ----
  std::vector<std::string> calls;
  std::vector<uint8_t> last_request;   // bytes of the last byte-record request
  std::array<uint8_t, 520> last_block{};
  std::vector<std::string> passwords;  // passwords sent for privilege
  std::vector<std::string> logins;     // login texts
  int Count(const std::string& name) const;
  void ClearCalls() { calls.clear(); }

  VxmEntryPoints table;
};

// The fake in use; nullptr outside a test.
FakeApi* CurrentFake();

// A component record of `kind`.
api::ApiComponent MakeComponent(uint16_t kind);

}  // namespace vmr::console::testing
