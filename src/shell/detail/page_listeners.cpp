#include "shell/detail/page_listeners.h"

#include <algorithm>

namespace morvex::shell::detail {

std::uint64_t PageListeners::add(std::string event) {
  // Ids keep counting up even after clear(), so an old document's id never matches a newer
  // subscription.
  const std::uint64_t id = next_id_++;
  entries_.push_back({id, std::move(event)});
  return id;
}

bool PageListeners::remove(std::string_view event, std::uint64_t id) {
  return std::erase_if(entries_, [&](const Entry& entry) {
           return entry.id == id && entry.event == event;
         }) > 0;
}

bool PageListeners::wants(std::string_view event) const {
  return std::ranges::any_of(entries_, [&](const Entry& entry) { return entry.event == event; });
}

}  // namespace morvex::shell::detail
