// The property mediators and their factory.
#include "property_mediator.h"

#include "prp_guids.h"
#include "resource.h"
#include "settings_file.h"

namespace {

// Makes the binders of one mediator: holds the item factory over the filter
// for as long as the binders are being built.
class PropertyBinderBuilder {
public:
    // Throws "Invalid interface pointer." for a null filter.
    PropertyBinderBuilder(IUnknown* pFilter, HWND Dialog)
        : m_dialog(Dialog), m_pItems(PropertyItemFactory::Create(pFilter))
    {
    }
    // The builder lives only inside the try block of PropertyMediator::Build, so this delete frees
    // the item factory both when every row is built and when a row throws partway.
    ~PropertyBinderBuilder() { delete m_pItems; }

    // The binder of Row at Index, showing the camera's state.
    PropertyBinder* Build(int Index, const PropertyTableRow& Row)
    {
        // CreateItem can return NULL, which is checked below. In that case the row gets no
        // controls, and PropertyBinder::Create receives a NULL item and NULL controls.
        PropertyItem* pItem = m_pItems->CreateItem(&Row.interfaceType, Row.name);
        PropertyControls* pControls = NULL;
        if (pItem != NULL) {
            // The controls are made from the row together with the item's auto and manual support,
            // so what they offer depends on the camera item as well as on the table.
            pControls = PropertyControls::Create(m_dialog, Row, pItem->IsAutoSupported(), pItem->IsManualSupported());
        }
        PropertyBinder* pBinder = PropertyBinder::Create(Index, pItem, pControls);
        // Initialize runs before the binder is returned. PropertyMediator::Build sets the sink
        // only afterwards, so Initialize always runs with no sink set.
        pBinder->Initialize();
        return pBinder;
    }

private:
    // These are declared but not defined, so copying is refused and the owned factory cannot be
    // deleted twice.
    PropertyBinderBuilder(const PropertyBinderBuilder&);
    PropertyBinderBuilder& operator=(const PropertyBinderBuilder&);

