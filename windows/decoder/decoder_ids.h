// The decoder's published identities, written here from their documented
// values so that the check does not take them from the module it checks.
#pragma once

#include <windows.h>

static const GUID CLSID_SorvineDecChecked = {0xCCA6A850, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};

// {FOURCC-991C-44FE-8173-1746992115D1}
inline GUID BayerSubtype(DWORD fourcc) {
    GUID g = {fourcc, 0x991C, 0x44FE, {0x81, 0x73, 0x17, 0x46, 0x99, 0x21, 0x15, 0xD1}};
    return g;
}

// "B", width digit, first two samples, little-endian.
inline DWORD BayerFourcc(const char* name) {
    return (DWORD)(BYTE)name[0] | (DWORD)(BYTE)name[1] << 8 | (DWORD)(BYTE)name[2] << 16 | (DWORD)(BYTE)name[3] << 24;
}

// The ten input subtypes in the order of registration.
static const char* const kRegisteredInputs[] = {"B1GB", "B1GR", "B1BG", "B1RG", "B2GB",
                                                 "B2GR", "B2BG", "B2RG", "B1BW", "B2BW"};

// The class of our test source: never registered, only named.
static const GUID CLSID_SvBayerSource = {0x3D0C1B7E, 0x51A2, 0x4C6F, {0x9B, 0x2E, 0x70, 0x1A, 0x44, 0xD5, 0x8E, 0x13}};

static const LONG kPropertyBlockBytes = 512;

// Wine's sample grabber and null renderer; mingw-w64's <qedit.h> declares
// their interfaces but not their classes.
static const GUID kClsidSampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
static const GUID kClsidNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
