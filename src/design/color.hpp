// Color: the opaque RGB colours of the stylesheet and the palette it draws from.
//
// A colour is three 8-bit components with a fixed alpha of 255. css_text() writes it in the
// "rgb(r,g,b)" form that the stylesheet uses everywhere (never as a colour keyword). Plain
// values; nothing here can fail.
#pragma once

#include <cstdint>
#include <string>

namespace design {

struct Color {
  static constexpr std::uint8_t alpha = 255;
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

// The palette. green, brown, red and white equal the CSS keywords of those names;
// light_grey and grey are the palette's own values.
inline constexpr Color light_grey{245, 245, 245};
inline constexpr Color grey{200, 200, 200};
inline constexpr Color green{0, 128, 0};
inline constexpr Color brown{165, 42, 42};
inline constexpr Color red{255, 0, 0};
inline constexpr Color white{255, 255, 255};

// "rgb(" + the three components in decimal joined by "," + ")", no spaces.
std::string css_text(const Color& color);

}  // namespace design
