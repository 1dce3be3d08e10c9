/*
 * Runs a Python SMTP test server as a child process and reads what it recorded from a JSON-lines
 * capture file in a temporary folder. Start forks and execs the script, then waits for its "READY
 * <port>" line on a pipe to learn the port. Stop ends the child with SIGTERM and reaps it. Steps
 * and Messages re-parse the whole capture on every call. MessageCount instead keeps an offset and
 * a count, so fast polling reads only new lines.
 */
#include "testing/smtp_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vmr::testing {
namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kStartLimitMs = 60000;

std::filesystem::path ScriptPath() {
  // Uses the script in the source tree when VMR_TEST_SOURCE_DIR is set and non-empty, else the one
  // beside this source file's compile-time path.
  if (const char* source = std::getenv("VMR_TEST_SOURCE_DIR"); source != nullptr && *source) {
    return std::filesystem::path(source) / "testing" / "smtp_server.py";
  }
  return std::filesystem::path(__FILE__).parent_path() / "smtp_server.py";
}

// Reads two hex digits per byte; an odd trailing digit is ignored, so "414" gives "A".
std::string FromHex(const std::string& hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::vector<nlohmann::json> ReadCapture(const std::filesystem::path& path) {
  std::vector<nlohmann::json> records;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // Parses without exceptions, so any line that is not valid JSON is skipped.
    auto record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_discarded()) records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

SmtpServer::SmtpServer(SmtpServerOptions options) : options_(std::move(options)) {
  std::string templ = (std::filesystem::temp_directory_path() / "vmr-smtp-XXXXXX").string();
  // When mkdtemp fails, folder_ stays empty and the destructor removes nothing.
  if (::mkdtemp(templ.data()) != nullptr) folder_ = templ;
  capture_ = folder_ / "capture.jsonl";
}

SmtpServer::~SmtpServer() {
  Stop();
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool SmtpServer::Start() {
  // If already running, a second Start keeps the same process and port.
  if (pid_ > 0) return true;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "SmtpServer: pipe failed";
    return false;
  }
  std::vector<std::string> args = {kPython, ScriptPath().string(), "--capture", capture_.string(),
                                   "--port", std::to_string(port_)};
  for (const std::string& address : options_.refuse) {
    args.push_back("--refuse");
    args.push_back(address);
  }
  for (const auto& [address, reply] : options_.rcpt_replies) {
    args.push_back("--rcpt-reply");
    args.push_back(address + "=" + reply);
  }
  if (!options_.quit_reply.empty()) {
    args.push_back("--quit-reply");
    args.push_back(options_.quit_reply);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    ADD_FAILURE() << "SmtpServer: fork failed";
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(kPython, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  pid_ = pid;

  // Wait for "READY <port>".
  std::string text;
  bool ready = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
  while (!ready && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    // Polling in 100 ms slices lets the deadline be checked even when the script prints nothing;
    // EINTR just polls again.
    int n = ::poll(&p, 1, 100);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    char chunk[128];
    ssize_t got = ::read(out[0], chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
    size_t at = text.find("READY ");
    size_t end = at == std::string::npos ? std::string::npos : text.find('\n', at);
    if (end != std::string::npos) {
      // For "READY 2525\n", at + 6 points at "2525" and end - at - 6 is its four digits, so port_
      // becomes 2525.
      port_ = static_cast<uint16_t>(std::stoi(text.substr(at + 6, end - at - 6)));
      ready = true;
    }
  }
  ::close(out[0]);
  if (!ready) {
    ADD_FAILURE() << "SmtpServer: the server did not start";
    // Kills and reaps the child that never reported ready.
    Stop();
    return false;
  }
  return true;
}

void SmtpServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::vector<SmtpStep> SmtpServer::Steps() const {
  std::vector<SmtpStep> steps;
  for (const auto& r : ReadCapture(capture_)) {
    SmtpStep s;
    s.type = r.value("type", "");
    // Data records are messages, which Messages returns instead.
    if (s.type == "data") continue;
    s.arg = r.value("arg", "");
    s.reply = r.value("reply", 0);
    steps.push_back(std::move(s));
  }
  return steps;
}

std::vector<SmtpMessage> SmtpServer::Messages() const {
  std::vector<SmtpMessage> messages;
  for (const auto& r : ReadCapture(capture_)) {
    if (r.value("type", "") != "data") continue;
    SmtpMessage m;
    m.mail_from = r.value("mail_from", "");
    m.rcpt_tos = r.value("rcpt_tos", std::vector<std::string>{});
    m.data = FromHex(r.value("data", ""));
    messages.push_back(std::move(m));
  }
  return messages;
}

bool SmtpServer::WaitFor(const std::function<bool(const std::vector<SmtpMessage>&)>& pred,
                         std::chrono::seconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (pred(Messages())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool SmtpServer::WaitForMessageCount(size_t n, std::chrono::seconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (MessageCount() >= n) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

size_t SmtpServer::MessageCount() const {
  std::ifstream in(capture_, std::ios::binary);
  if (!in) return counted_;
  // Resumes at the offset where the previous call stopped; counted_ and counted_offset_ carry over
  // between calls.
  in.seekg(static_cast<std::streamoff>(counted_offset_));
  std::string line;
  // Only whole lines: a line still being written is counted next time.
  while (std::getline(in, line) && !in.eof()) {
    counted_offset_ += line.size() + 1;
    // The match depends on the capture writer's exact spacing of the type field.
    if (line.find("\"type\": \"data\"") != std::string::npos) ++counted_;
  }
  return counted_;
}

}  // namespace vmr::testing
