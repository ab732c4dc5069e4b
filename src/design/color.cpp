/*
 * Prints components through std::to_string, which gives digits rather than characters.
 */
#include "design/color.hpp"

namespace design {

std::string css_text(const Color& color) {
  return "rgb(" + std::to_string(color.red) + "," + std::to_string(color.green) + "," +
         std::to_string(color.blue) + ")";
}

}  // namespace design
