#include "notify/smtp_dialogue.h"

#include <ctime>
#include <initializer_list>

#include "notify/courier.h"
#include "notify/mail_message.h"
#include "notify/smtp_reply.h"

namespace vmr::notify {
namespace {

using Io = SmtpConnection::Io;

struct Reply {
  uint32_t status = kCourierOk;  // kCourierCancelled, kReplyUnexpected or 0
  int code = 0;
};

// Reads a whole reply, following "ddd-" continuation lines; its code is that of
// the last line.
Reply ReadReply(SmtpConnection& connection, size_t max_line) {
  Reply reply;
  std::string line;
  for (size_t lines = 0; lines < kMaxReplyLines; ++lines) {
    Io io = connection.ReadLine(max_line, &line);
    if (io == Io::kCancelled) return {kCourierCancelled, 0};
    if (io != Io::kOk) return {kReplyUnexpected, 0};
    if (!ReplyContinues(line)) {
      reply.code = ReplyCode(line);
      return reply;
    }
  }
  return {kReplyUnexpected, 0};
}

class Session {
 public:
  explicit Session(SmtpConnection& connection) : connection_(connection) {}

  // Sends the command (when not empty) and reads its reply; 0 when the reply has
  // one of the expected codes.
  uint32_t Step(const std::string& command, std::initializer_list<int> expected,
                size_t max_line = kMaxReplyLine) {
    if (!command.empty()) {
      uint32_t status = Send(command + "\r\n");
      if (status != kCourierOk) return status;
    }
    Reply reply = ReadReply(connection_, max_line);
    if (reply.status != kCourierOk) return reply.status;
    for (int code : expected) {
      if (reply.code == code) return kCourierOk;
    }
    last_code_ = reply.code;
    return UnexpectedReplyStatus(reply.code);
  }

  uint32_t Send(std::string_view text) {
    switch (connection_.Write(text)) {
      case Io::kOk: return kCourierOk;
      case Io::kCancelled: return kCourierCancelled;
      default: return kReplyUnexpected;
    }
  }

  int last_code() const { return last_code_; }

 private:
  SmtpConnection& connection_;
  int last_code_ = 0;
};

}  // namespace

uint32_t RunSmtpDialogue(SmtpConnection& connection, const MailJob& job,
                         std::atomic<bool>& delivered, SmtpOutcome* outcome) {
  SmtpOutcome local;
  SmtpOutcome& out = outcome != nullptr ? *outcome : local;
  Session session(connection);
  auto failed = [&](uint32_t status) {
    out.reply_code = session.last_code();
    return status;
  };
  uint32_t status = session.Step("", {220});
  if (status != kCourierOk) {
    // A greeting with an error code reports that code; any other wrong greeting
    // reports the greeting itself.
    if (status == kCourierCancelled) return status;
    uint32_t own = ReplyStatus(session.last_code());
    return failed(own != kCourierOk && session.last_code() != 0 ? own : kCourierBadGreeting);
  }
  status = session.Step("HELO " + job.helo_domain, {250});
  if (status != kCourierOk) return failed(status);
  if (!job.probe_only) {
    status = session.Step("MAIL FROM:<" + job.sender + ">", {250});
    if (status != kCourierOk) return failed(status);
    size_t accepted = 0;
    uint32_t refusal = kCourierOk;
    int refusal_code = 0;
    for (const std::string& address : job.recipients) {
      status = session.Step("RCPT TO:<" + address + ">", {250, 251});
      if (status == kCourierOk) {
        ++accepted;
        continue;
      }
      // Refused for good: the others still get the message.
      if (ReplyClass(session.last_code()) == 5) {
        out.refused.emplace_back(address, session.last_code());
        refusal = status;
        refusal_code = session.last_code();
        continue;
      }
      return failed(status);
    }
    if (accepted == 0) {
      out.refused.clear();  // nobody took it: the refusal is the session's own failure
      out.reply_code = refusal_code;
      return refusal;
    }
    MailHeader header;
    header.date = FormatMailDate(std::time(nullptr));
    header.sender = job.sender;
    header.recipients = job.recipients;
    header.subject = job.subject;
    header.organization = job.organization;
    std::string data = ToDataLines(ComposeMessage(header, job.body));
    data.append("\r\n.\r\n");
    status = session.Step("DATA", {354}, kMaxDataReplyLine);
    if (status != kCourierOk) return failed(status);
    status = session.Send(data);
    if (status != kCourierOk) return failed(status);
    status = session.Step("", {250}, kMaxDataReplyLine);
    if (status != kCourierOk) return failed(status);
    delivered.store(true);
  }
  status = session.Step("QUIT", {221});
  // The message is with the server once its data was accepted; how the session
  // ends no longer changes that.
  if (delivered.load()) return kCourierOk;
  return failed(status);
}

}  // namespace vmr::notify
