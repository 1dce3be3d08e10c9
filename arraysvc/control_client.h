// The client's side of arraysvc's control pipe: one line out, one answer back
// ("ok ..." or "error <why>"). Used by `arraysvc --control` and by the tests' fixture.
#pragma once

#include <algorithm>
#include <string>

#include "arraysvc/service.h"
#include "platform/message_pipe.h"

namespace vmr::arraysvc {

// Sends `line` to the service of the current machine root and returns its answer, or
// an "error ..." text of its own when the service cannot be reached in time.
inline std::string SendControlLine(const std::string& line, long connect_ms = 2000,
                                   long answer_ms = 20000) {
  auto connection = platform::ConnectPipe(kControlPipeName, connect_ms);
  if (!connection) return "error the control socket does not answer";
  // An empty message reads as the end of the connection: an empty line goes as a line
  // break, which the service strips, so that it answers it.
  const std::string sent = line.empty() ? std::string("\n") : line;
  if (connection->Send(sent.data(), sent.size()) != static_cast<long>(sent.size()))
    return "error cannot send";
  char buf[4096];
  long n = connection->Receive(buf, sizeof buf, answer_ms);
  if (n <= 0) return "error no answer";
  return std::string(buf, static_cast<size_t>(std::min<long>(n, sizeof buf)));
}

}  // namespace vmr::arraysvc
