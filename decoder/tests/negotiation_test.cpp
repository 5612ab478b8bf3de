// Registration by the module's own entry points, and the filter's type
// offers, buffer sizing and output-type changes once its input is connected.

#include "graph_fixture.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <platform/ui/propertyframe.h>
#include <platform/ui/ui.h>

#include "SorvineDec.h"
#include "bayer_source.h"
#include "pipeline_reference.h"

using namespace decoder_test;

namespace {

// The ten camera subtypes the registration test expects the filter to advertise on its input side;
// each is checked at, and just above, the registered merit.
const GUID* const kAllInputs[] = {&MEDIASUBTYPE_B1GB, &MEDIASUBTYPE_B1GR, &MEDIASUBTYPE_B1BG, &MEDIASUBTYPE_B1RG,
                                  &MEDIASUBTYPE_B1BW, &MEDIASUBTYPE_B2GB, &MEDIASUBTYPE_B2GR, &MEDIASUBTYPE_B2BG,
                                  &MEDIASUBTYPE_B2RG, &MEDIASUBTYPE_B2BW};
// The four output subtypes, in the same order the connected-decoder test expects GetMediaType to
// offer them at positions 0 to 3.
const GUID* const kAllOutputs[] = {&MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24,
                                   &MEDIASUBTYPE_RGB8};

// Reads back what registration left in the filter mapper and under HKEY_CLASSES_ROOT, without
// going through the decoder's own code.
class Registration : public DecoderMachine {
protected:
    // Friendly names of the filters that the mapper finds for one type on
    // the given side, at the given merit or above.
    std::vector<std::u16string> Matching(const GUID& subtype, bool input, DWORD merit) {
        std::vector<std::u16string> names;
        Held<IFilterMapper2> mapper;
        EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                   (void**)&mapper),
                  S_OK);
        const GUID types[2] = {MEDIATYPE_Video, subtype};
        Held<IEnumMoniker> monikers;
        // Only one side is constrained. For an input query, bInputNeeded is set and one input type
        // pair is passed while the output list is empty. For an output query it is the other way
        // round, so the other side of the filter can carry any type.
        HRESULT hr = mapper->EnumMatchingFilters(&monikers, 0, FALSE, merit, input, input ? 1 : 0,
                                                 input ? types : NULL, NULL, NULL, FALSE, !input, input ? 0 : 1,
                                                 input ? NULL : types, NULL, NULL);
        // A failed query or an empty enumerator gives an empty list, so Finds reports false
        // instead of dereferencing a null enumerator.
        if (FAILED(hr) || monikers.p == nullptr) return names;
        IMoniker* pMoniker = nullptr;
        // Next returns S_FALSE once the enumerator is exhausted, which ends the loop.
        while (monikers->Next(1, &pMoniker, nullptr) == S_OK) {
            Held<IMoniker> moniker(pMoniker);
            Held<IPropertyBag> bag;
            if (SUCCEEDED(moniker->BindToStorage(NULL, NULL, IID_IPropertyBag, (void**)&bag))) {
                VARIANT name;
                VariantInit(&name);
                // Only string names are collected; a moniker whose bag lacks FriendlyName, or
                // holds it as another type, is skipped silently.
                if (SUCCEEDED(bag->Read(TEXT("FriendlyName"), &name, NULL)) && name.vt == VT_BSTR)
                    names.push_back(name.bstrVal);
                // The name has already been copied into the vector's u16string, so the BSTR can be
                // freed here.
                VariantClear(&name);
            }
        }
        return names;
    }

    // True only when a filter matching the type and merit has the exact friendly name
    // "SorvineDec"; other filters for the same type are ignored.
    bool Finds(const GUID& subtype, bool input, DWORD merit) {
        for (const std::u16string& name : Matching(subtype, input, merit))
            if (name == u"SorvineDec") return true;
        return false;
    }

    // The class key's name and its server's threading model.
    std::u16string ClassValue(REFCLSID clsid, const WCHAR* subkey, const WCHAR* value) {
        // The string form of a GUID is 38 characters plus a terminator, so 40 is enough for
        // StringFromGUID2.
        WCHAR achClsid[40];
        StringFromGUID2(clsid, achClsid, 40);
        // An empty subkey addresses the class key itself, and a null value name reads its default
        // value.
        std::u16string key = std::u16string(u"CLSID\\") + achClsid + subkey;
        HKEY hKey = nullptr;
        // The two sentinels keep a missing key ("(none)") apart from a key with no such value
        // ("(no value)"), so unregistration can be told from a partial write.
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return u"(none)";
        WCHAR data[512] = {};
        // One WCHAR is held back from the size given to the query, so the zeroed buffer stays
        // terminated even if the stored string has no terminator.
        DWORD cb = sizeof(data) - sizeof(WCHAR);
        DWORD type = 0;
        const LONG lr = RegQueryValueExW(hKey, value, nullptr, &type, (BYTE*)data, &cb);
        RegCloseKey(hKey);
        return lr == ERROR_SUCCESS ? std::u16string(data) : u"(no value)";
    }
};

