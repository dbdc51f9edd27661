// Everything the program tells the shell before it runs. Nothing here is read at run time.
#pragma once

#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/permissions.h"

namespace morvex::shell {

// The exit status of a program that could not start, whether the program or the shell noticed.
inline constexpr int kStartUpFailureStatus = 101;

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;  // keys the single-instance guard
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string start_path = "/index.html";  // on the app's own origin
  int width = 800;                         // logical pixels, client area
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool decorations = true;
  bool centered = false;
};

struct ShellConfig {
  AppIdentity identity;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;  // sent with the page document
  PermissionSet permissions;
  AssetTable assets;
};

}  // namespace morvex::shell
