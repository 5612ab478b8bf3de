// The fourteen model tables, as constant data.
//
// Lists that several models share are written once and pointed at by every
// table that carries them; the scripts are the protocol's own (device_scripts.h).
// All of it is constant-initialised: the property entries take the scripts'
// word counts from the words themselves (property_script_words.h), since a
// kernel image runs no initialisers.
#include "model/model_table.h"
#include "scripts/property_script_words.h"


namespace {

// --- Transport record and pin flags (identical in every model) --------------

constexpr ModelTransportRecord Transport = {
    .EndpointAddress = 0x82, .Reserved = 0, .Flags = 3, .FrameOptions = 0x110};
// Transport and PinFlags are single objects: table() points every model at these same two, so a
// change here reaches all fourteen tables.
constexpr ModelPinFlags PinFlags = {.PinFlags = 0x10000, .AllocatorRequirements = 0x80000002};

// --- Frame layouts: the same 23 rows in every model -------------------------

constexpr FrameLayoutEntry layout(USHORT width, USHORT height, ULONG chunkBytes, USHORT chunks) {
    // Only the size and the chunking vary by row; TransfersInFlight and AllocatorFrames are 3 for
    // every size. For 640x480 at 8 bits a frame is 307200 bytes, read here as one 307712-byte
    // chunk, 512 bytes more than the picture.
    return {.Width = width,
            .Height = height,
            .ChunkBytes = chunkBytes,
            .ChunkCount = chunks,
            .TransfersInFlight = 3,
            .AllocatorFrames = 3,
            .Reserved = 0};
}

// Rows run by width, then by height, both descending. Every picture size that the format lists
// below offer has a row here, together with sizes no list offers, such as 3840x2400.
constexpr FrameLayoutEntry FrameLayoutRows[] = {
    layout(3840, 2400, 491520, 19), layout(3200, 2400, 460800, 17),
    layout(2560, 2048, 512000, 11), layout(2560, 1920, 512000, 10),
    layout(2560, 1600, 501760, 9),  layout(2048, 1536, 512000, 7),
    layout(1920, 1200, 491520, 5),  layout(1680, 1050, 430080, 5),
    layout(1600, 1200, 512000, 4),  layout(1600, 1024, 512000, 4),
    layout(1600, 900, 512000, 3),   layout(1440, 900, 460800, 3),
    layout(1400, 1050, 358400, 5),  layout(1280, 1024, 512000, 3),
    layout(1280, 960, 512000, 3),   layout(1280, 768, 512000, 2),
    layout(1024, 768, 512000, 2),   layout(1024, 510, 307200, 2),
    layout(1024, 190, 195072, 1),   layout(800, 600, 480512, 1),
    layout(800, 480, 384512, 1),    layout(640, 480, 307712, 1),
    layout(320, 240, 77312, 1),
};
static_assert(ARRAYSIZE(FrameLayoutRows) == 23);
constexpr ModelList<FrameLayoutEntry> FrameLayouts = {ARRAYSIZE(FrameLayoutRows), FrameLayoutRows};

// --- Formats -----------------------------------------------------------------

// 8 bits per pixel, biCompression = the subtype's first word, cropping and
// output sizes equal to the picture, granularity and alignment 8 x 1.
constexpr FormatEntry format(const GUID& subtype, ULONG width, LONG height, ULONG minRate,
                             ULONG maxRate) {
    // Value-initialising zeroes RateCount and Rates, so an entry made by this overload has no rate
    // list and the frame-rate query answers from its MinRate to MaxRate range; it also leaves no
    // word undefined for constant evaluation.
    FormatEntry f{};
    f.Subtype = subtype;
    f.Width = width;
    f.Height = height;
    f.BitCount = 8;
    // The FourCC is the subtype GUID's first word, the same 32 bits, so the two cannot disagree
    // for any entry made here.
    f.FourCC = subtype.Data1;
    f.MinRate = minRate;
    f.MaxRate = maxRate;
    const ULONG rows = (ULONG)(height < 0 ? -height : height);
    // Minimum and maximum cropping and output sizes are all the picture size, so a range admits
    // exactly one size in each dimension, with no cropping or scaling offered.
    f.MinCroppingSize[0] = f.MaxCroppingSize[0] = f.MinOutputSize[0] = f.MaxOutputSize[0] = width;
    f.MinCroppingSize[1] = f.MaxCroppingSize[1] = f.MinOutputSize[1] = f.MaxOutputSize[1] = rows;
    f.CropGranularity[0] = f.CropAlign[0] = f.OutputGranularity[0] = 8;
    f.CropGranularity[1] = f.CropAlign[1] = f.OutputGranularity[1] = 1;
    return f;
}

// The same with the rate list offered for the frame-rate query, in offered order.
template <size_t N>
constexpr FormatEntry format(const GUID& subtype, ULONG width, LONG height, ULONG minRate,
                             ULONG maxRate, const ULONG (&rates)[N]) {
    // A list longer than the 16 Rates slots fails at compile time rather than writing past the
    // array.
    static_assert(N <= MaxFormatRates);
    FormatEntry f = format(subtype, width, height, minRate, maxRate);
    // RateCount takes N from the array's own type, so the count cannot disagree with the words
    // copied below.
    f.RateCount = N;
    for (size_t i = 0; i < N; ++i) f.Rates[i] = rates[i];
    return f;
}

// Defines an array NameRows and a ModelList over it; ARRAYSIZE keeps the count in step with the
// rows, and both live in the unnamed namespace.
#define SV_FORMAT_LIST(name, ...)                          \
    constexpr FormatEntry name##Rows[] = {__VA_ARGS__};    \
    constexpr ModelList<FormatEntry> name = {ARRAYSIZE(name##Rows), name##Rows}

// Rates are hundredths of a frame a second, fastest first. Each list's first and last entries
// equal the MaxRate and MinRate of every format that carries it: Rates13Big runs 15.00 down to
// 3.00 frames a second for a range of 300 to 1500.
constexpr ULONG Rates13Big[] = {1500, 1200, 900, 600, 300};
constexpr ULONG Rates13Small[] = {3000, 2400, 1800, 1200};
constexpr ULONG Rates20Big[] = {1000, 800, 600, 400, 200};
constexpr ULONG Rates20Small[] = {4000, 3200, 2400, 1600, 800};
constexpr ULONG Rates30Big[] = {670, 536, 402, 268, 134};
constexpr ULONG Rates30Small[] = {2000, 1600, 1200, 800, 400};

// The colour and mono lists differ only in subtype, B1BG against B1BW. Base lists carry rate
// lists; the Ext lists carry none, so for them the frame-rate query enumerates the range.
SV_FORMAT_LIST(Formats13BaseColour,
               format(MEDIASUBTYPE_B1BG, 1280, 1024, 300, 1500, Rates13Big),
               format(MEDIASUBTYPE_B1BG, 640, 480, 1200, 3000, Rates13Small));
SV_FORMAT_LIST(Formats13BaseMono,
               format(MEDIASUBTYPE_B1BW, 1280, 1024, 300, 1500, Rates13Big),
               format(MEDIASUBTYPE_B1BW, 640, 480, 1200, 3000, Rates13Small));
// The 640x480 entry here reaches 6000, twice the 3000 of the base list, while every larger size
// keeps 300 to 1500.
SV_FORMAT_LIST(Formats13ExtColour,
               format(MEDIASUBTYPE_B1BG, 1280, 1024, 300, 1500),
               format(MEDIASUBTYPE_B1BG, 1280, 960, 300, 1500),
               format(MEDIASUBTYPE_B1BG, 1024, 768, 300, 1500),
               format(MEDIASUBTYPE_B1BG, 800, 600, 300, 1500),
               format(MEDIASUBTYPE_B1BG, 640, 480, 1200, 6000));
SV_FORMAT_LIST(Formats13ExtMono,
               format(MEDIASUBTYPE_B1BW, 1280, 1024, 300, 1500),
               format(MEDIASUBTYPE_B1BW, 1280, 960, 300, 1500),
               format(MEDIASUBTYPE_B1BW, 1024, 768, 300, 1500),
               format(MEDIASUBTYPE_B1BW, 800, 600, 300, 1500),
               format(MEDIASUBTYPE_B1BW, 640, 480, 1200, 6000));
SV_FORMAT_LIST(Formats20Base,
               format(MEDIASUBTYPE_B1BG, 1600, 1200, 200, 1000, Rates20Big),
               format(MEDIASUBTYPE_B1BG, 800, 600, 800, 4000, Rates20Small));
SV_FORMAT_LIST(Formats20Ext,
               format(MEDIASUBTYPE_B1BG, 1600, 1200, 200, 1000),
               format(MEDIASUBTYPE_B1BG, 1280, 1024, 200, 1000),
               format(MEDIASUBTYPE_B1BG, 1280, 960, 200, 1000),
               format(MEDIASUBTYPE_B1BG, 1024, 768, 200, 1000),
               format(MEDIASUBTYPE_B1BG, 800, 600, 800, 4000),
               format(MEDIASUBTYPE_B1BG, 640, 480, 800, 4000));
// The 3 MP sensor runs its large sizes at 0.83 to 6.67 frames a second, its
// 1024x190 strip at 9.8 to 78 (the frame-timing script's bands). Each range
// starts and ends on a rate that the frame-rate query lists, so that every
// listed rate, the default among them, is one a client may ask for.
SV_FORMAT_LIST(Formats30Base,
               format(MEDIASUBTYPE_B1BG, 2048, 1536, 134, 670, Rates30Big),
               format(MEDIASUBTYPE_B1BG, 1280, 1024, 134, 670, Rates30Big),
               format(MEDIASUBTYPE_B1BG, 1024, 768, 400, 2000, Rates30Small),
               format(MEDIASUBTYPE_B1BG, 640, 480, 400, 2000, Rates30Small));
// Ten sizes, none with a rate list, so the frame-rate query enumerates each range by whole frames
// a second; the five largest share 100 to 600 and the 1024x190 strip goes up to 7800.
SV_FORMAT_LIST(Formats30Ext,
               format(MEDIASUBTYPE_B1BG, 2048, 1536, 100, 600),
               format(MEDIASUBTYPE_B1BG, 1920, 1200, 100, 600),
               format(MEDIASUBTYPE_B1BG, 1600, 1200, 100, 600),
               format(MEDIASUBTYPE_B1BG, 1280, 1024, 100, 600),
               format(MEDIASUBTYPE_B1BG, 1280, 960, 100, 600),
               format(MEDIASUBTYPE_B1BG, 1024, 768, 400, 2000),
               format(MEDIASUBTYPE_B1BG, 1024, 510, 600, 3000),
               format(MEDIASUBTYPE_B1BG, 1024, 190, 1500, 7800),
               format(MEDIASUBTYPE_B1BG, 800, 600, 400, 2000),
               format(MEDIASUBTYPE_B1BG, 640, 480, 400, 2000));

// --- Script fields ---------------------------------------------------------------

template <size_t N>
constexpr ScriptField script(const ScriptWords<N>& words) {
    // WordCount comes from the compile-time size N, so it cannot disagree with the words, and
    // Words points into the object passed in, which therefore has to outlive every table that
    // holds the field.
    return {.WordCount = (LONG)N, .Words = words.data()};
}
constexpr ScriptField NotSupported = {.WordCount = 0, .PlainValue = ScriptFieldUnsupported};
constexpr ScriptField WithoutScript = {.WordCount = 0, .PlainValue = ScriptFieldNoScript};

// The one-word script that only ends: what the unserved sets carry.
constexpr ScriptField EndScript = script(property_script_words::EndOnlyWords);

// --- Property entries --------------------------------------------------------------

constexpr PropertyEntryDesc plainControl(LONG id, LONG min, LONG max, LONG step, LONG def) {
    // A control kept only as range and default: get and set are supported without a script and
    // there is no auto mode.
    return {.PropertyId = id, .Minimum = min, .Maximum = max, .Step = step, .Default = def,
            .Get = WithoutScript, .Set = WithoutScript, .AutoMode = NotSupported};
}

// PropertyId is the property's id within its own set, so the same number recurs across sets: 4 is
// Sharpness here, Exposure in CameraControl and Aeb in the extension set. Hue moves in steps of
// 10, giving 37 values from -180 to 180.
constexpr PropertyEntryDesc Brightness = plainControl(0, -100, 100, 1, 0);
constexpr PropertyEntryDesc Contrast = plainControl(1, 0, 500, 1, 100);
constexpr PropertyEntryDesc Hue = plainControl(2, -180, 180, 10, 0);
constexpr PropertyEntryDesc Saturation = plainControl(3, 0, 250, 1, 100);
constexpr PropertyEntryDesc Sharpness = plainControl(4, 0, 50, 1, 0);
// White balance offers no value get or set and a zero range; only its auto mode runs a script.
constexpr PropertyEntryDesc WhiteBalance = {
    .PropertyId = 7, .Minimum = 0, .Maximum = 0, .Step = 0, .Default = 0,
    .Get = NotSupported, .Set = NotSupported, .AutoMode = script(property_script_words::WhiteBalanceAutoWords)};
// Gain47 and Gain79 share the id, default and auto script and differ in maximum and in their get
// and set scripts; Gain79 appears only in the list of model 0x30200180.
constexpr PropertyEntryDesc Gain47 = {
    .PropertyId = 9, .Minimum = 0, .Maximum = 47, .Step = 1, .Default = 16,
    .Get = script(property_script_words::GainGetWords), .Set = script(property_script_words::GainSetWords),
    .AutoMode = script(property_script_words::GainAutoWords)};
constexpr PropertyEntryDesc Gain79 = {
    .PropertyId = 9, .Minimum = 0, .Maximum = 79, .Step = 1, .Default = 16,
    .Get = script(property_script_words::Gain79GetWords), .Set = script(property_script_words::Gain79SetWords),
    .AutoMode = script(property_script_words::GainAutoWords)};
constexpr PropertyEntryDesc Exposure = {
    .PropertyId = 4, .Minimum = 0, .Maximum = 255, .Step = 1, .Default = 67,
    .Get = script(property_script_words::ExposureGetWords), .Set = script(property_script_words::ExposureSetWords),
    .AutoMode = script(property_script_words::ExposureAutoWords)};
constexpr PropertyEntryDesc RedGain = {
    .PropertyId = 0, .Minimum = 0, .Maximum = 255, .Step = 1, .Default = 134,
    .Get = script(property_script_words::RedGainGetWords), .Set = script(property_script_words::RedGainSetWords), .AutoMode = NotSupported};
constexpr PropertyEntryDesc BlueGain = {
    .PropertyId = 1, .Minimum = 0, .Maximum = 255, .Step = 1, .Default = 144,
    .Get = script(property_script_words::BlueGainGetWords), .Set = script(property_script_words::BlueGainSetWords), .AutoMode = NotSupported};
// Black level has a range of -15 to 15 but none of its three operations is supported; it is still
// listed in every extension-control list.
constexpr PropertyEntryDesc BlackLevel = {
    .PropertyId = 2, .Minimum = -15, .Maximum = 15, .Step = 1, .Default = 0,
    .Get = NotSupported, .Set = NotSupported, .AutoMode = NotSupported};
// Aew and Aeb read back without a script but set through one.
constexpr PropertyEntryDesc Aew = {
    .PropertyId = 3, .Minimum = 0, .Maximum = 255, .Step = 1, .Default = 80,
    .Get = WithoutScript, .Set = script(property_script_words::AewSetWords), .AutoMode = NotSupported};
constexpr PropertyEntryDesc Aeb = {
    .PropertyId = 4, .Minimum = 0, .Maximum = 255, .Step = 1, .Default = 48,
    .Get = WithoutScript, .Set = script(property_script_words::AebSetWords), .AutoMode = NotSupported};

// Same pattern as SV_FORMAT_LIST, with the entry type given. In every list built below the ids
// appear in ascending order.
#define SV_PROPERTY_LIST(type, name, ...)           \
    constexpr type name##Rows[] = {__VA_ARGS__};    \
    constexpr ModelList<type> name = {ARRAYSIZE(name##Rows), name##Rows}

// Base colour lists give brightness, contrast and white balance only; the mono lists leave out
// white balance, and the extended mono list also hue and saturation.
SV_PROPERTY_LIST(PropertyEntryDesc, ProcAmpBaseColour, Brightness, Contrast, WhiteBalance);
SV_PROPERTY_LIST(PropertyEntryDesc, ProcAmpBaseMono, Brightness, Contrast);
SV_PROPERTY_LIST(PropertyEntryDesc, ProcAmpExtColour, Brightness, Contrast, Hue, Saturation,
                 Sharpness, WhiteBalance, Gain47);
SV_PROPERTY_LIST(PropertyEntryDesc, ProcAmpExtColour79, Brightness, Contrast, Hue, Saturation,
                 Sharpness, WhiteBalance, Gain79);
SV_PROPERTY_LIST(PropertyEntryDesc, ProcAmpExtMono, Brightness, Contrast, Sharpness, Gain47);
SV_PROPERTY_LIST(PropertyEntryDesc, CameraControlAll, Exposure);
SV_PROPERTY_LIST(PropertyEntryDesc, ExtControlBase, BlackLevel);
SV_PROPERTY_LIST(PropertyEntryDesc, ExtControlExtColour, RedGain, BlueGain, BlackLevel, Aew, Aeb);
SV_PROPERTY_LIST(PropertyEntryDesc, ExtControlExtMono, BlackLevel, Aew, Aeb);

// Each operation counts as served by a script, but the script is the one word that only ends.
constexpr PropertyEntryShort unserved(LONG id) {
    return {.PropertyId = id, .Get = EndScript, .Set = EndScript};
}
SV_PROPERTY_LIST(PropertyEntryShort, VideoControlAll, unserved(0), unserved(1), unserved(2),
                 unserved(3));
SV_PROPERTY_LIST(PropertyEntryShort, CameraIOAll, unserved(0), unserved(1), unserved(2));
SV_PROPERTY_LIST(PropertyEntryShort, PhisicalIOAll, unserved(0), unserved(1), unserved(2),
                 unserved(3));

// --- Device scripts (device_scripts.h) ----------------------------------------------

#define SV_DEVICE_SCRIPTS(code) \
    constexpr DeviceScriptList Scripts##code = {DeviceScriptCount, DeviceScripts##code}
// Each line pastes its code onto DeviceScripts, so an array named DeviceScripts13200000 and so on
// has to be declared in device_scripts.h, and the list claims DeviceScriptCount entries from it; a
// code missing there stops the build.
SV_DEVICE_SCRIPTS(13200000);
SV_DEVICE_SCRIPTS(13200080);
SV_DEVICE_SCRIPTS(13201000);
SV_DEVICE_SCRIPTS(13201080);
SV_DEVICE_SCRIPTS(13300000);
SV_DEVICE_SCRIPTS(13300080);
SV_DEVICE_SCRIPTS(13300100);
SV_DEVICE_SCRIPTS(13300180);
SV_DEVICE_SCRIPTS(20100000);
SV_DEVICE_SCRIPTS(20100080);
SV_DEVICE_SCRIPTS(20150100);
SV_DEVICE_SCRIPTS(20150180);
SV_DEVICE_SCRIPTS(30200100);
SV_DEVICE_SCRIPTS(30200180);

// --- The tables --------------------------------------------------------------------

constexpr ModelTable table(const ModelList<FormatEntry>& formats, const DeviceScriptList& scripts,
                           const ModelList<PropertyEntryDesc>& procAmp,
                           const ModelList<PropertyEntryDesc>& extControl) {
    // Only formats, scripts, picture controls and extension controls differ between models; the
    // other seven pointers are the same shared objects in every table. The table keeps the
    // addresses of its arguments, so each must be a namespace-scope object, never a temporary.
    return {.Signature = 0x1000,
            .Transport = &Transport,
            .PinFlags = &PinFlags,
            .FrameLayouts = &FrameLayouts,
            .Formats = &formats,
            .DeviceScripts = &scripts,
            .VideoProcAmp = &procAmp,
            .CameraControl = &CameraControlAll,
            .VideoControl = &VideoControlAll,
            .ExtCameraControl = &extControl,
            .ExtCameraIO = &CameraIOAll,
            .ExtPhisicalIO = &PhisicalIOAll};
}

// Each code pair differs in bit 0x80, ExtendedModelBit: the code without it takes the base lists
// and ExtControlBase, the code with it the Ext lists. Several models share every list and differ
// only in their device scripts, as 0x13200000 and 0x13300000 do.
constexpr ModelTable Table13200000 =
    table(Formats13BaseColour, Scripts13200000, ProcAmpBaseColour, ExtControlBase);
constexpr ModelTable Table13200080 =
    table(Formats13ExtColour, Scripts13200080, ProcAmpExtColour, ExtControlExtColour);
constexpr ModelTable Table13201000 =
    table(Formats13BaseMono, Scripts13201000, ProcAmpBaseMono, ExtControlBase);
constexpr ModelTable Table13201080 =
    table(Formats13ExtMono, Scripts13201080, ProcAmpExtMono, ExtControlExtMono);
constexpr ModelTable Table13300000 =
    table(Formats13BaseColour, Scripts13300000, ProcAmpBaseColour, ExtControlBase);
constexpr ModelTable Table13300080 =
    table(Formats13ExtColour, Scripts13300080, ProcAmpExtColour, ExtControlExtColour);
constexpr ModelTable Table13300100 =
    table(Formats13BaseColour, Scripts13300100, ProcAmpBaseColour, ExtControlBase);
constexpr ModelTable Table13300180 =
    table(Formats13ExtColour, Scripts13300180, ProcAmpExtColour, ExtControlExtColour);
constexpr ModelTable Table20100000 =
    table(Formats20Base, Scripts20100000, ProcAmpBaseColour, ExtControlBase);
constexpr ModelTable Table20100080 =
    table(Formats20Ext, Scripts20100080, ProcAmpExtColour, ExtControlExtColour);
constexpr ModelTable Table20150100 =
    table(Formats20Base, Scripts20150100, ProcAmpBaseColour, ExtControlBase);
constexpr ModelTable Table20150180 =
    table(Formats20Ext, Scripts20150180, ProcAmpExtColour, ExtControlExtColour);
constexpr ModelTable Table30200100 =
    table(Formats30Base, Scripts30200100, ProcAmpBaseColour, ExtControlBase);
// The only table with ProcAmpExtColour79, whose gain runs to 79.
constexpr ModelTable Table30200180 =
    table(Formats30Ext, Scripts30200180, ProcAmpExtColour79, ExtControlExtColour);

}  // namespace

// constinit demands that the index be filled at compile time, since no initialiser runs for it at
// load; every key has its low four bits clear, as the lookup requires.
constinit const ModelTableIndexEntry ModelTableIndex[14] = {
    {0x13200000, &Table13200000}, {0x13200080, &Table13200080}, {0x13201000, &Table13201000},
    {0x13201080, &Table13201080}, {0x13300000, &Table13300000}, {0x13300080, &Table13300080},
    {0x13300100, &Table13300100}, {0x13300180, &Table13300180}, {0x20100000, &Table20100000},
    {0x20100080, &Table20100080}, {0x20150100, &Table20150100}, {0x20150180, &Table20150180},
    {0x30200100, &Table30200100}, {0x30200180, &Table30200180},
};

const ModelTable* findModelTable(ULONG modelCode) {
    // The low four bits are dropped before comparing: 0x13200083 and 0x1320008F both find
    // Table13200080. The search is linear over all fourteen entries, first match wins, and a code
    // without a table returns null for the caller to handle.
    const ULONG key = modelCode & ~0xFu;
    for (const ModelTableIndexEntry& entry : ModelTableIndex)
        if (entry.ModelCode == key) return entry.Table;
    return nullptr;
}
