// Object manager and system threads. System threads are real threads; the
// thread object is a dispatcher object, signalled when the thread ends.
#pragma once

#include <platform/kernel/ex.h>

typedef ULONG ACCESS_MASK;
#define SYNCHRONIZE 0x00100000
#define STANDARD_RIGHTS_REQUIRED 0x000F0000
#define THREAD_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFF)
#define GENERIC_READ 0x80000000
#define GENERIC_ALL 0x10000000
#define OBJ_KERNEL_HANDLE 0x00000200

typedef struct _OBJECT_TYPE* POBJECT_TYPE;
extern POBJECT_TYPE* PsThreadType;  // as on Windows: pass *PsThreadType

typedef struct _OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;
#define InitializeObjectAttributes(p, n, a, r, s)  \
    do {                                           \
        (p)->Length = sizeof(OBJECT_ATTRIBUTES);   \
        (p)->RootDirectory = (r);                  \
        (p)->Attributes = (a);                     \
        (p)->ObjectName = (n);                     \
        (p)->SecurityDescriptor = (s);             \
        (p)->SecurityQualityOfService = NULL;      \
    } while (0)

typedef struct _CLIENT_ID {
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
} CLIENT_ID, *PCLIENT_ID;

typedef struct _OBJECT_HANDLE_INFORMATION {
    ULONG HandleAttributes;
    ACCESS_MASK GrantedAccess;
} OBJECT_HANDLE_INFORMATION, *POBJECT_HANDLE_INFORMATION;

// The thread object. Its first member is the dispatcher header, so it can be
// waited on; the rest belongs to the stand-in.
typedef struct _KTHREAD {
    DISPATCHER_HEADER Header;
    NTSTATUS ExitStatus;
    PVOID SvThread;  // stand-in's per-thread record
} KTHREAD, ETHREAD, *PRKTHREAD, *PETHREAD;

typedef void KSTART_ROUTINE(PVOID StartContext);
typedef KSTART_ROUTINE* PKSTART_ROUTINE;

// Starts StartRoutine on a new thread and returns a kernel handle to it.
// ProcessHandle and ObjectAttributes are accepted and ignored (there is one
// process). Fails with STATUS_INSUFFICIENT_RESOURCES when the thread object
// (tag "Thre") or the thread cannot be had.
SV_NODISCARD NTSTATUS PsCreateSystemThread(PHANDLE ThreadHandle, ULONG DesiredAccess,
                                           POBJECT_ATTRIBUTES ObjectAttributes,
                                           HANDLE ProcessHandle, PCLIENT_ID ClientId,
                                           PKSTART_ROUTINE StartRoutine, PVOID StartContext);
// Ends the calling system thread (it unwinds the thread's stack). Returning
// from the start routine ends it with STATUS_SUCCESS.
[[noreturn]] void PsTerminateSystemThread(NTSTATUS ExitStatus);

// The calling thread's object. Threads not created by PsCreateSystemThread
// (a test's main thread, the simulated bus's thread) get one on first use;
// it is freed when that thread exits.
PKTHREAD KeGetCurrentThread();
#define PsGetCurrentThread() ((PETHREAD)KeGetCurrentThread())

// Handles and references. Objects made by the stand-in (threads, device and
// driver objects, file objects) count references; the last dereference frees
// the object. ObReferenceObjectByHandle fails with STATUS_INVALID_HANDLE for
// an unknown handle and STATUS_OBJECT_TYPE_MISMATCH when ObjectType is given
// and differs.
SV_NODISCARD NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess,
                                                POBJECT_TYPE ObjectType, KPROCESSOR_MODE AccessMode,
                                                PVOID* Object,
                                                POBJECT_HANDLE_INFORMATION HandleInformation);
LONG_PTR ObReferenceObject(PVOID Object);    // returns the new count
LONG_PTR ObDereferenceObject(PVOID Object);  // returns the new count
#define ObfReferenceObject ObReferenceObject
#define ObfDereferenceObject ObDereferenceObject
SV_NODISCARD NTSTATUS ZwClose(HANDLE Handle);
