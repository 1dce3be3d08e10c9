// The systemd units as `cmake --install` lays them down: installed with a prefix other
// than the configured one (and into a DESTDIR, as a package stages it), they name the
// programs under that prefix, never the DESTDIR, and they order and restart the
// daemons: each after what it needs, restarted when it fails.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_root.h"

namespace vmr::deploy {
namespace {

namespace fs = std::filesystem;

// A unit's settings: every key with all its values (a list setting such as After= split
// into its words, over all its lines).
using Unit = std::map<std::string, std::vector<std::string>>;

Unit ReadUnit(const fs::path& file, std::string* text) {
  std::ifstream in(file);
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  Unit unit;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    if (key == "After" || key == "Wants" || key == "Requires") {
      std::istringstream words(line.substr(eq + 1));
      for (std::string word; words >> word;) unit[key].push_back(word);
    } else {
      unit[key].push_back(line.substr(eq + 1));
    }
  }
  return unit;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Runs `cmake --install` of the build's units into `destdir` with `prefix`.
int InstallUnits(const fs::path& destdir, const std::string& prefix) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("DESTDIR", destdir.c_str(), 1);
    ::execl(VMR_CMAKE_COMMAND, VMR_CMAKE_COMMAND, "--install", VMR_BUILD_DIR, "--component", "units",
            "--prefix", prefix.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UnitsInstallTest, UnitsInstalledWithAnOddPrefixNameItAndOrderAndRestartTheDaemons) {
  testing::TempRoot root;
  const fs::path destdir = root.path() / "stage";
  const std::string prefix = "/srv/vmr-odd/p1";
  ASSERT_EQ(InstallUnits(destdir, prefix), 0);
  const fs::path units = destdir / ("." + prefix) / "lib/systemd/system";

  const struct {
    const char* unit;
    const char* program;
    std::set<std::string> after;     // at least these
    std::set<std::string> wants;     // at least these (Wants= or Requires=)
  } cases[] = {
      {"vmr-arraysvc.service", "arraysvc", {}, {}},
      {"vmr-cmdserver.service", "cmdserver", {"rpcbind.socket", "vmr-arraysvc.service"},
       {"rpcbind.socket", "vmr-arraysvc.service"}},
      {"vmr-evtsender.service", "evtsender", {"vmr-cmdserver.service", "vmr-arraysvc.service"},
       {"vmr-cmdserver.service", "vmr-arraysvc.service"}},
      {"vmr-evnotify.service", "evnotify", {"vmr-arraysvc.service"}, {"vmr-arraysvc.service"}},
  };
  for (const auto& c : cases) {
    std::string text;
    const Unit unit = ReadUnit(units / c.unit, &text);
    ASSERT_FALSE(text.empty()) << c.unit << " is not installed in " << units;
    EXPECT_EQ(text.find(destdir.string()), std::string::npos) << c.unit << " names the DESTDIR";
    EXPECT_EQ(text.find('@'), std::string::npos) << c.unit << " has a setting left unfilled";
    ASSERT_EQ(unit.count("ExecStart"), 1u) << c.unit;
    const std::string exec = unit.at("ExecStart").front();
    EXPECT_EQ(exec.substr(0, exec.find(' ')), prefix + "/bin/" + c.program) << c.unit;
    ASSERT_EQ(unit.count("Documentation"), 1u) << c.unit;
    EXPECT_EQ(unit.at("Documentation").front(), "file://" + prefix + "/share/doc/vmr/README.md") << c.unit;
    EXPECT_EQ(unit.count("Restart") ? unit.at("Restart").front() : "", "on-failure") << c.unit;
    EXPECT_EQ(unit.count("RestartSec"), 1u) << c.unit;
    const auto after = unit.count("After") ? unit.at("After") : std::vector<std::string>{};
    std::vector<std::string> pulled = unit.count("Wants") ? unit.at("Wants") : std::vector<std::string>{};
    if (unit.count("Requires")) pulled.insert(pulled.end(), unit.at("Requires").begin(), unit.at("Requires").end());
    for (const std::string& needed : c.after) {
      EXPECT_NE(std::find(after.begin(), after.end(), needed), after.end())
          << c.unit << " does not start after " << needed << " (After=" << Joined(after) << ")";
    }
    for (const std::string& needed : c.wants) {
      EXPECT_NE(std::find(pulled.begin(), pulled.end(), needed), pulled.end())
          << c.unit << " does not pull in " << needed << " (" << Joined(pulled) << ")";
    }
  }
  // The array service's first start copies the sample configuration from the prefix.
  std::string text;
  const Unit arraysvc = ReadUnit(units / "vmr-arraysvc.service", &text);
  ASSERT_EQ(arraysvc.count("ExecStartPre"), 1u);
  EXPECT_NE(arraysvc.at("ExecStartPre").front().find(prefix + "/share/doc/vmr/arraysvc/default.json"),
            std::string::npos);
}

}  // namespace
}  // namespace vmr::deploy
