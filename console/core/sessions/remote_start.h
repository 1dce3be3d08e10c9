// Starting the full console's remote side: the API library, the two relay programs
// (an old relay window is closed before its program starts again) and the binding
// to the notification manager. Every step goes through RemoteStartPorts, so that a
// test can make each one fail; SystemRemoteStart is the real one.
//
// What a caller may rely on: the relays are started in the order event relay, then
// command relay, and only after the API was bound; a console that found no array
// service (the library refused to initialise) starts no event relay, so that it takes
// no events from a console on this host that has one; the real ports wait, bounded,
// for each to be ready to take messages (nothing else waits for them). The
// statuses: 0; kStatusApiInitFailed (the library refused to initialise: start-up
// goes on); kStatusApiNotLoadable, kStatusWrongApiVersion, kStatusNoNetwork,
// kStatusNoBinding, kStatusStartStopped (start-up must end). User-interface thread only.
#pragma once

#include <chrono>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vmr::console {

class RHeraldLink;

inline constexpr uint32_t kStatusNoNetwork = 0x10001005;
inline constexpr uint32_t kStatusNoBinding = 0x10001006;
// The program was asked to quit (a quit signal) during the start: it ends quietly.
inline constexpr uint32_t kStatusStartStopped = 0x10001007;

// The relays: program, window class and title.
struct RelayProgram {
  const char* program;
  const char* window_class;
  const char* window_title;
};
extern const RelayProgram kEventRelayProgram;
extern const RelayProgram kCommandRelayProgram;

class RemoteStartPorts {
 public:
  virtual ~RemoteStartPorts() = default;
  // Loads the API library and initialises it: 0, kStatusApiNotLoadable,
  // kStatusApiInitFailed or kStatusWrongApiVersion.
  virtual uint32_t BindApi() = 0;
  // True when the TCP/IP stack the relays need can be used.
  virtual bool NetworkAvailable() = 0;
  // Closes the window of that class and title, if one exists.
  virtual void CloseWindow(const std::string& window_class, const std::string& title) = 0;
  // Starts the program hidden; the result is only logged.
  virtual bool StartProgram(const std::string& program) = 0;
  // True once the program last started here under that name has ended (it is then
  // reaped: no zombie stays behind); false while it runs or when none was started.
  virtual bool ProgramEnded(const std::string& program) {
    (void)program;
    return false;
  }
  // The binding to the notification manager; nullptr when it cannot be made.
  virtual std::unique_ptr<RHeraldLink> MakeHeraldLink() = 0;
};

// The real ports: the store's API binding, sockets, window endpoints, posix_spawn.
// StartProgram returns once the started program has its window (it then takes the
// messages sent to it), has ended, or kProgramReadyWait has passed.
class SystemRemoteStart : public RemoteStartPorts {
 public:
  static constexpr std::chrono::milliseconds kProgramReadyWait{5000};
  uint32_t BindApi() override;
  bool NetworkAvailable() override;
  void CloseWindow(const std::string& window_class, const std::string& title) override;
  bool StartProgram(const std::string& program) override;
  bool ProgramEnded(const std::string& program) override;
  std::unique_ptr<RHeraldLink> MakeHeraldLink() override;

 private:
  std::map<std::string, pid_t> started_;
};

// The start (remote: start the relays). The binding goes to *herald; whether the
// event relay was started to *event_relay.
uint32_t StartRemote(RemoteStartPorts& ports, bool remote, std::unique_ptr<RHeraldLink>* herald,
                     bool* event_relay = nullptr);

// True for the statuses of StartRemote after which the console must end (not for
// kStatusApiInitFailed: the console goes on without an initialised library).
bool StartupMustEnd(uint32_t status);

// Closes the relay windows (the console is ending).
void CloseRelays();

}  // namespace vmr::console
