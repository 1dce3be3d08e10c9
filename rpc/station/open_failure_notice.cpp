/*
 * Turns a failed client creation into one plain sentence and says it once per server and error
 * text. Failed keeps the last error said for each server in said_ and writes only when the new
 * text differs from it, to standard error and the event log. Succeeded erases the server's entry,
 * so its next failure is said again.
 */
#include "rpc/station/open_failure_notice.h"

#include <cstdio>

#include "platform/event_log.h"

namespace vmr::rpc {
namespace {

constexpr const char* kProgram = "cmdrelay";

bool Holds(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

std::string OpenFailureNotice::Explain(const std::string& server, const std::string& error) {
  std::string why;
  // The tests run in order and the first match wins: a text holding both "Port mapper failure" and
  // "timed out" is explained as rpcbind not answering.
  if (Holds(error, "Program not registered")) {
    why = "no command server is registered with rpcbind there (RPC program 300503): cmdserver "
          "is not running on " + server;
  } else if (Holds(error, "Unknown host")) {
    why = "the host name is not known";
  } else if (Holds(error, "Port mapper failure") || Holds(error, "Unable to receive") ||
             Holds(error, "Unable to send")) {
    why = "its rpcbind does not answer";
  } else if (Holds(error, "Connection refused")) {
    // rpcbind answered with a port, and nothing takes connections there: a command
    // server that ended without taking back its registration.
    why = "the command server did not answer at the port its rpcbind names (cmdserver may have "
          "ended there)";
  } else if (Holds(error, "timed out") || Holds(error, "Timed out")) {
    why = "it does not answer in time";
  } else {
    why = "the RPC runtime failed";
  }
  return "cannot reach the command server on " + server + ": " + why + " (" + error +
         "); the console's requests for " + server + " fail until it answers";
}

bool OpenFailureNotice::Failed(const std::string& server, const std::string& error) {
  // try_emplace stores the error only for a server not yet in said_; first tells whether it was
  // new.
  auto [it, first] = said_.try_emplace(server, error);
  // Only a repeat of the exact text is silent; a different text replaces the stored one and is
  // said.
  if (!first && it->second == error) return false;
  it->second = error;
  const std::string text = Explain(server, error);
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  std::fflush(stderr);
  platform::ReportEvent(kProgram, platform::EventType::kWarning, text);
  return true;
}

void OpenFailureNotice::Succeeded(const std::string& server) { said_.erase(server); }

}  // namespace vmr::rpc
