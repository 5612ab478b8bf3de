// The filter: its Create dispatch, and what the model's descriptors route to
// (the filter's and the capture pin's dispatch, the property handlers and the
// items of the sets that are the same in every model).
#pragma once

#include <ntddk.h>
#include <windef.h>

#include "ddk_gaps.h"

#include <unknown.h>
#include <ks.h>
#include <ksmedia.h>

#include "model/model_block.h"

// Filter dispatch: Create gives each filter its context ("KCNw", in the
// filter's bag) and private copies (KsEdit) of the filter descriptor and its
// pin descriptors, with the model's pin flags and data ranges.
NTSTATUS NTAPI ksFilterCreate(PKSFILTER Filter, PIRP Irp);

// Handed to buildModelDescriptors at device start.
extern const FilterRoutines CameraFilterRoutines;
