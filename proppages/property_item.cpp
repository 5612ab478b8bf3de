// Property items and their factory.
#include "property_item.h"

#include "settings_file.h"

namespace {

// The text of the last failure that names an item. It outlives the
// exception that carries it, as the page shows the text after the throw; the
// page layer runs on one thread at a time.
WCHAR g_Message[100];

// Formats pFormat (one %s) with the item's name and throws it. The name is
// cut so that the message keeps to 99 characters.
[[noreturn]] void ThrowNamed(LPCWSTR pFormat, LPCWSTR pName)
{
    WCHAR name[100];
    const int room = 99 - (lstrlenW(pFormat) - 2);
    lstrcpynW(name, pName, room + 1);
    wsprintfW(g_Message, pFormat, name);
    throw EPropertyPage(g_Message);
}

}  // namespace

PropertyItem* PropertyItem::Create(PropInterface* pModel, LPCWSTR pName)
{
    if (pModel == NULL || pName == NULL) {
        delete pModel;
        throw EPropertyPage(TEXT("Invalid pointer."));
    }
    try {
        return new PropertyItem(pModel, pName);
    } catch (...) {
        delete pModel;
        throw;
    }
}

PropertyItem::PropertyItem(PropInterface* pModel, LPCWSTR pName)
    : name(pName),
      committedValue(0),
      committedMode(PropertyModeNone),
      currentValue(0),
      currentMode(PropertyModeNone),
      fileValue(0),
      fileMode(PropertyModeNone),
      propertyModel(pModel)
{
    const LONG value = propertyModel->GetValue();
    const PropertyMode mode = propertyModel->GetMode();
    committedValue = currentValue = fileValue = value;
    committedMode = currentMode = fileMode = mode;
}

PropertyItem::~PropertyItem()
{
    delete propertyModel;
}

LONG PropertyItem::GetMinimum() { return propertyModel->GetMinimum(); }
LONG PropertyItem::GetMaximum() { return propertyModel->GetMaximum(); }
LONG PropertyItem::GetStep() { return propertyModel->GetStep(); }
LONG PropertyItem::GetDefault() { return propertyModel->GetDefault(); }
bool PropertyItem::IsAutoSupported() { return propertyModel->IsAutoSupported(); }
bool PropertyItem::IsManualSupported() { return propertyModel->IsManualSupported(); }
bool PropertyItem::IsSupported() { return propertyModel->IsSupported(); }
LONG PropertyItem::ReadValue() { return propertyModel->GetValue(); }
PropertyMode PropertyItem::ReadMode() { return propertyModel->GetMode(); }
PropertyMode PropertyItem::CommittedMode() const { return committedMode; }

void PropertyItem::SetValue(LONG Value)
{
    currentValue = Value;
    propertyModel->SetValue(Value);
}

void PropertyItem::SetMode(PropertyMode Mode)
{
    currentMode = Mode;
    propertyModel->SetMode(Mode);
}

void PropertyItem::SetForce(bool Force)
{
    propertyModel->SetForce(Force);
}

void PropertyItem::Send(PropertyMode Mode, LONG Value)
{
    // The model sends the cached value with a mode and the cached flags with
    // a value, so the mode goes first and the value lands under it.
    propertyModel->SetMode(Mode);
    propertyModel->SetValue(Value);
}

void PropertyItem::ResetToDefault()
{
    currentValue = propertyModel->GetDefault();
    if (propertyModel->IsAutoSupported())
        currentMode = PropertyModeAuto;
    else if (propertyModel->IsManualSupported())
        currentMode = PropertyModeManual;
    else
        currentMode = committedMode;
    Send(currentMode, currentValue);
}

void PropertyItem::Commit()
{
    committedValue = currentValue;
    committedMode = currentMode;
}

void PropertyItem::Revert()
{
    Send(committedMode, committedValue);
}

void PropertyItem::ApplyLoaded()
{
    currentMode = fileMode;
    currentValue = fileValue;
    Send(currentMode, currentValue);
}

bool PropertyItem::SaveTo(LPCWSTR filePath)
{
    const bool manual = propertyModel->IsManualSupported();
    const bool automatic = propertyModel->IsAutoSupported();
    if (!manual) return false;
    const SettingsFile file(filePath);
    if (!file.WriteNumber(SZ_SETTINGS_SECTION_VALUE, name, currentValue))
        ThrowNamed(TEXT("(Value:%s) Write error."), name);
    if (!automatic) return true;
    // "No mode" is stored as automatic, which every such property can take.
    const LONG mode = currentMode == PropertyModeNone ? PropertyModeAuto : currentMode;
    if (!file.WriteNumber(SZ_SETTINGS_SECTION_MODE, name, mode))
        ThrowNamed(TEXT("(Mode:%s) Write error."), name);
    return true;
}

void PropertyItem::FailSave()
{
    if (propertyModel->IsManualSupported()) ThrowNamed(TEXT("(Value:%s) Write error."), name);
}

void PropertyItem::LoadFrom(LPCWSTR filePath)
{
    const bool manual = propertyModel->IsManualSupported();
    const bool automatic = propertyModel->IsAutoSupported();
    const SettingsFile file(filePath);
    // Both copies are taken only when both are good: a refused read leaves
    // this item as it was.
    LONG value;
    if (manual) {
        value = file.ReadNumber(SZ_SETTINGS_SECTION_VALUE, name, SETTINGS_MISSING_VALUE);
        if (value < propertyModel->GetMinimum() || value > propertyModel->GetMaximum())
            ThrowNamed(TEXT("(Value:%s) is invalid"), name);
    } else {
        value = propertyModel->GetDefault();
    }
    PropertyMode mode;
    if (manual && automatic) {
        mode = (PropertyMode)file.ReadNumber(SZ_SETTINGS_SECTION_MODE, name, SETTINGS_MISSING_MODE);
        if (mode == PropertyModeNone) ThrowNamed(TEXT("(Mode:%s) is invalid."), name);
    } else if (manual) {
        mode = PropertyModeManual;
    } else if (automatic) {
        mode = PropertyModeAuto;
    } else {
        mode = PropertyModeNone;
    }
    fileValue = value;
    fileMode = mode;
}

// ---------------------------------------------------------------------------
// PropertyItemFactory

PropertyItemFactory* PropertyItemFactory::Create(IUnknown* pUnknown)
{
    if (pUnknown == NULL) throw EPropertyPage(TEXT("Invalid interface pointer."));
    PropInterfaceFactory* pFactory = PropInterfaceFactory::Create(pUnknown);
    try {
        return new PropertyItemFactory(pFactory);
    } catch (...) {
        delete pFactory;
        throw;
    }
}

PropertyItemFactory::PropertyItemFactory(PropInterfaceFactory* pFactory) : m_pFactory(pFactory) {}

PropertyItemFactory::~PropertyItemFactory()
{
    delete m_pFactory;
}

PropertyItem* PropertyItemFactory::CreateItem(const LONG* typeAndId, LPCWSTR pName)
{
    return PropertyItem::Create(m_pFactory->Create((InterfaceType)typeAndId[0], typeAndId[1]), pName);
}
