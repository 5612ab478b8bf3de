// Kernel services in user mode: the one header deliverables include for the
// kernel area. See the headers below for each service's contract.
//
//   kernel/ke.h   IRQL, spin locks, interlocked operations, lists, events,
//                 semaphores, mutexes, waits, delays, time
//   kernel/ex.h   pool (with accounting, leak report and failure injection),
//                 lookaside lists, fast mutexes, Rtl memory and strings
//   kernel/ps.h   system threads, handles, object references
//   kernel/io.h   driver and device objects, IRPs, completion, cancellation,
//                 device-control requests, work items
#pragma once

#include <platform/base.h>

// The kernel's calling-convention word: callbacks and exported routines are
// __stdcall on 32-bit x86 Windows; on x86-64 Linux there is one convention.
#define NTAPI
#include <platform/kernel/ke.h>
#include <platform/kernel/ex.h>
#include <platform/kernel/ps.h>
#include <platform/kernel/io.h>
