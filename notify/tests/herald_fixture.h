// Shared pieces of the notification manager's tests: a machine of its own with the
// process working in it (the manager keeps "herald.cfg" in the working directory),
// record builders, and a peer process that loads the manager too.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "notify/herald.h"
#include "notify/pen_records.h"
#include "testing/temp_root.h"

namespace vmr::notify {

// Changes the working directory for the lifetime of the object.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& path);
  ~WorkingDirectory();

 private:
  std::filesystem::path previous_;
};

struct MailSettingsFields {
  uint8_t mode = 1;
  std::string sender = "vmr@example.org";
  std::string server = "127.0.0.1";
  std::string helo = "console.example.org";
  uint8_t timeout = 255;
  std::string organization = "Storage Team";
  std::string dial_user;
  std::string dial_password;
  std::string dial_entry;
};
PenMailSettings MailSettings(const MailSettingsFields& fields = {});

PenMailAbonent MailRecipient(const std::string& address, uint8_t mask, uint32_t delay_minutes = 0);

// Records chained as penAddEventToQueue takes them.
class EventChain {
 public:
  EventChain& Event(const std::string& text, uint8_t severity);
  EventChain& Control(uint8_t code);
  const PenEventRecord* first();

 private:
  std::vector<PenEventRecord> records_;
};

std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// herald_peer, run with the test's machine and working directory.
class Peer {
 public:
  // Runs the steps to the end; the exit code.
  static int Run(const std::vector<std::string>& steps);
  // Starts "hold-lock" and returns once the peer holds the file lock.
  Peer();
  ~Peer();  // lets the peer release the lock and waits for it
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool holding_ = false;
};

}  // namespace vmr::notify
