// The event notifier: registers with the array-management service for its events
// and shows every critical one (severity critical, with a time) to the people at the
// server through a message box, formatted from the service's catalogues. The box
// blocks the library's event thread, so no further event is fetched until it is
// closed.
//
// What a caller may rely on: Run() reports running first (a stop is taken from then
// on), then connects; it returns 0 once RequestStop() was called (from any thread,
// also before Run or while the client library still waits for the service), or 1
// when the service cannot be reached or the event registration fails (logged with
// what was found in its place). While the service is not there it says so at once
// ("evnotify: waiting up to 20 s for the array service: ..."). Stopping closes an
// open box (through `close_boxes`) and ends the library's pauses between connection
// tries, so that Run() returns within a moment even while a box is shown or the
// service is down; no box is shown after that.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "api/api_records.h"
#include "notifier/event_catalogue.h"
#include "notifier/stoppable_clock.h"
#include "platform/message_box.h"

namespace vmr::notifier {

inline constexpr const char* kNotifierServiceName = "VMREventNotifier";
// The notifier's service key; its "ImagePath" value names the program, and the data
// folder of the tree that holds it (<bin>/../share/vmr) holds the catalogues.
inline constexpr const char* kNotifierServiceKey =
    "SYSTEM\\CurrentControlSet\\Services\\VMREventNotifier";
inline constexpr const char* kImagePathValue = "ImagePath";

// The install directory of an "ImagePath": the data folder of the program's tree,
// with its separator; empty when the path is not absolute.
std::string InstallDirOf(const std::string& image_path);

class EventNotifier {
 public:
  EventNotifier(platform::MessageBoxPort& port, std::function<void()> close_boxes);

  // `running` is called first, before the service is reached: the stop a service
  // manager may send from then on is delivered, however long the start takes.
  int Run(const std::function<void()>& running = {});
  void RequestStop();

  // The box for one event: false when the event is not shown (not critical, or
  // without time).
  struct Box {
    std::string caption;
    std::string text;
  };
  bool BoxFor(const api::ApiEvent& event, Box* box) const;

  // Loads the four catalogues from `install_dir`; one missing there is read from the
  // array service's folder ($VMR_ROOT/vmrsvc), and each is said in the log.
  void LoadCatalogues(const std::string& install_dir);
  // What Run does: the catalogues of the folder the service key's "ImagePath" names;
  // where that gives none (no key, no value, no catalogue there), those of this
  // program's own data folder (platform/install_layout.h), said once in the log; a
  // file missing there too is read from the array service's folder.
  void LoadRegisteredCatalogues();

 private:
  // Loads the four catalogues from `install_dir`; the names of those not loaded.
  std::vector<std::string> LoadCataloguesQuietly(const std::string& install_dir);
  // Reads each of `missing` from the array service's folder instead, saying so in the
  // log, or that its events show no description where that has none either.
  void ReadMissingFromService(const std::vector<std::string>& missing);
  int OnEvent(const api::ApiEvent* event);
  bool Stopping();
  // Connects and registers for events; 0, or 1 after a log entry.
  int Connect();

  platform::MessageBoxPort& port_;
  std::function<void()> close_boxes_;
  std::string install_dir_;
  CatalogueTable catalogues_;
  std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stop_ = false;
  StoppableClock pauses_{platform::CurrentClock()};
};

}  // namespace vmr::notifier
