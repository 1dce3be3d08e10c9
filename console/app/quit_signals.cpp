#include "console/app/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>

#include "platform/stop_request.h"

namespace vmr::console::ui {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe the handlers write into; its read end is watched by the Qt loop.
int g_pipe[2] = {-1, -1};

void OnSignal(int signal) {
  const int saved = errno;
  // A start-up that still waits (for the array service, a relay) stops waiting.
  platform::RequestStop(signal);
  const unsigned char number = static_cast<unsigned char>(signal);
  // A full pipe already holds a quit: losing this byte loses nothing.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &number, 1);
  errno = saved;
}

void SetDisposition(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kQuitSignals) ::sigaction(s, &action, nullptr);
}

}  // namespace

QuitSignals::QuitSignals() {
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::syslog(LOG_WARNING, "console: no pipe for the quit signals (%m); they end the console at once");
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { OnReadable(); });
  SetDisposition(OnSignal);
}

QuitSignals::~QuitSignals() {
  if (g_pipe[0] < 0) return;
  SetDisposition(SIG_DFL);
  notifier_.reset();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

int QuitSignals::Received() const {
  return received_ != 0 ? received_ : platform::StopSignalReceived();
}

void QuitSignals::OnReadable() {
  unsigned char number = 0;
  while (::read(g_pipe[0], &number, 1) == 1) {
    if (received_ == 0) received_ = number;
  }
  if (received_ == 0) return;
  notifier_->setEnabled(false);
  SetDisposition(SIG_DFL);
  ::syslog(LOG_NOTICE, "console: quitting on signal %d", received_);
  // exit, not quit: quit closes the windows first, and the main window then asks
  // whether to end; a signal asks no question.
  QCoreApplication::exit(0);
}

}  // namespace vmr::console::ui
