#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/machine_root.h"

namespace vmr::platform {
namespace {

using nlohmann::json;

constexpr const char* kFileName = "registry.json";
constexpr const char* kTempName = "registry.json.new";
// The lock has a file of its own: the registry file itself is replaced by rename
// on every change, and a lock on a replaced file would guard nothing.
constexpr const char* kLockName = "registry.lock";
constexpr int kFormat = 1;
// Deeper nesting than any key path the programs use; a deeper file is corrupt.
constexpr int kMaxDepth = 512;

struct Node {
  std::string name;
  std::vector<RegValue> values;  // in creation order
  std::vector<Node> keys;        // in creation order
};

// ---------------------------------------------------------------- names

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// "A\\B\\\\C\\" -> {"A", "B", "C"}: empty parts are ignored.
std::vector<std::string> SplitPath(const std::string& key) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    if (end > start) parts.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

Node* FindChild(Node& node, std::string_view name) {
  for (Node& child : node.keys) {
    if (SameName(child.name, name)) return &child;
  }
  return nullptr;
}

Node* FindKey(Node& top, const std::string& hive, const std::string& key) {
  if (hive.empty()) return nullptr;
  Node* node = FindChild(top, hive);
  for (const std::string& part : SplitPath(key)) {
    if (node == nullptr) return nullptr;
    node = FindChild(*node, part);
  }
  return node;
}

Node* MakeKey(Node& top, const std::string& hive, const std::string& key) {
  if (hive.empty()) return nullptr;
  Node* node = &top;
  std::vector<std::string> parts = SplitPath(key);
  parts.insert(parts.begin(), hive);
  if (parts.size() > static_cast<size_t>(kMaxDepth)) return nullptr;
  for (const std::string& part : parts) {
    Node* child = FindChild(*node, part);
    if (child == nullptr) {
      node->keys.push_back(Node{part, {}, {}});
      child = &node->keys.back();
    }
    node = child;
  }
  return node;
}

RegValue* FindValue(Node& node, std::string_view name) {
  for (RegValue& v : node.values) {
    if (SameName(v.name, name)) return &v;
  }
  return nullptr;
}

// ---------------------------------------------------------------- file format
//
// {"format": 1, "hives": [key...]}
// key:   {"name": text, "values": [value...], "keys": [key...]}
// value: {"name": text, "type": 1|3|4, "data": text | number | hex string}
// text:  a JSON string when the bytes are valid UTF-8, else {"hex": "..."},
//        so that any byte string a program stores comes back unchanged.

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    uint32_t cp;
    if ((c & 0xe0) == 0xc0) {
      extra = 1;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
        (extra == 3 && cp < 0x10000) || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string ToHex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 0xf];
  }
  return out;
}

bool FromHex(const std::string& hex, std::vector<uint8_t>* out) {
  if (hex.size() % 2 != 0) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out->clear();
  out->reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]);
    int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

json TextToJson(const std::string& text) {
  if (ValidUtf8(text)) return text;
  return json{{"hex", ToHex(reinterpret_cast<const uint8_t*>(text.data()), text.size())}};
}

bool TextFromJson(const json& j, std::string* out) {
  if (j.is_string()) {
    *out = j.get<std::string>();
    return true;
  }
  if (j.is_object() && j.size() == 1 && j.contains("hex") && j["hex"].is_string()) {
    std::vector<uint8_t> bytes;
    if (!FromHex(j["hex"].get<std::string>(), &bytes)) return false;
    out->assign(bytes.begin(), bytes.end());
    return true;
  }
  return false;
}

json NodeToJson(const Node& node) {
  json values = json::array();
  for (const RegValue& v : node.values) {
    json data;
    switch (v.type) {
      case RegType::kString: data = TextToJson(v.string); break;
      case RegType::kDword: data = v.dword; break;
      case RegType::kBinary: data = ToHex(v.bytes.data(), v.bytes.size()); break;
    }
    values.push_back(json{{"name", TextToJson(v.name)},
                          {"type", static_cast<uint32_t>(v.type)},
                          {"data", std::move(data)}});
  }
  json keys = json::array();
  for (const Node& child : node.keys) keys.push_back(NodeToJson(child));
  return json{{"name", TextToJson(node.name)}, {"values", std::move(values)},
              {"keys", std::move(keys)}};
}

