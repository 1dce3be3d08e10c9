#include "arraysvc/first_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include <nlohmann/json.hpp>

#include "arraysvc/config_json.h"
#include "platform/atomic_file.h"
#include "platform/machine_root.h"

namespace vmr::arraysvc {
namespace {

// As large as a configuration the service reads.
constexpr size_t kMaxSample = 16 << 20;

std::string Why(const std::filesystem::path& file, int error) {
  return file.string() + ": " + std::strerror(error);
}

// The whole sample, decompressed when it is compressed; "" in *why when it was read.
std::string ReadSample(const std::filesystem::path& sample, std::string* why) {
  std::filesystem::path file = sample;
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    file += ".gz";
    fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      *why = "no sample configuration: neither " + sample.string() + " nor " + file.string() +
             " exists";
      return {};
    }
  }
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    *why = Why(file, errno);
    if (fd >= 0) ::close(fd);
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    *why = file.string() + " is not a regular file";
    return {};
  }
  gzFile in = ::gzdopen(fd, "rb");  // reads a file that is not compressed as it is
  if (in == nullptr) {
    ::close(fd);
    *why = file.string() + " cannot be read";
    return {};
  }
  std::string text;
  char buf[65536];
  int n = 0;
  while ((n = ::gzread(in, buf, sizeof buf)) > 0 && text.size() <= kMaxSample) {
    text.append(buf, static_cast<size_t>(n));
  }
  // A compressed file cut short ends without an error from gzread: only gzerror tells.
  int code = Z_OK;
  const char* message = ::gzerror(in, &code);
  const std::string said = message != nullptr && *message != '\0' ? message : "damaged";
  ::gzclose(in);
  if (n < 0 || code != Z_OK) {
    *why = file.string() + " cannot be read whole: " + said;
  } else if (text.size() > kMaxSample) {
    *why = file.string() + " holds more than " + std::to_string(kMaxSample) + " bytes";
  } else if (text.empty()) {
    *why = file.string() + " is empty";
  }
  return why->empty() ? text : std::string();
}

// Why the service could not load `text` as its configuration; "" when it can.
std::string WhyNotLoadable(const std::string& text) {
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return "it is not valid JSON";
  std::string error;
  if (!ModelFromJson(doc, &error)) return error;
  return {};
}

}  // namespace

std::string InstallFirstConfig(const std::filesystem::path& sample, std::string* note) {
  const std::filesystem::path root = platform::MachineRoot();
  const std::filesystem::path config = root / kConfigFileName;
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (std::string why = platform::UntrustedFolderReason(root); !why.empty()) return why;
  struct stat st {};
  if (::lstat(config.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      return config.string() + " is a symbolic link, not a configuration; remove it";
    }
    if (!S_ISREG(st.st_mode)) return config.string() + " is not a regular file; remove it";
  } else if (errno != ENOENT) {
    return Why(config, errno);
  }
  // The machine's own is kept while the service can load it; one it cannot (cut short
  // by a crash or a full disk, or broken by hand) would stop every start, and is kept
  // aside for whoever wants to look at it once a sound sample is there to take its place.
  std::string unloadable;
  const bool held = st.st_size > 0;
  if (held && LoadModel(config, &unloadable)) return {};
  // Only what the service loads is copied: a sample it would refuse leaves nothing.
  std::string why;
  const std::string text = ReadSample(sample, &why);
  if (!why.empty()) return why;
  if (std::string refused = WhyNotLoadable(text); !refused.empty()) {
    return sample.string() + " is no configuration the service can load: " + refused;
  }
  if (held) {
    if (!platform::KeepDamagedAside(config)) {
      return "the service cannot load " + config.string() + " (" + unloadable +
             ") and it cannot be moved aside: " + std::strerror(errno);
    }
    if (note) {
      *note = "the service cannot load " + config.string() + " (" + unloadable +
              "); it is kept aside as " + config.string() + ".bad (or .bad.2 to .bad.9) and " +
              sample.string() + " takes its place";
    }
  }
  // Written in the checked root through its descriptor, under a name nobody could lay
  // a link at beforehand, and renamed over the configuration's name once whole: a link
  // laid there meanwhile is replaced, never followed.
  std::random_device random;
  char temp[64];
  std::snprintf(temp, sizeof temp, "%s.%08x%08x.new", kConfigFileName, random(), random());
  if (!platform::WriteFileAtomicallyVia(config, root / temp, text, 0644)) {
    return config.string() + " cannot be written: " + std::strerror(errno);
  }
  return {};
}

}  // namespace vmr::arraysvc
