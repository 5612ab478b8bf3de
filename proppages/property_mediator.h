// The property mediator: binds the eighteen rows of a property table to the
// page's dialog, one binder per row, and decides the rules between rows. The
// standard mediator adds no rules; the extended one (the full page) keeps
// the white-balance lock in the camera's user register 0, couples the AEW
// and AEB sliders, and lets red and blue gain follow the white-balance mode.
//
// Runs on the property frame's user-interface thread; no locks. Every
// failure is an EPropertyPage.
#pragma once

#include <windows.h>

#include "ext_interfaces.h"
#include "property_binder.h"
#include "property_table.h"

class PropertyMediator : public IFPropertyEvent {
public:
    // Releases the camera-information interface and destroys every binder.
    virtual ~PropertyMediator();

    // Control messages from the page, passed to the row's binder; a row
    // outside the table is ignored.
    virtual void OnSliderMoved(int Index) = 0;
    virtual void OnOptionClicked(int Index) = 0;
    virtual void OnAutoClicked(int Index) = 0;
    // The Lock (1070) and Reset (1071) buttons.
    virtual void OnButtonClicked(int ControlId) = 0;

    // The row's colouring of one of its controls, NULL for the default.
    HBRUSH ColorFor(int Index, HWND Control, HDC Dc);
    bool IsGroupActive(int Index);
    // The row whose option boxes include ControlId in this mediator's table,
    // or -1.
    int RowOfOption(int ControlId) const;

    // Every row to its default, in row order; the lock falls.
    void ResetToDefaults();
    // Every row with an active group, in row order, saved whole: the file
    // afterwards holds either every key or what it held before. The first
    // failure ends the pass and is thrown; a file that takes no key at all
    // fails at the first row that writes one, as writing it would.
    void SaveTo(LPCWSTR filePath);
    // Reads the file copies of every row with an active group; the first
    // failure ends the pass and is thrown, and nothing has been applied.
    void LoadFrom(LPCWSTR filePath);
    // Sends every row's file copies, active or not, and clears the lock.
    void ApplyLoaded();
    void Commit();
    // Sends the last committed state back to the camera, and the committed
    // lock to the camera's register.
    void Revert();

protected:
    PropertyMediator();

    // Builds the binders of Table's rows over the filter's properties and
    // Dialog's controls; takes the camera-information interface when the
    // dialog has a Lock box. Throws "Invalid pointer." for a null filter or
    // table; whatever was built before a failure is destroyed.
    void Build(IUnknown* pFilter, const PropertyTableRow* pTable, HWND Dialog);

    // After Default and Load, whose rows each re-read the camera: puts back
    // what the mediator's rules between rows show. The standard mediator
    // has none.
    virtual void FollowWhiteBalance();
    // Unchecks the Lock box, if any, and drops the current lock.
    void ClearLock();

    PropertyBinder* Row(int Index) const { return binders[Index]; }
    bool IsRow(int Index) const { return Index >= 0 && Index < count; }

    IExtCameraInfo* cameraInfo;  // held only with a Lock box
    PropertyBinder** binders;    // owned, row i at place i
    int count;
    HWND dialog;
    HWND lockBox;
    HWND resetButton;
    LONG committedLock;
    LONG currentLock;
    const PropertyTableRow* table;  // the rows the binders were built from

private:
    PropertyMediator(const PropertyMediator&);
    PropertyMediator& operator=(const PropertyMediator&);
};

// The light page's mediator: white balance shown in its camera mode, every
// change accepted.
class PropertyMediatorStandard : public PropertyMediator {
public:
    // Over LightPropertyTable for the light dialog (or any dialog of a
    // device without the full page). The caller owns the mediator.
    static PropertyMediatorStandard* Create(IUnknown* pFilter, const PropertyTableRow* pTable, HWND Dialog);

    void Refresh();
    bool ValidateSlider(int Index, LONG& Value);
    bool ValidateOption(int Index, LONG& Value);
    bool ValidateAuto(int Index, bool& Automatic);
    void SliderChanged(int Index, LONG Value);
    void OptionChanged(int Index, LONG Value);
    void AutoChanged(int Index, bool Automatic);
    void OnSliderMoved(int Index);
    void OnOptionClicked(int Index);
    void OnAutoClicked(int Index);
    void OnButtonClicked(int ControlId);

private:
    PropertyMediatorStandard() {}
};

// The full page's mediator.
class PropertyMediatorExtended : public PropertyMediator {
public:
    // Over FullPropertyTable for the full dialog. The caller owns the
    // mediator.
    static PropertyMediatorExtended* Create(IUnknown* pFilter, const PropertyTableRow* pTable, HWND Dialog);

    // Takes the lock from the camera's register and shows white balance as
    // automatic, locked or manual, with red and blue gain following it.
    void Refresh();
    // AEW and AEB keep a gap of 8 while CTRL is down and move together while
    // it is up; a move that would push the partner past its range is
    // refused.
    bool ValidateSlider(int Index, LONG& Value);
    bool ValidateOption(int Index, LONG& Value);
    bool ValidateAuto(int Index, bool& Automatic);
    void SliderChanged(int Index, LONG Value);
    void OptionChanged(int Index, LONG Value);
    // White balance to automatic: red and blue gain greyed and forced; to
    // manual: they take the camera's present values and the lock falls.
    void AutoChanged(int Index, bool Automatic);
    void OnSliderMoved(int Index);
    void OnOptionClicked(int Index);
    void OnAutoClicked(int Index);
    void OnButtonClicked(int ControlId);

protected:
    // Red and blue gain greyed and forced under automatic or locked white
    // balance, usable under manual, with the Lock box and Reset button.
    void FollowWhiteBalance();

private:
    PropertyMediatorExtended() {}

    void ShowGainsFollowing(PropertyMode WhiteBalanceMode);
    // Lock box and Reset button for automatic or locked (true) or manual.
    void ShowWhiteBalanceAutomatic(bool Automatic, bool Locked);
};

// Makes the mediator for the page's dialog type.
class PropertyMediatorFactory {
public:
    // Holds a reference on the filter until destroyed. Throws "Invalid
    // interface pointer." for a null filter.
    static PropertyMediatorFactory* Create(IUnknown* pFilter, HWND Dialog);
    ~PropertyMediatorFactory();

    // 1: the standard mediator over the light table; 2: the extended one over
    // the full table; any other type throws "Invalid Dialog type.". The
    // caller owns the mediator.
    PropertyMediator* CreateMediator(int DialogType);

private:
    PropertyMediatorFactory(IUnknown* pFilter, HWND Dialog);
    PropertyMediatorFactory(const PropertyMediatorFactory&);
    PropertyMediatorFactory& operator=(const PropertyMediatorFactory&);

    IUnknown* filter;
    HWND dialog;
};
