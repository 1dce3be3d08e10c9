// Notifications per second from penAddEventToQueue to a real SMTP server (aiosmtpd
// on a loopback port): each event matches 20 recipients, and an iteration ends when
// the server has accepted all 20 messages. The worker's pause between passes (6 s)
// is policy, not cost: the test clock lets it pass at once, so what is measured is
// the expansion, the configuration reads and the SMTP sessions.
//
// Prints "mail_notifications_per_s: X" after the benchmark's own report.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "notify/courier.h"
#include "notify/herald.h"
#include "notify/pen_records.h"
#include "platform/bytes.h"
#include "platform/registry.h"
#include "testing/fake_clock.h"
#include "testing/smtp_server.h"
#include "testing/temp_root.h"

namespace {

using namespace vmr::notify;
namespace platform = vmr::platform;

constexpr uint32_t kRecipients = 20;
double g_rate = 0;

void BM_MailNotifications(benchmark::State& state) {
  vmr::testing::TempRoot root;
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(root.path());
  vmr::testing::FakeClock clock;
  vmr::testing::SmtpServer server;
  if (!server.Start()) {
    state.SkipWithError("the SMTP server did not start");
    return;
  }
  platform::Registry::SetDword(platform::kLocalMachine, kCourierRegistryKey, kSmtpPortValue,
                               server.port());
  // The manager started itself when the benchmark loaded it; it starts again under
  // this run's machine and clock.
  penCloseLibrary();
  if (penInitLibrary() != kPenOk) {
    state.SkipWithError("penInitLibrary failed");
    return;
  }
  PenMailSettings settings{};
  platform::StoreText(&settings[kMsSender], kMsAddressSize, "vmr@example.org");
  platform::StoreText(&settings[kMsServer], kMsAddressSize, "127.0.0.1");
  settings[kMsTimeout] = 255;
  penSetSettings(kPenTypeMail, settings.data(), kMailSettingsSize);
  std::vector<uint8_t> recipients(kRecipients * kMailRecipientSize, 0);
  for (uint32_t i = 0; i < kRecipients; ++i) {
    uint8_t* r = &recipients[i * kMailRecipientSize];
    platform::StoreText(r + kMrAddress, kMrAddressSize, "ops" + std::to_string(i) + "@example.org");
    r[kMrMask] = kSeverityCritical;
  }
  penSetAbonents(recipients.data(), kPenTypeMail, kRecipients);

  PenEventRecord event{};
  std::strcpy(event.text, "Drive 3 on channel 1 failed. Array 0 is critical.");
  event.kind = kEventKindNotify;
  event.severity = kSeverityCritical;
  size_t expected = 0;
  for (auto _ : state) {
    penAddEventToQueue(&event, 3000);
    expected += kRecipients;
    if (!server.WaitForMessageCount(expected)) {
      state.SkipWithError("messages did not arrive");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(expected));
  penCloseLibrary();
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_MailNotifications)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Keeps the figure of the last run for the closing line.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end() && !run.error_occurred) g_rate = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("mail_notifications_per_s: %.0f\n", g_rate);
  return g_rate > 0 ? 0 : 1;
}
