// The DMI proxy's messages: its registration with the message system, the launcher
// command line that names this server, and the answer to a request for the proxy's
// attributes, built in place in the received message's buffer.
//
// What a caller may rely on: BuildAnswer reads and writes only inside the buffer it
// is given; every offset and count of the request is checked against the message's
// length and the buffer's size first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vmr::dmi {

inline constexpr uint32_t FourCc(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

inline constexpr const char* kProductName = "Corvane VMR Management Software";
inline constexpr uint32_t kScsiWord = FourCc("SCSI");
inline constexpr uint32_t kCommandAttribute = FourCc("CMND");  // 0x444E4D43

// Registration message.
namespace registration {
inline constexpr size_t kWord0 = 0;        // "CPRG"
inline constexpr size_t kWord1 = 4;        // "BBDR"
inline constexpr size_t kVersion = 16;     // u16 1
inline constexpr size_t kKind = 24;        // "BBD1"
inline constexpr size_t kCode = 28;        // u32 0x00012200
inline constexpr size_t kProduct = 32;     // "SCSI"
inline constexpr size_t kNameCount = 36;   // u16 characters with the NUL
inline constexpr size_t kName = 38;        // UTF-16
inline constexpr uint32_t kCodeValue = 0x00012200;
}  // namespace registration

// Request and answer.
namespace request {
inline constexpr size_t kHeaderLength = 8;   // u16 H (0 means 12)
inline constexpr uint16_t kDefaultHeader = 12;
inline constexpr size_t kBodyKind = 0;       // body: 2 in an answer
inline constexpr size_t kBodyDirection = 1;  // body: 0 request, 1 answer
inline constexpr size_t kBodyFlag = 3;       // body: flag byte for the command line
inline constexpr size_t kBodyType = 11;      // body: 2 for the kind that is answered
inline constexpr size_t kBodySection = 18;   // body: u16 S
inline constexpr size_t kSectionCount = 2;   // section: u16 C in, u16 L out
inline constexpr size_t kSectionAnswer = 4;  // section: where the answer block ends up
inline constexpr size_t kSectionBuild = 16;  // section: where the answer block is built
inline constexpr size_t kAnswerExtra = 34;   // the answer's length is H + 34 + L
inline constexpr uint8_t kAnsweredType = 2;
inline constexpr uint8_t kAnswerKind = 2;
inline constexpr uint8_t kAnswerDirection = 1;
}  // namespace request

inline constexpr size_t kCommandLineBuffer = 256;

std::vector<uint8_t> RegistrationMessage();

// "launcher.exe IPX <20 digits>0000 <1|0> <computer>", cut to fit its 256-byte
// buffer with a NUL.
std::string LauncherCommandLine(const std::string& ipx_digits, uint8_t flag,
                                const std::string& computer);

enum class AnswerResult {
  kAnswer,      // *answer_length bytes from the message's start are the answer
  kNoAnswer,    // well formed, but nothing to answer (not a request of the answered kind)
  kMalformed,   // an offset or count points outside the message or the buffer
};

// The message lies at buffer[offset, length); the buffer holds `capacity` bytes.
// `line` gives the command line for a flag byte.
AnswerResult BuildAnswer(uint8_t* buffer, size_t capacity, uint32_t offset, uint32_t length,
                         const std::function<std::string(uint8_t flag)>& line,
                         uint32_t* answer_length);

}  // namespace vmr::dmi
