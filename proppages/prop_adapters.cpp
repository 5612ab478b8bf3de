// Camera-interface adapters and their factory.
#include "prop_adapters.h"

namespace {

// Makes the adapter A over the interface that a query returned and gives the
// query's reference back, whether or not the adapter could be made.
template <class A, class I>
DShowPropInterface* AdapterFromQueried(I* pInterface, LONG PropertyId)
{
    // pAdapter is still NULL when Create throws, so the delete in the handler does nothing; the
    // query's reference is released on both paths and the exception is passed on.
    DShowPropInterface* pAdapter = NULL;
    try {
        // Create takes a reference of its own, which is why the query's reference can be given
        // back right after.
        pAdapter = A::Create(pInterface, PropertyId);
    } catch (...) {
        pInterface->Release();
        delete pAdapter;
        throw;
    }
    pInterface->Release();
    return pAdapter;
}

// The interface that pUnknown answers for Iid, with the query's reference,
// or NULL. A callee that says S_OK and hands back null has answered
// nothing: there is nothing to adapt or to release.
template <class I>
I* QueryFor(IUnknown* pUnknown, REFIID Iid)
{
    I* pInterface = NULL;
    // Either way, a NULL result makes the caller throw its "No ... interface." exception.
    if (FAILED(pUnknown->QueryInterface(Iid, (void**)&pInterface))) return NULL;
    return pInterface;
}

}  // namespace

PropIFVideoProcAmp* PropIFVideoProcAmp::Create(IAMVideoProcAmp* pInterface, LONG PropertyId)
{
    // Null is refused before anything is allocated.
    if (pInterface == NULL) throw EPropertyPage(TEXT("Invalid interface pointer."));
    return new PropIFVideoProcAmp(pInterface, PropertyId);
}

PropIFCameraControl* PropIFCameraControl::Create(IAMCameraControl* pInterface, LONG PropertyId)
{
    if (pInterface == NULL) throw EPropertyPage(TEXT("Invalid interface pointer."));
    return new PropIFCameraControl(pInterface, PropertyId);
}

PropIFExtCameraControl* PropIFExtCameraControl::Create(IExtCameraControl* pInterface,
                                                       LONG PropertyId)
{
    if (pInterface == NULL) throw EPropertyPage(TEXT("Invalid interface pointer."));
    return new PropIFExtCameraControl(pInterface, PropertyId);
}

// ---------------------------------------------------------------------------
// PropIFVideoControl

PropIFVideoControl* PropIFVideoControl::Create(IAMVideoControl* pInterface, LONG PropertyId)
{
    if (pInterface == NULL) throw EPropertyPage(TEXT("Invalid interface pointer."));
    return new PropIFVideoControl(pInterface, PropertyId);
}

PropIFVideoControl::PropIFVideoControl(IAMVideoControl* pInterface, LONG PropertyId)
    : m_pInterface(pInterface), m_PropertyId(PropertyId)
{
    // The adapter's own reference, released in the destructor.
    m_pInterface->AddRef();
}

PropIFVideoControl::~PropIFVideoControl()
{
    m_pInterface->Release();
}

// The outputs stay as passed, so a model over this adapter keeps its zero-initialised range and
// capabilities: IsSupported answers false and the value reads 0.
void PropIFVideoControl::GetRange(LONG*, LONG*, LONG*, LONG*, LONG*) {}
void PropIFVideoControl::Get(LONG*, LONG*) {}
void PropIFVideoControl::Set(LONG, LONG) {}

// ---------------------------------------------------------------------------
// DShowPropInterfaceFactory

DShowPropInterfaceFactory* DShowPropInterfaceFactory::Create(IUnknown* pUnknown)
{
    // A null unknown is refused before any allocation.
    if (pUnknown == NULL) throw EPropertyPage(TEXT("Invalid interface pointer."));
    return new DShowPropInterfaceFactory(pUnknown);
}

DShowPropInterfaceFactory::DShowPropInterfaceFactory(IUnknown* pUnknown) : m_pUnknown(pUnknown)
{
    // One reference for the factory's lifetime, released in the destructor; each adapter takes its
    // own.
    m_pUnknown->AddRef();
}

DShowPropInterfaceFactory::~DShowPropInterfaceFactory()
{
    m_pUnknown->Release();
}

DShowPropInterface* DShowPropInterfaceFactory::Create(InterfaceType Type, LONG PropertyId)
{
    // Each case queries its interface, throws when it is absent, and hands the query's reference
    // to AdapterFromQueried, which gives it back.
    switch (Type) {
    case InterfaceVideoProcAmp: {
        IAMVideoProcAmp* pInterface = QueryFor<IAMVideoProcAmp>(m_pUnknown, IID_IAMVideoProcAmp);
        if (pInterface == NULL)
            throw EPropertyPage(TEXT("No IAMVideoProcAmp interface."));
        return AdapterFromQueried<PropIFVideoProcAmp>(pInterface, PropertyId);
    }
    case InterfaceCameraControl: {
        IAMCameraControl* pInterface = QueryFor<IAMCameraControl>(m_pUnknown, IID_IAMCameraControl);
        if (pInterface == NULL)
            throw EPropertyPage(TEXT("No IAMCameraControl interface."));
        return AdapterFromQueried<PropIFCameraControl>(pInterface, PropertyId);
    }
    case InterfaceVideoControl: {
        IAMVideoControl* pInterface = QueryFor<IAMVideoControl>(m_pUnknown, IID_IAMVideoControl);
        if (pInterface == NULL)
            throw EPropertyPage(TEXT("No IAMVideoControl interface."));
        return AdapterFromQueried<PropIFVideoControl>(pInterface, PropertyId);
    }
    case InterfaceExtCameraControl: {
        IExtCameraControl* pInterface = QueryFor<IExtCameraControl>(m_pUnknown, IID_IExtCameraControl);
        if (pInterface == NULL)
            throw EPropertyPage(TEXT("No IExtCameraControl interface."));
        return AdapterFromQueried<PropIFExtCameraControl>(pInterface, PropertyId);
    }
    }
    // Reached only for a Type outside the four enumerators, before any query is made.
    throw EPropertyPage(TEXT("Invalid interface type."));
}
