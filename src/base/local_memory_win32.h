// Owners for Windows handles and for memory the system allocated with LocalAlloc.
#pragma once

#include <windows.h>

#include "base/owned.h"

namespace morvex::base {

// Memory a Windows function allocated for the caller (FORMAT_MESSAGE_ALLOCATE_BUFFER, security
// descriptors), freed with LocalFree.
template <class T>
using LocalMemory = Owned<T, ::LocalFree>;

// A kernel object handle (never INVALID_HANDLE_VALUE), closed with CloseHandle.
using KernelHandle = Owned<void, ::CloseHandle>;

}  // namespace morvex::base
