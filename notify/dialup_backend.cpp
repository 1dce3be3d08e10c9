#include "notify/dialup_backend.h"

namespace vmr::notify {
namespace {

// Nothing to dial with: every call that would reach the service is refused the way
// a missing service is.
class NoDialupBackend final : public DialupBackend {
 public:
  bool Installed() override { return false; }
  bool Open() override { return false; }
  void Close() override {}
  uint32_t Dial(const std::string&, const std::string&, const std::string&, uint64_t*) override {
    return kNotAvailable;
  }
  uint32_t HangUp(uint64_t) override { return kNotAvailable; }
  uint32_t ConnectState(uint64_t, uint32_t*) override { return kNotAvailable; }
  uint32_t CreateEntry() override { return kNotAvailable; }
  uint32_t EditEntry(const std::string&) override { return kNotAvailable; }
  uint32_t Entries(std::vector<std::string>*) override { return kNotAvailable; }
  uint32_t Connections(std::vector<DialConnection>*) override { return kNotAvailable; }
  uint32_t GetAutodialParam(uint32_t, uint32_t*) override { return kNotAvailable; }
  uint32_t SetAutodialParam(uint32_t, uint32_t) override { return kNotAvailable; }

 private:
  // The service's "cannot load" error number; never seen, since Open() fails first.
  static constexpr uint32_t kNotAvailable = 1;
};

}  // namespace

std::shared_ptr<DialupBackend> MakeNoDialupBackend() { return std::make_shared<NoDialupBackend>(); }

}  // namespace vmr::notify
