/*
 * Checks a typed array name before a rename and builds the request that carries it. CheckRename
 * trims the text, then refuses in order: silently when the array can't be renamed or the name is
 * empty or unchanged, with a message when it is too long, then when it is already used.
 */
#include "console/config/views/rename.h"

#include <algorithm>
#include <string>

#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_array.h"
#include "console/core/files/string_table.h"
#include "platform/bytes.h"

namespace vmr::console::config {

RenameCheck CheckRename(const CScDoc& doc, const RUIArray& array, const std::string& typed) {
  RenameCheck c;
  // Only spaces and tabs are trimmed, at both ends: "  abc\t" gives b = 2 and last = 4, so
  // substr(2, 3) is "abc"; text of blanks alone leaves the name empty.
  const size_t b = typed.find_first_not_of(" \t");
  if (b != std::string::npos) c.name = typed.substr(b, typed.find_last_not_of(" \t") - b + 1);
  if (!array.CanRename() || c.name.empty() || c.name == array.Name()) return c;
  if (c.name.size() > kMaxArrayName) {
    c.message = MakeMessage(kCfgRenameTooLong, static_cast<int>(kMaxArrayName));
    // The limit counts bytes: a name of no more letters than that, some of them outside
    // plain ASCII, is told why it is still too long.
    const size_t letters = static_cast<size_t>(
        std::count_if(c.name.begin(), c.name.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
    if (letters <= kMaxArrayName) {
      c.message.text += " (" + std::to_string(kMaxArrayName) +
                        " bytes: a letter outside plain ASCII takes two or more)";
    }
    return c;
  }
  // The duplicate check runs only on names that passed the length check.
  if (doc.ArrayNameExists(c.name)) {
    c.message = MakeMessage(kCfgRenameDuplicate);
    return c;
  }
  c.accepted = true;
  return c;
}

RenameRequest MakeRenameRequest(const RUIArray& array, const std::string& name) {
  RenameRequest r{};
  platform::StoreU32(r.data() + api::alias_request::kArray, static_cast<uint32_t>(array.GetKey().Element()));
  // StoreText is bounded by kNameSize, and the rest of the zero-initialised request stays zero.
  platform::StoreText(r.data() + api::alias_request::kName, api::alias_request::kNameSize, name);
  return r;
}

}  // namespace vmr::console::config
