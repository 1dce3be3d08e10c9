// The SMTP mail sender (libcourier.so). One call sends one message: the caller's
// thread starts a sending thread for it and waits at most the time-out it passes; a
// message that overruns is cancelled.
//
// What a caller may rely on: every string is copied before the call returns, so the
// caller keeps ownership of its arguments; several calls may run at once from
// different threads; an argument holding a control character (or, in an address, an
// angle bracket) is refused before anything is sent; a message whose data the server
// accepted counts as sent even when the closing of the session fails or overruns.
#pragma once

#include <cstdint>

#include "notify/export.h"

extern "C" {

// recipients: addresses separated by commas (blanks around them are ignored, empty
// ones skipped); a recipient the server refuses for good does not stop the others
// (the message goes to those it takes; it fails only when it takes none); subject and organization may be empty; an empty HELO domain is
// replaced by the server; body: body_length bytes. spare is carried along and not
// used: any value sends the message. Returns 0 or a status below.
VMR_NOTIFY_EXPORT uint32_t SendCourier(const char* recipients, const char* sender,
                                       const char* server, const char* helo_domain,
                                       const char* subject, const char* organization,
                                       uint32_t timeout_seconds, const char* body,
                                       uint32_t body_length, uint32_t spare);

// What SendCourierStoppable tells beyond its status.
struct CourierOutcome {
  // The server's reply code at the step that failed; 0 when no reply was the cause.
  int32_t reply_code;
  // The recipients the server refused for good while it took the message for the
  // others, as "address (code)" separated by ", "; cut to fit, NUL-terminated.
  char refused[512];
};

// SendCourier that a stop of the caller's cuts at once, and that tells more: when
// `stop_fd` (a descriptor the caller keeps, -1 for none) is or becomes readable, the
// session in progress is cancelled and the call returns kCourierCancelled (kCourierOk
// when the server had already accepted the message's data). `outcome` (may be null)
// is filled whatever the status.
VMR_NOTIFY_EXPORT uint32_t SendCourierStoppable(const char* recipients, const char* sender,
                                                const char* server, const char* helo_domain,
                                                const char* subject, const char* organization,
                                                uint32_t timeout_seconds, const char* body,
                                                uint32_t body_length, int stop_fd,
                                                CourierOutcome* outcome);

// A trial session with `server` that sends no mail: greeting, HELO and QUIT, with
// the same time-out, HELO rule and statuses as SendCourier. The dial-up library
// uses it to learn whether a mail server is reachable.
VMR_NOTIFY_EXPORT uint32_t ProbeCourierServer(const char* server, const char* helo_domain,
                                              uint32_t timeout_seconds);

}  // extern "C"

namespace vmr::notify {

// Statuses of the sender itself.
inline constexpr uint32_t kCourierOk = 0;
inline constexpr uint32_t kCourierBadArgument = 0xab1d0003;    // missing, empty or unsafe
inline constexpr uint32_t kCourierConnectFailed = 0xab1d0004;  // no connection to the server
inline constexpr uint32_t kCourierNoMemory = 0xab1d0005;
inline constexpr uint32_t kCourierNoThread = 0xab1d0006;
inline constexpr uint32_t kCourierCancelled = 0xab1d0007;      // time-out or stop; the thread stopped
inline constexpr uint32_t kCourierStuck = 0xab1d0008;          // time-out; it did not stop in time
inline constexpr uint32_t kCourierBadGreeting = 0xab1d0009;
inline constexpr uint32_t kCourierNoSocket = 0xab1d000a;

// Statuses of the server's error replies (see smtp_reply.h for the mapping).
inline constexpr uint32_t kReply500 = 0xab0d0001;
inline constexpr uint32_t kReply501 = 0xab0d0002;
inline constexpr uint32_t kReply502 = 0xab0d0003;
inline constexpr uint32_t kReply503 = 0xab0d0004;
inline constexpr uint32_t kReply504 = 0xab0d0005;
inline constexpr uint32_t kReply421 = 0xab0d0008;
inline constexpr uint32_t kReply450 = 0xab0d0009;
inline constexpr uint32_t kReply550 = 0xab0d000a;
inline constexpr uint32_t kReply451 = 0xab0d000b;
inline constexpr uint32_t kReply551 = 0xab0d000c;
inline constexpr uint32_t kReply452 = 0xab0d000e;
inline constexpr uint32_t kReply552 = 0xab0d000f;
inline constexpr uint32_t kReply553 = 0xab0d0010;
inline constexpr uint32_t kReply554 = 0xab0d0011;
// A positive reply that is not the one expected at that step of the session, a reply
// that is too long or malformed, and a connection that breaks mid-session.
inline constexpr uint32_t kReplyUnexpected = 0xab0d0012;
// Any other error reply, by its class: 4xx (try again later) and 5xx (refused for good).
inline constexpr uint32_t kReplyTemporary = 0xab0d0013;
inline constexpr uint32_t kReplyPermanent = 0xab0d0014;

// The server's port: 25 unless the machine's registry says otherwise (tests run
// their server on a free loopback port).
inline constexpr uint16_t kSmtpDefaultPort = 25;
inline constexpr const char* kCourierRegistryKey = "SOFTWARE\\VMR\\Courier";
inline constexpr const char* kSmtpPortValue = "SmtpPort";

}  // namespace vmr::notify
