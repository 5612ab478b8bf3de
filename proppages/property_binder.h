// The binder of one property row: joins the row's property item (the camera
// side) with its control group (the dialog side), and asks its event sink,
// the mediator, before a control change reaches the camera.
//
// Runs on the property frame's user-interface thread; no locks.
#pragma once

#include <windows.h>

#include "property_controls.h"
#include "property_item.h"

// What a binder tells its mediator. Validate* may refuse a change (false)
// or adjust the value before it is sent; *Changed follow a change sent.
class IFPropertyEvent {
public:
    virtual void Refresh() = 0;
    virtual bool ValidateSlider(int Index, LONG& Value) = 0;
    virtual bool ValidateOption(int Index, LONG& Value) = 0;
    virtual bool ValidateAuto(int Index, bool& Automatic) = 0;
    virtual void SliderChanged(int Index, LONG Value) = 0;
    virtual void OptionChanged(int Index, LONG Value) = 0;
    virtual void AutoChanged(int Index, bool Automatic) = 0;

protected:
    // Never deleted through this interface.
    ~IFPropertyEvent() {}
};

class PropertyBinder {
public:
    // Takes ownership of pItem and pControls (both deleted with the binder,
    // or at once when it cannot be made). Throws EPropertyPage "Invalid
    // pointer." when either is missing. The sink is set afterwards.
    static PropertyBinder* Create(int RowIndex, PropertyItem* pItem, PropertyControls* pControls);
    ~PropertyBinder();

    // The sink is not owned and must outlive the binder's events.
    void SetSink(IFPropertyEvent* pSink) { sink = pSink; }

    // Shows the camera's state on a fresh group: value and range on an
    // active slider, else the value on active options; the mode on an active
    // automatic box, whose manual controls follow it; an auto-capable
    // property without a box on this dialog is switched to automatic.
    void Initialize();

    // Control messages, after the sink's consent.
    void OnSliderMoved();
    void OnOptionClicked();
    void OnAutoClicked();

    // Updates from the mediator's rules.
    void SyncSlider(LONG Value);
    // 2 or 3: manual controls off, automatic box on and checked; 1: manual
    // controls on, box on and unchecked; 0: manual controls and box off.
    void SyncAuto(PropertyMode Mode);
    void SetValueAndSync(LONG Value);
    void SetMode(PropertyMode Mode);
    void SetForce(bool Force);

    // Item operations; each of the first two shows the camera state after.
    void ResetToDefault();
    void ApplyLoaded();
    // Only a row whose group is active takes part in settings files.
    // SaveTo is true when the row wrote keys; FailSave throws what its
    // first write would on a file that takes none.
    bool SaveTo(LPCWSTR filePath);
    void FailSave();
    void LoadFrom(LPCWSTR filePath);
    void Commit();
    void Revert();

    HBRUSH ColorFor(HWND Control, HDC Dc) { return controls->ColorFor(Control, Dc); }
    bool IsGroupActive() const { return controls->IsGroupActive(); }
    bool IsSliderActive() const { return controls->IsSliderActive(); }
    bool IsAutoActive() const { return controls->IsAutoActive(); }
    bool IsOptionsActive() const { return controls->IsOptionsActive(); }

    LONG ReadValue() { return propertyItem->ReadValue(); }
    PropertyMode ReadMode() { return propertyItem->ReadMode(); }
    PropertyMode CommittedMode() const { return propertyItem->CommittedMode(); }
    LONG GetMinimum() { return propertyItem->GetMinimum(); }
    LONG GetMaximum() { return propertyItem->GetMaximum(); }

private:
    PropertyBinder(int RowIndex, PropertyItem* pItem, PropertyControls* pControls);
    PropertyBinder(const PropertyBinder&);
    PropertyBinder& operator=(const PropertyBinder&);

    // Shows the camera's value and mode, read anew.
    void SyncFromCamera();

    int rowIndex;
    PropertyItem* propertyItem;     // owned
    PropertyControls* controls;     // owned
    IFPropertyEvent* sink;          // the mediator; not owned
};
