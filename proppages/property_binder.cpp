// The binder of one property row.
#include "property_binder.h"

// Both pointers are deleted before the throw, so the caller gives up ownership whether or not a
// binder is made. The sink starts as NULL and the On* handlers use it unchecked, so SetSink has to
// come before any control message reaches them.
PropertyBinder* PropertyBinder::Create(int RowIndex, PropertyItem* pItem, PropertyControls* pControls)
{
    if (pItem == NULL || pControls == NULL) {
        delete pItem;
        delete pControls;
        throw EPropertyPage(TEXT("Invalid pointer."));
    }
    return new PropertyBinder(RowIndex, pItem, pControls);
}

PropertyBinder::PropertyBinder(int RowIndex, PropertyItem* pItem, PropertyControls* pControls)
    : rowIndex(RowIndex), propertyItem(pItem), controls(pControls), sink(NULL)
{
}

// Only the item and the control group are deleted here; the sink is not owned.
PropertyBinder::~PropertyBinder()
{
    delete propertyItem;
    delete controls;
}

void PropertyBinder::Initialize()
{
    if (controls->IsSliderActive()) {
        const LONG value = propertyItem->ReadValue();
        // The range has to be set before the position, because SetPosition subtracts the stored
        // minimum. For example, with range -10..10 a value of 3 puts the trackbar at 13.
        controls->SetRange(propertyItem->GetMinimum(), propertyItem->GetMaximum());
        controls->SetPosition(value);
        controls->SetValueText(value);
    } else if (controls->IsOptionsActive()) {
        controls->SetOptions(propertyItem->ReadValue());
    }
    // Without an active automatic box the manual controls keep the enabled state the control group
    // gave them when it was made.
    if (!controls->IsAutoActive()) {
        // Nobody could switch it back from this dialog: leave it to the camera.
        if (propertyItem->IsAutoSupported()) propertyItem->SetMode(PropertyModeAuto);
        return;
    }
    // The mode is read fresh from the camera, and the manual controls are enabled only when it is
    // not automatic.
    const bool automatic = propertyItem->ReadMode() == PropertyModeAuto;
    controls->SetAutoCheck(automatic);
    if (controls->IsSliderActive()) {
        controls->EnableTrackbar(!automatic);
        controls->EnableValueText(!automatic);
    }
    if (controls->IsOptionsActive()) controls->EnableOptions(!automatic);
}

void PropertyBinder::OnSliderMoved()
{
    LONG value = controls->GetPosition();
    // The sink takes the value by reference and may adjust it. The adjusted value is what reaches
    // the camera, the text and SliderChanged. On refusal the trackbar moves back to the value the
    // camera reports now.
    if (sink->ValidateSlider(rowIndex, value)) {
        propertyItem->SetValue(value);
        controls->SetValueText(value);
        sink->SliderChanged(rowIndex, value);
    } else {
        controls->SetPosition(propertyItem->ReadValue());
    }
}

void PropertyBinder::OnOptionClicked()
{
    LONG value = controls->GetOptions();
    // The value handed on is the one the sink left after validation.
    if (!sink->ValidateOption(rowIndex, value)) return;
    propertyItem->SetValue(value);
    sink->OptionChanged(rowIndex, value);
}

void PropertyBinder::OnAutoClicked()
{
    bool automatic = controls->GetAutoCheck();
    if (!sink->ValidateAuto(rowIndex, automatic)) return;
    // The binder's own SetMode sets the camera and also updates the controls through SyncAuto
    // before the sink hears of the change.
    SetMode(automatic ? PropertyModeAuto : PropertyModeManual);
    sink->AutoChanged(rowIndex, automatic);
    // On switching to manual, the slider shows whatever value the camera now reports.
    if (!automatic) {
        const LONG value = propertyItem->ReadValue();
        controls->SetPosition(value);
        controls->SetValueText(value);
    }
}

void PropertyBinder::SyncSlider(LONG Value)
{
    // A row can have both a slider and options active, so each one is updated independently.
    if (controls->IsSliderActive()) {
        controls->SetPosition(Value);
        controls->SetValueText(Value);
    }
    if (controls->IsOptionsActive()) controls->SetOptions(Value);
}

void PropertyBinder::SyncAuto(PropertyMode Mode)
{
    bool manualOn;
    bool boxOn;
    switch (Mode) {
    case PropertyModeAuto:
    // Locked is shown like automatic. Any value outside these four cases leaves every control as
    // it is.
    case PropertyModeLocked:
        manualOn = false;
        boxOn = true;
        break;
    case PropertyModeManual:
        manualOn = true;
        boxOn = true;
        break;
    case PropertyModeNone:
        manualOn = false;
        boxOn = false;
        break;
    default:
        return;
    }
    if (controls->IsSliderActive()) {
        controls->EnableTrackbar(manualOn);
        controls->EnableValueText(manualOn);
    }
    if (controls->IsOptionsActive()) controls->EnableOptions(manualOn);
    if (controls->IsAutoActive()) {
        controls->EnableAutoBox(boxOn);
        // The box is checked for automatic or locked and unchecked for manual. With mode None the
        // box is disabled and not rechecked here.
        if (boxOn) controls->SetAutoCheck(Mode != PropertyModeManual);
    }
}

void PropertyBinder::SetValueAndSync(LONG Value)
{
    propertyItem->SetValue(Value);
    SyncSlider(Value);
}

void PropertyBinder::SetMode(PropertyMode Mode)
{
    propertyItem->SetMode(Mode);
    SyncAuto(Mode);
}

void PropertyBinder::SetForce(bool Force)
{
    propertyItem->SetForce(Force);
}

void PropertyBinder::SyncFromCamera()
{
    // The value and the mode are both read fresh, after the item has sent its mode and then its
    // value.
    SyncSlider(propertyItem->ReadValue());
    SyncAuto(propertyItem->ReadMode());
}

void PropertyBinder::ResetToDefault()
{
    propertyItem->ResetToDefault();
    SyncFromCamera();
}

void PropertyBinder::ApplyLoaded()
{
    propertyItem->ApplyLoaded();
    SyncFromCamera();
}

bool PropertyBinder::SaveTo(LPCWSTR filePath)
{
    // When the group is inactive this returns false without calling the item, so nothing is
    // written.
    return controls->IsGroupActive() && propertyItem->SaveTo(filePath);
}

void PropertyBinder::FailSave()
{
    if (controls->IsGroupActive()) propertyItem->FailSave();
}

void PropertyBinder::LoadFrom(LPCWSTR filePath)
{
    if (controls->IsGroupActive()) propertyItem->LoadFrom(filePath);
}

void PropertyBinder::Commit()
{
    // Commit and Revert run whether or not the group is active.
    propertyItem->Commit();
}

void PropertyBinder::Revert()
{
    propertyItem->Revert();
}
