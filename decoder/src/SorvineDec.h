// CSorvineDec, the decoder filter: a transform from the camera's raw frames
// (a property block, then an 8-bit Bayer or monochrome image) to RGB video
// in four layouts, with the picture controls of each frame's block applied.
//
// Type negotiation and buffer sizing run on the application's thread under
// the filter lock; Transform runs on the upstream streaming thread under the
// receive lock. The work images and layout values are shared between the
// two without a lock of their own: nothing streams while types are set.
#pragma once

#include <streams.h>
#include <olectl.h>

#include "FramePipeline.h"
#include "IIPEffect.h"
#include "SorvineDecGuids.h"

#ifndef ASSERT
#include <assert.h>
#define ASSERT(x) assert(x)
#endif

// The effect that a new filter carries, and the times it takes when the
// per-user profile has none (seconds, as the profile writes them).
#define EFFECT_ID_DEFAULT 1010
#define EFFECT_START_DEFAULT "2.0"
#define EFFECT_LENGTH_DEFAULT "5.0"

// Times are kept in 100-nanosecond units and cross IIPEffect in seconds.
// Seconds to units truncates toward zero; a value beyond the 64-bit range
// gives the nearest end of it and a NaN gives 0.
LONGLONG EffectSecondsToUnits(double seconds);
double EffectUnitsToSeconds(LONGLONG units);

class CSorvineDec : public CTransformFilter,
                    public IIPEffect,
                    public ISpecifyPropertyPages,
                    public CPersistStream,
                    public CFramePipeline {
public:
    // Creator of the "SorvineDec" template: null with *phr = E_OUTOFMEMORY
    // when the filter cannot be made.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    // IIPEffect and ISpecifyPropertyPages, then everything the transform
    // filter answers. IPersistStream is not answered: the settings come from
    // the profile and the application, and no saved graph carries them.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IIPEffect, under the effect lock.
    STDMETHODIMP GetEffectSettings(int* effectNum, double* effectStart, double* effectLength) override;
    STDMETHODIMP SetEffectSettings(int effectNum, double effectStart, double effectLength) override;

    // IPersist, for the filter and its persistence part alike.
    STDMETHODIMP GetClassID(CLSID* pClsID) override { return CTransformFilter::GetClassID(pClsID); }

    // The persistence part's reader, after the version: the effect id
    // (int32), start and length (int64 units each), little-endian, each
    // stored as soon as it is read. A failed or short read is returned at
    // once (STG_E_READFAULT for a short one) and the values after it keep
    // theirs.
    HRESULT ReadFromStream(IStream* pStream) override;

    // ISpecifyPropertyPages: the effects page, in a block of task memory
    // that the caller frees.
    STDMETHODIMP GetPages(CAUUID* pPages) override;

    // The transform's overrides.
    // Runs the converter of the current pair of types. S_OK delivers the
    // output sample, S_FALSE drops it (the converter produced nothing, or the
    // input sample is shorter than the block and image its type describes);
    // VFW_E_BUFFER_OVERFLOW when the output sample cannot hold the image;
    // E_UNEXPECTED when no converter or work image is ready or the preroll
    // state is unclear; E_FAIL when a type on the output sample is refused.
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    // S_OK for a decodable input with a converter, VFW_E_TYPE_NOT_ACCEPTED
    // otherwise, E_POINTER for null.
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pRequest) override;
    // Positions 0-3: ARGB32, RGB32, RGB24, RGB8 (with a grey palette), each
    // of the input's size.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // Keeps the type's format, layout and subtype and picks the converter;
    // an input type of a new size replaces the work images (E_OUTOFMEMORY,
    // with none kept, when they cannot be had).
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;

    // The picture's width and height, the signed row step and the byte
    // offset of its first pixel in a buffer of the given format.
    // forceTopDown treats the rows as top-down whatever biHeight says.
    static void GetImageLayout(const VIDEOINFOHEADER* pFormat, LONG* pWidth, LONG* pHeight, LONG* pStep,
                               LONG* pStart, BOOL forceTopDown);
    // Whether the type is one of the ten Bayer inputs with a consistent
    // format. Its input index goes to *pIndex when given.
    static BOOL IsDecodableInput(const CMediaType* pmt, LONG* pIndex = NULL);
    // Whether the output type can be written from the input type: an RGB
    // layout of the same size whose pixels hold what its writer stores.
    static BOOL IsConvertibleOutput(const CMediaType* pmtIn, const CMediaType* pmtOut);

    // For tests: the converter chosen by the last SetMediaType.
    Converter CurrentConverter() const { return m_converter; }

private:
    CSorvineDec(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CSorvineDec() override;

    // Effect settings with their construction values: effect 1010 and the
    // times of the per-user profile's "EffectStart" and "EffectLength" in
    // section "Quartz", "2.0" and "5.0" seconds when missing. The profile is
    // only read.
    void InitEffectSettings();

    CCritSec m_csEffect;                 // guards the effect settings
    VIDEOINFOHEADER m_inputFormat;
    VIDEOINFOHEADER m_outputFormat;
    GUID m_inputSubtype;
    GUID m_outputSubtype;
    LONG m_inputWidth;
    LONG m_outputWidth;
    LONG m_inputHeight;
    LONG m_outputHeight;
    LONG m_inputStep;                    // signed
    LONG m_outputStep;                   // signed: negative for a bottom-up output
    LONG m_inputStart;
    LONG m_outputStart;
    LONG m_inputIndex;                   // 0-9
    LONG m_outputIndex;                  // 0-3
    Converter m_converter;               // from ConverterTable; null when none
    int m_effectId;                      // under m_csEffect
    LONGLONG m_effectStart;              // 100-ns units, under m_csEffect
    LONGLONG m_effectLength;             // 100-ns units, under m_csEffect
};
