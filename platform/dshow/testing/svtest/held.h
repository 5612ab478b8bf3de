// Reference holders for tests: whatever a test holds is released when it
// leaves, on every path, so the machine's leak check at teardown speaks of
// the code under test only.
#pragma once

#include <streams.h>

#include <gtest/gtest.h>

// One reference on a COM interface, released when the holder goes (or at
// Reset). &held hands the slot to a call that stores a new reference: the
// holder must be empty then, or the old reference is lost.
template <typename T>
struct Held {
    T* p = nullptr;
    Held() = default;
    explicit Held(T* q) : p(q) {}  // takes over q's reference
    ~Held() { Reset(); }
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

// A new object of a base-class filter (or other CUnknown) held by its own,
// non-delegating unknown with one reference, released when the holder goes
// (or at Reset). Made as the class's module makes it: by its static
// CreateInstance(NULL, &hr) when it has one, else by new T(NULL, &hr); a
// failure that the constructor reports fails the test.
template <typename T>
struct HeldFilter {
    T* p = nullptr;
    HeldFilter() {
        HRESULT hr = S_OK;
        if constexpr (requires { T::CreateInstance(nullptr, &hr); })
            p = static_cast<T*>(T::CreateInstance(NULL, &hr));
        else
            p = new T(NULL, &hr);
        EXPECT_EQ(hr, S_OK);
        p->NonDelegatingAddRef();
    }
    ~HeldFilter() { Reset(); }
    HeldFilter(const HeldFilter&) = delete;
    HeldFilter& operator=(const HeldFilter&) = delete;
    void Reset() {
        if (p != nullptr) p->NonDelegatingRelease();
        p = nullptr;
    }
    T* operator->() const { return p; }
    operator T*() const { return p; }
    IBaseFilter* Filter() const { return p; }
};
