// The decoder in Wine's DirectShow runtime.
//
//   sv-decoder-wine decode <folder>  the registration as Wine's filter mapper
//       sees it, then for each input and output layout: our Bayer source's
//       pin connected to Wine's sample grabber (intelligent connect inserts
//       the decoder), every frame in <folder> played and each delivered
//       sample compared byte for byte with the Linux output beside it; then
//       stopped, reconnected with another size and played again.
//   sv-decoder-wine gone  the mapper finds the decoder for no input type and
//       its class is no longer registered.
//
// Exit code 0 when every check holds; each failure is printed.

#include <streams.h>

#include <qedit.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bayer_source.h"
#include "decoder_cases.h"
#include "decoder_ids.h"

using namespace decoder_check;

// A program, not a COM server: the base classes' class table stays empty.
CFactoryTemplate g_Templates[1] = {{L"", &GUID_NULL, NULL, NULL, NULL}};
// With no templates, the base classes see no class factories.
int g_cTemplates = 0;

namespace {

// Every failed check adds one here; main's exit code and final line depend on it.
int g_failures = 0;

// The HRESULT is printed only when one other than S_OK is given, so checks without a code use the
// default.
void Fail(const char* what, HRESULT hr = S_OK) {
    ++g_failures;
    if (hr != S_OK)
        printf("FAIL: %s (0x%08lX)\n", what, (unsigned long)hr);
    else
        printf("FAIL: %s\n", what);
}

// A COM pointer that releases what it holds.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Reset(); }
    // Taking the address releases any pointer already held, so a Ref can be passed as an
    // out-parameter again without leaking.
    T** operator&() { Reset(); return &m_p; }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }
    explicit operator bool() const { return m_p != NULL; }
    void Reset() {
        if (m_p) m_p->Release();
        m_p = NULL;
    }

private:
    T* m_p = NULL;
};

// A file that is missing or cannot be opened yields an empty vector, which LoadPass reports as
// missing.
std::vector<BYTE> ReadFile(const std::string& path) {
    std::vector<BYTE> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == NULL) return bytes;
    BYTE buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(file);
    return bytes;
}

std::wstring ClsidText(REFCLSID clsid) {
    wchar_t text[64] = {};
    // 64 characters leave room for the 38-character braced GUID and its terminator.
    StringFromGUID2(clsid, text, 64);
    return text;
}

// Reads a text property of a mapper moniker.
std::wstring MonikerText(IMoniker* moniker, const wchar_t* name) {
    Ref<IPropertyBag> bag;
    // A moniker without a property bag, or a property that is absent or not a string, reads as
    // empty text.
    if (FAILED(moniker->BindToStorage(NULL, NULL, IID_IPropertyBag, (void**)&bag))) return L"";
    VARIANT value;
    VariantInit(&value);
    std::wstring text;
    if (SUCCEEDED(bag->Read(name, &value, NULL)) && value.vt == VT_BSTR) text = value.bstrVal;
    VariantClear(&value);
    return text;
}

// Whether the mapper offers the decoder for an input of this subtype at
// this merit or more; the name it is listed under goes to *name.
// With an output subtype, the decoder must also list that output.
bool MapperFindsDecoder(IFilterMapper2* mapper, const GUID& subtype, DWORD merit, std::wstring* name,
                        const GUID* outputSubtype = NULL) {
    // Each filter is matched on a pair of major type and subtype; the output pair is only used
    // when an output subtype is given.
    const GUID types[2] = {MEDIATYPE_Video, subtype};
    const GUID outputTypes[2] = {MEDIATYPE_Video, outputSubtype ? *outputSubtype : GUID_NULL};
    Ref<IEnumMoniker> monikers;
    // This asks for exact matches at the given merit or above, with an input pin of the given
    // type, and with a matching output pin only when outputSubtype is set.
    HRESULT hr = mapper->EnumMatchingFilters(&monikers, 0, TRUE, merit, TRUE, 1, types, NULL, NULL, FALSE,
                                             outputSubtype != NULL, outputSubtype ? 1 : 0,
                                             outputSubtype ? outputTypes : NULL, NULL, NULL);
    if (FAILED(hr) || !monikers) return false;
    // The mapper's CLSID property is text, so the decoder is recognised by comparing text
    // case-insensitively.
    const std::wstring decoder = ClsidText(CLSID_SorvineDecChecked);
    IMoniker* moniker = NULL;
    bool found = false;
    // The loop stops at the first moniker naming the decoder; each moniker taken from the
    // enumerator is released.
    while (!found && monikers->Next(1, &moniker, NULL) == S_OK) {
        if (_wcsicmp(MonikerText(moniker, L"CLSID").c_str(), decoder.c_str()) == 0) {
            found = true;
            if (name) *name = MonikerText(moniker, L"FriendlyName");
        }
        moniker->Release();
    }
    return found;
}

