// A real SMTP server for tests: Debian's aiosmtpd (testing/smtp_server.py, run with
// /usr/bin/python3) on a loopback port. It records every session step and every
// message it accepts; it can refuse chosen recipients with 550 (or answer them with any
// reply line), answer QUIT with an
// error, and be stopped and started again on the same port to play a server that is
// down. The process is ended when the object goes (or when the test process dies).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vmr::testing {

struct SmtpServerOptions {
  std::vector<std::string> refuse;  // RCPT TO these (any case) gets 550
  std::string quit_reply;           // answer to QUIT instead of "221 Bye"
  // RCPT TO the address (any case) gets the reply line, e.g. "530 5.7.0 Log in first".
  std::map<std::string, std::string> rcpt_replies = {};
};

// One step of a session as the server saw it.
struct SmtpStep {
  std::string type;  // "helo", "mail", "rcpt", "data", "quit"
  std::string arg;   // the HELO name, the MAIL or RCPT address
  int reply = 0;     // RCPT: the code answered
};

// One accepted message: its envelope and its data as received, dot-stuffing undone,
// CR LF line ends kept.
struct SmtpMessage {
  std::string mail_from;
  std::vector<std::string> rcpt_tos;
  std::string data;
};

class SmtpServer {
 public:
  explicit SmtpServer(SmtpServerOptions options = {});
  ~SmtpServer();
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  // Starts the server; the first start picks a free port, later ones reuse it.
  // False (with a test failure added) when it did not come up.
  bool Start();
  void Stop();
  bool running() const { return pid_ > 0; }
  uint16_t port() const { return port_; }

  std::vector<SmtpStep> Steps() const;
  std::vector<SmtpMessage> Messages() const;

  // Polls the capture until pred holds; false when it still does not after `limit`
  // of real time (a guard against a hung test, not a measurement).
  bool WaitFor(const std::function<bool(const std::vector<SmtpMessage>&)>& pred,
               std::chrono::seconds limit = std::chrono::seconds(60)) const;
  bool WaitForMessageCount(size_t n, std::chrono::seconds limit = std::chrono::seconds(60)) const;
  // The number of messages accepted so far, read incrementally (cheap to poll).
  size_t MessageCount() const;

 private:
  SmtpServerOptions options_;
  std::filesystem::path folder_;
  std::filesystem::path capture_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  mutable size_t counted_offset_ = 0;
  mutable size_t counted_ = 0;
};

}  // namespace vmr::testing
