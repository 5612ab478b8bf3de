// The SorvineCam module: the whole driver (driver_core) behind one exported
// entry point, DriverEntry, which the Plug and Play manager looks up when it
// loads the module for a camera.
#include "ks/device.h"

static_assert(sizeof(&DriverEntry) == sizeof(PDRIVER_INITIALIZE));
