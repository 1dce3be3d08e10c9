// The service's message files: text files of lines "<number> <text>" in its
// installation (global) path. Read anew for every look-up; the texts serve the
// diagnostic log only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "api/api_records.h"
#include "snmp/diag_log.h"

namespace vmr::snmp {

// Texts are cut to this many bytes less one (the agent's buffers).
inline constexpr size_t kMessageBufferSize = 256;

// The text of message `number` in `file` under `directory`: cut at its first CR or
// LF, leading white space removed, at most size-1 bytes. nullopt when the file or
// the number is missing, or the name is no plain file name (it must not leave the
// directory). A name that differs only in case from the file on disk is found.
std::optional<std::string> acyc_readmsgfile(const std::string& directory, const std::string& file,
                                            uint32_t number, size_t size = kMessageBufferSize);

// The event's message with every "%k" replaced by argument k (string, character,
// hexadecimal with its "00" padding, decimal); at most 255 bytes. nullopt when the
// message is missing (logged) or names an argument the event does not carry.
std::optional<std::string> acyc_formattrapmessage(const std::string& directory,
                                                  const api::ApiEvent& event, DiagLog& log);

}  // namespace vmr::snmp
