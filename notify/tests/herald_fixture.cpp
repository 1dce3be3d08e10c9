/*
 * Helpers for the notification manager tests. They build settings, recipient and event records
 * byte by byte, read and write files whole, and change the working directory for a scope. They
 * also start the separate herald_peer program as a second process. Peer::Run runs a list of steps
 * and returns the exit code. A Peer object starts a peer that takes the lock and keeps it until
 * the object is destroyed.
 */
#include "herald_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/bytes.h"
#include "testing/tied_child.h"

namespace vmr::notify {
namespace {

std::filesystem::path PeerPath() {
  // A set, non-empty VMR_BIN_DIR wins. Otherwise the peer is looked for next to the running test
  // binary.
  if (const char* bin = std::getenv("VMR_BIN_DIR"); bin != nullptr && *bin) {
    return std::filesystem::path(bin) / "herald_peer";
  }
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "herald_peer";
}

// Starts the peer with its standard input and output on pipes (either may be null).
pid_t Spawn(const std::vector<std::string>& steps, int* to_child, int* from_child) {
  int in[2], out[2];
  // With O_CLOEXEC the parent's pipe ends do not survive the child's exec. The dup2 copies onto
  // stdin and stdout are still inherited.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return -1;
  std::string program = PeerPath().string();
  std::vector<std::string> args = {program};
  args.insert(args.end(), steps.begin(), steps.end());
  std::vector<char*> argv;
  // These pointers point into args, which is not changed again before execv.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Taken before fork, so the child refers to the test process and not to itself.
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    vmr::testing::EndWithParent(parent);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // Ends the caller did not ask for are closed at once.
  if (to_child) *to_child = in[1]; else ::close(in[1]);
  if (from_child) *from_child = out[0]; else ::close(out[0]);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A peer killed by a signal, or a failed waitpid, gives -1. Otherwise the result is the peer's
  // exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

WorkingDirectory::WorkingDirectory(const std::filesystem::path& path)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(path);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  // Errors are ignored so the destructor never throws.
  std::filesystem::current_path(previous_, ignored);
}

PenMailSettings MailSettings(const MailSettingsFields& fields) {
  PenMailSettings s{};
  using platform::StoreText;
  s[kMsMode] = fields.mode;
  StoreText(&s[kMsSender], kMsAddressSize, fields.sender);
  StoreText(&s[kMsServer], kMsAddressSize, fields.server);
  StoreText(&s[kMsHeloDomain], kMsAddressSize, fields.helo);
  s[kMsTimeout] = fields.timeout;
  StoreText(&s[kMsOrganization], kMsAddressSize, fields.organization);
  StoreText(&s[kMsDialUser], kMsDialUserSize, fields.dial_user);
  StoreText(&s[kMsDialPassword], kMsDialPasswordSize, fields.dial_password);
  StoreText(&s[kMsDialEntry], kMsDialEntrySize, fields.dial_entry);
  return s;
}

PenMailAbonent MailRecipient(const std::string& address, uint8_t mask, uint32_t delay_minutes) {
  PenMailAbonent r{};
  platform::StoreText(&r[kMrAddress], kMrAddressSize, address);
  r[kMrMask] = mask;
  platform::StoreU32(&r[kMrDelay], delay_minutes);
  return r;
}

EventChain& EventChain::Event(const std::string& text, uint8_t severity) {
  PenEventRecord r{};
  // Copies at most the field's size. Shorter text keeps the zero bytes from r{} after it. Text
  // that fills the field gets no terminator.
  std::memcpy(r.text, text.data(), std::min(text.size(), sizeof r.text));
  r.kind = kEventKindNotify;
  r.severity = severity;
  records_.push_back(r);
  return *this;
}

EventChain& EventChain::Control(uint8_t code) {
  PenEventRecord r{};
  r.kind = kEventKindControl;
  r.severity = code;
  records_.push_back(r);
  return *this;
}

const PenEventRecord* EventChain::first() {
  for (size_t i = 0; i < records_.size(); ++i) {
    // Links are made here and not in Event, because push_back may move records_. Call first()
    // after the last record is added and add none afterwards.
    records_[i].next = i + 1 < records_.size() ? &records_[i + 1] : nullptr;
  }
  // An empty chain gives nullptr.
  return records_.empty() ? nullptr : records_.data();
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int Peer::Run(const std::vector<std::string>& steps) {
  pid_t pid = Spawn(steps, nullptr, nullptr);
  return pid < 0 ? -1 : Wait(pid);
}

Peer::Peer() {
  int from_child = -1;
  pid_ = Spawn({"hold-lock"}, &stdin_, &from_child);
  if (pid_ < 0) return;
  char text[16] = {};
  size_t got = 0;
  // Waits for exactly the seven bytes "locked\n". An early end of output or a read error stops the
  // loop, and holding_ stays false.
  while (got < 7) {
    ssize_t n = ::read(from_child, text + got, 7 - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(from_child);
  holding_ = got == 7 && std::strncmp(text, "locked\n", 7) == 0;
}

Peer::~Peer() {
  // Closes the peer's input before reaping it. Wait blocks until the peer exits.
  if (stdin_ >= 0) ::close(stdin_);
  if (pid_ > 0) Wait(pid_);
}

}  // namespace vmr::notify
