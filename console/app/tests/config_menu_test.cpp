// The configuration popup menu without a screen: where the object menu goes in the
// View popup, and closing once when the configuration changes under an open menu.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/app/config_menu.h"
#include "console/core/model/notification_codes.h"

namespace vmr::console {
namespace {

TEST(ConfigMenuPlacementTest, TheObjectMenuIsTheFifthItemOrNothing) {
  struct Case {
    int items;
    bool filled;
    ConfigMenuPlacement expected;
  };
  const Case cases[] = {
      {4, true, ConfigMenuPlacement::kAppend},
      {5, true, ConfigMenuPlacement::kReplaceFifth},
      {5, false, ConfigMenuPlacement::kRemoveFifth},
      {4, false, ConfigMenuPlacement::kNone},
      // A popup of another length keeps its items.
      {6, false, ConfigMenuPlacement::kNone},
      {0, true, ConfigMenuPlacement::kAppend},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaceConfigMenu(c.items, c.filled), c.expected) << c.items << " items, filled " << c.filled;
}

struct Screen {
  std::vector<std::string> shown;
  int closed = 0;
};

TEST(ConfigMenuTest, AConfigurationChangeClosesTheOpenMenuOnce) {
  RSubject dictionary;
  Screen screen;
  RConfigMenu menu(
      &dictionary, [&](const std::string& text) { screen.shown.push_back(text); }, [&] { ++screen.closed; });
  ASSERT_TRUE(menu.Open());
  dictionary.Notify(kNoteRereadEnds, nullptr);
  dictionary.Notify(kNoteServerCallBegins, nullptr);
  EXPECT_TRUE(screen.shown.empty());
  dictionary.Notify(kNoteRereadBegins, nullptr);
  dictionary.Notify(kNoteRereadBegins, nullptr);
  ASSERT_EQ(screen.shown.size(), 1u);
  EXPECT_EQ(screen.shown[0],
            "The configuration has changed. The menu will be closed now so that new configuration could be "
            "displayed.");
  EXPECT_EQ(screen.closed, 1);
  EXPECT_FALSE(menu.Open());
  EXPECT_EQ(dictionary.ObserverCount(), 0u);
}

TEST(ConfigMenuTest, AMenuWhoseLoopEndedOrThatIsGoneListensNoMore) {
  RSubject dictionary;
  Screen screen;
  {
    RConfigMenu ended(&dictionary, [&](const std::string& t) { screen.shown.push_back(t); }, nullptr);
    RConfigMenu gone(&dictionary, [&](const std::string& t) { screen.shown.push_back(t); }, nullptr);
    ended.End();
    EXPECT_EQ(dictionary.ObserverCount(), 1u);
  }
  EXPECT_EQ(dictionary.ObserverCount(), 0u);
  dictionary.Notify(kNoteRereadBegins, nullptr);
  EXPECT_TRUE(screen.shown.empty());
}

// The screen may destroy the menu while closing it (the menu loop ends inside the
// notification): nothing of the destroyed menu is touched afterwards (ASan build).
TEST(ConfigMenuTest, TheScreenMayDestroyTheMenuWhileClosingIt) {
  RSubject dictionary;
  Screen screen;
  std::unique_ptr<RConfigMenu> menu;
  menu = std::make_unique<RConfigMenu>(
      &dictionary, [&](const std::string& t) { screen.shown.push_back(t); },
      [&] {
        ++screen.closed;
        menu.reset();
      });
  dictionary.Notify(kNoteRereadBegins, nullptr);
  EXPECT_EQ(menu, nullptr);
  EXPECT_EQ(screen.closed, 1);
  EXPECT_EQ(screen.shown.size(), 1u);
  dictionary.Notify(kNoteRereadBegins, nullptr);
  EXPECT_EQ(screen.closed, 1);
}

}  // namespace
}  // namespace vmr::console
