// vmrnethost: the holder of one simulated host. The test starts it already inside
// the host's new network, mount and UTS namespaces (and, for a managed server, a new
// PID namespace, of which it is then process 1), with its end of a SOCK_SEQPACKET
// socket as descriptor 3:
//
//   vmrnethost <host name>
//
// It makes its mounts private, puts a fresh tmpfs on /run (so rpcbind and the RPC
// clients of this host meet only each other), mounts a /proc of its own PID
// namespace when it has one, names the host, brings the loopback link up, answers
// "ready", and then starts and watches the host's processes on request. Requests
// and answers are single messages of NUL-separated fields:
//
//   spawn <log> <cwd> <argc> <arg>... <env>...   ok <pid> | error <why>
//   signal <pid> <signo>                           ok | error <why>
//   status <pid>                                   running | exit <code> | signal <n> | unknown
//
// It ends when the test's end of the socket closes (the test ended, however it
// ended); every process it started has the holder's death as its own death signal,
// and in a PID namespace the kernel ends all of them with process 1.
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/program_help.h"

namespace {

constexpr int kControlFd = 3;
constexpr size_t kMaxMessage = 64 * 1024;

std::vector<std::string> Fields(const char* data, size_t size) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\0') {
      fields.emplace_back(data + start, i - start);
      start = i + 1;
    }
  }
  if (start < size) fields.emplace_back(data + start, size - start);
  return fields;
}

void Answer(const std::string& text) { ::send(kControlFd, text.data(), text.size(), MSG_NOSIGNAL); }

std::string Why(const char* what) { return std::string("error ") + what + ": " + std::strerror(errno); }

bool LoopbackUp() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return ok;
}

// True in a user namespace that maps one user only (the test's, as root): no other
// user exists there.
bool OneUserNamespace() {
  std::ifstream map("/proc/self/uid_map");
  unsigned long inside = 0, outside = 0, count = 0;
  int lines = 0;
  while (map >> inside >> outside >> count) ++lines;
  return lines == 1 && count == 1;
}

// Rewrites a passwd or group file so that every account's ids (the fields from
// `first`, `count` of them) are 0, into `to`, and mounts it over `from`.
bool EveryoneRoot(const char* from, const char* to, size_t first, size_t count) {
  std::ifstream in(from);
  std::ofstream out(to);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1) {
      f.push_back(line.substr(start, colon - start));
    }
    f.push_back(line.substr(start));
    for (size_t i = first; i < first + count && i < f.size(); ++i) f[i] = "0";
    for (size_t i = 0; i < f.size(); ++i) out << (i ? ":" : "") << f[i];
    out << "\n";
  }
  out.close();
  return out && ::mount(to, from, nullptr, MS_BIND, nullptr) == 0;
}

// The host's own view of the machine: private mounts, its own /run and /proc.
std::string SetUpHost(const std::string& name) {
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Why("private mounts");
  if (::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) return Why("tmpfs on /run");
  if (::mkdir("/run/rpcbind", 0755) != 0) return Why("/run/rpcbind");
  // Daemons that change to a user of their own (rpcbind) find that user as root.
  if (OneUserNamespace() && (!EveryoneRoot("/etc/passwd", "/run/passwd", 2, 2) ||
                             !EveryoneRoot("/etc/group", "/run/group", 2, 1))) {
    return Why("accounts for a one-user namespace");
  }
  if (::getpid() == 1 &&
      ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    return Why("/proc");
  }
  if (::sethostname(name.data(), name.size()) != 0) return Why("host name");
  if (!LoopbackUp()) return Why("loopback link");
  return "";
}

// The library beside this program that lets a process drop its supplementary
// groups in a one-user namespace (one_user_groups.c).
std::string GroupsShim() {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : "";
  dir = dir.substr(0, dir.rfind('/') + 1);
  return dir + "libvmronegroup.so";
}

