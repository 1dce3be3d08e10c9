#include "notifier/event_notifier.h"

#include <filesystem>

#include "api/service_presence.h"
#include "api/service_records.h"
#include "api/vxm_client.h"
#include "notifier/event_text.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/event_log.h"
#include "platform/install_layout.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/stop_request.h"

namespace vmr::notifier {
namespace {

constexpr uint32_t kInitFlags = 4;
constexpr std::chrono::milliseconds kStopCheck{100};
constexpr const char* kProgramName = "evnotify";

}  // namespace

std::string InstallDirOf(const std::string& image_path) {
  const std::filesystem::path data = platform::DataFolderOf(image_path);
  return data.empty() ? std::string() : (data / "").string();
}

EventNotifier::EventNotifier(platform::MessageBoxPort& port, std::function<void()> close_boxes)
    : port_(port), close_boxes_(std::move(close_boxes)) {}

std::vector<std::string> EventNotifier::LoadCataloguesQuietly(const std::string& install_dir) {
  install_dir_ = install_dir;
  catalogues_.Clear();
  std::vector<std::string> missing;
  for (std::string_view name : api::kCatalogueFiles) {
    if (!catalogues_.Load(install_dir_, std::string(name))) missing.emplace_back(name);
  }
  return missing;
}

void EventNotifier::ReadMissingFromService(const std::vector<std::string>& missing) {
  // The array service keeps the message files its events name in its own folder: a
  // file the installation lacks is read from there, as the console's readers do.
  const std::filesystem::path folder = platform::MachineRoot() / std::string(api::kServiceDirName);
  const std::string service = (folder / "").string();
  // Their texts reach every terminal: a folder that others than the root's owner and
  // group may write is not read.
  const std::string untrusted = missing.empty() ? std::string() : platform::UntrustedFolderReason(folder);
  if (!untrusted.empty()) {
    platform::ReportEvent(kNotifierServiceName, platform::EventType::kWarning,
                          "The array service's folder is not read for message files: " + untrusted);
  }
  for (const std::string& name : missing) {
    if (untrusted.empty() && catalogues_.LoadAs(service, name, install_dir_)) {
      platform::ReportEvent(kNotifierServiceName, platform::EventType::kInformation,
                            "Message file " + install_dir_ + name + " is missing; the array service's copy " +
                                service + name + " is read instead.");
    } else {
      platform::ReportEvent(kNotifierServiceName, platform::EventType::kWarning,
                            "Message file " + install_dir_ + name +
                                " could not be loaded, nor the array service's copy in " + service +
                                "; its events show \"" + kDescriptionNotAvailable + "\".");
    }
  }
}

void EventNotifier::LoadCatalogues(const std::string& install_dir) {
  ReadMissingFromService(LoadCataloguesQuietly(install_dir));
}

void EventNotifier::LoadRegisteredCatalogues() {
  int read = platform::kRegOk;
  const auto path = platform::Registry::QueryString(platform::kLocalMachine, kNotifierServiceKey,
                                                    kImagePathValue, &read);
  const std::string registered = path ? InstallDirOf(*path) : std::string();
  // The registered folder is tried quietly first: when it gives no catalogue at all
  // (no record, as on a machine without the service registration, or one naming a
  // tree without them) this program's own data folder is used, and that is said once.
  if (!registered.empty()) {
    const std::vector<std::string> missing = LoadCataloguesQuietly(registered);
    if (catalogues_.size() > 0) {
      ReadMissingFromService(missing);
      return;
    }
  }
  const std::filesystem::path own = platform::DataFolder();
  const std::string fallback = own.empty() ? std::string() : (own / "").string();
  std::string why;
  if (path) {
    why = "The message files are not in " + (registered.empty() ? *path : registered) +
          " (from \"" + kImagePathValue + "\")";
  } else if (read == platform::kRegIoError) {
    why = std::string("The registry cannot be read now, so \"") + kImagePathValue + "\" under " +
          kNotifierServiceKey + " is not known";
  } else {
    why = std::string("No \"") + kImagePathValue + "\" under " + kNotifierServiceKey;
  }
  platform::ReportEvent(
      kNotifierServiceName, platform::EventType::kWarning,
      why + "; the message files of this program's installation are read instead: " + fallback);
  LoadCatalogues(fallback);
}

bool EventNotifier::BoxFor(const api::ApiEvent& event, Box* box) const {
  if (platform::LoadU32(event.data() + api::kEvTime) == 0 ||
      event[api::kEvSeverity] != api::kSevCritical) {
    return false;
  }
  const std::string vxmgr(api::kCatalogueFiles[0]);
  box->caption = FormatCatalogueMessage(install_dir_, vxmgr, api::kMsgBoxCaption, catalogues_);
  // Never a box without a title: without its message the service's name says whose it is.
  if (box->caption.empty()) box->caption = kNotifierServiceName;
  const std::string trailer =
      FormatCatalogueMessage(install_dir_, vxmgr, api::kMsgBoxTrailer, catalogues_);
  box->text = FormatEventMessage(event, install_dir_, catalogues_) + "\n\n" + trailer;
  return true;
}

int EventNotifier::OnEvent(const api::ApiEvent* event) {
  Box box;
  if (event == nullptr || !BoxFor(*event, &box)) return 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return 0;
  }
  // Blocks this (the event) thread until the box is closed.
  port_.Show(box.text, box.caption,
             platform::kMbOk | platform::kMbIconError | platform::kMbSetForeground);
  return 0;
}

