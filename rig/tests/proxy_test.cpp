// The proxy as applications reach it through COM: the device enumerator and
// its monikers, the capture filter's pins and interfaces, extension objects
// aggregated from a registered module, the device's property pages.
#include "capture_app.h"
#include "proxy_machine.h"
#include "test_extension.h"

#include <ksmedia.h>

namespace svproxy {
namespace {

// Compared against the HRESULT that GetRange, KsMethod and KsEvent return for a property set,
// method or event the driver does not support.
constexpr HRESULT kSetNotFound = (HRESULT)0x80070492;  // HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND)

// Binds the moniker to its property bag and reads one named value; on success the value is taken
// as a BSTR and copied, and VariantClear then frees the variant's copy. A name the bag lacks gives
// Read's failure, and *value is left as it was.
HRESULT ReadBag(IMoniker* moniker, const WCHAR* name, std::u16string* value) {
    Held<IPropertyBag> bag;
    HRESULT hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, (void**)&bag);
    if (FAILED(hr)) return hr;
    VARIANT var;
    VariantInit(&var);
    hr = bag->Read(name, &var, nullptr);
    if (SUCCEEDED(hr)) *value = var.bstrVal;
    VariantClear(&var);
    return hr;
}

// Returns the first pin the filter enumerates, with a reference the caller must release (the tests
// hand it to a Held). nullptr if enumeration fails or yields nothing; the || stops Next from being
// called when EnumPins fails.
IPin* OutputPin(IBaseFilter* filter) {
    Held<IEnumPins> pins;
    IPin* pin = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || pins->Next(1, &pin, nullptr) != S_OK) return nullptr;
    return pin;
}

using DeviceEnumerator = ProxyMachine;

// Two cameras are plugged, and the monikers are expected in plug order, since the i-th moniker's
// DevicePath is matched against cameras_[i].
TEST_F(DeviceEnumerator, ListsEveryStartedCameraWithItsNameAndPath) {
    Plug("13200080");
    Plug("30200180");
    Held<ICreateDevEnum> devEnum;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               (void**)&devEnum),
              S_OK);
    Held<IEnumMoniker> none;
    // A category with nothing registered gives S_FALSE and a null enumerator, not an empty one.
    EXPECT_EQ(devEnum->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &none, 0), S_FALSE);
    EXPECT_EQ(none.p, nullptr);

    Held<IEnumMoniker> monikers;
    ASSERT_EQ(devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0), S_OK);
    for (size_t i = 0; i < cameras_.size(); ++i) {
        Held<IMoniker> moniker;
        ASSERT_EQ(monikers->Next(1, &moniker, nullptr), S_OK);
        std::u16string name, path;
        EXPECT_EQ(ReadBag(moniker, TEXT("FriendlyName"), &name), S_OK);
        EXPECT_EQ(name, u"SorvineCam");
        EXPECT_EQ(ReadBag(moniker, TEXT("DevicePath"), &path), S_OK);
        EXPECT_EQ(path, cameras_[i]->DevicePath());
        std::u16string other;
        // Only FriendlyName and DevicePath are in the bag; any other name must fail.
        EXPECT_TRUE(FAILED(ReadBag(moniker, TEXT("Description"), &other)));
    }
    Held<IMoniker> past;
    // After one moniker per camera the enumerator is exhausted.
    EXPECT_EQ(monikers->Next(1, &past, nullptr), S_FALSE);
}

