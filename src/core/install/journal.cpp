/*
 * Supplies one shared journal that drops each line, so callers can record without a null check.
 */
#include "core/install/journal.h"

namespace morvex::core {
namespace {

class NoJournal final : public Journal {
 public:
  void record(std::string_view) noexcept override {}
};

}  // namespace

Journal& Journal::none() {
  static NoJournal journal;
  return journal;
}

}  // namespace morvex::core
