#include "shell/accent_style.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace pondrel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// GNOME's accent colours: each use takes one only where it keeps 4.5:1 contrast.
TEST(AccentStyle, EachUseTakesTheDesktopAccentOnlyWhereItKeepsContrast) {
  const struct {
    const char* what;
    double red, green, blue;
    bool buttons;    // white text on it, and it as text on the light background
    bool dark_text;  // it as text on the dark background
  } cases[] = {
      {"GNOME blue #3584e4: neither", 0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0, false, false},
      {"GNOME purple #9141ac: buttons and light text", 0x91 / 255.0, 0x41 / 255.0, 0xac / 255.0,
       true, false},
      {"GNOME yellow #c88800: dark text only", 0xc8 / 255.0, 0x88 / 255.0, 0x00 / 255.0, false,
       true},
      {"GNOME orange #ed5b00: dark text only", 0xed / 255.0, 0x5b / 255.0, 0x00 / 255.0, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string style = accent_style_for(c.red, c.green, c.blue);
    EXPECT_EQ(style.find("--accent-hover") != std::string::npos, c.buttons) << style;
    EXPECT_EQ(style.find("prefers-color-scheme: light") != std::string::npos, c.buttons) << style;
    EXPECT_EQ(style.find("prefers-color-scheme: dark") != std::string::npos, c.dark_text) << style;
  }
}

TEST(AccentStyle, WritesTheVariablesAboveThePagesOwnRules) {
  EXPECT_EQ(accent_style_for(0x6a / 255.0, 0x2c / 255.0, 0x91 / 255.0),
            ":root:root { --accent: #6a2c91; --accent-hover: #5a257b; }\n"
            "@media (prefers-color-scheme: light) { :root:root { --accent-fg: #6a2c91; "
            "--border-focus: #6a2c91; --focus-ring: rgba(106, 44, 145, 0.25); } }\n");
}

// The portal answers a colour out of range when the desktop has no accent.
TEST(AccentStyle, NoAccentKeepsThePagesBlue) {
  for (const double part : {-1.0, 1.5, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(accent_style_for(part, 0.2, 0.2), "");
  }
  EXPECT_THAT(accent_style_for(0.0, 0.0, 0.0), Not(HasSubstr("dark")));
}

}  // namespace
}  // namespace pondrel
