// The notification manager's records: mail and pager settings and recipients as the
// clients and the configuration file hold them. Each is a byte array of fixed size;
// fields are reached through the named offsets below with platform/bytes.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vmr::notify {

// Settings and recipient types.
inline constexpr uint32_t kPenTypeMail = 1;
inline constexpr uint32_t kPenTypePager = 2;

// ---- PenMailSettings: 343 bytes. ----
inline constexpr size_t kMailSettingsSize = 343;
inline constexpr size_t kMsMode = 0;            // u8: kMailModeDialUp, any other direct
inline constexpr size_t kMsSender = 1;          // 64, the "MAIL FROM" address
inline constexpr size_t kMsServer = 65;         // 64, SMTP server name or address
inline constexpr size_t kMsHeloDomain = 129;    // 64
inline constexpr size_t kMsTimeout = 193;       // u8, seconds per message (0 counts as 1)
inline constexpr size_t kMsOrganization = 194;  // 64
inline constexpr size_t kMsDialUser = 258;      // 32
inline constexpr size_t kMsDialPassword = 290;  // 32
inline constexpr size_t kMsDialEntry = 322;     // 21, phonebook entry name
inline constexpr size_t kMsAddressSize = 64;
inline constexpr size_t kMsDialUserSize = 32;
inline constexpr size_t kMsDialPasswordSize = 32;
inline constexpr size_t kMsDialEntrySize = 21;
inline constexpr uint8_t kMailModeDialUp = 2;
using PenMailSettings = std::array<uint8_t, kMailSettingsSize>;

// ---- PenPagerSettings: 68 bytes. ----
inline constexpr size_t kPagerSettingsSize = 68;
inline constexpr size_t kPsPort = 0;          // u8, 1..4 ("COM1".."COM4")
inline constexpr size_t kPsSpeed = 1;         // u8, 1..6 (300 to 19200 bit/s)
inline constexpr size_t kPsNoModemString = 2; // u8: 0 send the modem string
inline constexpr size_t kPsModemString = 3;   // 64
inline constexpr size_t kPsDialMode = 67;     // u8: 2 pulse, other tone
using PenPagerSettings = std::array<uint8_t, kPagerSettingsSize>;

// ---- PenMailAbonent: 133 bytes. ----
// The delay fills the record to its end: the "flag" byte that some writers place at
// 132 is the delay's high byte, and the manager copies it with the rest.
inline constexpr size_t kMailRecipientSize = 133;
inline constexpr size_t kMrAddress = 0;       // 128, addresses separated by commas
inline constexpr size_t kMrAddressSize = 128;
inline constexpr size_t kMrMask = 128;        // u8, severity mask
inline constexpr size_t kMrDelay = 129;       // u32, minutes before sending
// The console keeps one address of at most 63 characters in the first 64 bytes and a
// nickname after it; the manager reads the address up to its NUL and never sees it.
inline constexpr size_t kMrConsoleAddressSize = 64;
inline constexpr size_t kMrNickname = 64;     // 64, the console's display name
inline constexpr size_t kMrNicknameSize = 64;
using PenMailAbonent = std::array<uint8_t, kMailRecipientSize>;

// ---- PenPagerAbonent: 85 bytes. ----
inline constexpr size_t kPagerRecipientSize = 85;
inline constexpr size_t kPrType = 0;          // u8: kPagerAlpha or kPagerNumeric
inline constexpr size_t kPrPhone = 1;         // 20
inline constexpr size_t kPrMask = 21;         // u8
inline constexpr size_t kPrDelay = 22;        // u32, minutes
inline constexpr size_t kPrPagerId = 26;      // 44
inline constexpr size_t kPrValue = 70;        // u32
inline constexpr size_t kPrSmallValue = 74;   // u8
inline constexpr size_t kPrOwnMessage = 75;   // 9, a numeric pager's own message
inline constexpr size_t kPrOwnMessageSize = 9;
inline constexpr size_t kPrFlag = 84;         // u8
inline constexpr uint8_t kPagerAlpha = 1;
inline constexpr uint8_t kPagerNumeric = 2;
using PenPagerAbonent = std::array<uint8_t, kPagerRecipientSize>;

// Recipients per type.
inline constexpr uint32_t kMaxRecipients = 20;

// Severity masks of events, and the codes of control records.
inline constexpr uint8_t kSeverityCritical = 1;
inline constexpr uint8_t kSeverityWarning = 2;
inline constexpr uint8_t kSeverityInformational = 4;
inline constexpr uint8_t kEventKindControl = 1;
inline constexpr uint8_t kEventKindNotify = 2;
inline constexpr uint8_t kControlDropAll = 1;
inline constexpr uint8_t kControlDropNotDue = 2;

// Text of an event, terminator included.
inline constexpr size_t kEventTextSize = 512;

}  // namespace vmr::notify
