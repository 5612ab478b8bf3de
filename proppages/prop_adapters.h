// Camera-interface adapters: one shape (GetRange, Get, Set) for a camera
// property whichever interface of the capture filter holds it, and the
// exception through which the page layer reports failures.
//
// Everything here runs on the caller's thread (the property frame's) and
// takes no locks. Whatever a Create returns belongs to its caller.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <strmif.h>

#include "ext_interfaces.h"

// The page layer's one exception: a message text for the "Error" box. The
// text is not owned; it is a literal or a page-layer buffer that outlives the
// exception. Thrown by value, caught by reference.
class EPropertyPage {
public:
    explicit EPropertyPage(LPCWSTR pText) : m_pText(pText) {}
    LPCWSTR GetText() const { return m_pText; }

private:
    LPCWSTR m_pText;
};

// The interface of the capture filter that holds a property.
enum InterfaceType : LONG {
    InterfaceVideoProcAmp = 0,      // IAMVideoProcAmp
    InterfaceCameraControl = 1,     // IAMCameraControl
    InterfaceVideoControl = 2,      // IAMVideoControl
    InterfaceExtCameraControl = 3,  // IExtCameraControl
};

// One property of one interface. Value flags and capability bits: 1
// automatic, 2 manual. The owner deletes it through the virtual destructor.
class DShowPropInterface {
public:
    virtual ~DShowPropInterface() {}
    virtual void GetRange(LONG* pMin, LONG* pMax, LONG* pStep, LONG* pDefault, LONG* pCaps) = 0;
    virtual void Get(LONG* pValue, LONG* pFlags) = 0;
    // Reports nothing: a refused value shows only when read back.
    virtual void Set(LONG Value, LONG Flags) = 0;
};

// Adapters over the standard and extension camera interfaces. Each holds its
// interface with a reference of its own and passes its property id first to
// every call. A failure code (negative result) from GetRange or Get zeroes
// that call's outputs; IExtCameraControl reports its failed requests as
// S_FALSE, which is no failure, so over it the outputs keep what the
// interface left in them.
template <class I>
class PropIFForwarding : public DShowPropInterface {
public:
    ~PropIFForwarding() { m_pInterface->Release(); }

    void GetRange(LONG* pMin, LONG* pMax, LONG* pStep, LONG* pDefault, LONG* pCaps)
    {
        if (FAILED(m_pInterface->GetRange(m_PropertyId, pMin, pMax, pStep, pDefault, pCaps))) {
            *pMin = 0;
            *pMax = 0;
            *pStep = 0;
            *pDefault = 0;
            *pCaps = 0;
        }
    }
    void Get(LONG* pValue, LONG* pFlags)
    {
        if (FAILED(m_pInterface->Get(m_PropertyId, pValue, pFlags))) {
            *pValue = 0;
            *pFlags = 0;
        }
    }
    void Set(LONG Value, LONG Flags) { (void)m_pInterface->Set(m_PropertyId, Value, Flags); }

protected:
    // Takes its own reference on pInterface (not null).
    PropIFForwarding(I* pInterface, LONG PropertyId) : m_pInterface(pInterface), m_PropertyId(PropertyId)
    {
        m_pInterface->AddRef();
    }

private:
    PropIFForwarding(const PropIFForwarding&);
    PropIFForwarding& operator=(const PropIFForwarding&);

    I* m_pInterface;
    LONG m_PropertyId;
};

class PropIFVideoProcAmp : public PropIFForwarding<IAMVideoProcAmp> {
public:
    // Throws EPropertyPage "Invalid interface pointer." for a null interface.
    static PropIFVideoProcAmp* Create(IAMVideoProcAmp* pInterface, LONG PropertyId);

private:
    PropIFVideoProcAmp(IAMVideoProcAmp* pInterface, LONG PropertyId)
        : PropIFForwarding<IAMVideoProcAmp>(pInterface, PropertyId) {}
};

class PropIFCameraControl : public PropIFForwarding<IAMCameraControl> {
public:
    // Throws EPropertyPage "Invalid interface pointer." for a null interface.
    static PropIFCameraControl* Create(IAMCameraControl* pInterface, LONG PropertyId);

private:
    PropIFCameraControl(IAMCameraControl* pInterface, LONG PropertyId)
        : PropIFForwarding<IAMCameraControl>(pInterface, PropertyId) {}
};

class PropIFExtCameraControl : public PropIFForwarding<IExtCameraControl> {
public:
    // Throws EPropertyPage "Invalid interface pointer." for a null interface.
    static PropIFExtCameraControl* Create(IExtCameraControl* pInterface, LONG PropertyId);

private:
    PropIFExtCameraControl(IExtCameraControl* pInterface, LONG PropertyId)
        : PropIFForwarding<IExtCameraControl>(pInterface, PropertyId) {}
};

// The video-control interface has no value of this shape: every operation
// does nothing and leaves its outputs as passed.
class PropIFVideoControl : public DShowPropInterface {
public:
    // Throws EPropertyPage "Invalid interface pointer." for a null interface.
    static PropIFVideoControl* Create(IAMVideoControl* pInterface, LONG PropertyId);
    ~PropIFVideoControl();

    void GetRange(LONG* pMin, LONG* pMax, LONG* pStep, LONG* pDefault, LONG* pCaps);
    void Get(LONG* pValue, LONG* pFlags);
    void Set(LONG Value, LONG Flags);

private:
    PropIFVideoControl(IAMVideoControl* pInterface, LONG PropertyId);
    PropIFVideoControl(const PropIFVideoControl&);
    PropIFVideoControl& operator=(const PropIFVideoControl&);

    IAMVideoControl* m_pInterface;
    LONG m_PropertyId;
};

// Makes adapters from the capture filter's unknown, on which it holds one
// reference of its own.
class DShowPropInterfaceFactory {
public:
    // Throws EPropertyPage "Invalid interface pointer." for a null unknown.
    static DShowPropInterfaceFactory* Create(IUnknown* pUnknown);
    ~DShowPropInterfaceFactory();

    // The adapter of Type for PropertyId, owned by the caller. Throws
    // "Invalid interface type." for a type outside 0 to 3 (querying nothing)
    // and "No <interface> interface." when the unknown lacks the type's
    // interface. Keeps no reference of the query's own.
    DShowPropInterface* Create(InterfaceType Type, LONG PropertyId);

private:
    explicit DShowPropInterfaceFactory(IUnknown* pUnknown);
    DShowPropInterfaceFactory(const DShowPropInterfaceFactory&);
    DShowPropInterfaceFactory& operator=(const DShowPropInterfaceFactory&);

    IUnknown* m_pUnknown;
};
