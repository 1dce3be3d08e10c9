// The shipped help file against the commands the console offers: every item of
// the main menu, the server lists' context menus, the Activity window's
// "&Operations" menu and every object menu of the shipped configuration (read from
// a real arraysvc) has a topic, so a new command without help fails here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_data.h"
#include "console/config/tests/support/local_session.h"
#include "console/config/views/context_menu.h"
#include "console/core/files/help_file.h"
#include "console/core/files/string_table.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/screen_ports.h"
#include "console/monitor/settings/texts/settings_texts.h"

namespace vmr::console::config {
namespace {

std::filesystem::path DataFolder() {
  const char* source = std::getenv("VMR_TEST_SOURCE_DIR");
  return std::filesystem::path(source ? source : VMR_TEST_SOURCE_DIR_DEFAULT) / "console/core/files/data";
}

TEST(HelpTopicsEndToEndTest, EveryMenuCommandHasATopic) {
  RHelpFile help;
  ASSERT_TRUE(LoadHelpFile(help, {DataFolder()})) << help.ErrorText();

  std::set<uint32_t> commands;
  for (uint32_t id = 1; id <= 0xFFFF; ++id) {
    if (!ConsoleCommandText(id).empty()) commands.insert(id);
    if (!DialogText(kDlgActivityMenu, id).empty()) commands.insert(id);
  }
  for (uint32_t menu : {kMenuServerSelected, kMenuNoServer})
    for (const MenuItemText& item : ConsoleContextMenu(menu)) commands.insert(item.command);

  test_support::LocalSession session;
  ASSERT_EQ(session.Start(), "");
  CScDoc doc(session.Server()->Key());
  size_t objects = 0;
  for (const MenuItem& item : BuildContextMenu(nullptr)) commands.insert(item.command);
  for (int kind = 0; kind < kDocKinds; ++kind) {
    for (const auto& object : doc.List(static_cast<DocKind>(kind)).Objects()) {
      ++objects;
      for (const MenuItem& item : BuildContextMenu(object.get())) commands.insert(item.command);
    }
  }
  ASSERT_GT(objects, 10u);
  // The shipped configuration has every kind of object: each object menu is seen.
  for (uint32_t sample : {kIdArrayDelete, kIdSpareTest, kIdAdapterBattery, kIdChannelInformation,
                          kIdDeviceDown, kIdEnclosureInformation}) {
    EXPECT_TRUE(commands.count(sample)) << sample;
  }
  EXPECT_GT(commands.size(), 60u);
  for (uint32_t command : commands) {
    const HelpTopic* topic = help.Find(kHelpMenuBase + command);
    EXPECT_NE(topic, nullptr) << "no help for command " << command;
  }
}

}  // namespace
}  // namespace vmr::console::config
