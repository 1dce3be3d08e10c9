// vmrprobe speaks the console's words: after a member of "DATA" fails, it shows the
// failed drive's place and state, the spare taking over, the array's job, and the
// events with their catalogue texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace {

std::string Probe() {
  const char* bin = std::getenv("VMR_BIN_DIR");
  const std::string command =
      "'" + (std::filesystem::path(bin ? bin : ".") / "vmrprobe").string() + "' 8";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  ::pclose(pipe);
  return out;
}

TEST(VmrProbe, ShowsStatesPlacesAndEventTextsAsTheConsoleDoes) {
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess svc;
  ASSERT_TRUE(svc.running());
  ASSERT_EQ(svc.Control("fail-drive 5").rfind("ok", 0), 0u);
  ASSERT_EQ(svc.Control("advance 60").rfind("ok", 0), 0u);
  const std::string out = Probe();
  for (const char* shown : {
           "   5  device        TALLIS TL-18200W          Channel A, SCSI ID 1  down\n",
           "   8  device        TALLIS TL-18200W          Channel A, SCSI ID 4  in recovery\n",
           "  array         DATA                      Utility Running, reconstructing array 'DATA' (20 %)\n",
           "  member drive  Member 2 (A:4)            device 8, Channel A, SCSI ID 4  in recovery\n",
           "  critical       Array 'DATA' is critical: it has lost its redundancy.\n",
           "  informational  The reconstruction of 'DATA' is 20 percent complete.\n",
       }) {
    EXPECT_NE(out.find(shown), std::string::npos) << "missing: " << shown << "in:\n" << out;
  }
  EXPECT_EQ(out.find(".MSG"), std::string::npos) << out;
}

}  // namespace
