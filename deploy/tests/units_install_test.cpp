// The systemd units as `cmake --install` lays them down: installed with a prefix other
// than the configured one (and into a DESTDIR, as a package stages it), they name the
// programs under that prefix, never the DESTDIR, and they order and restart the
// daemons: each after what it needs, restarted when it fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/arraysvc_process.h"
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

// Starts `cmake --install` of the build's units into `destdir` (none when empty) with
// `prefix`; WaitFor answers its exit status.
pid_t StartInstall(const fs::path& destdir, const std::string& prefix) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (destdir.empty()) {
      ::unsetenv("DESTDIR");
    } else {
      ::setenv("DESTDIR", destdir.c_str(), 1);
    }
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDOUT_FILENO);
    ::execl(VMR_CMAKE_COMMAND, VMR_CMAKE_COMMAND, "--install", VMR_BUILD_DIR, "--component", "units",
            "--prefix", prefix.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int InstallUnits(const fs::path& destdir, const std::string& prefix) {
  return WaitFor(StartInstall(destdir, prefix));
}

std::string ExecStartOf(const fs::path& unit_file) {
  std::string text;
  const Unit unit = ReadUnit(unit_file, &text);
  return unit.count("ExecStart") ? unit.at("ExecStart").front() : std::string();
}

// A unit's command line split into words as systemd splits it: blanks part words,
// double or single quotes hold blanks, a backslash takes the character after it, and
// "%%" and (in an argument) "$$" stand for "%" and "$".
std::vector<std::string> UnitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // "$$" only past the program: systemd expands no variable in the program's path.
    if ((c == '%' || (c == '$' && !words.empty())) && i + 1 < line.size() && line[i + 1] == c) {
      word += c;
      ++i;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    } else {
      word += c;
    }
    in_word = true;
  }
  if (in_word) words.push_back(word);
  return words;
}

// `text` as one word of a shell's command line.
std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// The program a unit's command runs.
std::string ProgramOf(const std::string& command) {
  const std::vector<std::string> words = UnitWords(command);
  return words.empty() ? std::string() : words.front();
}

