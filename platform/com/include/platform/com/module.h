// Stand-in-only helpers over loaded modules, for the other stand-ins (the
// user interface finds a module's embedded resources through them). An
// HMODULE is a module's load address; GetModuleHandleW(NULL) is the main
// program's.
#pragma once

#include <windef.h>

#include <string>

// The address of a symbol that the module itself defines (not one it
// imports), or NULL. Works for any module of the process: loaded by
// LoadLibraryW or COM, linked in, or the main program (whose symbols are
// visible only when it exports them, e.g. linked with -rdynamic).
void* SvModuleSymbol(HMODULE Module, const char* Name);

// The module that holds Address (code or data), or NULL.
HMODULE SvModuleFromAddress(const void* Address);

// The module's Linux path ("" for an unknown handle).
std::string SvModulePath(HMODULE Module);
