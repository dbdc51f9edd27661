// The browser process that an environment and its web views belong to. Once it has gone, they
// answer every call as the runtime answers calls on a closed web view, and the host has to create
// a new environment.
#pragma once

#include <windows.h>

namespace standin {

struct BrowserProcess {
  bool running = true;
};

inline HRESULT closed_object_error() {
  return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

}  // namespace standin
