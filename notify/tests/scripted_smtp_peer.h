// A scripted SMTP peer on a loopback port, for the sessions a real server does not
// produce: wrong codes, multi-line and over-long replies, silence, early closes. It
// sends a fixed greeting and answers each command line through a function.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vmr::notify {

class ScriptedSmtpPeer {
 public:
  // Raw bytes sent for a line ("250 OK\r\n"), or one of the markers below.
  using Responder = std::function<std::string(const std::string& line)>;
  static constexpr const char* kNoReply = "";          // say nothing, keep listening
  static constexpr const char* kClose = "<close>";     // close the connection
  // The line handed to the responder when the message's end marker arrives.
  static constexpr const char* kEndOfData = "<end of data>";

  // An empty greeting: the peer never greets.
  ScriptedSmtpPeer(std::string greeting, Responder responder);
  ~ScriptedSmtpPeer();

  uint16_t port() const { return port_; }
  // Every command line received, and each message line prefixed with "D:".
  std::vector<std::string> Lines() const;
  int Connections() const;

  // Answers a well-behaved server would give; `overrides` replaces the answer to a
  // command word ("HELO", "MAIL", "RCPT", "DATA", "QUIT") or to kEndOfData.
  static Responder Standard(std::map<std::string, std::string> overrides = {});

 private:
  void Serve();
  void Handle(int fd);

  std::string greeting_;
  Responder responder_;
  int listener_ = -1;
  int stop_fd_ = -1;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  int connections_ = 0;
  std::thread thread_;
};

// A loopback port on which nothing listens.
uint16_t ClosedLoopbackPort();

}  // namespace vmr::notify
