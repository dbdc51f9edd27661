// Dates as HTTP heads carry them: "Sun, 06 Nov 1994 08:49:37 GMT".
#pragma once

#include <ctime>
#include <string>

namespace morvex::dev_server {

std::string http_date(std::time_t time);

}  // namespace morvex::dev_server
