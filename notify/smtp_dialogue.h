// The SMTP session of one message over an open connection: greeting, HELO, MAIL,
// RCPT for each recipient, DATA with the composed message, QUIT.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "notify/smtp_connection.h"

namespace vmr::notify {

// Longest reply line read after each command, and after DATA and the message.
inline constexpr size_t kMaxReplyLine = 512;
inline constexpr size_t kMaxDataReplyLine = 1024;
// Lines of one multi-line reply; a server that sends more is not followed further.
inline constexpr size_t kMaxReplyLines = 100;

struct MailJob {
  std::vector<std::string> recipients;  // trimmed, none empty
  std::string sender;
  std::string helo_domain;              // the server when none was given
  std::string subject;
  std::string organization;
  std::string body;
  bool probe_only = false;              // greeting, HELO and QUIT only
};

// What a session tells beyond its status.
struct SmtpOutcome {
  int reply_code = 0;  // the server's reply at the step that failed (0: none)
  // Recipients the server refused for good (a 5xx reply to RCPT) while it took the
  // message for the others, with the code of each refusal.
  std::vector<std::pair<std::string, int>> refused;
};

// Runs the session; 0 when the message was accepted (or, for a probe, the session
// was opened and greeted), else the status of the step that failed. A recipient the
// server refuses for good does not stop the others: the message goes to those it
// accepts (their refusals in `outcome`), and fails with the refusal only when it
// accepts none. `delivered` is set as soon as the server has accepted the message's
// data, before QUIT.
uint32_t RunSmtpDialogue(SmtpConnection& connection, const MailJob& job,
                         std::atomic<bool>& delivered, SmtpOutcome* outcome = nullptr);

}  // namespace vmr::notify
