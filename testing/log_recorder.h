// The event log of the test's process, recorded in place of syslog while the
// recorder lives: what the code under test reported, with its source and priority.
// `also` (optional) runs at each entry, for a test that wants to know when it came.
// Not thread-safe: read the entries once the code under test has returned.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/event_log.h"

namespace vmr::testing {

class LogRecorder : public platform::EventLogWriter {
 public:
  struct Entry {
    std::string source;
    int priority = 0;
    std::string text;
  };

  explicit LogRecorder(std::function<void(const Entry&)> also = {}) : also_(std::move(also)) {
    platform::InstallEventLogWriter(this);
  }
  ~LogRecorder() override { platform::InstallEventLogWriter(nullptr); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  void Write(const std::string& source, int priority, const std::string& text) override {
    entries.push_back({source, priority, text});
    if (also_) also_(entries.back());
  }
  // The texts of the entries from `source`.
  std::vector<std::string> From(const std::string& source) const {
    std::vector<std::string> texts;
    for (const auto& e : entries) {
      if (e.source == source) texts.push_back(e.text);
    }
    return texts;
  }

  std::vector<Entry> entries;

 private:
  std::function<void(const Entry&)> also_;
};

}  // namespace vmr::testing