TEST_F(Registration, WritesBothClassesAndTheFilterWithItsMeritAndTypesUntilRemoved) {
    EXPECT_EQ(ClassValue(CLSID_SorvineDec, u"", nullptr), u"SorvineDec");
    EXPECT_EQ(ClassValue(CLSID_SorvineDec, u"\\InprocServer32", nullptr), std::u16string(SORVINEDEC_MODULE_PATH));
    EXPECT_EQ(ClassValue(CLSID_SorvineDec, u"\\InprocServer32", u"ThreadingModel"), u"Both");
    EXPECT_EQ(ClassValue(CLSID_SorvineDecProp, u"", nullptr), u"Special Effects");
    EXPECT_EQ(ClassValue(CLSID_SorvineDecProp, u"\\InprocServer32", u"ThreadingModel"), u"Both");

    for (const GUID* subtype : kAllInputs) {
        // Found at a minimum merit of 0x600000 but not at 0x600001, so the registered merit must
        // be exactly 0x600000 for every input type.
        EXPECT_TRUE(Finds(*subtype, true, 0x600000)) << "input " << std::hex << subtype->Data1;
        EXPECT_FALSE(Finds(*subtype, true, 0x600001)) << "merit above 0x600000, input " << std::hex << subtype->Data1;
    }
    for (const GUID* subtype : kAllOutputs) EXPECT_TRUE(Finds(*subtype, false, 0x600000));
    // YUY2 is not matched even at merit 0, so the input types are limited to the listed ones.
    EXPECT_FALSE(Finds(MEDIASUBTYPE_YUY2, true, 0));

    // A filter the graph can make through COM from the registration alone.
    Held<IBaseFilter> filter;
    // Made through COM, so this proves the InprocServer32 entry leads back to this module.
    ASSERT_EQ(CoCreateInstance(CLSID_SorvineDec, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&filter), S_OK);
    Held<IPin> in, out;
    EXPECT_EQ(filter->FindPin(TEXT("In"), &in), S_OK);
    EXPECT_EQ(filter->FindPin(TEXT("Out"), &out), S_OK);
    // Every reference to the filter is dropped before the registration is removed below.
    in.Reset();
    out.Reset();
    filter.Reset();
    IUnknown* pPage = nullptr;
    // The page class is registered, but its factory answers E_OUTOFMEMORY, so no page object comes
    // from it.
    EXPECT_EQ(CoCreateInstance(CLSID_SorvineDecProp, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&pPage),
              E_OUTOFMEMORY);

    // Unregistering removes both class keys and the mapper entry, as the three checks that follow
    // show.
    ASSERT_EQ(RegisterDecoder(FALSE), S_OK);
    EXPECT_EQ(ClassValue(CLSID_SorvineDec, u"", nullptr), u"(none)");
    EXPECT_EQ(ClassValue(CLSID_SorvineDecProp, u"", nullptr), u"(none)");
    EXPECT_FALSE(Finds(MEDIASUBTYPE_B1BG, true, 0));
    // Registration is put back so the machine holds the decoder again when the test ends.
    ASSERT_EQ(RegisterDecoder(TRUE), S_OK);
}