    HWND m_dialog;
    PropertyItemFactory* m_pItems;  // owned
};

void CheckBox(HWND Box, bool Checked)
{
    // BM_SETCHECK changes the box without a BN_CLICKED notification, so setting the check from
    // code does not reach OnButtonClicked.
    SendMessageW(Box, BM_SETCHECK, Checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// PropertyMediator

PropertyMediator::PropertyMediator()
    : cameraInfo(NULL),
      binders(NULL),
      count(0),
      dialog(NULL),
      lockBox(NULL),
      resetButton(NULL),
      committedLock(0),
      currentLock(0),
      table(NULL)
{
}

PropertyMediator::~PropertyMediator()
{
    // cameraInfo is non-NULL only after Build found a Lock box, as shown in Build.
    if (cameraInfo != NULL) cameraInfo->Release();
    // count stays 0 until Build has succeeded, so a mediator whose Build threw deletes no binders
    // here, and delete[] of the still-NULL array does nothing.
    for (int i = 0; i < count; ++i) delete binders[i];
    delete[] binders;
}

void PropertyMediator::Build(IUnknown* pFilter, const PropertyTableRow* pTable, HWND Dialog)
{
    if (pFilter == NULL || pTable == NULL) throw EPropertyPage(TEXT("Invalid pointer."));

    // The array is sized by PropertyTableRowCount, so pTable must hold that many rows; both tables
    // in property_table.cpp do.
    PropertyBinder** built = new PropertyBinder*[PropertyTableRowCount];
    int done = 0;
    try {
        // The builder is constructed inside the try block, so a failure while creating the item
        // factory also frees the array.
        PropertyBinderBuilder builder(pFilter, Dialog);
        for (; done < PropertyTableRowCount; ++done) {
            built[done] = builder.Build(done, pTable[done]);
            // Each binder reports its events to this mediator, which is an IFPropertyEvent; this
            // is how the Validate and Changed methods below are reached.
            built[done]->SetSink(this);
        }
    } catch (...) {
        while (done > 0) delete built[--done];
        // done counts the binders fully built, so only those were deleted in the loop above; the
        // rethrow keeps the original exception.
        delete[] built;
        throw;
    }
    // The members are assigned only after every row is built, so a failed Build leaves the
    // mediator in its empty constructed state.
    dialog = Dialog;
    count = PropertyTableRowCount;
    binders = built;
    table = pTable;

    // The lock lives in the camera's register: only a dialog that can show
    // it needs the camera-information interface.
    IExtCameraInfo* pInfo = NULL;
    // The property-set id doubles as the interface id (see prp_guids.h). A success code and a
    // non-NULL pointer are both required.
    if (SUCCEEDED(pFilter->QueryInterface(PROPSETID_ExtCameraInfo, (void**)&pInfo)) && pInfo != NULL) {
        lockBox = GetDlgItem(Dialog, IDC_WHITEBALANCE_LOCK);
        // Without a Lock box the interface is released at once. cameraInfo is then NULL, and both
        // Refresh and Revert skip the register.
        if (lockBox == NULL) {
            pInfo->Release();
            pInfo = NULL;
        }
    }
    cameraInfo = pInfo;
    // resetButton is NULL when the dialog has no Reset button, and every use checks it.
    resetButton = GetDlgItem(Dialog, IDC_WHITEBALANCE_RESET);
}

HBRUSH PropertyMediator::ColorFor(int Index, HWND Control, HDC Dc)
{
    // An index outside 0..count-1 returns NULL, the default colouring.
    return IsRow(Index) ? binders[Index]->ColorFor(Control, Dc) : NULL;
}

bool PropertyMediator::IsGroupActive(int Index)
{
    return IsRow(Index) && binders[Index]->IsGroupActive();
}

int PropertyMediator::RowOfOption(int ControlId) const
{
    // 0 means "no control" and fills the unused option slots, so it must never match. table is
    // NULL until Build has succeeded.
    if (ControlId == 0 || table == NULL) return -1;
    // The first match in row order wins. For example, 2081 (IDC_POWERLINE_50HZ) in the full table
    // gives row 10.
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < PropertyTableOptionCount; ++k)
            if (table[i].optionIds[k] == ControlId) return i;
    return -1;
}

void PropertyMediator::ResetToDefaults()
{
    for (int i = 0; i < count; ++i) binders[i]->ResetToDefault();
    // White balance is back at its default, which holds no lock.
    ClearLock();
    // ClearLock comes first because the extended FollowWhiteBalance reads currentLock. With the
    // lock cleared, the gains follow the camera's white-balance mode rather than the locked state.
    FollowWhiteBalance();
}

void PropertyMediator::SaveTo(LPCWSTR filePath)
{
    // The binders write to save.WorkPath(), not to filePath. Only Commit puts the result at
    // filePath.
    SettingsFileSave save(filePath);
    if (save.Begin()) {
        bool wrote = false;
        // The call stands before || so that every binder's SaveTo runs. Written the other way
        // round, short-circuiting would skip the rows after the first one that wrote.
        for (int i = 0; i < count; ++i) wrote = binders[i]->SaveTo(save.WorkPath()) || wrote;
        // With no key written, a missing file stays missing.
        if (!wrote || save.Commit()) return;
    }
    // This is reached when Begin fails or Commit fails. Every binder's FailSave is then called.
    for (int i = 0; i < count; ++i) binders[i]->FailSave();
}

void PropertyMediator::LoadFrom(LPCWSTR filePath)
{
    // Only the file copies are read here. Nothing reaches the camera and the lock is untouched
    // until ApplyLoaded.
    for (int i = 0; i < count; ++i) binders[i]->LoadFrom(filePath);
}

void PropertyMediator::ApplyLoaded()
{
    for (int i = 0; i < count; ++i) binders[i]->ApplyLoaded();
    // Same order as ResetToDefaults, for the same reason.
    ClearLock();
    FollowWhiteBalance();
}

void PropertyMediator::ClearLock()
{
    // Only a dialog with a Lock box has a lock to clear.
    if (lockBox != NULL) {
        CheckBox(lockBox, false);
        currentLock = 0;
    }
}

// The base mediator keeps no rules between rows. PropertyMediatorExtended overrides this method.
void PropertyMediator::FollowWhiteBalance() {}

void PropertyMediator::Commit()
{
    for (int i = 0; i < count; ++i) binders[i]->Commit();
    // The lock is captured with the commit, and Revert writes it back to the register.
    committedLock = currentLock;
}

void PropertyMediator::Revert()
{
    if (cameraInfo != NULL) {
        // The same register that the extended Refresh reads, with 0 as the second argument there;
        // here the second argument is 1. The value is 0 or 1, as Refresh and OnButtonClicked set
        // it.
        ULONG lock = (ULONG)committedLock;
        cameraInfo->AccessUserRegister(0, 1, &lock);
    }
    // binders is NULL until Build succeeds, so the row lookups below must not run.
    if (count == 0) return;
    // When the committed white balance is automatic, both gains lose their force before the loop
    // reverts them. For example, with lock 0 every row is then reverted.
    if (binders[PropertyRowWhiteBalance]->CommittedMode() == PropertyModeAuto) {
        binders[PropertyRowRedGain]->SetForce(false);
        binders[PropertyRowBlueGain]->SetForce(false);
    }
    for (int i = 0; i < count; ++i) {
        // A locked white balance keeps the gains the camera settled on.
        if (committedLock != 0 &&
            (i == PropertyRowWhiteBalance || i == PropertyRowRedGain || i == PropertyRowBlueGain)) {
            continue;
        }
        binders[i]->Revert();
    }
}

// ---------------------------------------------------------------------------
// PropertyMediatorStandard

PropertyMediatorStandard* PropertyMediatorStandard::Create(IUnknown* pFilter, const PropertyTableRow* pTable,
                                                           HWND Dialog)
{
    // The mediator is created in two steps so that an exception from Build deletes it; its
    // destructor copes because count is still 0.
    PropertyMediatorStandard* pMediator = new PropertyMediatorStandard();
    try {
        pMediator->Build(pFilter, pTable, Dialog);
    } catch (...) {
        delete pMediator;
        throw;
    }
    return pMediator;
}

void PropertyMediatorStandard::Refresh()
{
    // Row(7) is used without IsRow, which relies on Build having set count to 18.
    PropertyBinder* pWhiteBalance = Row(PropertyRowWhiteBalance);
    pWhiteBalance->SetMode(pWhiteBalance->ReadMode());
}

// The standard mediator accepts every change and adds nothing after it.
bool PropertyMediatorStandard::ValidateSlider(int, LONG&) { return true; }
bool PropertyMediatorStandard::ValidateOption(int, LONG&) { return true; }
bool PropertyMediatorStandard::ValidateAuto(int, bool&) { return true; }
void PropertyMediatorStandard::SliderChanged(int, LONG) {}
void PropertyMediatorStandard::OptionChanged(int, LONG) {}
void PropertyMediatorStandard::AutoChanged(int, bool) {}

void PropertyMediatorStandard::OnSliderMoved(int Index)
{
    // IsRow drops messages for rows outside the table.
    if (IsRow(Index)) Row(Index)->OnSliderMoved();
}

void PropertyMediatorStandard::OnOptionClicked(int Index)
{
    if (IsRow(Index)) Row(Index)->OnOptionClicked();
}

void PropertyMediatorStandard::OnAutoClicked(int Index)
{
    if (IsRow(Index)) Row(Index)->OnAutoClicked();
}

// The standard mediator has no Lock or Reset rule.
void PropertyMediatorStandard::OnButtonClicked(int) {}

// ---------------------------------------------------------------------------
// PropertyMediatorExtended

PropertyMediatorExtended* PropertyMediatorExtended::Create(IUnknown* pFilter, const PropertyTableRow* pTable,
                                                           HWND Dialog)
{
    PropertyMediatorExtended* pMediator = new PropertyMediatorExtended();
    try {
        pMediator->Build(pFilter, pTable, Dialog);
    } catch (...) {
        delete pMediator;
        throw;
    }
    return pMediator;
}

void PropertyMediatorExtended::ShowWhiteBalanceAutomatic(bool Automatic, bool Locked)
{
    if (lockBox != NULL) {
        // Under manual mode the check is left as it is, and the box is only disabled.
        if (Automatic) CheckBox(lockBox, Locked);
        EnableWindow(lockBox, Automatic);
    }
    if (resetButton != NULL) EnableWindow(resetButton, !Automatic);
}

void PropertyMediatorExtended::Refresh()
{
    ULONG lock = 0;
    if (cameraInfo != NULL) cameraInfo->AccessUserRegister(0, 0, &lock);
    // Any nonzero register value becomes 1, and without cameraInfo the lock is 0. Setting both
    // fields means a Revert straight after Refresh writes back what was read.
    committedLock = currentLock = lock != 0 ? 1 : 0;

    PropertyBinder* pWhiteBalance = Row(PropertyRowWhiteBalance);
    // A lock overrides the camera's mode. For example, a register value of 5 gives
    // PropertyModeLocked without calling ReadMode.
    const PropertyMode mode = currentLock ? PropertyModeLocked : pWhiteBalance->ReadMode();
    ShowGainsFollowing(mode);
    pWhiteBalance->SetMode(mode);
}

// Rows that re-read the camera (Default, Load) show red and blue gain as the
// camera has them; here they are put back under the white-balance mode, as
// Refresh shows them.
void PropertyMediatorExtended::FollowWhiteBalance()
{
    // This is the same choice as in Refresh, but the register is not read again, so a lock dropped
    // by ClearLock stays dropped.
    ShowGainsFollowing(currentLock ? PropertyModeLocked : Row(PropertyRowWhiteBalance)->ReadMode());
}

void PropertyMediatorExtended::ShowGainsFollowing(PropertyMode WhiteBalanceMode)
{
    PropertyBinder* pRed = Row(PropertyRowRedGain);
    PropertyBinder* pBlue = Row(PropertyRowBlueGain);
    // Automatic and locked treat the gains alike; only the Lock box's check differs.
    if (WhiteBalanceMode == PropertyModeAuto || WhiteBalanceMode == PropertyModeLocked) {
        pRed->SetForce(true);
        pRed->SyncAuto(PropertyModeNone);
        pBlue->SetForce(true);
        pBlue->SyncAuto(PropertyModeNone);
        ShowWhiteBalanceAutomatic(true, WhiteBalanceMode == PropertyModeLocked);
    } else {
        pRed->SetForce(false);
        pRed->SyncAuto(PropertyModeManual);
        pBlue->SetForce(false);
        pBlue->SyncAuto(PropertyModeManual);
        ShowWhiteBalanceAutomatic(false, false);
    }
    // This runs after ShowWhiteBalanceAutomatic, so an inactive gain slider keeps Reset disabled
    // even under manual mode.
    if ((!pRed->IsSliderActive() || !pBlue->IsSliderActive()) && resetButton != NULL) {
        EnableWindow(resetButton, FALSE);
    }
}

bool PropertyMediatorExtended::ValidateSlider(int Index, LONG& Value)
{
    // Only AEW and AEB are coupled; every other move is accepted unchanged.
    if (Index != PropertyRowAEW && Index != PropertyRowAEB) return true;
    PropertyBinder* pAEW = Row(PropertyRowAEW);
    PropertyBinder* pAEB = Row(PropertyRowAEB);
    const LONG aew = pAEW->ReadValue();
    const LONG aeb = pAEB->ReadValue();
    // GetKeyState returns a negative value while the key is down.
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if (Index == PropertyRowAEW) {
        // With CTRL, AEW moves alone but must stay at least 8 above AEB. With AEB at 100, 108 is
        // accepted and 107 refused.
        if (ctrl) return Value >= aeb + 8;
        // Without CTRL, AEB moves by the same step: AEW going from 150 to 160 with AEB at 100
        // gives 110. A refusal comes before SetValueAndSync, so AEB stays untouched.
        const LONG partner = aeb + (Value - aew);
        if (partner < pAEB->GetMinimum()) return false;
        pAEB->SetValueAndSync(partner);
        return true;
    }
    // With CTRL, AEB must stay at least 8 below AEW. With AEW at 150, 142 is accepted and 143
    // refused.
    if (ctrl) return Value <= aew - 8;
    // Without CTRL, AEB going from 100 to 90 with AEW at 150 gives 140, which is checked against
    // AEW's maximum.
    const LONG partner = aew + (Value - aeb);
    if (partner > pAEW->GetMaximum()) return false;
    pAEW->SetValueAndSync(partner);
    return true;
}

bool PropertyMediatorExtended::ValidateOption(int, LONG&) { return true; }
bool PropertyMediatorExtended::ValidateAuto(int, bool&) { return true; }
void PropertyMediatorExtended::SliderChanged(int, LONG) {}
void PropertyMediatorExtended::OptionChanged(int, LONG) {}

void PropertyMediatorExtended::AutoChanged(int Index, bool Automatic)
{
    // Only the white-balance auto box affects other rows.
    if (Index != PropertyRowWhiteBalance) return;
    PropertyBinder* pRed = Row(PropertyRowRedGain);
    PropertyBinder* pBlue = Row(PropertyRowBlueGain);
    if (Automatic) {
        pRed->SyncAuto(PropertyModeNone);
        pRed->SetForce(true);
        pBlue->SyncAuto(PropertyModeNone);
        pBlue->SetForce(true);
        // Switching to automatic does not change the Lock box's check.
        if (lockBox != NULL) EnableWindow(lockBox, TRUE);
        if (resetButton != NULL) EnableWindow(resetButton, FALSE);
        return;
    }
    // The gains start from what the camera's automatic balance settled on.
    const LONG red = pRed->ReadValue();
    const LONG blue = pBlue->ReadValue();
    // Each gain is set to manual, then given its value read above, then unforced.
    pRed->SetMode(PropertyModeManual);
    pRed->SetValueAndSync(red);
    pRed->SetForce(false);
    pBlue->SetMode(PropertyModeManual);
    pBlue->SetValueAndSync(blue);
    pBlue->SetForce(false);
    // Of this file's code, only Revert writes the register. Here just the page's lock is dropped.
    currentLock = 0;
    if (lockBox != NULL) {
        CheckBox(lockBox, false);
        EnableWindow(lockBox, FALSE);
    }
    if (resetButton != NULL) EnableWindow(resetButton, TRUE);
}

void PropertyMediatorExtended::OnSliderMoved(int Index)
{
    if (IsRow(Index)) Row(Index)->OnSliderMoved();
}

void PropertyMediatorExtended::OnOptionClicked(int Index)
{
    if (IsRow(Index)) Row(Index)->OnOptionClicked();
}

void PropertyMediatorExtended::OnAutoClicked(int Index)
{
    if (IsRow(Index)) Row(Index)->OnAutoClicked();
}

void PropertyMediatorExtended::OnButtonClicked(int ControlId)
{
    if (ControlId == IDC_WHITEBALANCE_LOCK) {
        if (lockBox == NULL) return;
        // The check is read after the click, so it is the box's new state.
        const bool locked = SendMessageW(lockBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
        currentLock = locked ? 1 : 0;
        Row(PropertyRowWhiteBalance)->SetMode(locked ? PropertyModeLocked : PropertyModeAuto);
    } else if (ControlId == IDC_WHITEBALANCE_RESET) {
        // Reset affects only red and blue gain.
        Row(PropertyRowRedGain)->ResetToDefault();
        Row(PropertyRowBlueGain)->ResetToDefault();
    }
}

// ---------------------------------------------------------------------------
// PropertyMediatorFactory

PropertyMediatorFactory* PropertyMediatorFactory::Create(IUnknown* pFilter, HWND Dialog)
{
    // The null check comes before construction, so the constructor's AddRef never sees NULL.
    if (pFilter == NULL) throw EPropertyPage(TEXT("Invalid interface pointer."));
    return new PropertyMediatorFactory(pFilter, Dialog);
}

PropertyMediatorFactory::PropertyMediatorFactory(IUnknown* pFilter, HWND Dialog) : filter(pFilter), dialog(Dialog)
{
    // This AddRef is balanced by the Release in the destructor.
    filter->AddRef();
}

PropertyMediatorFactory::~PropertyMediatorFactory()
{
    filter->Release();
}

PropertyMediator* PropertyMediatorFactory::CreateMediator(int DialogType)
{
    // The dialog type decides both the mediator class and the table it binds.
    switch (DialogType) {
    case 1:
        return PropertyMediatorStandard::Create(filter, LightPropertyTable, dialog);
    case 2:
        return PropertyMediatorExtended::Create(filter, FullPropertyTable, dialog);
    default:
        throw EPropertyPage(TEXT("Invalid Dialog type."));
    }
}
