// The proxy lists of the Windows proxy settings, as WinHTTP hands them over: "host:port" for every
// scheme, or entries per scheme such as "http=host:port;https=host:port", separated by ";" or
// blanks, an entry optionally naming the proxy's own scheme ("https=http://host:port").
#pragma once

#include <string>
#include <string_view>

namespace morvex::core {

// The proxy for HTTPS requests as a libcurl proxy address ("http://host:port"), or empty for none:
// the first "https=" entry, else the first entry for every scheme, else a "socks=" entry (SOCKS4,
// as browsers take it). A proxy without a port listens on 80.
std::string https_proxy_from_list(std::string_view list);

}  // namespace morvex::core