// With registered true, the decoder must be listed for each registered input, under its own name,
// at exactly its merit, and with each output it converts to and no other. With false, neither the
// mapper nor CoCreateInstance may find it.
void CheckRegistration(bool registered) {
    Ref<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, (void**)&mapper);
    if (FAILED(hr)) return Fail("no filter mapper", hr);
    int found = 0;
    for (const char* input : kRegisteredInputs) {
        std::wstring name;
        // Found at 0x600000 here but not at 0x600001 below means the merit is exactly 0x600000.
        const bool hit = MapperFindsDecoder(mapper.Get(), BayerSubtype(BayerFourcc(input)), 0x600000, &name);
        found += hit;
        // A hit when unregistered, or a miss when registered, is a failure.
        if (hit != registered) printf("FAIL: the mapper %s the decoder for %s\n", hit ? "finds" : "misses", input), ++g_failures;
        if (hit && name != L"SorvineDec") printf("FAIL: the decoder is listed as \"%ls\"\n", name.c_str()), ++g_failures;
    }
    printf("the mapper finds the decoder for %d of the ten input types at merit 0x600000\n", found);
    if (registered) {
        if (MapperFindsDecoder(mapper.Get(), BayerSubtype(BayerFourcc("B1BG")), 0x600001, NULL))
            Fail("the decoder's merit is above 0x600000");
        // B3BG is not among the ten registered inputs, so no match may come back even at merit 0.
        if (MapperFindsDecoder(mapper.Get(), BayerSubtype(BayerFourcc("B3BG")), 0, NULL))
            Fail("the mapper finds the decoder for an input type it does not register");
        const GUID outputs[] = {MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB8};
        for (int output = 0; output < 4; ++output)
            if (!MapperFindsDecoder(mapper.Get(), BayerSubtype(BayerFourcc("B1BG")), 0x600000, NULL, &outputs[output]))
                printf("FAIL: the mapper does not list %s as the decoder's output\n", kOutputs[output]), ++g_failures;
        // YUY2 is not one of the four outputs, so listing it would show outputs registered beyond
        // them.
        if (MapperFindsDecoder(mapper.Get(), BayerSubtype(BayerFourcc("B1BG")), 0x600000, NULL, &MEDIASUBTYPE_YUY2))
            Fail("the mapper lists an output the decoder does not register");
    } else {
        Ref<IBaseFilter> filter;
        hr = CoCreateInstance(CLSID_SorvineDecChecked, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&filter);
        // Only class-not-registered counts as gone: success, or any other failure, is reported.
        if (hr != REGDB_E_CLASSNOTREG) Fail("the decoder's class can still be created, or fails otherwise", hr);
    }
}

// Receives every sample that the grabber passes and compares it with the
// expected output of the same frame. Called on the streaming thread; read
// by the main thread only after the stream ended.
class CCompareSink : public ISampleGrabberCB {
public:
    // Each expected file holds the output and then a byte for each output
    // byte telling whether the Linux converter wrote it.
    void Expect(std::vector<std::vector<BYTE>> expected, const char* what) {
        // Each pass starts with fresh counters, so Received and Matching describe one pass only.
        m_expected = std::move(expected);
        m_what = what;
        m_received = 0;
        m_matching = 0;
    }
    int Received() const { return m_received; }
    int Matching() const { return m_matching; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    // Lives on the stack, longer than the graph that calls it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    // The counts returned are fixed and the object never deletes itself; its lifetime is the stack
    // frame of CheckLayout.
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        // The count grows even for samples that fail, so extra or broken samples still show in
        // Received.
        const int index = m_received++;
        if (index >= (int)m_expected.size()) {
            printf("FAIL: %s: sample %d is one too many\n", m_what.c_str(), index);
            return S_OK;
        }
        const std::vector<BYTE>& file = m_expected[index];
        // The file is two equal halves, output then flags: 160 by 120 in RGB24 gives 57600 output
        // bytes in a file of 115200.
        const LONG size = (LONG)file.size() / 2;
        const BYTE* expected = file.data();
        const BYTE* defined = file.data() + size;
        BYTE* data = NULL;
        sample->GetPointer(&data);
        const LONG length = sample->GetActualDataLength();
        // A sample of the wrong length is reported and not compared, so the frame does not count
        // as matching.
        if (data == NULL || length != size) {
            printf("FAIL: %s: frame %d delivered %ld bytes, %ld expected\n", m_what.c_str(), index, (long)length,
                   (long)size);
            return S_OK;
        }
        // Only bytes flagged as written by the Linux converter are compared; the first difference
        // is reported and ends the comparison of that frame.
        for (LONG i = 0; i < size; ++i)
            if (defined[i] && data[i] != expected[i]) {
                printf("FAIL: %s: frame %d (%s) differs from the Linux output at byte %ld: %u, not %u\n",
                       m_what.c_str(), index, kCases[index].name, (long)i, data[i], expected[i]);
                return S_OK;
            }
        ++m_matching;
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }

private:
    std::vector<std::vector<BYTE>> m_expected;
    std::string m_what;
    int m_received = 0;
    int m_matching = 0;
};

