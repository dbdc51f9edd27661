// The test's line to the stand-in: a loopback TCP connection to the port in
// MORVEX_TEST_WEBVIEW_PORT, one JSON object per line each way. The stand-in reports what the host
// does with the web view; the test sends commands that play the page's and the runtime's part.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace standin {

using Json = nlohmann::json;

// Connects once per process and starts reading commands, each handed to on_command on the UI
// thread. Returns the failure's description, or an empty text once connected.
std::string connect_control_channel(std::function<void(const Json&)> on_command);

// Sends one report to the test; a lost connection drops it. Callable from any thread.
void report(const Json& message);

}  // namespace standin