// Starts one process: standard input from /dev/null, output appended to `log`.
std::string Spawn(const std::vector<std::string>& f, std::map<pid_t, int>* children) {
  // spawn log cwd argc args... env...
  if (f.size() < 5) return "error short spawn request";
  const std::string& log = f[1];
  const std::string& cwd = f[2];
  const size_t argc = std::strtoul(f[3].c_str(), nullptr, 10);
  if (argc == 0 || 4 + argc > f.size()) return "error bad argument count";
  std::vector<char*> argv, envp;
  for (size_t i = 4; i < 4 + argc; ++i) argv.push_back(const_cast<char*>(f[i].c_str()));
  for (size_t i = 4 + argc; i < f.size(); ++i) envp.push_back(const_cast<char*>(f[i].c_str()));
  static const std::string preload = OneUserNamespace() ? "LD_PRELOAD=" + GroupsShim() : "";
  if (!preload.empty()) envp.push_back(const_cast<char*>(preload.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Why("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return Why("fork");
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 ||
        (!cwd.empty() && ::chdir(cwd.c_str()) != 0)) {
      int e = errno;
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  int child_errno = 0;
  ssize_t n = ::read(report[0], &child_errno, sizeof child_errno);
  ::close(report[0]);
  if (n == sizeof child_errno) {
    errno = child_errno;
    return Why(argv[0]);
  }
  (*children)[pid] = -1;
  return "ok " + std::to_string(pid);
}

// Collects every ended child; as process 1 of a PID namespace that includes orphans.
void Reap(std::map<pid_t, int>* children) {
  int status = 0;
  pid_t pid;
  while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
    auto it = children->find(pid);
    if (it != children->end()) it->second = status;
  }
}

std::string Status(const std::map<pid_t, int>& children, pid_t pid) {
  auto it = children.find(pid);
  if (it == children.end()) return "unknown";
  if (it->second < 0) return "running";
  if (WIFEXITED(it->second)) return "exit " + std::to_string(WEXITSTATUS(it->second));
  return "signal " + std::to_string(WTERMSIG(it->second));
}

}  // namespace

int main(int argc, char** argv) {
  if (vmr::platform::AnswerHelp(argc, argv,
                                "usage: vmrnethost <host name>\n"
                                "The holder of one simulated host of the test network, started "
                                "by the network fixture\n(testing/net_sim.h) inside the host's "
                                "namespaces with its control socket as descriptor 3.\n"
                                "Needs: root (or the rights to make namespaces) and that socket.")) {
    return 0;
  }
  if (argc != 2 || ::fcntl(kControlFd, F_GETFD) < 0) {
    std::fprintf(stderr, "usage: vmrnethost <host name> (started by the network fixture)\n");
    return 2;
  }
  ::fcntl(kControlFd, F_SETFD, FD_CLOEXEC);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child, nullptr);
  const int child_fd = ::signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK);

  const std::string failed = SetUpHost(argv[1]);
  Answer(failed.empty() ? "ready" : failed);
  if (!failed.empty() || child_fd < 0) return 1;

  std::map<pid_t, int> children;
  std::vector<char> buffer(kMaxMessage);
  for (;;) {
    pollfd fds[2] = {{kControlFd, POLLIN, 0}, {child_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info;
      while (::read(child_fd, &info, sizeof info) == sizeof info) {
      }
      Reap(&children);
    }
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = ::recv(kControlFd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return 0;  // the test is gone: the host goes with it
    Reap(&children);
    const auto f = Fields(buffer.data(), static_cast<size_t>(n));
    if (f.empty()) {
      Answer("error empty request");
    } else if (f[0] == "spawn") {
      Answer(Spawn(f, &children));
    } else if (f[0] == "signal" && f.size() == 3) {
      const pid_t pid = std::atoi(f[1].c_str());
      auto it = children.find(pid);
      if (it == children.end() || it->second >= 0) {
        Answer("error not a running process of this host");
      } else {
        Answer(::kill(pid, std::atoi(f[2].c_str())) == 0 ? "ok" : Why("kill"));
      }
    } else if (f[0] == "status" && f.size() == 2) {
      Answer(Status(children, std::atoi(f[1].c_str())));
    } else {
      Answer("error unknown request " + f[0]);
    }
  }
}
