// The configuration an installed service starts from: on its first start the shipped
// sample becomes $VMR_ROOT/arraysvc.json. This runs as root in a folder the machine's
// group may write, so it never follows a link there, writes nothing outside the root,
// and leaves either the whole sample under that name or nothing at all.
#pragma once

#include <filesystem>
#include <string>

namespace vmr::arraysvc {

// The configuration's name in the machine root.
inline constexpr const char* kConfigFileName = "arraysvc.json";

// Makes `sample` (plain, or compressed with gzip; "<sample>.gz" when `sample` is
// missing) the configuration of the machine root, unless the root holds one already
// that the service loads: such a file is kept; an empty one (what an interrupted copy
// of an older installation left) is replaced, and so is one the service cannot load,
// which is kept aside ("<config>.bad", said in *note). A sample the service would not
// load is never copied. A link, or anything but a regular file, under the
// configuration's name is refused, as is a root others may write. "" when the root
// holds a configuration afterwards, else why not.
std::string InstallFirstConfig(const std::filesystem::path& sample, std::string* note = nullptr);

}  // namespace vmr::arraysvc
