// A private machine for each test (see svtest/machine.h): a fresh platform
// root, COM on the test's thread, the graph runtime installed, and at the end
// nothing left alive.
#pragma once

#include "test_filters.h"

#include <qedit.h>

#include <svtest/held.h>
#include <svtest/machine.h>

class DShowMachine : public TestMachine {
protected:
    DShowMachine() : TestMachine({.name = "dshow"}) {}

    // Registers (TRUE) or removes the test transform module through its
    // own entry points, as an installer does.
    HRESULT RegisterTestModule(BOOL bRegister) { return RegisterServerModule(SV_DSHOW_TEST_TRANSFORM_PATH, bRegister); }

    // A new graph (referenced) with its builder and control interfaces.
    IGraphBuilder* NewGraph();
};
