// Settings files of the plug-in: private-profile (INI) text files with the
// extension "zcf", one key per property (the property table's row name) in
// the two sections "Value" and "Mode". The page writes and reads them through
// its Load, Save and preset buttons, the camera-control facade for
// applications. Every key is written by itself: other keys and sections of a
// file stay as they were, and the first write creates a missing file.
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