bool ValueFromJson(const json& j, RegValue* v) {
  if (!j.is_object() || !j.contains("name") || !j.contains("type") || !j.contains("data")) {
    return false;
  }
  if (!TextFromJson(j["name"], &v->name) || !j["type"].is_number_unsigned()) return false;
  const json& data = j["data"];
  switch (j["type"].get<uint64_t>()) {
    case static_cast<uint32_t>(RegType::kString):
      v->type = RegType::kString;
      return TextFromJson(data, &v->string);
    case static_cast<uint32_t>(RegType::kDword):
      if (!data.is_number_unsigned() || data.get<uint64_t>() > UINT32_MAX) return false;
      v->type = RegType::kDword;
      v->dword = static_cast<uint32_t>(data.get<uint64_t>());
      return true;
    case static_cast<uint32_t>(RegType::kBinary):
      v->type = RegType::kBinary;
      return data.is_string() && FromHex(data.get<std::string>(), &v->bytes);
    default:
      return false;
  }
}

bool NodeFromJson(const json& j, Node* node, int depth) {
  if (depth > kMaxDepth || !j.is_object() || !j.contains("name") || !j.contains("values") ||
      !j.contains("keys") || !j["values"].is_array() || !j["keys"].is_array()) {
    return false;
  }
  if (!TextFromJson(j["name"], &node->name)) return false;
  for (const json& jv : j["values"]) {
    RegValue v;
    if (!ValueFromJson(jv, &v)) return false;
    node->values.push_back(std::move(v));
  }
  for (const json& jk : j["keys"]) {
    Node child;
    if (!NodeFromJson(jk, &child, depth + 1)) return false;
    node->keys.push_back(std::move(child));
  }
  return true;
}

// ---------------------------------------------------------------- file access

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool ReadAll(int fd, std::string* out) {
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Loads the hives into top.keys. A missing file is an empty registry.
int Load(const std::filesystem::path& file, Node* top) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? kRegOk : kRegIoError;
  std::string text;
  if (!ReadAll(fd.get(), &text)) return kRegIoError;
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("format") ||
      doc["format"] != kFormat || !doc.contains("hives") || !doc["hives"].is_array()) {
    return kRegIoError;
  }
  for (const json& jh : doc["hives"]) {
    Node hive;
    if (!NodeFromJson(jh, &hive, 0)) return kRegIoError;
    top->keys.push_back(std::move(hive));
  }
  return kRegOk;
}

// Replaces the file: a temporary beside it, flushed, then renamed over it.
int Save(const std::filesystem::path& dir, const Node& top) {
  json hives = json::array();
  for (const Node& hive : top.keys) hives.push_back(NodeToJson(hive));
  json doc{{"format", kFormat}, {"hives", std::move(hives)}};
  std::string text;
  try {
    text = doc.dump(1);
  } catch (const json::exception&) {
    return kRegIoError;
  }
  text += '\n';

  std::filesystem::path temp = dir / kTempName;
  std::filesystem::path file = dir / kFileName;
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return kRegIoError;
    if (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
      ::unlink(temp.c_str());
      return kRegIoError;
    }
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return kRegIoError;
  }
  Fd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirfd.get() >= 0) ::fsync(dirfd.get());
  return kRegOk;
}