bool EventNotifier::Stopping() {
  std::lock_guard<std::mutex> lock(mu_);
  return stop_;
}

int EventNotifier::Connect() {
  uint16_t major = 0, minor = 0;
  // Said at once, like the other programs that wait for the service.
  const auto waiting_since = platform::CurrentClock().Now();
  api::AnnounceServiceWait(kProgramName, kNotifierServiceName, api::kServiceWaitSeconds);
  if (api::vxmApiInitialize(kInitFlags, &major, &minor) != 0) {
    // Stopped while waiting (the stop may reach RequestStop a moment later): Run
    // then waits for it with nothing connected.
    if (Stopping() || platform::StopRequested()) return 0;
    api::ReportNoService(kProgramName, kNotifierServiceName, waiting_since);
    return 1;
  }
  if (api::vxmRegisterEventCallback(0, 0, [this](const api::ApiEvent* e) { return OnEvent(e); }) !=
      0) {
    platform::ReportEvent(kNotifierServiceName, platform::EventType::kError,
                          "Registering for the service's events failed.");
    api::vxmApiTerminate();
    return 1;
  }
  return 0;
}

int EventNotifier::Run(const std::function<void()>& running) {
  // Running is reported before the service is reached: for as long as the client
  // library waits for it (ten tries, 20 s) a stop is taken and ends the waiting.
  if (running) running();
  // Catalogues are loaded before the first event can arrive: the event thread reads
  // them without a lock.
  LoadRegisteredCatalogues();

  platform::InstallClock(&pauses_);
  // Stopped while the library waited, Connect answers 0 unconnected: the steps below
  // then find nothing to undo.
  if (Stopping() ? 0 : Connect()) {
    platform::InstallClock(&pauses_.inner());
    catalogues_.Clear();
    return 1;
  }
  {
    std::unique_lock<std::mutex> lock(mu_);
    while (!stop_) {
      stop_cv_.wait_for(lock, platform::CurrentClock().RealWait(kStopCheck));
    }
  }
  if (close_boxes_) close_boxes_();
  api::vxmUnregisterEventCallback(0, 0, 0);
  catalogues_.Clear();
  api::vxmApiTerminate();
  platform::InstallClock(&pauses_.inner());
  return 0;
}

void EventNotifier::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  stop_cv_.notify_all();
  pauses_.Stop();
  // A request to a service that does not answer (hung, stopped) does not hold the
  // stop: the connection's registration, an event fetch, the goodbye all end at once.
  api::vxmCutWaits(0);
}

}  // namespace vmr::notifier
