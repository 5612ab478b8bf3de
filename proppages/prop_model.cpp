// The property model over one camera-interface adapter.
#include "prop_model.h"

// The adapters speak the interfaces' LONG flags; the model keeps them as the
// bit sets they are. Signed and unsigned forms of one type may alias.
static LONG* AsLong(ULONG* p)
{
    // The cast lets the adapter write straight into the model's ULONG fields.
    return reinterpret_cast<LONG*>(p);
}

PropInterfaceStandard* PropInterfaceStandard::Create(DShowPropInterface* pAdapter)
{
    if (pAdapter == NULL) throw EPropertyPage(TEXT("Invalid pointer."));
    PropInterfaceStandard* pModel = NULL;
    try {
        // If allocation throws, the adapter is deleted here, so ownership passes on every path
        // except a null adapter.
        pModel = new PropInterfaceStandard(pAdapter);
    } catch (...) {
        delete pAdapter;
        throw;
    }
    // A failing GetRange writes zeros, and an adapter that writes nothing leaves the constructor's
    // zeros; either way capabilities 0 make IsSupported false.
    pAdapter->GetRange(&pModel->m_Minimum, &pModel->m_Maximum, &pModel->m_Step,
                       &pModel->m_Default, AsLong(&pModel->m_Capabilities));
    pModel->ReadValue();
    return pModel;
}

PropInterfaceStandard::PropInterfaceStandard(DShowPropInterface* pAdapter)
    : m_pAdapter(pAdapter),
      m_Minimum(0),
      m_Maximum(0),
      m_Step(0),
      m_Default(0),
      m_Capabilities(0),
      m_Value(0),
      m_Flags(0),
      m_Force(false)
{
}

PropInterfaceStandard::~PropInterfaceStandard()
{
    delete m_pAdapter;
}

LONG PropInterfaceStandard::GetMinimum() { return m_Minimum; }
LONG PropInterfaceStandard::GetMaximum() { return m_Maximum; }
LONG PropInterfaceStandard::GetStep() { return m_Step; }
LONG PropInterfaceStandard::GetDefault() { return m_Default; }
bool PropInterfaceStandard::IsAutoSupported() { return (m_Capabilities & 1) != 0; }
bool PropInterfaceStandard::IsManualSupported() { return (m_Capabilities & 2) != 0; }
// Example: capabilities 2 give manual only and IsSupported true; capabilities 0 give neither.
bool PropInterfaceStandard::IsSupported() { return (m_Capabilities & 3) != 0; }
void PropInterfaceStandard::SetForce(bool Force) { m_Force = Force; }

void PropInterfaceStandard::ReadValue()
{
    m_pAdapter->Get(&m_Value, AsLong(&m_Flags));
}

LONG PropInterfaceStandard::GetValue()
{
    ReadValue();
    return m_Value;
}

void PropInterfaceStandard::SetValue(LONG Value)
{
    // m_Value takes the sent value even when the camera refuses it; GetValue reads the camera
    // again.
    m_pAdapter->Set(Value, (LONG)m_Flags);
    m_Value = Value;
}

PropertyMode PropInterfaceStandard::GetMode()
{
    ReadValue();
    // Automatic is tested first, so flags 3 on a property capable of both answer automatic.
    if ((m_Capabilities & 1) && (m_Flags & 1)) return PropertyModeAuto;
    if ((m_Capabilities & 2) && (m_Flags & 2)) return PropertyModeManual;
    return PropertyModeNone;
}

void PropInterfaceStandard::SetMode(PropertyMode Mode)
{
    ULONG flags = 0;
    if (Mode == PropertyModeManual || Mode == PropertyModeLocked)
        flags = 2;
    else if (Mode == PropertyModeAuto)
        flags = 1;
    // A property never gets a mode it is not capable of.
    flags &= m_Capabilities;
    // Example: Auto on a property with capabilities 2 gives flags 1 & 2 = 0; if the cached flags
    // are 0 too, nothing is sent unless force is on.
    if (flags == m_Flags && !m_Force) return;
    // The cached value goes with the new flags; it is not read from the camera first.
    m_pAdapter->Set(m_Value, (LONG)flags);
    m_Flags = flags;
}

// ---------------------------------------------------------------------------
// PropInterfaceFactory

PropInterfaceFactory* PropInterfaceFactory::Create(IUnknown* pUnknown)
{
    if (pUnknown == NULL) throw EPropertyPage(TEXT("Invalid interface pointer."));
    DShowPropInterfaceFactory* pFactory = DShowPropInterfaceFactory::Create(pUnknown);
    try {
        // If allocation throws, deleting the adapter factory gives its reference on the unknown
        // back.
        return new PropInterfaceFactory(pFactory);
    } catch (...) {
        delete pFactory;
        throw;
    }
}

PropInterfaceFactory::PropInterfaceFactory(DShowPropInterfaceFactory* pFactory)
    : m_pFactory(pFactory)
{
}

PropInterfaceFactory::~PropInterfaceFactory()
{
    delete m_pFactory;
}

PropInterface* PropInterfaceFactory::Create(InterfaceType Type, LONG PropertyId)
{
    // An adapter-factory exception leaves nothing to clean up; otherwise the new model owns the
    // adapter.
    return PropInterfaceStandard::Create(m_pFactory->Create(Type, PropertyId));
}
