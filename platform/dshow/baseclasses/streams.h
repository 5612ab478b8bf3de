// The streaming base classes: everything a filter module builds on. Each
// module links its own copy (a static library), as it would on Windows.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#include <dshowbase/locks.h>
#include <dshowbase/unknown.h>
#include <dshowbase/mediatype.h>
#include <dshowbase/videotype.h>
#include <dshowbase/filter.h>
#include <dshowbase/pins.h>
#include <dshowbase/allocator.h>
#include <dshowbase/transform.h>
#include <dshowbase/source.h>
#include <dshowbase/persist.h>

#if __has_include(<cprop.h>)
#include <cprop.h>
#endif
