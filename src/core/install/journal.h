// One line per install step, for the log an administrator reads. The window keeps none.
#pragma once

#include <string_view>

namespace morvex::core {

class Journal {
 public:
  virtual ~Journal() = default;
  // Any thread; must not throw.
  virtual void record(std::string_view line) noexcept = 0;

  // Keeps nothing.
  static Journal& none();
};

}  // namespace morvex::core
