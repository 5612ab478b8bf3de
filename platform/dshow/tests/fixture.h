// A private machine for each test: a fresh platform root (so a fresh
// registry), COM on the test's thread, the graph runtime installed, and at
// the end a check that nothing is left alive: no task memory, no object of
// this program, no loaded module (a module unloads only when its
// DllCanUnloadNow says no object of it lives).
#pragma once

#include "test_filters.h"

#include <qedit.h>

#include <platform/com/testing.h>
#include <platform/dshow/runtime.h>
#include <platform/path.h>

#include <gtest/gtest.h>

#include <string>

class DShowMachine : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers (TRUE) or removes the test transform module through its
    // own entry points, as an installer does.
    HRESULT RegisterTestModule(BOOL bRegister);

    // A new graph (referenced) with its builder and control interfaces.
    IGraphBuilder* NewGraph();

    std::string m_root;
    SvComCheckpoint m_checkpoint;
};

// Releases what a test holds when it leaves, in reverse order.
template <typename T>
struct Held {
    T* p = nullptr;
    Held() = default;
    explicit Held(T* q) : p(q) {}
    ~Held() {
        if (p != nullptr) p->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    operator T*() const { return p; }
    void Reset() {
        if (p != nullptr) p->Release();
        p = nullptr;
    }
};

// The filter-side objects that a test holds by their non-delegating unknown.
template <typename T>
struct HeldFilter {
    T* p;
    HeldFilter() : p(NewFilter<T>()) {}
    ~HeldFilter() { Reset(); }
    void Reset() {
        if (p != nullptr) p->NonDelegatingRelease();
        p = nullptr;
    }
    HeldFilter(const HeldFilter&) = delete;
    HeldFilter& operator=(const HeldFilter&) = delete;
    T* operator->() const { return p; }
    IBaseFilter* Filter() const { return p; }
};
