// arraysvc: the stand-in array-management service with a simulated controller.
//
//   arraysvc --config FILE [--time-scale X] [--no-save] [--clock-start SECONDS]
//   arraysvc --control LINE...    sends one control line to the running service
//   arraysvc --first-config SAMPLE  makes SAMPLE the root's configuration on a first start
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "arraysvc/control.h"
#include "arraysvc/control_client.h"
#include "arraysvc/first_config.h"
#include "arraysvc/service.h"
#include "platform/program_help.h"

namespace {

constexpr const char* kUsage =
    "usage: arraysvc --config FILE [--time-scale X] [--no-save] [--clock-start SECONDS]\n"
    "       arraysvc --control LINE...\n"
    "       arraysvc --first-config SAMPLE\n"
    "The stand-in array-management service: simulates a controller from a JSON\n"
    "configuration (the shipped ones are in share/doc/vmr), writes its state back to that\n"
    "file as it changes, and serves the suite's programs on this machine root.\n"
    "--time-scale speeds its jobs up, --no-save keeps the configuration file as it\n"
    "was, --clock-start starts its clock at that moment (seconds since 1970) rather\n"
    "than now. SIGTERM, SIGINT or SIGHUP stops it.\n"
    "--control sends one line (at most 1024 bytes; numbers in decimal) to the running\n"
    "service and prints its answer (\"ok ...\" or \"error ...\"):\n"
    "  ping                                  answers \"ok pong\"\n"
    "  fail-drive N                          drive N goes down\n"
    "  remove-drive N                        drive N goes missing\n"
    "  insert-drive N                        a down or missing drive N comes back\n"
    "  enclosure-alarm N fan|power|temperature|door [UNIT]   UNIT counts from 1\n"
    "  enclosure-clear N                     enclosure N as before its alarms\n"
    "  raise-event CATEGORY STATUS SEVERITY [PHYSICAL [LOGICAL]]   answers its number\n"
    "  advance SECONDS                       jobs and the service's clock move on\n"
    "  restart-log                           a new event log; answers its identity\n"
    "  stamp                                 answers the configuration time stamp\n"
    "  save                                  writes the configuration file now\n"
    "  stop                                  the service ends\n"
    "--first-config makes SAMPLE (or SAMPLE.gz) the configuration $VMR_ROOT/arraysvc.json\n"
    "when the root holds none the service can load yet (an empty file counts as none; one\n"
    "it cannot load is kept aside as arraysvc.json.bad); it copies only a sample the\n"
    "service loads, never follows a link and leaves the whole sample or nothing (the\n"
    "service's unit runs it as root).\n"
    "Needs: a machine root it may write, which other users may not; nothing else.\n";

}  // namespace

int main(int argc, char** argv) {
  // The usage ends with its line break; the help adds one of its own after it.
  if (vmr::platform::AnswerHelp(argc, argv, std::string_view(kUsage, std::strlen(kUsage) - 1))) return 0;
  if (argc >= 3 && std::strcmp(argv[1], "--control") == 0) {
    // One line as the service takes it: an empty argument is an empty line (which the
    // service answers as such), never a silent connection.
    std::string line = argv[2];
    for (int i = 3; i < argc; ++i) line += std::string(" ") + argv[i];
    const std::string answer = vmr::arraysvc::SendControlLine(line);
    std::printf("%s\n", answer.c_str());
    return answer.rfind("ok", 0) == 0 ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--first-config") == 0) {
    std::string note;
    const std::string why = vmr::arraysvc::InstallFirstConfig(argv[2], &note);
    if (!note.empty()) std::fprintf(stderr, "arraysvc: %s\n", note.c_str());
    if (why.empty()) return 0;
    std::fprintf(stderr, "arraysvc: no configuration made: %s\n", why.c_str());
    return 1;
  }
  vmr::arraysvc::ServiceOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--config" && i + 1 < argc) {
      options.config = argv[++i];
    } else if (arg == "--time-scale" && i + 1 < argc) {
      // Decimal, as every number the service takes: "0x10", "1e3" and "inf" are none.
      if (!vmr::arraysvc::ParseDecimal(argv[++i], &options.time_scale)) {
        std::fprintf(stderr, "arraysvc: bad time scale\n");
        return 2;
      }
    } else if (arg == "--no-save") {
      options.save = false;
    } else if (arg == "--clock-start" && i + 1 < argc) {
      // Seconds since 1970, as the service's event times count them.
      const char* text = argv[++i];
      char* end = nullptr;
      errno = 0;
      const unsigned long long start = std::strtoull(text, &end, 10);
      if (errno || end == text || *end || *text == '-' || start > UINT32_MAX) {
        std::fprintf(stderr, "arraysvc: bad clock start\n");
        return 2;
      }
      options.clock_start = static_cast<uint32_t>(start);
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (options.config.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return vmr::arraysvc::RunService(options);
}
