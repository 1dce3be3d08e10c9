/*
 * Turns the failure statuses of the sender and of the worker into log text and into the two
 * decisions TryMail needs: whether to drop the notification, and whether to skip the other mail
 * for the rest of the pass. ReplyCodeOf is shared by both sides, so a specific reply status is
 * always described and classified by its own three-digit code.
 */
#include "notify/mail_failure.h"

#include <cstdio>

#include "notify/courier.h"

namespace vmr::notify {

namespace {

// The reply code behind a reply status of the sender; 0 for the other statuses.
int ReplyCodeOf(uint32_t status) {
  switch (status) {
    case kReply421: return 421;
    case kReply450: return 450;
    case kReply451: return 451;
    case kReply452: return 452;
    case kReply500: return 500;
    case kReply501: return 501;
    case kReply502: return 502;
    case kReply503: return 503;
    case kReply504: return 504;
    case kReply550: return 550;
    case kReply551: return 551;
    case kReply552: return 552;
    case kReply553: return 553;
    case kReply554: return 554;
    default: return 0;
  }
}

}  // namespace

std::string DescribeMailFailure(uint32_t status, int reply_code) {
  if (int code = ReplyCodeOf(status); code != 0)
    return "the server answered " + std::to_string(code);
  // The generic class statuses name a code only when the sender reported one: kReplyPermanent with
  // reply_code 557 gives "the server answered 557", and with 0 it gives the fixed phrase below.
  if ((status == kReplyTemporary || status == kReplyPermanent) && reply_code != 0)
    return "the server answered " + std::to_string(reply_code);
  switch (status) {
    case kCourierBadArgument: return "a missing or unsafe address, server or text";
    case kCourierConnectFailed: return "no connection to the server";
    case kCourierNoMemory: return "out of memory";
    case kCourierNoThread: return "no sending thread could be started";
    case kCourierCancelled:
    case kCourierStuck: return "no answer within the time-out";
    case kCourierBadGreeting: return "the server did not greet";
    case kCourierNoSocket: return "no socket could be made";
    case kReplyUnexpected: return "an unexpected reply, or the connection broke";
    case kReplyTemporary: return "the server answered with a 4xx code";
    case kReplyPermanent: return "the server answered with a 5xx code";
    case kMailNoSettings: return "the mail settings cannot be read";
    case kMailNoDialUp: return "dial-up is asked for but not installed";
    case kMailDialFailed: return "the dial-up connection failed";
    // Unlisted statuses print as eight zero-padded hex digits; the nine-byte buffer holds them and
    // the terminator.
    default: return "status 0x" + [status] {
      char hex[9];
      std::snprintf(hex, sizeof hex, "%08x", status);
      return std::string(hex);
    }();
  }
}

bool PermanentMailFailure(uint32_t status) {
  // kReply421 maps to 421, which is below 500, so it is retried; MailServerUnreachable makes the
  // pass skip the other mail instead.
  return ReplyCodeOf(status) >= 500 || status == kReplyPermanent;
}

bool MailServerUnreachable(uint32_t status) {
  // The worker's own settings and dial-up failures are listed too, since any other message would
  // hit them the same way.
  switch (status) {
    case kCourierConnectFailed:
    case kCourierCancelled:
    case kCourierStuck:
    case kCourierBadGreeting:
    case kCourierNoSocket:
    case kReply421:
    case kMailNoSettings:
    case kMailNoDialUp:
    case kMailDialFailed:
      return true;
    default:
      return false;
  }
}

}  // namespace vmr::notify
