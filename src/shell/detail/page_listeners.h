// The events a window's page has subscribed to. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::shell::detail {

class PageListeners {
 public:
  std::uint64_t add(std::string event);
  // False when the page held no such subscription.
  bool remove(std::string_view event, std::uint64_t id);
  bool wants(std::string_view event) const;
  // A new document starts with no subscriptions.
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    std::uint64_t id;
    std::string event;
  };
  std::uint64_t next_id_ = 1;
  std::vector<Entry> entries_;
};

}  // namespace morvex::shell::detail