// Returns the first pin of the given direction with its reference handed to the caller, or E_FAIL
// when there is none.
HRESULT FindPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin) {
    *pin = NULL;
    Ref<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr)) return hr;
    IPin* candidate = NULL;
    while (pins->Next(1, &candidate, NULL) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(candidate->QueryDirection(&d)) && d == direction) {
            *pin = candidate;
            return S_OK;
        }
        candidate->Release();
    }
    return E_FAIL;
}

// The filter of the decoder's class in the graph, if intelligent connect put
// one there.
HRESULT FindDecoder(IGraphBuilder* graph, IBaseFilter** decoder) {
    *decoder = NULL;
    // Like FindPin, the decoder is returned with a reference the caller releases; other filters
    // are released as the loop passes them.
    Ref<IEnumFilters> filters;
    HRESULT hr = graph->EnumFilters(&filters);
    if (FAILED(hr)) return hr;
    IBaseFilter* filter = NULL;
    while (filters->Next(1, &filter, NULL) == S_OK) {
        CLSID clsid;
        if (SUCCEEDED(filter->GetClassID(&clsid)) && clsid == CLSID_SorvineDecChecked) {
            *decoder = filter;
            return S_OK;
        }
        filter->Release();
    }
    return E_FAIL;
}

// Both lists are in case order, so frames[i] and expected[i] belong to the same case.
struct PassFiles {
    std::vector<std::vector<BYTE>> frames;
    std::vector<std::vector<BYTE>> expected;
};

// Reads the raw frame and the expected output of each case for one pass, input and output; the
// first empty or missing file stops the load and fails the layout.
bool LoadPass(const std::string& folder, const Pass& pass, const char* input, int output, PassFiles* files) {
    char name[160];
    for (int c = 0; c < kCaseCount; ++c) {
        FrameFileName(name, sizeof(name), pass, input, c);
        // Paths are joined with a backslash, as on the Windows side that runs this.
        files->frames.push_back(ReadFile(folder + "\\" + name));
        ExpectedFileName(name, sizeof(name), pass, input, c, output);
        files->expected.push_back(ReadFile(folder + "\\" + name));
        if (files->frames.back().empty() || files->expected.back().empty()) {
            printf("FAIL: %s is missing: run sv-decoder-expected first\n", name);
            ++g_failures;
            return false;
        }
    }
    return true;
}

// Plays the frames through the connected graph and waits for the end.
void Play(IGraphBuilder* graph, CCompareSink* sink, const std::string& what) {
    Ref<IMediaControl> control;
    Ref<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, (void**)&control);
    graph->QueryInterface(IID_IMediaEvent, (void**)&events);
    // Events left from an earlier run must not end this one.
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) events->FreeEventParams(code, p1, p2);
    HRESULT hr = control->Run();
    if (FAILED(hr)) return Fail((what + ": the graph does not run").c_str(), hr);
    bool complete = false;
    // Each wait lasts up to 60000 milliseconds; a timeout ends the loop with a failing hr and no
    // completion.
    while (!complete && (hr = events->GetEvent(&code, &p1, &p2, 60000)) == S_OK) {
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE) complete = true;
        else if (code == EC_ERRORABORT || code == EC_USERABORT) break;
    }
    // The graph is stopped on every path, so CheckLayout can disconnect and reconnect it
    // afterwards.
    control->Stop();
    if (!complete) {
        printf("FAIL: %s: the stream did not complete (event 0x%lX, 0x%08lX)\n", what.c_str(), (long)code,
               (unsigned long)hr);
        ++g_failures;
        return;
    }
    printf("%s: %d samples for %d frames, %d identical to the Linux output\n", what.c_str(), sink->Received(),
           kCaseCount, sink->Matching());
    // A pass holds only when there is exactly one sample for each case and each of them matches.
    if (sink->Received() != kCaseCount || sink->Matching() != kCaseCount) Fail((what + ": samples differ").c_str());
}

