// The journal of events beside the configuration file: what it appends between two
// writes of the whole file, and what a start folds back from it, also after a crash
// cut an append short or when the journal was damaged.
#include <gtest/gtest.h>

#include <fstream>

#include "arraysvc/config_journal.h"
#include "arraysvc/server_log.h"
#include "arraysvc/tests/test_support.h"
#include "testing/temp_root.h"

namespace vmr::arraysvc::test {
namespace {

// Raises `n` events into the model's server log as the running service does,
// numbering them from *next_event.
void AddEvents(Model& m, int n, uint32_t* next_event) {
  for (int i = 0; i < n; ++i) {
    EventSpec spec;
    spec.file = "ZBUS.MSG";
    spec.message = 1;
    spec.args = {EventArg{api::kArgString, 0, "event " + std::to_string(*next_event)}};
    AppendServerLog(m, (*next_event)++, kTestNow, spec);
  }
}

class ConfigJournalTest : public ::testing::Test {
 protected:
  std::string Read() {
    std::ifstream in(journal_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& text) { std::ofstream(journal_, std::ios::trunc) << text; }

  vmr::testing::TempRoot root_;
  std::filesystem::path journal_ = JournalPath(root_.path() / "arraysvc.json");
};

// The events a running service adds, appended pass by pass, bring the model the file
// holds to the live one, also where the log's bound drops the oldest records.
TEST_F(ConfigJournalTest, FoldingTheAppendedLinesGivesTheLiveModel) {
  for (size_t held : {size_t{3}, kServerLogMax - 2}) {
    Model live = DefaultModel();
    live.server_log.clear();
    uint32_t next_event = 100;
    AddEvents(live, static_cast<int>(held), &next_event);
    const Model on_file = live;
    JournalPosition at = JournalPosition::Of(live, next_event);
    for (int burst : {1, 4}) {
      AddEvents(live, burst, &next_event);
      std::optional<std::string> lines = JournalLines(at, live, next_event);
      ASSERT_TRUE(lines);
      ASSERT_TRUE(AppendJournal(journal_, *lines));
      at = JournalPosition::Of(live, next_event);
    }
    EXPECT_EQ(JournalLines(at, live, next_event), "") << "nothing new";

    Model folded = on_file;
    std::string note;
    FoldJournal(journal_, &folded, &note);
    EXPECT_EQ(note, "");
    EXPECT_EQ(folded.next_event, next_event);
    EXPECT_EQ(folded.next_log_seq, live.next_log_seq);
    ASSERT_EQ(folded.server_log.size(), live.server_log.size()) << held;
    EXPECT_LE(folded.server_log.size(), kServerLogMax);
    for (size_t i = 0; i < live.server_log.size(); ++i) {
      EXPECT_EQ(folded.server_log[i].seq, live.server_log[i].seq);
      EXPECT_EQ(folded.server_log[i].spec.args[0].text, live.server_log[i].spec.args[0].text);
    }
    // A file written after some of the lines (the service killed before removing the
    // journal) takes in only what it lacks.
    Model again = live;
    FoldJournal(journal_, &again, &note);
    EXPECT_EQ(again.server_log.size(), live.server_log.size());
    ASSERT_TRUE(RemoveJournal(journal_));
    EXPECT_FALSE(std::filesystem::exists(journal_));
  }
}

// A cleared log is no run of events: only the whole file can say it.
TEST_F(ConfigJournalTest, AClearedLogIsLeftToTheWholeFile) {
  Model m = DefaultModel();
  uint32_t next_event = 50;
  AddEvents(m, 3, &next_event);
  const JournalPosition at = JournalPosition::Of(m, next_event);
  m.server_log.clear();
  AddEvents(m, 3, &next_event);
  EXPECT_FALSE(JournalLines(at, m, next_event));
}

TEST_F(ConfigJournalTest, ACutLastLineIsIgnoredADamagedJournalIsKeptAside) {
  Model live = DefaultModel();
  live.server_log.clear();
  uint32_t next_event = 10;
  const Model on_file = live;
  const JournalPosition at = JournalPosition::Of(live, next_event);
  AddEvents(live, 2, &next_event);
  const std::string lines = *JournalLines(at, live, next_event);
  const std::string first = lines.substr(0, lines.find('\n') + 1);

  struct Case {
    const char* what;
    std::string text;
    size_t folded;
    bool damaged;
  } cases[] = {
      {"cut short by a crash", first + lines.substr(first.size(), 20), 1, false},
      {"damage between sound lines", first + "{\"next_event\":\n" + lines.substr(first.size()), 1, true},
      {"not JSON at all", "\x7f" "ELF\n", 0, true},
      {"a record the file could not hold", "{\"next_event\": 3, \"record\": {\"seq\": \"x\"}}\n", 0, true},
  };
  for (const Case& c : cases) {
    Write(c.text);
    Model folded = on_file;
    std::string note;
    FoldJournal(journal_, &folded, &note);
    EXPECT_EQ(folded.server_log.size(), c.folded) << c.what;
    EXPECT_EQ(!note.empty(), c.damaged) << c.what << ": " << note;
    EXPECT_EQ(std::filesystem::exists(journal_.string() + ".bad"), c.damaged) << c.what;
    std::filesystem::remove(journal_.string() + ".bad");
  }
}

}  // namespace
}  // namespace vmr::arraysvc::test
