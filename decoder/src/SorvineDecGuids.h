// Class ids, the interface id and the Bayer media subtypes of the decoder.
// Defined as constants in this one header so that the module needs no GUID
// definition trick from any SDK.
#pragma once

#include <windows.h>

// The filter and its effects page.
static const GUID CLSID_SorvineDec = {0xCCA6A850, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};
static const GUID CLSID_SorvineDecProp = {0xCCA6A860, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};
// The effect-settings interface.
static const GUID IID_IIPEffect = {0xCCA6A870, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};

// Bayer subtypes: {FOURCC-991C-44FE-8173-1746992115D1}, the FOURCC read as a
// little-endian number; it is also the format's biCompression.
#define BAYER_SUBTYPE(fourcc) {fourcc, 0x991C, 0x44FE, {0x81, 0x73, 0x17, 0x46, 0x99, 0x21, 0x15, 0xD1}}

#define FOURCC_B1GB 0x42473142
#define FOURCC_B1GR 0x52473142
#define FOURCC_B1BG 0x47423142
#define FOURCC_B1RG 0x47523142
#define FOURCC_B1BW 0x57423142
#define FOURCC_B2GB 0x42473242
#define FOURCC_B2GR 0x52473242
#define FOURCC_B2BG 0x47423242
#define FOURCC_B2RG 0x47523242
#define FOURCC_B2BW 0x57423242

static const GUID MEDIASUBTYPE_B1GB = BAYER_SUBTYPE(FOURCC_B1GB);
static const GUID MEDIASUBTYPE_B1GR = BAYER_SUBTYPE(FOURCC_B1GR);
static const GUID MEDIASUBTYPE_B1BG = BAYER_SUBTYPE(FOURCC_B1BG);
static const GUID MEDIASUBTYPE_B1RG = BAYER_SUBTYPE(FOURCC_B1RG);
static const GUID MEDIASUBTYPE_B1BW = BAYER_SUBTYPE(FOURCC_B1BW);
static const GUID MEDIASUBTYPE_B2GB = BAYER_SUBTYPE(FOURCC_B2GB);
static const GUID MEDIASUBTYPE_B2GR = BAYER_SUBTYPE(FOURCC_B2GR);
static const GUID MEDIASUBTYPE_B2BG = BAYER_SUBTYPE(FOURCC_B2BG);
static const GUID MEDIASUBTYPE_B2RG = BAYER_SUBTYPE(FOURCC_B2RG);
static const GUID MEDIASUBTYPE_B2BW = BAYER_SUBTYPE(FOURCC_B2BW);