// Runs `op` on the registry under the file lock (shared to read, exclusive to
// change). When a changing op returns kRegOk and says it changed something, the
// file is rewritten; a file that cannot be read or parsed fails every operation
// with kRegIoError and is left as it is.
int Transact(bool change, const std::function<int(Node& top, bool* changed)>& op) {
  const std::filesystem::path dir = MachineRoot();
  std::error_code ec;
  if (change) std::filesystem::create_directories(dir, ec);
  Fd lock(::open((dir / kLockName).c_str(), (change ? O_RDWR : O_RDONLY) | O_CREAT | O_CLOEXEC,
                 0644));
  if (lock.get() < 0 && change) return kRegIoError;
  // A reader that cannot open the lock (no machine folder yet, a folder it may
  // not write) reads without it: the file is only ever replaced whole.
  if (lock.get() >= 0) {
    int rc;
    do {
      rc = ::flock(lock.get(), change ? LOCK_EX : LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return kRegIoError;
  }
  Node top;
  int status = Load(dir / kFileName, &top);
  if (status != kRegOk) return status;
  bool changed = false;
  status = op(top, &changed);
  if (status == kRegOk && change && changed) status = Save(dir, top);
  return status;  // the lock goes with the descriptor
}

int SetValue(const std::string& hive, const std::string& key, RegValue value) {
  return Transact(true, [&](Node& top, bool* changed) {
    Node* node = MakeKey(top, hive, key);
    if (node == nullptr) return kRegBadKey;
    *changed = true;
    if (RegValue* old = FindValue(*node, value.name)) {
      value.name = old->name;  // an existing value keeps its place and its spelling
      *old = std::move(value);
    } else {
      node->values.push_back(std::move(value));
    }
    return kRegOk;
  });
}

}  // namespace

int Registry::CreateKey(const std::string& hive, const std::string& key) {
  return Transact(true, [&](Node& top, bool* changed) {
    if (FindKey(top, hive, key) != nullptr) return kRegOk;
    *changed = true;
    return MakeKey(top, hive, key) != nullptr ? kRegOk : kRegBadKey;
  });
}

bool Registry::KeyExists(const std::string& hive, const std::string& key) {
  bool exists = false;
  Transact(false, [&](Node& top, bool*) {
    exists = FindKey(top, hive, key) != nullptr;
    return kRegOk;
  });
  return exists;
}

int Registry::DeleteKey(const std::string& hive, const std::string& key) {
  std::vector<std::string> parts = SplitPath(key);
  if (parts.empty()) return kRegBadKey;  // a hive itself cannot be deleted
  std::string leaf = parts.back();
  parts.pop_back();
  std::string parent_path;
  for (const std::string& part : parts) parent_path += part + "\\";
  return Transact(true, [&](Node& top, bool* changed) {
    Node* parent = FindKey(top, hive, parent_path);
    if (parent == nullptr) return kRegNotFound;
    for (auto it = parent->keys.begin(); it != parent->keys.end(); ++it) {
      if (SameName(it->name, leaf)) {
        parent->keys.erase(it);
        *changed = true;
        return kRegOk;
      }
    }
    return kRegNotFound;
  });
}

int Registry::SetString(const std::string& hive, const std::string& key, const std::string& name,
                        const std::string& value) {
  RegValue v;
  v.name = name;
  v.type = RegType::kString;
  v.string = value;
  return SetValue(hive, key, std::move(v));
}

int Registry::SetDword(const std::string& hive, const std::string& key, const std::string& name,
                       uint32_t value) {
  RegValue v;
  v.name = name;
  v.type = RegType::kDword;
  v.dword = value;
  return SetValue(hive, key, std::move(v));
}

int Registry::SetBinary(const std::string& hive, const std::string& key, const std::string& name,
                        const std::vector<uint8_t>& value) {
  RegValue v;
  v.name = name;
  v.type = RegType::kBinary;
  v.bytes = value;
  return SetValue(hive, key, std::move(v));
}

int Registry::DeleteValue(const std::string& hive, const std::string& key,
                          const std::string& name) {
  return Transact(true, [&](Node& top, bool* changed) {
    Node* node = FindKey(top, hive, key);
    if (node == nullptr) return kRegNotFound;
    for (auto it = node->values.begin(); it != node->values.end(); ++it) {
      if (SameName(it->name, name)) {
        node->values.erase(it);
        *changed = true;
        return kRegOk;
      }
    }
    return kRegNotFound;
  });
}

std::optional<RegValue> Registry::Query(const std::string& hive, const std::string& key,
                                        const std::string& name) {
  std::optional<RegValue> found;
  Transact(false, [&](Node& top, bool*) {
    Node* node = FindKey(top, hive, key);
    if (node == nullptr) return kRegNotFound;
    if (RegValue* v = FindValue(*node, name)) found = *v;
    return kRegOk;
  });
  return found;
}

std::optional<std::string> Registry::QueryString(const std::string& hive, const std::string& key,
                                                 const std::string& name) {
  std::optional<RegValue> v = Query(hive, key, name);
  if (!v || v->type != RegType::kString) return std::nullopt;
  return v->string;
}

std::optional<uint32_t> Registry::QueryDword(const std::string& hive, const std::string& key,
                                             const std::string& name) {
  std::optional<RegValue> v = Query(hive, key, name);
  if (!v || v->type != RegType::kDword) return std::nullopt;
  return v->dword;
}

int Registry::EnumValue(const std::string& hive, const std::string& key, uint32_t index,
                        RegValue* out) {
  return Transact(false, [&](Node& top, bool*) {
    Node* node = FindKey(top, hive, key);
    if (node == nullptr) return kRegNotFound;
    if (index >= node->values.size()) return kRegNoMoreItems;
    if (out != nullptr) *out = node->values[index];
    return kRegOk;
  });
}

int Registry::EnumKey(const std::string& hive, const std::string& key, uint32_t index,
                      std::string* name) {
  return Transact(false, [&](Node& top, bool*) {
    Node* node = FindKey(top, hive, key);
    if (node == nullptr) return kRegNotFound;
    if (index >= node->keys.size()) return kRegNoMoreItems;
    if (name != nullptr) *name = node->keys[index].name;
    return kRegOk;
  });
}

}  // namespace vmr::platform