TEST_F(Registration, TheModulesFilterOffersItsEffectsButAFrameShowsNoPageForThem) {
    Held<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_SorvineDec, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&filter), S_OK);
    Held<IIPEffect> effect;
    ASSERT_EQ(filter->QueryInterface(IID_IIPEffect, (void**)&effect), S_OK);
    int id = 0;
    double start = 0, length = 0;
    // A freshly created filter reports effect 1010 starting at 2 s and lasting 5 s.
    EXPECT_EQ(effect->GetEffectSettings(&id, &start, &length), S_OK);
    EXPECT_EQ(id, 1010);
    EXPECT_EQ(start, 2.0);
    EXPECT_EQ(length, 5.0);

    // The class object is there and refuses to make a page.
    Held<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_SorvineDecProp, CLSCTX_INPROC_SERVER, NULL, IID_IClassFactory, (void**)&factory),
              S_OK);
    // The out pointer is preset to a non-null value, so the check below proves CreateInstance
    // clears it when it fails.
    void* pPage = &pPage;
    EXPECT_EQ(factory->CreateInstance(NULL, IID_IPropertyPage, &pPage), E_OUTOFMEMORY);
    EXPECT_EQ(pPage, nullptr);
    factory.Reset();

    Held<ISpecifyPropertyPages> specify;
    ASSERT_EQ(filter->QueryInterface(IID_ISpecifyPropertyPages, (void**)&specify), S_OK);
    CAUUID pages = {0, NULL};
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    // The filter names exactly one page, the class whose factory refuses above.
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_TRUE(IsEqualGUID(pages.pElems[0], CLSID_SorvineDecProp));
    IUnknown* pObject = filter.p;
    {
        // The frame is given the filter as its only object. With the page factory refusing, it
        // ends up holding no pages.
        std::unique_ptr<SvPropertyFrame> frame =
            SvPropertyFrame::Create(NULL, TEXT("SorvineDec"), 1, &pObject, pages.cElems, pages.pElems);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->PageCount(), 0u);
    }
    // GetPages allocates the CLSID array with the COM task allocator, so the caller frees it here.
    CoTaskMemFree(pages.pElems);
    SvUiReset();
}

// An allocator that grants what a test chooses.
class GrantingAllocator : public IMemAllocator {
public:
    // When set to a failure, SetProperties returns it without filling in the granted properties.
    HRESULT answer = S_OK;
    LONG grantBuffers = -1;  // -1: as asked
    LONG grantSize = -1;
    // The last request, recorded before answer is checked, so even a refused call can be
    // inspected.
    ALLOCATOR_PROPERTIES asked = {};

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMemAllocator)) {
            *ppv = static_cast<IMemAllocator*>(this);
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    // The counts are fixed and the object is never deleted through Release, because each test owns
    // it on its stack.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override {
        asked = *pRequest;
        if (FAILED(answer)) return answer;
        *pActual = *pRequest;
        // A negative grant leaves the requested value in place; a non-negative one replaces it, so
        // a test can grant less than was asked.
        if (grantBuffers >= 0) pActual->cBuffers = grantBuffers;
        if (grantSize >= 0) pActual->cbBuffer = grantSize;
        return S_OK;
    }
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override {
        *pProps = asked;
        return S_OK;
    }
    STDMETHODIMP Commit() override { return S_OK; }
    STDMETHODIMP Decommit() override { return S_OK; }
    // No sample is ever handed out; these tests only exercise buffer sizing.
    STDMETHODIMP GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override { return E_FAIL; }
    STDMETHODIMP ReleaseBuffer(IMediaSample*) override { return S_OK; }
};

