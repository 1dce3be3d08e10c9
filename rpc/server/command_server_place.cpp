#include "rpc/server/command_server_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/atomic_file.h"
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

// The file's one line, opened through the service folder that passed the machine
// root's checks: a link laid in the folder's place names no port of anyone's choosing.
bool ReadLine(const std::filesystem::path& path, std::string* content) {
  const int fd = platform::OpenInPlace(path, O_RDONLY);
  if (fd < 0) return false;
  char buffer[kFileReadLimit + 1] = {};
  const ssize_t got = ::read(fd, buffer, kFileReadLimit);
  ::close(fd);
  if (got <= 0) return false;
  content->assign(buffer, static_cast<size_t>(got));
  return true;
}

bool ReadPlace(const std::string& service_directory, Place* place) {
  std::string content;
  if (!ReadLine(PlaceFile(service_directory), &content)) return false;
  char end = 0;
  if (std::sscanf(content.c_str(), "%u %ld %llu%c", &place->port, &place->pid, &place->start, &end) != 4 ||
      end != '\n') {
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
  if (ReadPlace(service_directory, &place) && place.pid == ::getpid()) {
    std::error_code ignored;
    std::filesystem::remove(PlaceFile(service_directory), ignored);
  }
}

uint16_t CommandServerPortOfRoot(const std::string& service_directory) {
  Place place;
  if (!ReadPlace(service_directory, &place)) return 0;
  if (!platform::detail::ProcessAlive(static_cast<pid_t>(place.pid), place.start)) return 0;
  return static_cast<uint16_t>(place.port);
}

}  // namespace vmr::rpc
