// The information sheet's buttons, without a screen.
#include <gtest/gtest.h>

#include "console/config/sheets/info_pages.h"

namespace vmr::console::config {
namespace {

// Out-of-range indexes answer 0 or read as disabled; after MakeInformationSheet only button 1 is
// enabled, it reads Close, and Apply is not shown.
TEST(InfoSheetButtonsTest, InformationSheetHasOneCloseButton) {
  InfoSheetButtons b;
  EXPECT_TRUE(b.IsButtonEnabled(0));
  EXPECT_EQ(b.EnableButton(2, false), 0);
  EXPECT_EQ(b.SetButtonText(-1, "x"), 0);
  EXPECT_FALSE(b.IsButtonEnabled(2));
  b.MakeInformationSheet();
  EXPECT_FALSE(b.IsButtonEnabled(0));
  EXPECT_TRUE(b.IsButtonEnabled(1));
  EXPECT_EQ(b.ButtonText(1), "Close");
  EXPECT_FALSE(b.ApplyShown());
}

}  // namespace
}  // namespace vmr::console::config