// Runs a unit's command as systemd would (its words as the program and its
// arguments), with VMR_ROOT set as the unit's Environment= sets it; the exit status.
// What it says goes to *said when given.
int RunUnitCommand(const std::string& command, const fs::path& root, std::string* said = nullptr) {
  std::vector<std::string> words = UnitWords(command);
  if (words.empty()) return -1;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("VMR_ROOT", root.c_str(), 1);
    ::dup2(out[1], STDERR_FILENO);
    ::close(out[0]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n > 0) text.append(buf, static_cast<size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(out[0]);
  if (said) *said = text;
  return WaitFor(pid);
}

// Installs the units into `prefix`, with the build's programs standing in for the
// installed ones under `prefix`/bin; the array service's first-start command.
std::string FirstStartCommand(const fs::path& prefix) {
  if (InstallUnits({}, prefix.string()) != 0) return "";
  std::error_code ec;
  fs::create_directory_symlink(std::getenv("VMR_BIN_DIR"), prefix / "bin", ec);
  if (ec) return "";
  std::string text;
  const Unit unit = ReadUnit(prefix / "lib/systemd/system/vmr-arraysvc.service", &text);
  return unit.count("ExecStartPre") == 1 ? unit.at("ExecStartPre").front() : "";
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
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
    EXPECT_EQ(ProgramOf(unit.at("ExecStart").front()), prefix + "/bin/" + c.program) << c.unit;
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

// The array service's first start takes the shipped sample, or its compressed copy;
// when neither is there, or the service could not load it, it fails and leaves
// nothing, so a later start, once a sound sample is back, takes it; a configuration
// the service loads is never replaced, and one it cannot load is kept aside and
// replaced.
TEST(UnitsInstallTest, TheArrayServicesFirstStartCopiesTheSampleWholeOrNothing) {
  testing::TempRoot root;
  const fs::path prefix = root.path() / "prefix";
  const std::string copy = FirstStartCommand(prefix);
  ASSERT_FALSE(copy.empty());
  // It works below the unit's machine root, which the test gives it: never this
  // machine's own.
  ASSERT_EQ(copy.find("/var/lib/vmr"), std::string::npos) << copy;
  const fs::path samples = prefix / "share/doc/vmr/arraysvc";
  const fs::path machine = root.path() / "machine";
  fs::create_directories(samples);
  fs::create_directories(machine);
  const fs::path config = machine / "arraysvc.json";
  // `cut` bytes are taken off the end of a compressed sample (its check and length).
  auto sample = [&](const std::string& contents, bool compressed, size_t cut = 0) {
    fs::remove(samples / "default.json");
    fs::remove(samples / "default.json.gz");
    if (contents.empty()) return;
    std::ofstream(samples / "default.json") << contents;
    if (compressed) {
      ASSERT_EQ(std::system(("gzip '" + (samples / "default.json").string() + "'").c_str()), 0);
      const fs::path packed = samples / "default.json.gz";
      fs::resize_file(packed, fs::file_size(packed) - cut);
    }
  };
  const struct {
    const char* what;
    std::string sample;  // empty: none
    bool compressed;
    size_t cut;  // bytes taken off the end of the compressed sample
    const char* config_before;  // the configuration before (nullptr: none)
    int status;
    std::string config_after;  // empty: none
    bool kept_aside = false;   // the configuration before is kept as arraysvc.json.bad
  } starts[] = {
      {"no sample at all", "", false, 0, nullptr, 1, ""},
      {"a compressed sample", "{\"zipped\": 1}\n", true, 0, nullptr, 0, "{\"zipped\": 1}\n"},
      {"a compressed sample cut short", "{\"zipped\": 5}\n", true, 8, nullptr, 1, ""},
      {"the sample", "{\"plain\": 2}\n", false, 0, nullptr, 0, "{\"plain\": 2}\n"},
      {"a configuration kept from before", "{\"plain\": 3}\n", false, 0, "{\"kept\": 3}\n", 0, "{\"kept\": 3}\n"},
      {"a configuration the service cannot load", "{\"plain\": 6}\n", false, 0, "cut sh", 0, "{\"plain\": 6}\n",
       true},
      {"a sample the service cannot load", "{\"plain\": 7", false, 0, nullptr, 1, ""},
      // What an earlier failed copy left: no configuration at all.
      {"an empty file left before", "{\"plain\": 4}\n", false, 0, "", 0, "{\"plain\": 4}\n"},
  };
  for (const auto& s : starts) {
    SCOPED_TRACE(s.what);
    ASSERT_NO_FATAL_FAILURE(sample(s.sample, s.compressed, s.cut));
    fs::remove(config);
    fs::remove(config.string() + ".bad");
    if (s.config_before) std::ofstream(config) << s.config_before;
    EXPECT_EQ(RunUnitCommand(copy, machine) == 0 ? 0 : 1, s.status);
    if (s.config_after.empty()) {
      EXPECT_FALSE(fs::exists(config));
    } else {
      EXPECT_EQ(ReadText(config), s.config_after);
    }
    if (s.kept_aside) {
      EXPECT_EQ(ReadText(config.string() + ".bad"), s.config_before);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(machine), fs::directory_iterator()),
              (s.config_after.empty() ? 0 : 1) + (s.kept_aside ? 1 : 0))
        << "a copy was left under another name";
  }
}

// The first start runs as root in a root the machine's group may write: a link a member
// laid there is never followed, nothing outside the root is written, and a link under
// the configuration's name is refused with the reason. The service itself reads no
// configuration and no journal through a link.
TEST(UnitsInstallTest, TheArrayServiceFollowsNoLinkAMemberLaidInItsRoot) {
  testing::TempRoot root;
  const std::string copy = FirstStartCommand(root.path() / "prefix");
  ASSERT_FALSE(copy.empty());
  const fs::path samples = root.path() / "prefix/share/doc/vmr/arraysvc";
  fs::create_directories(samples);
  std::ofstream(samples / "default.json") << "{\"plain\": 1}\n";
  const fs::path outside = root.path() / "outside";
  const fs::path machine = root.path() / "machine";
  const fs::path config = machine / "arraysvc.json";
  const struct {
    const char* link;  // laid in the machine root, aimed at `outside`
    int status;
    const char* said;  // on standard error (nullptr: nothing asked)
  } cases[] = {
      {"arraysvc.json.new", 0, nullptr},
      {"arraysvc.json.tmp", 0, nullptr},
      {"arraysvc.json", 1, "arraysvc.json is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    fs::remove_all(machine);
    fs::create_directories(machine);
    fs::permissions(machine, fs::perms(0770));
    std::ofstream(outside, std::ios::trunc) << "outside";
    fs::create_symlink(outside, machine / c.link);
    std::string said;
    EXPECT_EQ(RunUnitCommand(copy, machine, &said), c.status) << said;
    if (c.said) {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
    EXPECT_EQ(ReadText(outside), "outside") << "written through the link";
    if (c.status == 0) {
      EXPECT_FALSE(fs::is_symlink(config));
      EXPECT_EQ(ReadText(config), "{\"plain\": 1}\n");
    }
  }
  // The service, given the configuration through a link, says so and ends.
  fs::remove_all(machine);
  fs::create_directories(machine);
  fs::copy_file(fs::path(std::getenv("VMR_BIN_DIR")) / "arraysvc-default.json", outside,
                fs::copy_options::overwrite_existing);
  fs::create_symlink(outside, config);
  // Through a shell, its paths quoted: a checkout may have a blank in its path.
  const std::string service = "/bin/sh -c '\"" + (fs::path(std::getenv("VMR_BIN_DIR")) / "arraysvc").string() +
                              "\" --no-save --config \"" + config.string() + "\"'";
  std::string said;
  EXPECT_EQ(RunUnitCommand(service, machine, &said), 2) << said;
  EXPECT_NE(said.find("is a symbolic link, not a configuration"), std::string::npos) << said;

  // A journal laid as a link is put aside unread; the service starts from its
  // configuration alone.
  std::ofstream(outside, std::ios::trunc) << "{\"next_event\": 5}\n";
  const fs::path journal = root.path() / "arraysvc.json.journal";
  fs::create_symlink(outside, journal);
  testing::ArraySvcProcess::Options options;
  options.config = root.path() / "arraysvc.json";
  fs::copy_file(fs::path(std::getenv("VMR_BIN_DIR")) / "arraysvc-default.json", options.config);
  testing::ArraySvcProcess running(options);
  ASSERT_TRUE(running.running());
  EXPECT_TRUE(fs::is_symlink(journal.string() + ".bad")) << "the link was read as the journal";
  EXPECT_EQ(ReadText(outside), "{\"next_event\": 5}\n");
}

// The README's line that removes what `cmake --install` put down, read from the README.
std::string ReadmeRemovalLine() {
  const std::string readme = ReadText(fs::path(std::getenv("VMR_TEST_SOURCE_DIR")) / "README.md");
  const size_t manifest = readme.find("install_manifest.txt`");
  if (manifest == std::string::npos) return "";
  const size_t open = readme.rfind('`', manifest);
  return open == std::string::npos ? "" : readme.substr(open + 1, manifest + 20 - open - 1);
}

// A prefix with a blank, a percent or a dollar sign in it: the units name their
// programs and documentation whole (systemd's own check finds each command and takes
// each setting), and the README's removal line takes every installed file away.
TEST(UnitsInstallTest, APrefixWithABlankGivesUnitsSystemdTakesAndTheReadmesRemovalTakesThem) {
 for (const char* name : {"my vmr", "100% vmr $HOME ${X}"}) {
  SCOPED_TRACE(name);
  testing::TempRoot root;
  const fs::path prefix = root.path() / name;
  ASSERT_EQ(InstallUnits({}, prefix.string()), 0);
  fs::create_directory_symlink(std::getenv("VMR_BIN_DIR"), prefix / "bin");
  const fs::path units = prefix / "lib/systemd/system";
  std::vector<std::string> unit_files;
  for (const char* daemon : {"arraysvc", "cmdserver", "evtsender", "evnotify"}) {
    const fs::path unit = units / ("vmr-" + std::string(daemon) + ".service");
    EXPECT_EQ(ProgramOf(ExecStartOf(unit)), (prefix / "bin" / daemon).string());
    unit_files.push_back(unit.string());
  }
  if (fs::exists("/usr/bin/systemd-analyze")) {
    std::string command = "/usr/bin/systemd-analyze verify";
    for (const std::string& unit : unit_files) command += " " + ShellWord(unit);
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) said.append(buf, n);
    EXPECT_EQ(::pclose(pipe), 0) << said;
    EXPECT_EQ(said, "");
  }

  // The manifest as `cmake --install` writes it: one installed file a line.
  const std::string removal = ReadmeRemovalLine();
  ASSERT_FALSE(removal.empty()) << "the README gives no removal line";
  const fs::path work = root.path() / "work";
  fs::create_directories(work / "build");
  {
    std::ofstream manifest(work / "build" / "install_manifest.txt");
    for (const std::string& unit : unit_files) manifest << unit << "\n";
  }
  const std::string run = "cd " + ShellWord(work.string()) + " && " + removal;
  EXPECT_EQ(std::system(run.c_str()), 0) << removal;
  for (const std::string& unit : unit_files) EXPECT_FALSE(fs::exists(unit)) << unit;
 }
}

// systemd takes no program whose path holds a quote or a backslash, however escaped:
// such a prefix is refused, and no unit is installed that would not start.
TEST(UnitsInstallTest, APrefixSystemdTakesInNoProgramIsRefused) {
  for (const char* name : {"it's vmr", "say \"vmr\"", "back\\slash"}) {
    SCOPED_TRACE(name);
    testing::TempRoot root;
    const fs::path prefix = root.path() / name;
    EXPECT_NE(InstallUnits({}, prefix.string()), 0);
    EXPECT_FALSE(fs::exists(prefix / "lib/systemd/system/vmr-arraysvc.service"));
  }
}

// Installs of one build into two prefixes at the same time each get units that name
// their own prefix.
TEST(UnitsInstallTest, InstallsIntoTwoPrefixesAtOnceEachGetTheirOwnUnits) {
  testing::TempRoot root;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const fs::path destdir = root.path() / ("round" + std::to_string(round));
    const std::string p1 = "/opt/one", p2 = "/opt/two";
    const pid_t first = StartInstall(destdir / "a", p1);
    const pid_t second = StartInstall(destdir / "b", p2);
    ASSERT_EQ(WaitFor(first), 0);
    ASSERT_EQ(WaitFor(second), 0);
    for (const auto& [stage, prefix] : {std::pair{destdir / "a", p1}, std::pair{destdir / "b", p2}}) {
      const fs::path units = stage / ("." + prefix) / "lib/systemd/system";
      for (const char* daemon : {"arraysvc", "cmdserver", "evtsender", "evnotify"}) {
        const std::string exec = ExecStartOf(units / ("vmr-" + std::string(daemon) + ".service"));
        EXPECT_EQ(ProgramOf(exec), prefix + "/bin/" + daemon) << stage;
      }
    }
  }
}

}  // namespace
}  // namespace vmr::deploy
