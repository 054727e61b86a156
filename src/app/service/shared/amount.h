#pragma once
// Amounts of the game's records are cents; the console shows currency units rounded to two
// decimals (correctly rounded from the double, then read back: 1999 cents is 19.99, 1000 is 10).
#include <cstdio>
#include <cstdlib>

namespace opsdesk::app::service::shared {

inline double CentsToUnits(double cents) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", cents / 100);
  return std::strtod(text, nullptr);
}

}  // namespace opsdesk::app::service::shared