TEST_F(DeviceEnumerator, BindsToACaptureFilterWithOneCapturePin) {
    Plug("13200000");
    Held<IBaseFilter> filter;
    BSTR name = nullptr;
    ASSERT_EQ(FindCaptureFilter(0, &filter, &name), S_OK);
    // The name returned through the third argument is the caller's to free.
    SysFreeString(name);
    Held<IPin> pin;
    pin.p = OutputPin(filter);
    ASSERT_NE(pin.p, nullptr);
    PIN_INFO info = {};
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"Capture");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    // QueryPinInfo hands back a referenced filter pointer, so it is released here.
    info.pFilter->Release();

    // One media type per data range, each a VIDEOINFOHEADER of the range.
    Held<IEnumMediaTypes> types;
    ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
    std::vector<std::pair<LONG, LONG>> sizes;
    AM_MEDIA_TYPE* mt = nullptr;
    while (types->Next(1, &mt, nullptr) == S_OK) {
        EXPECT_TRUE(IsEqualGUID(mt->majortype, MEDIATYPE_Video));
        EXPECT_TRUE(IsEqualGUID(mt->formattype, FORMAT_VideoInfo));
        EXPECT_EQ(mt->cbFormat, sizeof(VIDEOINFOHEADER));
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
        sizes.emplace_back(vih->bmiHeader.biWidth, vih->bmiHeader.biHeight);
        // The sample size is a full frame plus a 512-byte block, e.g. 640 x 480 + 512 = 307712.
        EXPECT_EQ(mt->lSampleSize, (ULONG)(vih->bmiHeader.biWidth * vih->bmiHeader.biHeight + 512));
        // Each type's format block and the type itself are freed with CoTaskMemFree.
        CoTaskMemFree(mt->pbFormat);
        CoTaskMemFree(mt);
    }
    // This model offers exactly two sizes, listed largest first.
    EXPECT_EQ(sizes, (std::vector<std::pair<LONG, LONG>>{{1280, 1024}, {640, 480}}));
}

TEST_F(DeviceEnumerator, StreamConfigListsTheRangesAndSetFormatNarrowsTheTypes) {
    Plug("30200180");
    Held<IBaseFilter> filter;
    ASSERT_EQ(FindCaptureFilter(0, &filter, nullptr), S_OK);
    Held<IPin> pin;
    pin.p = OutputPin(filter);
    Held<IAMStreamConfig> config;
    ASSERT_EQ(pin->QueryInterface(IID_IAMStreamConfig, (void**)&config), S_OK);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(size, (int)sizeof(VIDEO_STREAM_CONFIG_CAPS));
    AM_MEDIA_TYPE* chosen = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps = {};
    // Every capability but the first 640-wide one is freed here; that one is kept as chosen and
    // freed at the end of the test.
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        ASSERT_EQ(config->GetStreamCaps(i, &mt, (BYTE*)&caps), S_OK);
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
        EXPECT_EQ(caps.InputSize.cx, vih->bmiHeader.biWidth);
        if (vih->bmiHeader.biWidth == 640 && !chosen) {
            chosen = mt;
            continue;
        }
        CoTaskMemFree(mt->pbFormat);
        CoTaskMemFree(mt);
    }
    AM_MEDIA_TYPE* past = nullptr;
    // An index equal to the count is past the end and gives S_FALSE.
    EXPECT_EQ(config->GetStreamCaps(count, &past, (BYTE*)&caps), S_FALSE);
    ASSERT_NE(chosen, nullptr);
    ASSERT_EQ(config->SetFormat(chosen), S_OK);
    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(current->pbFormat)->bmiHeader.biWidth, 640);
    CoTaskMemFree(current->pbFormat);
    CoTaskMemFree(current);

    Held<IEnumMediaTypes> types;
    ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
    ULONG offered = 0;
    AM_MEDIA_TYPE* mt = nullptr;
    // After SetFormat the pin offers only the format that was set, so one type is counted.
    while (types->Next(1, &mt, nullptr) == S_OK) {
        ++offered;
        CoTaskMemFree(mt->pbFormat);
        CoTaskMemFree(mt);
    }
    EXPECT_EQ(offered, 1u);

    // No range is 650 wide, so the edited type is refused.
    reinterpret_cast<VIDEOINFOHEADER*>(chosen->pbFormat)->bmiHeader.biWidth = 650;
    EXPECT_EQ(config->SetFormat(chosen), VFW_E_INVALIDMEDIATYPE);
    CoTaskMemFree(chosen->pbFormat);
    CoTaskMemFree(chosen);
}

