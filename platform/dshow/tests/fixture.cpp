#include "fixture.h"

// This program is no COM server: its template table is empty.
CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;

IGraphBuilder* DShowMachine::NewGraph() {
    IGraphBuilder* pGraph = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&pGraph),
              S_OK);
    return pGraph;
}
