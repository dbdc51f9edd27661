// Keeps secrets out of what the program writes: the password of any address with credentials.
#pragma once

#include <string>
#include <string_view>

namespace morvex::host {

// "scheme://user:secret@host" becomes "scheme://user:***@host", wherever it occurs in text; an
// address with a user and no password keeps it.
std::string redact_credentials(std::string_view text);

}  // namespace morvex::host
