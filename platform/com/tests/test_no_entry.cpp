// A module that loads but is no in-process server: it lacks
// DllGetClassObject.
#include <objbase.h>

STDAPI DllCanUnloadNow() { return S_OK; }