TEST_F(DeviceEnumerator, TheStandardInterfacesReachTheDriver) {
    Plug("13200080");
    Held<IBaseFilter> filter;
    ASSERT_EQ(FindCaptureFilter(0, &filter, nullptr), S_OK);
    EXPECT_EQ(ExerciseControls(filter), S_OK);

    Held<IAMVideoProcAmp> procAmp;
    ASSERT_EQ(filter->QueryInterface(IID_IAMVideoProcAmp, (void**)&procAmp), S_OK);
    // The outputs are preset to 7 so that a failed call can be shown to leave them alone: five
    // sevens sum to 35.
    LONG min = 7, max = 7, step = 7, def = 7, caps = 7;
    ASSERT_EQ(procAmp->GetRange(VideoProcAmp_Gain, &min, &max, &step, &def, &caps), S_OK);
    EXPECT_EQ(max, 47);
    EXPECT_EQ(def, 16);
    EXPECT_EQ(caps, 3);
    min = max = step = def = caps = 7;
    EXPECT_EQ(procAmp->GetRange(VideoProcAmp_Gamma, &min, &max, &step, &def, &caps), kSetNotFound);
    EXPECT_EQ(min + max + step + def + caps, 35);  // untouched

    Held<IKsControl> ks;
    ASSERT_EQ(filter->QueryInterface(IID_IKsControl, (void**)&ks), S_OK);
    KSPROPERTY_VIDEOPROCAMP_S request = {};
    // A GET of the contrast value through the raw KS property interface, with the same structure
    // as input and output.
    request.Property = {PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_CONTRAST, KSPROPERTY_TYPE_GET};
    ULONG returned = 0;
    ASSERT_EQ(ks->KsProperty(&request.Property, sizeof(request), &request, sizeof(request), &returned), S_OK);
    // The driver fills the whole structure, so the bytes returned equal its size.
    EXPECT_EQ(returned, sizeof(request));
    EXPECT_EQ(request.Value, 100);
    // A method and an event on the same set are both refused with kSetNotFound.
    KSMETHOD method = {PROPSETID_VIDCAP_VIDEOPROCAMP, 0, KSMETHOD_TYPE_SEND};
    EXPECT_EQ(ks->KsMethod(&method, sizeof(method), nullptr, 0, &returned), kSetNotFound);
    KSEVENT event = {PROPSETID_VIDCAP_VIDEOPROCAMP, 0, KSEVENT_TYPE_ENABLE};
    EXPECT_EQ(ks->KsEvent(&event, sizeof(event), nullptr, 0, &returned), kSetNotFound);

    Held<IAMVideoControl> video;
    ASSERT_EQ(filter->QueryInterface(IID_IAMVideoControl, (void**)&video), S_OK);
    Held<IPin> pin;
    pin.p = OutputPin(filter);
    LONGLONG rate = 0;
    // With the pin not connected there is no actual frame rate to report.
    EXPECT_EQ(video->GetCurrentActualFrameRate(pin, &rate), VFW_E_NOT_CONNECTED);
    // Asks for the longest frame duration of mode index 4 at 640 x 480, in the 100 ns units
    // DirectShow uses.
    EXPECT_EQ(video->GetMaxAvailableFrameRate(pin, 4, SIZE{640, 480}, &rate), S_OK);
    EXPECT_EQ(rate, 833333);
}

TEST_F(DeviceEnumerator, PropertyPagesAreThoseRegisteredForTheDevice) {
    PluggedCamera& camera = Plug("13200000");
    (void)camera;
    Held<IBaseFilter> filter;
    ASSERT_EQ(FindCaptureFilter(0, &filter, nullptr), S_OK);
    Held<ISpecifyPropertyPages> pages;
    ASSERT_EQ(filter->QueryInterface(IID_ISpecifyPropertyPages, (void**)&pages), S_OK);
    CAUUID list = {};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    // With nothing registered for the device the page list is empty.
    EXPECT_EQ(list.cElems, 0u);

    const std::u16string key = DeviceParametersKey(0x8020, sim::FindCamera("13200000")->idProduct);
    // A multi-string with three entries, the middle one not a GUID; sizeof takes in the explicit
    // final terminator plus the literal's own, giving the double null REG_MULTI_SZ requires.
    const char16_t value[] = u"{CCA6A840-4FCB-4780-8668-936BAB92C0AF}\0not a guid\0{CCA6A842-4FCB-4780-8668-936BAB92C0AF}\0";
    HKEY hkey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(hkey, SV_KSPROXY_PAGES_VALUE, 0, REG_MULTI_SZ, (const BYTE*)value, sizeof(value)),
              ERROR_SUCCESS);
    RegCloseKey(hkey);
    // The pages are read again from the registry: the entry that does not parse is skipped, and
    // the other two keep their order.
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 2u);
    EXPECT_EQ(list.pElems[0].Data1, 0xCCA6A840u);
    EXPECT_EQ(list.pElems[1].Data1, 0xCCA6A842u);
    CoTaskMemFree(list.pElems);
}