// A decoder from the static library in a graph with a camera source.
class ConnectedDecoder : public DecoderMachine {
protected:
    // A 40 by 30 frame keeps every derived size small. An RGB24 row is 120 bytes, already a
    // multiple of 4.
    static constexpr LONG kWidth = 40;
    static constexpr LONG kHeight = 30;

    void SetUp() override {
        DecoderMachine::SetUp();
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&m_graph),
                  S_OK);
        HRESULT hr = S_OK;
        // The source and decoder come from static code, not COM. The test keeps one reference to
        // each and releases it in TearDown.
        m_source = new CBayerSource(NULL, &hr);
        m_source->NonDelegatingAddRef();
        m_source->Configure(MEDIASUBTYPE_B1BG, kWidth, kHeight, {});
        // CreateInstance is called directly on the class, so this fixture does not depend on the
        // registration.
        m_decoder = static_cast<CSorvineDec*>(CSorvineDec::CreateInstance(NULL, &hr));
        ASSERT_EQ(hr, S_OK);
        m_decoder->NonDelegatingAddRef();
        ASSERT_EQ(m_graph->AddFilter(m_source, TEXT("Camera")), S_OK);
        ASSERT_EQ(m_graph->AddFilter(m_decoder, TEXT("Decoder")), S_OK);
        m_decoderIn.p = FindPin(m_decoder, PINDIR_INPUT);
        m_decoderOut.p = FindPin(m_decoder, PINDIR_OUTPUT);
    }
    // Pins, the grabber and the graph are released first, so the graph lets go of the filters
    // before the fixture drops its own references.
    void TearDown() override {
        m_decoderIn.Reset();
        m_decoderOut.Reset();
        m_grabberFilter.Reset();
        m_graph.Reset();
        // gtest runs TearDown even after a failed assertion in SetUp, so a filter may never have
        // been made.
        if (m_decoder != nullptr) m_decoder->NonDelegatingRelease();
        if (m_source != nullptr) m_source->NonDelegatingRelease();
        DecoderMachine::TearDown();
    }

    // With no media type given, the two pins negotiate the type between themselves.
    HRESULT ConnectInput() { return m_graph->ConnectDirect(m_source->OutputPin(), m_decoderIn, NULL); }

    // Connects the output to a sample grabber taking this subtype.
    HRESULT ConnectGrabber(const GUID& subtype) {
        HRESULT hr = CoCreateInstance(CLSID_SampleGrabber, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                      (void**)&m_grabberFilter);
        if (FAILED(hr)) return hr;
        Held<ISampleGrabber> grabber;
        m_grabberFilter->QueryInterface(IID_ISampleGrabber, (void**)&grabber);
        AM_MEDIA_TYPE mt;
        // Only major type and subtype are set. With the format left as zeros, the grabber accepts
        // any format of that subtype.
        memset(&mt, 0, sizeof(mt));
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = subtype;
        grabber->SetMediaType(&mt);
        m_graph->AddFilter(m_grabberFilter, TEXT("Grabber"));
        Held<IPin> grabberIn(FindPin(m_grabberFilter, PINDIR_INPUT));
        // Connect, unlike ConnectDirect, lets the graph pick the decoder's offered type that the
        // grabber accepts.
        return m_graph->Connect(m_decoderOut, grabberIn);
    }

    Held<IGraphBuilder> m_graph;
    CBayerSource* m_source = nullptr;
    CSorvineDec* m_decoder = nullptr;
    Held<IPin> m_decoderIn;
    Held<IPin> m_decoderOut;
    Held<IBaseFilter> m_grabberFilter;
};

