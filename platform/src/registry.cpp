/*
 * Stores a tree of keys holding typed values (string, dword or binary) in one JSON file under the
 * machine root, shared between processes through a separate lock file. Every public call goes
 * through Transact: the file is read and parsed into a Node tree under the lock, the operation
 * works on that tree, and a changed tree is serialized and written back. Key and value names match
 * without regard to ASCII case, keep the spelling they were created with, and keep creation order,
 * which the Enum calls index into. Text that is not valid UTF-8 is stored as hex so its bytes come
 * back unchanged.
 */
#include "platform/registry.h"

#include <filesystem>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/machine_root.h"
#include "platform/src/locked_file.h"
#include "platform/src/same_name.h"

namespace vmr::platform {
namespace {

using nlohmann::json;

constexpr const char* kFileName = "registry.json";
// The lock has a file of its own: the registry file itself is replaced by rename
// on every change, and a lock on a replaced file would guard nothing.
constexpr const char* kLockName = "registry.lock";
// Reading requires this exact format number; a file with another number fails every operation with
// kRegIoError.
constexpr int kFormat = 1;
// The file has no bound of its own: it holds what the programs of the machine stored.
constexpr size_t kMaxFileSize = std::numeric_limits<size_t>::max();
// Deeper nesting than any key path the programs use; a deeper file is corrupt.
constexpr int kMaxDepth = 512;

// One key. The top of the tree is an unnamed Node whose keys are the hives; lookups take the first
// child whose name matches.
struct Node {
  std::string name;
  std::vector<RegValue> values;  // in creation order
  std::vector<Node> keys;        // in creation order
};

// ---------------------------------------------------------------- names

using detail::SameName;

// "A\\B\\\\C\\" -> {"A", "B", "C"}: empty parts are ignored.
std::vector<std::string> SplitPath(const std::string& key) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The `<=` lets the segment after the last separator be read: for "A", end is 1 and "A" is
  // added, then start becomes 2 and the loop ends. An empty key gives no parts.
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

// An empty key path yields the hive node itself. A missing hive or any missing part gives nullptr.
Node* FindKey(Node& top, const std::string& hive, const std::string& key) {
  if (hive.empty()) return nullptr;
  Node* node = FindChild(top, hive);
  for (const std::string& part : SplitPath(key)) {
    if (node == nullptr) return nullptr;
    node = FindChild(*node, part);
  }
  return node;
}

// Creates whatever parts are missing. The kMaxDepth bound on hive plus parts keeps every key it
// makes within the depth NodeFromJson accepts, so the file can be read back.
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
      // Taken after the push_back, because the push can move the siblings; node itself lives in
      // the parent's vector and does not move.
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
    // Fewer than `extra` bytes remain after the lead byte; e.g. a two-byte lead as the final byte
    // gives n - i == 1, which is not more than 1.
    if (n - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      // Six payload bits from each continuation byte: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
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

// Two lowercase digits per byte: {0x0a, 0xff} gives "0aff".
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

// Accepts either case. An odd length or a non-hex digit fails, and out may then hold the bytes
// decoded so far.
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

// Valid UTF-8 is stored as a plain JSON string; anything else becomes {"hex": ...}. nlohmann's
// dump throws on invalid UTF-8 by default, so every name and string passes through here.
json TextToJson(const std::string& text) {
  if (ValidUtf8(text)) return text;
  return json{{"hex", ToHex(reinterpret_cast<const uint8_t*>(text.data()), text.size())}};
}

bool TextFromJson(const json& j, std::string* out) {
  if (j.is_string()) {
    *out = j.get<std::string>();
    return true;
  }
  // Only an object whose single member is a "hex" string counts as hex text.
  if (j.is_object() && j.size() == 1 && j.contains("hex") && j["hex"].is_string()) {
    std::vector<uint8_t> bytes;
    if (!FromHex(j["hex"].get<std::string>(), &bytes)) return false;
    out->assign(bytes.begin(), bytes.end());
    return true;
  }
  return false;
}

// Recurses through the child keys. Binary data is always a bare hex string, and a dword is a JSON
// number.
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
  // The type is read as a 64-bit number against 32-bit labels; a type outside the three known
  // ones, such as 2, fails.
  switch (j["type"].get<uint64_t>()) {
    case static_cast<uint32_t>(RegType::kString):
      v->type = RegType::kString;
      return TextFromJson(data, &v->string);
    case static_cast<uint32_t>(RegType::kDword):
      // A dword must be a non-negative integer no larger than UINT32_MAX.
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

// The depth check stops recursion into a file nested deeper than kMaxDepth. Any bad value or key
// anywhere fails the whole tree.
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

// The hives of `text` into top.keys.
int Parse(const std::string& text, Node* top) {
  // Parsing without exceptions makes malformed JSON come back as a discarded value.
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

// dump(1) indents by one space. The catch turns any dump failure into kRegIoError instead of an
// exception.
int Serialize(const Node& top, std::string* text) {
  json hives = json::array();
  for (const Node& hive : top.keys) hives.push_back(NodeToJson(hive));
  json doc{{"format", kFormat}, {"hives", std::move(hives)}};
  try {
    *text = doc.dump(1);
  } catch (const json::exception&) {
    return kRegIoError;
  }
  *text += '\n';
  return kRegOk;
}

// Runs `op` on the registry under the file lock (shared to read, exclusive to
// change). When a changing op returns kRegOk and says it changed something, the
// file is rewritten; a file that cannot be read or parsed fails every operation
// with kRegIoError and is left as it is. A missing file is an empty registry.
int Transact(bool change, const std::function<int(Node& top, bool* changed)>& op) {
  const std::filesystem::path dir = MachineRoot();
  int status = kRegOk;
  const bool ok = detail::WithLockedFile(
      dir / kFileName, dir / kLockName, change, kMaxFileSize,
      [&](std::string* text, bool exists) {
        Node top;
        if (exists) status = Parse(*text, &top);
        if (status != kRegOk) return false;
        bool changed = false;
        status = op(top, &changed);
        // Read-only calls, failed operations and operations that changed nothing all return false,
        // so the file is left untouched.
        if (status != kRegOk || !change || !changed) return false;
        status = Serialize(top, text);
        return status == kRegOk;
      });
  // A status set by the parser or the operation is returned as it is. kRegIoError results only
  // when WithLockedFile returns false while status is still kRegOk.
  return (ok || status != kRegOk) ? status : kRegIoError;
}

// Creates the key path if needed. A value with the same name is replaced in place, even when its
// type changes; otherwise the new value is appended.
int SetValue(const std::string& hive, const std::string& key, RegValue value) {
  return Transact(true, [&](Node& top, bool* changed) {
    Node* node = MakeKey(top, hive, key);
    if (node == nullptr) return kRegBadKey;
    *changed = true;
    if (RegValue* old = FindValue(*node, value.name)) {
      // E.g. setting "path" over an existing "PATH" keeps the name "PATH" and its position.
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
    // An existing key returns kRegOk without rewriting the file.
    if (FindKey(top, hive, key) != nullptr) return kRegOk;
    *changed = true;
    // MakeKey gives nullptr for an empty hive or a path that is too deep. changed was already set,
    // but a non-ok status stops the write.
    return MakeKey(top, hive, key) != nullptr ? kRegOk : kRegBadKey;
  });
}

// Any failure, including a file that cannot be read or parsed, reads as false.
bool Registry::KeyExists(const std::string& hive, const std::string& key) {
  bool exists = false;
  Transact(false, [&](Node& top, bool*) {
    exists = FindKey(top, hive, key) != nullptr;
    return kRegOk;
  });
  return exists;
}

// The split happens before the lock is taken. "A\\B\\C" gives the leaf "C" and the parent
// "A\\B\\", whose trailing separator SplitPath ignores. The whole subtree under the leaf is
// removed.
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

// SetString, SetDword and SetBinary each build a RegValue of their type and pass it to SetValue.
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

// A missing key gives status kRegNotFound. An existing key without the value gives kRegOk with
// nullopt, so status tells the two cases apart.
std::optional<RegValue> Registry::Query(const std::string& hive, const std::string& key,
                                        const std::string& name, int* status) {
  std::optional<RegValue> found;
  const int read = Transact(false, [&](Node& top, bool*) {
    Node* node = FindKey(top, hive, key);
    if (node == nullptr) return kRegNotFound;
    if (RegValue* v = FindValue(*node, name)) found = *v;
    return kRegOk;
  });
  if (status) *status = read;
  return found;
}

// A value of another type gives nullopt while status stays as Query set it.
std::optional<std::string> Registry::QueryString(const std::string& hive, const std::string& key,
                                                 const std::string& name, int* status) {
  std::optional<RegValue> v = Query(hive, key, name, status);
  if (!v || v->type != RegType::kString) return std::nullopt;
  return v->string;
}

std::optional<uint32_t> Registry::QueryDword(const std::string& hive, const std::string& key,
                                             const std::string& name) {
  std::optional<RegValue> v = Query(hive, key, name);
  if (!v || v->type != RegType::kDword) return std::nullopt;
  return v->dword;
}

// Indexes values in creation order. Each call re-reads the file, so a change made between calls
// can shift the indices; an index past the end gives kRegNoMoreItems.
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

// Same as EnumValue, but over the child keys of `key`.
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
