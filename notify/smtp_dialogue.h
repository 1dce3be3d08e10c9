// The SMTP session of one message over an open connection: greeting, HELO, MAIL,
// RCPT for each recipient, DATA with the composed message, QUIT.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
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

// Runs the session; 0 when the message was accepted (or, for a probe, the session
// was opened and greeted), else the status of the step that failed. `delivered` is
// set as soon as the server has accepted the message's data, before QUIT.
uint32_t RunSmtpDialogue(SmtpConnection& connection, const MailJob& job,
                         std::atomic<bool>& delivered);

}  // namespace vmr::notify
