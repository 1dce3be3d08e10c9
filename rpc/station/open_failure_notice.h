// What the command relay says when it cannot reach a managed server's command
// server. The console asks again at every open and every ping, so the same failure
// would be written over and over; it is said once per server and kind of failure, in
// plain words (what is missing, on which host), on standard error and in the event
// log, and said again only after the server answered in between or failed otherwise.
//
// What a caller may rely on: one thread (the relay's).
#pragma once

#include <map>
#include <string>

namespace vmr::rpc {

class OpenFailureNotice {
 public:
  // `error` is the RPC runtime's text for the failed client creation. True when the
  // failure was said now, false when it repeats the last one said for `server`.
  bool Failed(const std::string& server, const std::string& error);
  // `server` answered.
  void Succeeded(const std::string& server);

  // The plain sentence for a failure.
  static std::string Explain(const std::string& server, const std::string& error);

 private:
  std::map<std::string, std::string> said_;  // server -> the error last said
};

}  // namespace vmr::rpc
