// What the stand-in runtime DLL (fake_runtime_client.cpp) answers to every environment request.
#pragma once

#include <windows.h>

// "The request is not supported."
inline const HRESULT kFakeRuntimeAnswer = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