TEST_F(ConnectedDecoder, OffersFourLayoutsOfTheInputSizeTheLastWithAGreyPalette) {
    CMediaType mt;
    // No output type can be offered until the input fixes the frame size.
    EXPECT_EQ(m_decoder->GetMediaType(0, &mt), E_UNEXPECTED) << "before the input is connected";
    ASSERT_EQ(ConnectInput(), S_OK);
    const GUID* subtypes[] = {&MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB8};
    const WORD bits[] = {32, 32, 24, 8};
    for (int i = 0; i < 4; ++i) {
        CMediaType offered;
        ASSERT_EQ(m_decoder->GetMediaType(i, &offered), S_OK);
        EXPECT_TRUE(IsEqualGUID(*offered.Type(), MEDIATYPE_Video));
        EXPECT_TRUE(IsEqualGUID(*offered.Subtype(), *subtypes[i])) << i;
        EXPECT_TRUE(IsEqualGUID(*offered.FormatType(), FORMAT_VideoInfo));
        // 88 is the size of a VIDEOINFOHEADER. The RGB8 entry adds a 256-entry RGBQUAD palette,
        // 256 times 4 bytes, giving 1112.
        ASSERT_EQ(offered.FormatLength(), i == 3 ? 1112u : 88u);
        const VIDEOINFO* pvi = (const VIDEOINFO*)offered.Format();
        EXPECT_EQ(pvi->bmiHeader.biBitCount, bits[i]);
        EXPECT_EQ(pvi->bmiHeader.biWidth, kWidth);
        EXPECT_EQ(pvi->bmiHeader.biHeight, kHeight);
        EXPECT_EQ(pvi->bmiHeader.biCompression, (DWORD)BI_RGB);
        // Rows are padded to whole DWORDs. For RGB24, (40*24+31)/32 gives 30, times 4 is 120
        // bytes, times 30 rows is 3600. RGB8 gives 40 times 30, which is 1200.
        const DWORD image = (DWORD)(((kWidth * bits[i] + 31) / 32) * 4 * kHeight);
        EXPECT_EQ(pvi->bmiHeader.biSizeImage, image);
        EXPECT_EQ(offered.GetSampleSize(), image);
        CMediaType input;
        MakeCameraType(&input, MEDIASUBTYPE_B1BG, kWidth, kHeight);
        // Each offered type must also pass the filter's own transform check against the camera
        // input.
        EXPECT_EQ(m_decoder->CheckTransform(&input, &offered), S_OK) << "the filter takes what it offers";
        if (i == 3) {
            // The palette is a grey ramp: entry 200 has all three colour channels at 200 and the
            // reserved byte at 0.
            EXPECT_EQ(pvi->bmiHeader.biClrUsed, 256u);
            EXPECT_EQ(pvi->bmiColors[200].rgbBlue, 200);
            EXPECT_EQ(pvi->bmiColors[200].rgbGreen, 200);
            EXPECT_EQ(pvi->bmiColors[200].rgbRed, 200);
            EXPECT_EQ(pvi->bmiColors[200].rgbReserved, 0);
        }
    }
    EXPECT_EQ(m_decoder->GetMediaType(4, &mt), VFW_S_NO_MORE_ITEMS);
    // An index past the list and a negative index give different codes, as does a null output
    // pointer.
    EXPECT_EQ(m_decoder->GetMediaType(-1, &mt), E_INVALIDARG);
    EXPECT_EQ(m_decoder->GetMediaType(0, NULL), E_POINTER);
}

