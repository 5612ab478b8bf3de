// The property model: how the page layer sees one camera property. Range,
// default and capabilities are read once at creation; value and mode go to
// the camera on every Get and travel together in every Set.
//
// Runs on the caller's thread; no locks. Whatever a Create returns belongs to
// its caller.
#pragma once

#include <windows.h>

#include "prop_adapters.h"

// The mode of a property as the page sees it, and the camera value flags it
// sends: none 0, manual 2, automatic 1, locked 2 (the white-balance lock; to
// the camera it is manual, and GetMode never answers it).
enum PropertyMode : LONG {
    PropertyModeNone = 0,
    PropertyModeManual = 1,
    PropertyModeAuto = 2,
    PropertyModeLocked = 3,
};

class PropInterface {
public:
    virtual ~PropInterface() {}
    virtual LONG GetMinimum() = 0;
    virtual LONG GetMaximum() = 0;
    virtual LONG GetStep() = 0;
    virtual LONG GetDefault() = 0;
    virtual bool IsAutoSupported() = 0;
    virtual bool IsManualSupported() = 0;
    virtual bool IsSupported() = 0;
    // Reads the camera's value (and flags).
    virtual LONG GetValue() = 0;
    // Sends the value with the cached flags, so the mode stays.
    virtual void SetValue(LONG Value) = 0;
    // Reads the camera's flags (and value): automatic when the property is
    // auto-capable and the camera reports automatic, else manual when it is
    // manual-capable and the camera reports manual, else none.
    virtual PropertyMode GetMode() = 0;
    // Sends the mode's flags, limited to the capabilities, with the cached
    // value, unless they equal the cached flags and force is off.
    virtual void SetMode(PropertyMode Mode) = 0;
    virtual void SetForce(bool Force) = 0;
};

class PropInterfaceStandard : public PropInterface {
public:
    // Takes ownership of pAdapter (deleted with the model, or at once when
    // the model cannot be made) and reads the range, default, capabilities,
    // value and flags through it. Throws EPropertyPage "Invalid pointer."
    // for a null adapter.
    static PropInterfaceStandard* Create(DShowPropInterface* pAdapter);
    ~PropInterfaceStandard();

    LONG GetMinimum();
    LONG GetMaximum();
    LONG GetStep();
    LONG GetDefault();
    bool IsAutoSupported();
    bool IsManualSupported();
    bool IsSupported();
    LONG GetValue();
    void SetValue(LONG Value);
    PropertyMode GetMode();
    void SetMode(PropertyMode Mode);
    void SetForce(bool Force);

private:
    explicit PropInterfaceStandard(DShowPropInterface* pAdapter);
    PropInterfaceStandard(const PropInterfaceStandard&);
    PropInterfaceStandard& operator=(const PropInterfaceStandard&);

    // Reads value and flags; an adapter that writes nothing leaves them.
    void ReadValue();

    DShowPropInterface* m_pAdapter;  // owned
    LONG m_Minimum;
    LONG m_Maximum;
    LONG m_Step;
    LONG m_Default;
    ULONG m_Capabilities;  // 1 automatic possible, 2 manual possible
    LONG m_Value;          // last read from or sent to the camera
    ULONG m_Flags;         // last read or sent: 1 automatic, 2 manual
    bool m_Force;
};

// Makes property models from the capture filter's unknown, through a
// DShowPropInterfaceFactory that it owns (and that holds the reference).
class PropInterfaceFactory {
public:
    // Throws EPropertyPage "Invalid interface pointer." for a null unknown.
    static PropInterfaceFactory* Create(IUnknown* pUnknown);
    ~PropInterfaceFactory();

    // A PropInterfaceStandard over the adapter of (Type, PropertyId); the
    // adapter factory's exceptions pass through unchanged.
    PropInterface* Create(InterfaceType Type, LONG PropertyId);

private:
    explicit PropInterfaceFactory(DShowPropInterfaceFactory* pFactory);
    PropInterfaceFactory(const PropInterfaceFactory&);
    PropInterfaceFactory& operator=(const PropInterfaceFactory&);

    DShowPropInterfaceFactory* m_pFactory;  // owned
};
