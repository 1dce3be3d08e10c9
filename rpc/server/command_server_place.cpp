#include "rpc/server/command_server_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/event_log.h"
#include "platform/machine_root.h"
#include "platform/root_file.h"
#include "platform/src/process_identity.h"
#include "rpc/server/password_file.h"

namespace vmr::rpc {
namespace {

constexpr size_t kFileReadLimit = 64;

struct Place {
  unsigned port = 0;
  long pid = 0;
  unsigned long long start = 0;
};

std::filesystem::path PlaceFile(const std::string& service_directory) {
  return InServiceDirectory(service_directory, kCommandServerPlaceName);
}

// Every member of the root's group may write the service folder, and so lay a file
// under this name; the access password would go to the port it names. So the file
// counts only when its owner is the root's owner, the superuser, or the user this
// process runs as (who would send its password to nobody but itself), and only its
// owner may write it. "" when it counts; otherwise why not.
std::string UntrustedPlaceReason(int fd) {
  struct stat file {};
  struct stat root {};
  if (::fstat(fd, &file) != 0 || ::stat(platform::MachineRoot().c_str(), &root) != 0) {
    return "it cannot be examined";
  }
  if (file.st_uid != 0 && file.st_uid != root.st_uid && file.st_uid != ::geteuid()) {
    return "it belongs to user " + std::to_string(file.st_uid) +
           ", neither the machine root's owner nor the superuser";
  }
  if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others than its owner may write it";
  if (file.st_nlink != 1) return "it has other names (hard links)";
  return "";
}

// The file's one line, opened through the service folder that passed the machine
// root's checks: a link laid in the folder's place names no port of anyone's choosing.
// False when there is none, or it does not count (*refused then says why).
bool ReadLine(const std::filesystem::path& path, std::string* content, std::string* refused) {
  const int fd = platform::OpenInPlace(path, O_RDONLY);
  if (fd < 0) {
    if (errno != ENOENT) *refused = std::string("it cannot be opened: ") + std::strerror(errno);
    return false;
  }
  *refused = UntrustedPlaceReason(fd);
  char buffer[kFileReadLimit + 1] = {};
  const ssize_t got = refused->empty() ? ::read(fd, buffer, kFileReadLimit) : 0;
  ::close(fd);
  if (got <= 0) return false;
  content->assign(buffer, static_cast<size_t>(got));
  return true;
}

bool ReadPlace(const std::string& service_directory, Place* place, std::string* refused) {
  std::string content;
  if (!ReadLine(PlaceFile(service_directory), &content, refused)) return false;
  char end = 0;
  if (std::sscanf(content.c_str(), "%u %ld %llu%c", &place->port, &place->pid, &place->start, &end) != 4 ||
      end != '\n') {
    *refused = "it is damaged";
    return false;
  }
  return place->port > 0 && place->port <= 0xffff && place->pid > 0 && place->start != 0;
}

}  // namespace

void PublishCommandServerPort(const std::string& service_directory, uint16_t port) {
  const pid_t self = ::getpid();
  const std::string line = std::to_string(port) + " " + std::to_string(self) + " " +
                           std::to_string(platform::detail::ProcessStartTicks(self)) + "\n";
  platform::WriteFileAtomically(PlaceFile(service_directory), line, S_IRUSR | S_IWUSR | S_IRGRP,
                                platform::Durability::kVolatile);
}

void WithdrawCommandServerPort(const std::string& service_directory) {
  Place place;
  std::string refused;
  // Removed through the checked service folder, as it was read: a member who swaps the
  // folder for a link meanwhile cannot aim the removal at a file elsewhere.
  if (ReadPlace(service_directory, &place, &refused) && place.pid == ::getpid()) {
    platform::RemoveInPlace(PlaceFile(service_directory));
  }
}

uint16_t CommandServerPortOfRoot(const std::string& service_directory, bool* refused) {
  Place place;
  std::string why;
  const bool read = ReadPlace(service_directory, &place, &why);
  if (refused != nullptr) *refused = !why.empty();
  if (!why.empty()) {
    platform::ReportEventAnywhere("", platform::EventType::kWarning,
                                  "this machine root's command server is not called: " +
                                      PlaceFile(service_directory).string() + " does not count (" +
                                      why + ")");
  }
  if (!read) return 0;
  if (!platform::detail::ProcessAlive(static_cast<pid_t>(place.pid), place.start)) return 0;
  return static_cast<uint16_t>(place.port);
}

}  // namespace vmr::rpc