TEST_F(ConnectedDecoder, BufferSizingAsksForOneOutputImageAndRefusesLess) {
    GrantingAllocator allocator;
    ALLOCATOR_PROPERTIES request = {0, 0, 0, 0};
    EXPECT_EQ(m_decoder->DecideBufferSize(&allocator, &request), E_UNEXPECTED) << "before the input is connected";
    ASSERT_EQ(ConnectInput(), S_OK);
    // Connecting to a grabber that takes only RGB24 fixes the output type whose size is checked
    // below.
    ASSERT_EQ(ConnectGrabber(MEDIASUBTYPE_RGB24), S_OK);
    // 40 pixels times 3 bytes is 120, already aligned to 4, times 30 rows gives 3600.
    const LONG image = ((kWidth * 3 + 3) & ~3) * kHeight;

    request = {0, 0, 0, 0};
    // From an all-zero request, the decoder asks the allocator for one buffer of one image with
    // 8-byte alignment.
    EXPECT_EQ(m_decoder->DecideBufferSize(&allocator, &request), S_OK);
    EXPECT_EQ(allocator.asked.cBuffers, 1);
    EXPECT_EQ(allocator.asked.cbBuffer, image);
    EXPECT_EQ(allocator.asked.cbAlign, 8);

    request = {0, 0, 0, 0};
    // Granting only 1800 of the 3600 bytes makes the decoder refuse the allocator.
    allocator.grantSize = image / 2;
    EXPECT_EQ(m_decoder->DecideBufferSize(&allocator, &request), E_FAIL) << "half the size";
    allocator.grantSize = -1;
    // Three buffers and 16-byte alignment are asked for; granting two is refused, and the larger
    // alignment is passed through instead of 8.
    request = {3, 0, 16, 0};
    allocator.grantBuffers = 2;
    EXPECT_EQ(m_decoder->DecideBufferSize(&allocator, &request), E_FAIL) << "fewer buffers";
    EXPECT_EQ(allocator.asked.cbAlign, 16);
    allocator.grantBuffers = -1;
    allocator.answer = VFW_E_ALREADY_COMMITTED;
    // An allocator failure is returned as it is, not replaced with E_FAIL.
    EXPECT_EQ(m_decoder->DecideBufferSize(&allocator, &request), VFW_E_ALREADY_COMMITTED);
    EXPECT_EQ(m_decoder->DecideBufferSize(NULL, &request), E_POINTER);
    EXPECT_EQ(m_decoder->DecideBufferSize(&allocator, NULL), E_POINTER);
}

TEST_F(ConnectedDecoder, ATypeOnTheOutputSampleChangesTheLayoutWhenItFits) {
    ASSERT_EQ(ConnectInput(), S_OK);
    ASSERT_EQ(ConnectGrabber(MEDIASUBTYPE_RGB24), S_OK);
    Controls controls;
    controls.mode = 2;
    const Image samples = RandomImage(kWidth, kHeight, 1, 4);
    TestSample in = CameraSample(controls.Block(), samples.px.data(), samples.px.size());
    const Image want = ColourReference(RawFrame(samples, kWidth), controls, false);

    // The downstream filter asks for top-down RGB24 from this sample on.
    CMediaType topDown;
    ASSERT_EQ(m_decoder->GetMediaType(2, &topDown), S_OK);
    ((VIDEOINFOHEADER*)topDown.Format())->bmiHeader.biHeight = -kHeight;
    const LONG rowBytes = kWidth * 3;
    // The fill byte makes any pixel the transform did not write stand out in the comparison.
    TestSample out(rowBytes * kHeight, 0xA5);
    out.SetMediaType(&topDown);
    ASSERT_EQ(m_decoder->Transform(&in, &out), S_OK);
    // Rows are compared top-down with no padding, because 120 bytes per row needs none.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(out.Bytes()[y * rowBytes + x * 3 + c], want.at(x, y, c));

    // A type whose pixels are too small for the writer is refused.
    CMediaType narrow;
    // Position 1 is RGB32. Only its bit count drops to 24, so the subtype and the bit depth
    // disagree, and with biSizeImage cleared the size carries no information.
    ASSERT_EQ(m_decoder->GetMediaType(1, &narrow), S_OK);
    ((VIDEOINFOHEADER*)narrow.Format())->bmiHeader.biBitCount = 24;
    ((VIDEOINFOHEADER*)narrow.Format())->bmiHeader.biSizeImage = 0;
    TestSample refused(rowBytes * kHeight, 0xA5);
    refused.SetMediaType(&narrow);
    // The transform refuses this sample type instead of writing into the 3600-byte buffer.
    EXPECT_EQ(m_decoder->Transform(&in, &refused), E_FAIL);
}

}  // namespace
