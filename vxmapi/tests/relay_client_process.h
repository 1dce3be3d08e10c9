// A program written against libvxmapi.so in a process of its own
// (relay_client_main.cpp or password_writer_main.cpp), started with its arguments and
// waiting for the start signal on its standard input, for the tests of several such
// programs at once.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rpc/server/password_file.h"

#include "testing/suite_folders.h"
#include "testing/tied_child.h"

namespace vmr::console::test {

class ClientProcess {
 public:
  // Run as user `uid` in the group `gid` only, when `uid` is given (the tests run as
  // root to play another user).
  ClientProcess(const std::string& program, std::vector<std::string> args, uid_t uid = static_cast<uid_t>(-1),
                gid_t gid = static_cast<gid_t>(-1)) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    const std::string path = vmr::testing::SuiteProgram(program).string();
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      vmr::testing::EndWithParent(parent);
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      if (uid != static_cast<uid_t>(-1) &&
          (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
        ::_exit(126);
      }
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    start_ = in[1];
    answer_ = out[0];
  }
  ~ClientProcess() {
    if (start_ >= 0) ::close(start_);
    if (answer_ >= 0) ::close(answer_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  void Start() { (void)!::write(start_, "go\n", 3); }
  pid_t pid() const { return pid_; }
  // True once it has printed a line or ended, within `timeout_ms`.
  bool SaysWithin(int timeout_ms) {
    pollfd said{answer_, POLLIN, 0};
    return ::poll(&said, 1, timeout_ms) == 1;
  }
  // The next line it printed; empty when it ended without one.
  std::string Line() {
    std::string text;
    char c;
    while (::read(answer_, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }

 private:
  pid_t pid_ = -1;
  int start_ = -1, answer_ = -1;
};

// Two programs that each change the password from the same old one, started together,
// `rounds` times over, beginning with `current` in `file`: in every round one is done
// (it prints 0), the other is told its old password is wrong (30003), and the file
// holds the winner's password. `start` starts a program that changes the password from
// its first argument to its second, ready for the start signal.
using PasswordChanger =
    std::function<std::unique_ptr<ClientProcess>(const std::string& old_password, const std::string& new_password)>;
inline void OneOfTwoChangesWinsEveryRound(const std::filesystem::path& file, std::string current, int rounds,
                                          const PasswordChanger& start) {
  ASSERT_TRUE(rpc::WritePasswordFile(file, current));
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const std::string first = "First" + std::to_string(round), second = "Second" + std::to_string(round);
    std::unique_ptr<ClientProcess> a = start(current, first);
    std::unique_ptr<ClientProcess> b = start(current, second);
    ASSERT_TRUE(a && b);
    a->Start();
    b->Start();
    const std::string answer_a = a->Line(), answer_b = b->Line();
    ASSERT_TRUE((answer_a == "0" && answer_b == "30003") || (answer_a == "30003" && answer_b == "0"))
        << answer_a << " and " << answer_b;
    std::string stored;
    ASSERT_TRUE(rpc::ReadPlainPassword(file, &stored));
    EXPECT_EQ(stored, answer_a == "0" ? first : second);
    current = stored;
  }
}

}  // namespace vmr::console::test
