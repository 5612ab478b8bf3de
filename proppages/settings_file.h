// Settings files of the plug-in: private-profile (INI) text files with the
// extension "zcf", one key per property (the property table's row name) in
// the two sections "Value" and "Mode". The page writes and reads them through
// its Load, Save and preset buttons, the camera-control facade for
// applications. Every key is written by itself: other keys and sections of a
// file stay as they were, and the first write creates a missing file. A
// whole save (SettingsFileSave) writes its keys to a work file beside the
// file, which takes the file's place once every key is in it.
//
// Runs on the caller's thread; no locks of its own (the profile functions
// take turns on a folder).
#pragma once

#include <windows.h>

#define SZ_SETTINGS_FILE_EXTENSION TEXT("zcf")
#define SZ_SETTINGS_SECTION_VALUE TEXT("Value")
#define SZ_SETTINGS_SECTION_MODE TEXT("Mode")

// The page's presets: six ordinary settings files in its per-model settings
// folder, "Preset0.zcf" to "Preset5.zcf".
#define SZ_SETTINGS_PRESET_FORMAT TEXT("Preset%d.zcf")
#define SETTINGS_PRESET_COUNT 6

// What a missing file or key reads as: a value no camera property reaches,
// and the mode that is no mode.
#define SETTINGS_MISSING_VALUE (-10000)
#define SETTINGS_MISSING_MODE 0

// One settings file, named by a Windows path that the caller keeps alive.
class SettingsFile {
public:
    explicit SettingsFile(LPCWSTR pFilePath) : m_pFilePath(pFilePath) {}

    // Writes Number as a signed decimal ("%d") under Key in Section, adding
    // the section or key when missing and replacing an existing value.
    // FALSE when the file cannot be written (its folder is missing, it is
    // read-only...).
    BOOL WriteNumber(LPCWSTR pSection, LPCWSTR pKey, LONG Number) const;

    // The signed decimal number under Key in Section; Missing when the file,
    // the section or the key is missing.
    LONG ReadNumber(LPCWSTR pSection, LPCWSTR pKey, LONG Missing) const;

private:
    LPCWSTR m_pFilePath;  // not owned
};

// One save of a set of keys, all or nothing: the keys go to a work file
// beside the file, made as a copy of it (so its other keys and sections
// stay), and the work file takes the file's place only once every key is in
// it. A save that fails part-way, on a full disk for instance, leaves the
// file as it was. A name that is not a full path ("X:\..." or "\\...") is
// one the profile functions look for in the Windows folder; its keys go
// straight to it, one by one.
class SettingsFileSave {
public:
    // pFilePath: kept, not owned.
    explicit SettingsFileSave(LPCWSTR pFilePath);
    // Removes a work file that did not take the file's place.
    ~SettingsFileSave();

    // Makes the work file. FALSE when the file cannot be written (a folder,
    // a read-only file) or no work file can be made beside it (its folder
    // is missing, takes no file, the disk is full).
    BOOL Begin();
    // Where the keys go after Begin.
    LPCWSTR WorkPath() const;
    // The work file takes the file's place; FALSE when it cannot, and the
    // file stays as it was.
    BOOL Commit();

private:
    SettingsFileSave(const SettingsFileSave&);
    SettingsFileSave& operator=(const SettingsFileSave&);

    LPCWSTR m_pFilePath;      // not owned
    WCHAR m_szWork[MAX_PATH];  // the work file, empty while there is none
};