// Extension objects: a registered class per camera set, aggregated in the
// order the filter lists its sets; a class that cannot be made is skipped.
class ExtensionObjects : public ProxyMachine {
protected:
    // Registers the test module's classes, then creates one empty key per set, named by the braced
    // GUID string, under the media-interfaces key the proxy reads.
    void SetUp() override {
        ProxyMachine::SetUp();
        ASSERT_EQ(CallModule("DllRegisterServer"), S_OK);
        for (const GUID* set : {&SET_ExtCameraControl, &SET_ExtCameraIO, &SET_ExtCameraInfo}) {
            WCHAR text[40];
            // StringFromGUID2 counts the terminator: 38 characters plus one gives 39, which fits
            // the 40-character buffer.
            ASSERT_EQ(StringFromGUID2(*set, text, 40), 39);
            const std::u16string key = std::u16string(SV_KSPROXY_MEDIA_INTERFACES) + u"\\" + text;
            HKEY hkey = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey,
                                      nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(hkey);
        }
    }
    // Loads the test module, calls the named no-argument entry point and frees the module again;
    // E_FAIL when the module or the entry cannot be found.
    static HRESULT CallModule(const char* entry) {
        HMODULE module = LoadLibraryW(SV_TEST_EXTENSION_PATH);
        if (!module) return E_FAIL;
        auto call = (HRESULT(STDAPICALLTYPE*)())(void*)GetProcAddress(module, entry);
        const HRESULT hr = call ? call() : E_FAIL;
        FreeLibrary(module);
        return hr;
    }
};

TEST_F(ExtensionObjects, AnswerThroughTheCaptureFilterAndReachTheDriver) {
    Plug("13200080");
    Held<IBaseFilter> filter;
    ASSERT_EQ(FindCaptureFilter(0, &filter, nullptr), S_OK);

    Held<ITestCameraInfo> info;
    ASSERT_EQ(filter->QueryInterface(SET_ExtCameraInfo, (void**)&info), S_OK);
    ULONG code = 0;
    ASSERT_EQ(info->GetModelCode(&code), S_OK);
    // The driver answers with a model code equal to the camera's catalogue name read as hex.
    EXPECT_EQ(code, 0x13200080u);

    // The first object created answers an interface both offer.
    Held<ITestOrder> order;
    ASSERT_EQ(filter->QueryInterface(IID_ITestOrder, (void**)&order), S_OK);
    // Set 30's creator fails and is skipped, so set 31's object is made before set 32's and
    // answers ITestOrder first.
    EXPECT_EQ(order->Which(), 31u);

    // The inner object's interfaces are the filter's: its IUnknown is the filter's.
    Held<IUnknown> fromInner, fromFilter;
    ASSERT_EQ(info->QueryInterface(IID_IUnknown, (void**)&fromInner), S_OK);
    ASSERT_EQ(filter->QueryInterface(IID_IUnknown, (void**)&fromFilter), S_OK);
    EXPECT_EQ(fromInner.p, fromFilter.p);
    Held<IKsControl> ks;
    // The inner object delegates to its owner, so it also answers the filter's IKsControl.
    EXPECT_EQ(info->QueryInterface(IID_IKsControl, (void**)&ks), S_OK);
    Held<IUnknown> absent;
    // The failed set 30 object left nothing that answers its set GUID.
    EXPECT_EQ(filter->QueryInterface(SET_ExtCameraControl, (void**)&absent), E_NOINTERFACE);
}

}  // namespace
}  // namespace svproxy
