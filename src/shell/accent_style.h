#pragma once

#include <string>

namespace pondrel {

// The page's accent variables for the desktop's accent colour (sRGB, each part 0 to 1, as the
// settings portal gives it), as a style sheet for the page. Each use takes the colour only where
// it keeps 4.5:1 contrast (white text on it; it as text on the light and the dark background);
// every other use keeps the page's own blue. "" when no use takes it, or for a colour out of
// range (the portal's way of saying there is none).
std::string accent_style_for(double red, double green, double blue);

}  // namespace pondrel
