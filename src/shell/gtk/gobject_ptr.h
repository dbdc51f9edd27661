// Owning wrappers for the toolkit's reference-counted and freed handles.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include "base/owned.h"
#include "base/shared_ref.h"

namespace morvex::shell::gtk {

// Holds one reference of a GObject.
template <class T>
using GObjectPtr = base::SharedRef<T, g_object_ref, g_object_unref>;

// Handles that one function frees are base::Owned.
using GCharPtr = base::Owned<gchar, g_free>;
using GErrorPtr = base::Owned<GError, g_error_free>;

}  // namespace morvex::shell::gtk