// The connected output type must be the layout asked for, oriented as the
// source's frames.
void CheckOutputType(ISampleGrabber* grabber, const Pass& pass, int output, const std::string& what) {
    AM_MEDIA_TYPE type;
    if (FAILED(grabber->GetConnectedMediaType(&type))) return Fail((what + ": no connected type").c_str());
    const VIDEOINFOHEADER* format = (const VIDEOINFOHEADER*)type.pbFormat;
    // The output must keep the source's orientation: a top-down pass expects a negative height.
    const LONG height = pass.topDown ? -pass.height : pass.height;
    if (type.formattype != FORMAT_VideoInfo || type.cbFormat < sizeof(VIDEOINFOHEADER) ||
        format->bmiHeader.biWidth != pass.width || format->bmiHeader.biHeight != height ||
        format->bmiHeader.biBitCount != kOutputBits[output])
        Fail((what + ": the output type is not the one asked for").c_str());
    // The connected type's format block and its pUnk belong to the caller, so both are freed here.
    CoTaskMemFree(type.pbFormat);
    if (type.pUnk) type.pUnk->Release();
}

// For one input and output layout: the source is connected to the grabber through intelligent
// connect, the decoder's presence is required, and the first pass is played; then every pin is
// disconnected, the same decoder is joined to the source directly at the second size, and the
// second pass is played.
void CheckLayout(const std::string& folder, int input, int output) {
    const std::string what = std::string(kInputs[input]) + " to " + kOutputs[output];
    CCompareSink sink;  // before the graph's objects, so it outlives them
    PassFiles first, second;
    // Both passes are loaded before any graph exists, so missing files fail early.
    if (!LoadPass(folder, kPasses[0], kInputs[input], output, &first) ||
        !LoadPass(folder, kPasses[1], kInputs[input], output, &second))
        return;

    Ref<IGraphBuilder> graph;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&graph);
    if (FAILED(hr)) return Fail("no filter graph", hr);

    CBayerSource* source = new CBayerSource(&hr);
    Ref<IBaseFilter> sourceFilter;
    source->NonDelegatingQueryInterface(IID_IBaseFilter, (void**)&sourceFilter);
    const GUID subtype = BayerSubtype(BayerFourcc(kInputs[input]));
    // The first pass's format is set before the pin connects, since SetFrames is only for an
    // unconnected pin.
    source->Stream()->SetFrames(subtype, kPasses[0].width, kPasses[0].height, kPasses[0].topDown, first.frames);

    Ref<IBaseFilter> grabberFilter, nullRenderer;
    Ref<ISampleGrabber> grabber;
    if (FAILED(hr = CoCreateInstance(kClsidSampleGrabber, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     (void**)&grabberFilter)) ||
        FAILED(hr = CoCreateInstance(kClsidNullRenderer, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     (void**)&nullRenderer)))
        return Fail("no sample grabber or null renderer", hr);
    grabberFilter->QueryInterface(IID_ISampleGrabber, (void**)&grabber);
    static const GUID kOutputSubtypes[] = {MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24,
                                           MEDIASUBTYPE_RGB8};
    // Only major type and subtype are fixed, so the source's Bayer type cannot reach the grabber
    // without a converter in between.
    AM_MEDIA_TYPE wanted = {};
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = kOutputSubtypes[output];
    grabber->SetMediaType(&wanted);
    // Samples are not buffered, and one-shot mode is off so the stream continues after the first
    // sample.
    grabber->SetBufferSamples(FALSE);
    grabber->SetOneShot(FALSE);
    // The second argument 0 selects SampleCB for the callback.
    grabber->SetCallback(&sink, 0);

    graph->AddFilter(sourceFilter.Get(), L"Bayer source");
    graph->AddFilter(grabberFilter.Get(), L"Sample grabber");
    graph->AddFilter(nullRenderer.Get(), L"Null renderer");
    Ref<IMediaFilter> mediaFilter;
    graph->QueryInterface(IID_IMediaFilter, (void**)&mediaFilter);
    mediaFilter->SetSyncSource(NULL);  // as fast as the frames come

    Ref<IPin> sourceOut, grabberIn, grabberOut, nullIn, decoderIn, decoderOut;
    FindPin(sourceFilter.Get(), PINDIR_OUTPUT, &sourceOut);
    FindPin(grabberFilter.Get(), PINDIR_INPUT, &grabberIn);
    FindPin(grabberFilter.Get(), PINDIR_OUTPUT, &grabberOut);
    FindPin(nullRenderer.Get(), PINDIR_INPUT, &nullIn);

    // Connect may insert filters between the two pins; that is how the decoder enters the graph.
    hr = graph->Connect(sourceOut.Get(), grabberIn.Get());
    if (FAILED(hr)) return Fail((what + ": intelligent connect found no way to the grabber").c_str(), hr);
    Ref<IBaseFilter> decoder;
    // A connection that uses some other filter, and not the decoder's class, fails the layout.
    if (FAILED(FindDecoder(graph.Get(), &decoder)))
        return Fail((what + ": the graph connected without the decoder").c_str());
    if (FAILED(hr = graph->Connect(grabberOut.Get(), nullIn.Get())))
        return Fail((what + ": grabber and null renderer do not connect").c_str(), hr);
    CheckOutputType(grabber.Get(), kPasses[0], output, what + " " + kPasses[0].name);
    // Expectations are set before Run, because SampleCB starts on the streaming thread as soon as
    // the graph runs.
    sink.Expect(first.expected, (what + " " + kPasses[0].name).c_str());
    Play(graph.Get(), &sink, what + " " + kPasses[0].name);

    // Stopped: the same decoder reconnected for another size.
    FindPin(decoder.Get(), PINDIR_INPUT, &decoderIn);
    FindPin(decoder.Get(), PINDIR_OUTPUT, &decoderOut);
    IPin* connected[] = {sourceOut.Get(), decoderIn.Get(), decoderOut.Get(), grabberIn.Get(), grabberOut.Get(),
                         nullIn.Get()};
    // Each pin of every connection is disconnected, both ends included.
    for (IPin* pin : connected) graph->Disconnect(pin);
    // The pin is now unconnected, so the second pass's format and frames may be set.
    source->Stream()->SetFrames(subtype, kPasses[1].width, kPasses[1].height, kPasses[1].topDown, second.frames);
    // ConnectDirect keeps this same decoder instance instead of letting intelligent connect choose
    // a filter again.
    if (FAILED(hr = graph->ConnectDirect(sourceOut.Get(), decoderIn.Get(), NULL)) ||
        FAILED(hr = graph->Connect(decoderOut.Get(), grabberIn.Get())) ||
        FAILED(hr = graph->Connect(grabberOut.Get(), nullIn.Get())))
        return Fail((what + ": reconnecting with another size failed").c_str(), hr);
    CheckOutputType(grabber.Get(), kPasses[1], output, what + " " + kPasses[1].name);
    sink.Expect(second.expected, (what + " " + kPasses[1].name).c_str());
    Play(graph.Get(), &sink, what + " " + kPasses[1].name);

    // The graph is emptied while the filters are still held by their Refs, and the callback is
    // cleared so the grabber no longer points at the sink on this stack frame.
    for (IPin* pin : connected) graph->Disconnect(pin);
    graph->RemoveFilter(decoder.Get());
    graph->RemoveFilter(sourceFilter.Get());
    graph->RemoveFilter(grabberFilter.Get());
    graph->RemoveFilter(nullRenderer.Get());
    grabber->SetCallback(NULL, 0);
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument after decode, none after gone, and any other command is a usage error,
    // exit code 2.
    if (argc < 2 || (strcmp(argv[1], "decode") == 0 && argc != 3) ||
        (strcmp(argv[1], "decode") != 0 && strcmp(argv[1], "gone") != 0)) {
        fprintf(stderr, "usage: sv-decoder-wine decode <folder> | gone\n");
        return 2;
    }
    // Unbuffered output keeps each line in order with the failures printed between them.
    setvbuf(stdout, NULL, _IONBF, 0);
    if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) {
        fprintf(stderr, "COM does not start\n");
        return 1;
    }
    if (strcmp(argv[1], "gone") == 0) {
        CheckRegistration(false);
    } else {
        CheckRegistration(true);
        // Two inputs and four outputs give eight layouts, each played in both passes.
        for (int input = 0; input < 2; ++input)
            for (int output = 0; output < 4; ++output) CheckLayout(argv[2], input, output);
    }
    CoUninitialize();
    // The exit code is 0 only when no check failed; otherwise 1.
    printf(g_failures == 0 ? "all checks hold\n" : "%d checks failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
