/*
 * Turns SMTP reply lines into codes and classes, and codes into the courier statuses the session
 * returns. The dialogue uses ReplyStatus for the greeting and UnexpectedReplyStatus when a step
 * gets a reply it did not expect.
 */
#include "notify/smtp_reply.h"

#include "notify/courier.h"

namespace vmr::notify {

int ReplyCode(std::string_view line) {
  if (line.size() < 3) return 0;
  int code = 0;
  for (size_t i = 0; i < 3; ++i) {
    char c = line[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

bool ReplyContinues(std::string_view line) { return line.size() > 3 && line[3] == '-'; }

// For example, 454 gives 4, while 99 and 600 give 0.
int ReplyClass(int code) { return code >= 100 && code <= 599 ? code / 100 : 0; }

uint32_t ReplyStatus(int code) {
  switch (code) {
    case 211:
    case 220:
    case 221:
    case 250:
    case 251:
    case 354:
      return kCourierOk;
    case 421: return kReply421;
    case 450: return kReply450;
    case 451: return kReply451;
    case 452: return kReply452;
    case 500: return kReply500;
    case 501: return kReply501;
    case 502: return kReply502;
    case 503: return kReply503;
    case 504: return kReply504;
    case 550: return kReply550;
    case 551: return kReply551;
    case 552: return kReply552;
    case 553: return kReply553;
    case 554: return kReply554;
    default: break;
  }
  switch (ReplyClass(code)) {
    case 4: return kReplyTemporary;
    case 5: return kReplyPermanent;
    default: return kReplyUnexpected;
  }
}

// For example, 221 in answer to MAIL maps to kCourierOk, which is replaced by kReplyUnexpected.
uint32_t UnexpectedReplyStatus(int code) {
  uint32_t status = ReplyStatus(code);
  return status == kCourierOk ? kReplyUnexpected : status;
}

}  // namespace vmr::notify
