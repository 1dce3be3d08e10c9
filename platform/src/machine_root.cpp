#include "platform/machine_root.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/src/machine_folder.h"

namespace vmr::platform {
namespace {

constexpr const char* kDefaultRoot = "/var/lib/vmr";
// The longest file name most file systems take (NAME_MAX).
constexpr size_t kMaxFileName = 255;

uint64_t Fnv1a64(std::string_view text, uint64_t hash = 0xcbf29ce484222325ull) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string Hex64(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// '%' escapes itself, the separators and NUL, so that two different names never
// share a file. "", "." and ".." would name a folder: they get a marker instead.
std::string EscapeName(std::string_view name) {
  if (name.empty()) return "%";
  if (name == ".") return "%2E";
  if (name == "..") return "%2E%2E";
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '%': out += "%25"; break;
      case '/': out += "%2F"; break;
      case '\\': out += "%5C"; break;
      case '\0': out += "%00"; break;
      default: out += c;
    }
  }
  if (out.size() > kMaxFileName) {
    // Too long for one file name: keep a readable head and make it unique with a
    // hash of the whole name.
    out = out.substr(0, kMaxFileName - 18) + "~" + Hex64(Fnv1a64(name));
  }
  return out;
}

// The root in one spelling for every process: absolute, without "." or "..",
// symbolic links resolved where they exist, no trailing separator.
std::string ComputeCanonicalRoot() {
  std::error_code ec;
  std::filesystem::path root = std::filesystem::absolute(MachineRoot(), ec);
  if (ec) root = MachineRoot();
  std::filesystem::path canon = std::filesystem::weakly_canonical(root, ec);
  if (!ec) root = canon;
  std::string text = root.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Every pipe connection names its object through the canonical root, and resolving
// it costs system calls: keep the answer for the root last asked about.
// The cache is never destroyed: a thread still running at the process's exit may ask.
std::string CanonicalRoot() {
  struct Cache {
    std::mutex mutex;
    std::string raw_root;
    std::string canonical_root;
  };
  static Cache* const cache = new Cache;
  std::string raw = MachineRoot().string();
  std::lock_guard lock(cache->mutex);
  if (cache->canonical_root.empty() || raw != cache->raw_root) {
    cache->canonical_root = ComputeCanonicalRoot();
    cache->raw_root = std::move(raw);
  }
  return cache->canonical_root;
}

}  // namespace

std::filesystem::path MachineRoot() {
  const char* env = std::getenv("VMR_ROOT");
  if (env == nullptr || *env == '\0') return kDefaultRoot;
  return env;
}

std::filesystem::path ObjectPath(std::string_view kind, std::string_view name) {
  // A folder that cannot be made or used shows when the file is opened.
  return MachineFolder(EscapeName(kind)) / EscapeName(name);
}

std::filesystem::path MachineFolder(std::string_view name) {
  detail::MakeMachineFolder(name);
  return MachineRoot() / name;
}

std::vector<std::string> PrepareMachineFolders(const std::vector<std::string>& also) {
  std::vector<std::string> names(std::begin(detail::kObjectFolders), std::end(detail::kObjectFolders));
  names.insert(names.end(), also.begin(), also.end());
  std::vector<std::string> problems;
  for (const std::string& name : names) {
    const std::filesystem::path folder = MachineFolder(name);
    if (std::string why = UntrustedFolderReason(folder); !why.empty()) {
      problems.push_back(std::move(why));
    } else if (!std::filesystem::is_directory(folder)) {
      problems.push_back(folder.string() + " cannot be made");
    }
  }
  return problems;
}

std::string ObjectKey(std::string_view kind, std::string_view name) {
  // NUL separates the parts: no root, kind or name contains one where it matters,
  // and names that do are still told apart by the length prefix.
  std::string material = CanonicalRoot();
  material += '\0';
  material += kind;
  material += '\0';
  material += std::to_string(name.size());
  material += ':';
  material += name;
  uint64_t h1 = Fnv1a64(material);
  uint64_t h2 = Fnv1a64(material, 0x84222325cbf29ce4ull ^ 0x9e3779b97f4a7c15ull);
  std::string key = "vmr.";
  key += std::string(kind.substr(0, 16));
  key += '.';
  key += Hex64(h1);
  key += Hex64(h2);
  return key;
}

}  // namespace vmr::platform
