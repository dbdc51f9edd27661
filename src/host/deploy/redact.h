// Keeps secrets out of what the program writes: the password of any address with credentials.
// Every byte a command-line run writes (standard output and error, the log, the result file)
// passes redact_credentials on its way out.
#pragma once

#include <string>
#include <string_view>

namespace morvex::host {

// "scheme://user:secret@host" becomes "scheme://user:***@host", wherever it occurs in text; an
// address with a user and no password keeps it.
std::string redact_credentials(std::string_view text);

// A proxy variable's value, one address or a list of them separated by commas or blanks, each with
// or without a scheme: "user:secret@proxy:3128" becomes "user:***@proxy:3128".
std::string redact_proxy_setting(std::string_view value);

}  // namespace morvex::host
