/*
 * Turns one accent colour into CSS rules that set the page's accent variables. accent_style_for
 * measures the colour against white, then against the dark background, and a test that passes
 * appends its rules through block, with hex and ring writing the values. A ratio of 4.5 needs a
 * luminance of at most about 0.183 against white but at least about 0.254 against the dark
 * background, so a colour passes one test at most, and one in between gives an empty sheet.
 */
#include "shell/accent_style.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace pondrel {

namespace {

using Rgb = std::array<double, 3>;

// The page's backgrounds, which accent text must stand out from.
constexpr Rgb kLightBackground = {1.0, 1.0, 1.0};
constexpr Rgb kDarkBackground = {0x24 / 255.0, 0x24 / 255.0, 0x24 / 255.0};
constexpr double kMinimumContrast = 4.5;

// WCAG 2 relative luminance.
double luminance(const Rgb& colour) {
  double sum = 0;
  constexpr std::array<double, 3> kWeights = {0.2126, 0.7152, 0.0722};
  for (std::size_t i = 0; i < colour.size(); ++i) {
    const double c = colour[i];
    // Undoes the sRGB encoding before weighting: a part of 0.5 counts as about 0.214 of linear
    // light. The weights add up to 1, so white comes out as 1.
    sum += kWeights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return sum;
}

double contrast(const Rgb& a, const Rgb& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int byte(double part) {
  return static_cast<int>(std::lround(std::clamp(part, 0.0, 1.0) * 255));
}

std::string hex(const Rgb& colour) {
  // Exactly room for # with six digits and the final zero, because byte never exceeds 255.
  char text[8];
  (void)std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(colour[0]), byte(colour[1]),
                      byte(colour[2]));
  return text;
}

std::string ring(const Rgb& colour, double alpha) {
  char text[40];
  (void)std::snprintf(text, sizeof text, "rgba(%d, %d, %d, %.2f)", byte(colour[0]), byte(colour[1]),
                      byte(colour[2]), alpha);
  return text;
}

// Doubled :root outranks the page's own :root rules wherever the sheet lands in the cascade.
std::string block(const std::string& media, const std::string& declarations) {
  const std::string rule = ":root:root {" + declarations + " }";
  return media.empty() ? rule + "\n" : "@media (" + media + ") { " + rule + " }\n";
}

}  // namespace

std::string accent_style_for(double red, double green, double blue) {
  const Rgb accent = {red, green, blue};
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too.
  if (std::any_of(accent.begin(), accent.end(),
                  [](double part) { return !(part >= 0.0 && part <= 1.0); })) {
    return "";
  }
  std::string style;
  // Filled buttons carry white text.
  if (contrast(accent, kLightBackground) >= kMinimumContrast) {
    // Darker than the accent, so white text on it gains contrast: a red of 0.8 becomes 0.68, which
    // hex writes as ad.
    const Rgb hover = {red * 0.85, green * 0.85, blue * 0.85};
    style += block("", " --accent: " + hex(accent) + "; --accent-hover: " + hex(hover) + ";");
    style += block("prefers-color-scheme: light",
                   " --accent-fg: " + hex(accent) + "; --border-focus: " + hex(accent) +
                       "; --focus-ring: " + ring(accent, 0.25) + ";");
  }
  if (contrast(accent, kDarkBackground) >= kMinimumContrast) {
    style += block("prefers-color-scheme: dark", " --accent-fg: " + hex(accent) +
                                                     "; --border-focus: " + hex(accent) +
                                                     "; --focus-ring: " + ring(accent, 0.35) + ";");
  }
  return style;
}

}  // namespace pondrel
