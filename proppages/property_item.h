// Property items: the page layer's record of one camera property, as the
// picture-control page (through its mediator) and the camera-control facade
// use it. An item keeps three copies of the property's value and mode: the
// committed state, the state last sent to the camera, and the state last read
// from a settings file; it reads and sets the camera through its property
// model.
//
// Items are used on one thread at a time (the property frame's, or the
// facade's caller's); no locks. Every failure is an EPropertyPage whose text
// is a literal or the page layer's message buffer (at most 99 characters,
// valid until the next message is formatted). Camera failures inside the
// model are not reported here.
#pragma once

#include <windows.h>

#include "prop_model.h"

class PropertyItem {
public:
    // The item over pModel, keyed by pName in settings files. Takes
    // ownership of pModel (deleted with the item, or at once when the item
    // cannot be made); pName is not owned and must outlive the item (a
    // property table's text). Reads the camera's value and mode once and
    // sets all three copies of each to them. Throws "Invalid pointer." for
    // a null model or name.
    static PropertyItem* Create(PropInterface* pModel, LPCWSTR pName);
    ~PropertyItem();

    // The model's answers, unchanged.
    LONG GetMinimum();
    LONG GetMaximum();
    LONG GetStep();
    LONG GetDefault();
    bool IsAutoSupported();
    bool IsManualSupported();
    bool IsSupported();

    // Fresh reads of the camera; no copy changes.
    LONG ReadValue();
    PropertyMode ReadMode();

    PropertyMode CommittedMode() const;

    // Keep the current copy, then send it through the model.
    void SetValue(LONG Value);
    void SetMode(PropertyMode Mode);
    void SetForce(bool Force);

    // Current copies to the default value and to automatic (else manual,
    // else the committed mode), sent to the camera mode first.
    void ResetToDefault();
    // Committed copies = current copies; the camera is not touched.
    void Commit();
    // Sends the committed mode, then the committed value; the current
    // copies stay.
    void Revert();

    // Writes the current value under the item's name in section "Value"
    // when the property is manual-capable, and the current mode (0 written
    // as 2) in section "Mode" when it is also auto-capable; a property that
    // is not manual-capable writes nothing. Throws "(Value:<name>) Write
    // error." or "(Mode:<name>) Write error." when a write fails; keys
    // written before stay. True when the item wrote its keys.
    bool SaveTo(LPCWSTR filePath);
    // What SaveTo throws when its file takes no key at all: "(Value:<name>)
    // Write error." for a manual-capable item; an item that writes nothing
    // returns.
    void FailSave();

    // Reads the file copies only; the camera and the other copies stay, and
    // a read that throws leaves the file copies too.
    // Manual-capable: the "Value" key (-10000 when missing), which must lie
    // within the model's minimum and maximum, else "(Value:<name>) is
    // invalid". Not
    // manual-capable: the default value, without reading the file.
    // Manual- and auto-capable: the "Mode" key (0 when missing); 0 throws
    // "(Mode:<name>) is invalid.", any other number is taken as it is.
    // Otherwise mode 1 (manual only), 2 (auto only) or 0 (neither).
    void LoadFrom(LPCWSTR filePath);

    // Current copies = file copies, sent to the camera mode first.
    void ApplyLoaded();

private:
    PropertyItem(PropInterface* pModel, LPCWSTR pName);
    PropertyItem(const PropertyItem&);
    PropertyItem& operator=(const PropertyItem&);

    // Sends Mode, then Value, through the model.
    void Send(PropertyMode Mode, LONG Value);

    LPCWSTR name;  // the table's text; not owned
    LONG committedValue;
    PropertyMode committedMode;
    LONG currentValue;
    PropertyMode currentMode;
    LONG fileValue;
    PropertyMode fileMode;
    PropInterface* propertyModel;  // owned
};

// Makes property items from the capture filter's unknown, through a
// PropInterfaceFactory that it owns (and that holds the reference on the
// filter until the factory is deleted).
class PropertyItemFactory {
public:
    // Throws "Invalid interface pointer." for a null unknown.
    static PropertyItemFactory* Create(IUnknown* pUnknown);
    ~PropertyItemFactory();

    // The item of one property-table row: typeAndId points at the row's
    // interface type and property id, in this order; pName is the row's
    // name. The caller owns the item. The model factory's exceptions pass
    // through unchanged.
    PropertyItem* CreateItem(const LONG* typeAndId, LPCWSTR pName);

private:
    explicit PropertyItemFactory(PropInterfaceFactory* pFactory);
    PropertyItemFactory(const PropertyItemFactory&);
    PropertyItemFactory& operator=(const PropertyItemFactory&);

    PropInterfaceFactory* m_pFactory;  // owned
};
