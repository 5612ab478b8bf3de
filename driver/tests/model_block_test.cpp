// The model tables and the block built from them: selection, frame-layout
// arithmetic, data ranges, property items and value descriptions, run-time
// script tables and the initial PropertyBlock.
#include <gtest/gtest.h>

#include <platform/kernel.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "ks/filter.h"
#include "model/model_block.h"
#include "model/model_table.h"

namespace {

// Frees under ModelBlockTag, the tag the build allocates under, as
// OneBlockUnderItsTagSizedByTheSizePass checks.
struct BlockFree {
    void operator()(ModelBlock* b) const { ExFreePoolWithTag(b, ModelBlockTag); }
};
using BlockPtr = std::unique_ptr<ModelBlock, BlockFree>;

BlockPtr build(ULONG code) { return BlockPtr(buildModelDescriptors(code, CameraFilterRoutines)); }

// Bit 7 is ignored, so both 0x13201000 and 0x13201080 count as monochrome, and every other code
// counts as colour. The subformat and property-item tests rely on this split.
bool isColour(ULONG code) { return (code & ~0x80u) != 0x13201000; }
bool isExtended(ULONG code) { return (code & ExtendedModelBit) != 0; }

// Each entry of Ranges is read as a KS_DATARANGE_VIDEO, the layout the tests expect for every
// range.
const KS_DATARANGE_VIDEO& videoRange(const ModelBlock& b, ULONG i) {
    return *reinterpret_cast<const KS_DATARANGE_VIDEO*>(b.DataRanges->Ranges[i]);
}

// Only bits 0-3 are masked off. 0x1320008F finds the 0x13200080 table, while 0x13200090 differs in
// bit 4 and finds none.
TEST(ModelTables, SelectionClearsTheLowFourBitsOnly) {
    const ModelTable* extended = findModelTable(0x13200080);
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(findModelTable(0x1320008F), extended);
    EXPECT_EQ(findModelTable(0x13200001), findModelTable(0x13200000));
    EXPECT_EQ(findModelTable(0x13200090), nullptr);
    EXPECT_EQ(findModelTable(0x13300085), findModelTable(0x13300080));
    EXPECT_EQ(findModelTable(0), nullptr);
    // Every index entry resolves to its own table, and those entries share 14 distinct tables.
    std::set<const ModelTable*> distinct;
    for (const ModelTableIndexEntry& e : ModelTableIndex) {
        EXPECT_EQ(findModelTable(e.ModelCode), e.Table);
        distinct.insert(e.Table);
    }
    EXPECT_EQ(distinct.size(), 14u);
}

TEST(ModelBlock, CodeWithoutTableBuildsNothing) {
    EXPECT_EQ(buildModelDescriptors(0x13200090, CameraFilterRoutines), nullptr);
    EXPECT_EQ(buildModelDescriptors(0x40000000, CameraFilterRoutines), nullptr);
    // A code whose low bits are set still builds from its masked table, here the extended one.
    BlockPtr b = build(0x1320008F);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->DataRanges->Count, 5u);  // the extended table's five sizes
}

TEST(ModelBlock, OneBlockUnderItsTagSizedByTheSizePass) {
    for (const ModelTableIndexEntry& e : ModelTableIndex) {
        // The checkpoint counts blocks allocated after it. Exactly one is allowed, under
        // ModelBlockTag and of modelBlockSize bytes.
        SvPoolCheckpoint checkpoint;
        BlockPtr b = build(e.ModelCode);
        ASSERT_TRUE(b);
        EXPECT_EQ(checkpoint.LiveBlocksSince(), 1u) << std::hex << e.ModelCode;
        EXPECT_EQ(checkpoint.LiveBlocksSince(ModelBlockTag), 1u);
        EXPECT_EQ(SvPoolLiveBytes(ModelBlockTag), modelBlockSize(*e.Table));
        // Every piece lies inside the block, after the header and the PropertyBlock.
        const auto lo = reinterpret_cast<ULONG_PTR>(b.get());
        const auto hi = lo + modelBlockSize(*e.Table);
        // The PropertyBlock starts at the header size rounded up to a multiple of 8; a 100-byte
        // header, for example, puts it at offset 104.
        EXPECT_EQ(reinterpret_cast<ULONG_PTR>(b->Properties), lo + ((sizeof(ModelBlock) + 7) & ~7u));
        // Each remaining piece must lie strictly after the PropertyBlock and before the block's
        // end.
        for (const void* p : std::initializer_list<const void*>{
                 b->Transport, b->PinFlags, b->FrameLayouts, b->ProcAmpItems, b->CameraControlItems,
                 b->VideoControlItems, b->ExtCameraControlItems, b->ExtCameraIOItems,
                 b->ExtPhisicalIOItems, b->PropertySets, b->AutomationTable, b->DataRanges,
                 b->AllocatorFraming, b->PinDescriptor, b->Categories, b->FilterDescriptor,
                 b->DeviceScripts, b->ProcAmpScripts, b->CameraControlScripts,
                 b->VideoControlScripts, b->ExtCameraControlScripts, b->ExtCameraIOScripts,
                 b->ExtPhisicalIOScripts}) {
            const auto at = reinterpret_cast<ULONG_PTR>(p);
            EXPECT_GT(at, reinterpret_cast<ULONG_PTR>(b->Properties));
            EXPECT_LT(at, hi);
        }
    }
}

TEST(ModelBlock, NoPoolNoBlock) {
    SvPoolCheckpoint checkpoint;
    {
        // Only the first allocation under the tag fails. The build must then return nullptr and
        // leave no live block.
        SvPoolFailureScope fail({.Tag = ModelBlockTag, .SkipCount = 0, .FailCount = 1});
        EXPECT_EQ(buildModelDescriptors(0x13200000, CameraFilterRoutines), nullptr);
    }
    EXPECT_EQ(checkpoint.LiveBlocksSince(), 0u);
}

TEST(ModelBlock, FrameLayoutArithmetic) {
    // {width, height, last-chunk bytes}: the 23 rows of every model.
    struct Row {
        USHORT w, h;
        ULONG last;
    };
    const Row rows[] = {
        {3840, 2400, 368640}, {3200, 2400, 307200}, {2560, 2048, 122880}, {2560, 1920, 307200},
        {2560, 1600, 81920},  {2048, 1536, 73728},  {1920, 1200, 337920}, {1680, 1050, 43680},
        {1600, 1200, 384000}, {1600, 1024, 102400}, {1600, 900, 416000},  {1440, 900, 374400},
        {1400, 1050, 36400},  {1280, 1024, 286720}, {1280, 960, 204800},  {1280, 768, 471040},
        {1024, 768, 274432},  {1024, 510, 215040},  {1024, 190, 194560},  {800, 600, 480000},
        {800, 480, 384000},   {640, 480, 307200},   {320, 240, 76800},
    };
    for (const ModelTableIndexEntry& e : ModelTableIndex) {
        BlockPtr b = build(e.ModelCode);
        ASSERT_EQ(b->FrameLayouts->Count, ARRAYSIZE(rows));
        for (ULONG i = 0; i < ARRAYSIZE(rows); ++i) {
            const FrameLayout& l = b->FrameLayouts->Layouts[i];
            SCOPED_TRACE(testing::Message() << l.Width << "x" << l.Height);
            EXPECT_EQ(l.Width, rows[i].w);
            EXPECT_EQ(l.Height, rows[i].h);
            EXPECT_EQ(l.LastChunkBytes, rows[i].last);
            // Each frame is the picture plus a 512-byte header. For 1280x1024 that is 1310720 +
            // 512 = 1311232.
            EXPECT_EQ(l.FrameBytes, (ULONG)l.Width * l.Height + 512);
            EXPECT_EQ(l.HeaderBytes, 512u);
            EXPECT_EQ(l.TransfersInFlight, 3);
            EXPECT_EQ(l.AllocatorFrames, 3);
            // The chunks hold the picture, the last one read with the 512 spare bytes.
            EXPECT_EQ((ULONGLONG)l.ChunkBytes * (l.ChunkCount - 1) + l.LastChunkBytes,
                      (ULONGLONG)l.Width * l.Height);
            EXPECT_LE(l.LastChunkBytes, l.ChunkBytes);
        }
    }
    BlockPtr b = build(0x13200000);
    const FrameLayout* layouts = b->FrameLayouts->Layouts;
    EXPECT_EQ(layouts[13].FrameBytes, 1311232u);  // 1280x1024
    EXPECT_EQ(layouts[13].LastChunkBytes, 286720u);
    // 640x480 has LastChunkBytes equal to the whole 307200-byte picture, so the sum above leaves a
    // single chunk. ChunkBytes is 307712, the picture plus the 512 header bytes.
    EXPECT_EQ(layouts[21].ChunkBytes, 307712u);  // 640x480
    EXPECT_EQ(layouts[21].LastChunkBytes, 307200u);
}

TEST(ModelBlock, DataRangeOf640x480FromRates1200To3000) {
    BlockPtr b = build(0x13200000);
    ASSERT_EQ(b->DataRanges->Count, 2u);
    // Index 2 lies past the two ranges and stays null in both arrays.
    EXPECT_EQ(b->DataRanges->Ranges[2], nullptr);
    EXPECT_EQ(b->DataRanges->RateLists[2], nullptr);
    const KS_DATARANGE_VIDEO& r = videoRange(*b, 1);
    EXPECT_EQ(r.DataRange.FormatSize, 296u);
    EXPECT_EQ(r.DataRange.Flags, 0u);
    EXPECT_EQ(r.DataRange.SampleSize, 307200u);
    EXPECT_EQ(r.DataRange.MajorFormat, MEDIATYPE_Video);
    EXPECT_EQ(r.DataRange.SubFormat, MEDIASUBTYPE_B1BG);
    EXPECT_EQ(r.DataRange.Specifier, FORMAT_VideoInfo);
    EXPECT_EQ(r.bFixedSizeSamples, 1);
    EXPECT_EQ(r.bTemporalCompression, 0);
    const KS_VIDEO_STREAM_CONFIG_CAPS& c = r.ConfigCaps;
    EXPECT_EQ(c.guid, FORMAT_VideoInfo);
    EXPECT_EQ(c.InputSize.cx, 640);
    EXPECT_EQ(c.InputSize.cy, 480);
    EXPECT_EQ(c.MinCroppingSize.cx, 640);
    EXPECT_EQ(c.MaxOutputSize.cy, 480);
    EXPECT_EQ(c.CropGranularityX, 8);
    EXPECT_EQ(c.CropGranularityY, 1);
    EXPECT_EQ(c.CropAlignX, 8);
    EXPECT_EQ(c.OutputGranularityY, 1);
    // Rates are in hundredths of a frame per second, and an interval is 10^9 / rate in 100 ns
    // units. 3000 gives 333333 and 1200 gives 833333.
    EXPECT_EQ(c.MinFrameInterval, 333333);
    EXPECT_EQ(c.MaxFrameInterval, 833333);
    // Bit rates are picture bits times the frame rate, with 12 and 30 frames per second at the
    // ends.
    EXPECT_EQ(c.MinBitsPerSecond, 640 * 480 * 8 * 12);
    EXPECT_EQ(c.MaxBitsPerSecond, 640 * 480 * 8 * 30);
    const KS_VIDEOINFOHEADER& v = r.VideoInfoHeader;
    EXPECT_EQ(v.rcSource.right, 640);
    EXPECT_EQ(v.rcSource.bottom, 480);
    EXPECT_EQ(v.rcTarget.right, 0);
    EXPECT_EQ(v.dwBitRate, (DWORD)c.MaxBitsPerSecond);
    EXPECT_EQ(v.AvgTimePerFrame, 333333);
    EXPECT_EQ(v.bmiHeader.biSize, 40u);
    EXPECT_EQ(v.bmiHeader.biWidth, 640);
    EXPECT_EQ(v.bmiHeader.biHeight, 480);
    EXPECT_EQ(v.bmiHeader.biPlanes, 1);
    EXPECT_EQ(v.bmiHeader.biBitCount, 8);
    EXPECT_EQ(v.bmiHeader.biCompression, SvFourCC("B1BG"));
    // The image size includes the 512 header bytes, 640 * 480 + 512.
    EXPECT_EQ(v.bmiHeader.biSizeImage, 307712u);
    const FormatRateList& rates = *b->DataRanges->RateLists[1];
    // The rates list fastest first and have exactly four entries.
    ASSERT_EQ(rates.Count, 4u);
    EXPECT_EQ(std::vector<ULONG>(rates.Rates, rates.Rates + 4), (std::vector<ULONG>{3000, 2400, 1800, 1200}));
}

TEST(ModelBlock, FormatsOfEveryTable) {
    struct Expect {
        ULONG code;
        std::vector<std::pair<LONG, LONG>> sizes;
        bool lists;
    };
    // The code's last field says whether that table's rate lists carry entries.
    const Expect cases[] = {
        {0x13201000, {{1280, 1024}, {640, 480}}, true},
        {0x13300180, {{1280, 1024}, {1280, 960}, {1024, 768}, {800, 600}, {640, 480}}, false},
        {0x20150100, {{1600, 1200}, {800, 600}}, true},
        {0x20100080,
         {{1600, 1200}, {1280, 1024}, {1280, 960}, {1024, 768}, {800, 600}, {640, 480}},
         false},
        {0x30200100, {{2048, 1536}, {1280, 1024}, {1024, 768}, {640, 480}}, true},
        {0x30200180,
         {{2048, 1536}, {1920, 1200}, {1600, 1200}, {1280, 1024}, {1280, 960}, {1024, 768},
          {1024, 510}, {1024, 190}, {800, 600}, {640, 480}},
         false},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << e.code);
        BlockPtr b = build(e.code);
        ASSERT_EQ(b->DataRanges->Count, e.sizes.size());
        for (ULONG i = 0; i < e.sizes.size(); ++i) {
            const KS_DATARANGE_VIDEO& r = videoRange(*b, i);
            EXPECT_EQ(r.VideoInfoHeader.bmiHeader.biWidth, e.sizes[i].first);
            EXPECT_EQ(r.VideoInfoHeader.bmiHeader.biHeight, e.sizes[i].second);
            EXPECT_EQ(r.DataRange.SubFormat,
                      isColour(e.code) ? MEDIASUBTYPE_B1BG : MEDIASUBTYPE_B1BW);
            // A list with Count 0 means the table gives no discrete rates for that size.
            EXPECT_EQ(b->DataRanges->RateLists[i]->Count != 0, e.lists);
        }
    }
    // 1024x190 on 0x30200180: 15-78 frames per second.
    BlockPtr b = build(0x30200180);
    // Index 7 is 1024x190. At 78 frames per second that gives 10^9 / 7800 = 128205, and at 15 it
    // gives 666666.
    EXPECT_EQ(videoRange(*b, 7).ConfigCaps.MinFrameInterval, 1000000000LL / 7800);
    EXPECT_EQ(videoRange(*b, 7).ConfigCaps.MaxFrameInterval, 1000000000LL / 1500);
    EXPECT_EQ(b->DataRanges->RateLists[0]->Rates[4], 0u);  // no list: all zero
}

// Property ids the model lists, per set, in table order.
std::vector<ULONG> itemIds(const PropertyItemList* list) {
    std::vector<ULONG> ids;
    for (ULONG i = 0; i < list->Count; ++i) ids.push_back(list->Items[i].PropertyId);
    return ids;
}

TEST(ModelBlock, PropertyItemsPerModel) {
    using Ids = std::vector<ULONG>;
    for (const ModelTableIndexEntry& e : ModelTableIndex) {
        SCOPED_TRACE(testing::Message() << std::hex << e.ModelCode);
        BlockPtr b = build(e.ModelCode);
        // Expected ids come from the two flags. The monochrome base gets ProcAmp {0, 1}, and the
        // extended colour gets {0, 1, 2, 3, 4, 7, 9}.
        const bool ext = isExtended(e.ModelCode), colour = isColour(e.ModelCode);
        Ids procAmp = {0, 1};
        if (ext && colour) procAmp.insert(procAmp.end(), {2, 3});
        if (ext) procAmp.push_back(4);
        if (colour) procAmp.push_back(7);
        if (ext) procAmp.push_back(9);
        EXPECT_EQ(itemIds(b->ProcAmpItems), procAmp);
        EXPECT_EQ(itemIds(b->CameraControlItems), Ids{4});
        EXPECT_EQ(itemIds(b->VideoControlItems), (Ids{0, 1, 2, 3}));
        // The extended colour block expects {0, 1, 2, 3, 4}, the extended monochrome {2, 3, 4},
        // and the rest {2}.
        Ids ext0 = ext && colour ? Ids{0, 1, 2} : Ids{2};
        if (ext) ext0.insert(ext0.end(), {3, 4});
        EXPECT_EQ(itemIds(b->ExtCameraControlItems), ext0);
        EXPECT_EQ(itemIds(b->ExtCameraIOItems), (Ids{0, 1, 2}));
        EXPECT_EQ(itemIds(b->ExtPhisicalIOItems), (Ids{0, 1, 2, 3}));

        // Sets in order, pointing at those items; the automation table at the sets.
        const GUID* order[] = {&PROPSETID_VIDCAP_VIDEOPROCAMP, &PROPSETID_VIDCAP_CAMERACONTROL,
                               &PROPSETID_VIDCAP_VIDEOCONTROL, &PROPSETID_ExtCameraControl,
                               &PROPSETID_ExtCameraIO,         &PROPSETID_ExtCameraInfo,
                               &PROPSETID_ExtPhisicalIO,       &PROPSETID_ZuExtKTZ2CameraControl};
        const KSAUTOMATION_TABLE& a = *b->AutomationTable;
        ASSERT_EQ(a.PropertySetsCount, 8u);
        EXPECT_EQ(a.PropertySets, b->PropertySets);
        EXPECT_EQ(a.PropertyItemSize, sizeof(KSPROPERTY_ITEM));
        EXPECT_EQ(a.MethodSetsCount, 0u);
        EXPECT_EQ(a.EventSetsCount, 0u);
        for (ULONG s = 0; s < 8; ++s) {
            EXPECT_EQ(*a.PropertySets[s].Set, *order[s]) << s;
            EXPECT_EQ(a.PropertySets[s].FastIoCount, 0u);
        }
        EXPECT_EQ(a.PropertySets[0].PropertyItem, b->ProcAmpItems->Items);
        EXPECT_EQ(a.PropertySets[0].PropertiesCount, b->ProcAmpItems->Count);
        // Sets 5 and 7 have fixed counts of 5 and 1 whatever the model.
        EXPECT_EQ(a.PropertySets[5].PropertiesCount, 5u);
        EXPECT_EQ(a.PropertySets[7].PropertiesCount, 1u);
    }
}

TEST(ModelBlock, ItemSizesHandlersAndValueDescriptions) {
    BlockPtr b = build(0x30200180);
    for (const PropertyItemList* list : {b->ProcAmpItems, b->CameraControlItems, b->ExtCameraControlItems}) {
        for (ULONG i = 0; i < list->Count; ++i) {
            const KSPROPERTY_ITEM& item = list->Items[i];
            // Every item in these three lists takes 40 bytes of property and data, has both
            // handlers and a value description, and has no relations or support handler.
            EXPECT_EQ(item.MinProperty, 40u);
            EXPECT_EQ(item.MinData, 40u);
            EXPECT_NE(item.GetPropertyHandler, nullptr);
            EXPECT_NE(item.SetPropertyHandler, nullptr);
            ASSERT_NE(item.Values, nullptr);
            EXPECT_EQ(item.RelationsCount, 0u);
            EXPECT_EQ(item.SupportHandler, nullptr);
        }
    }
    // Gain on 0x30200180: 0..79 step 1, default 16.
    const KSPROPERTY_ITEM& gain = b->ProcAmpItems->Items[b->ProcAmpItems->Count - 1];
    ASSERT_EQ(gain.PropertyId, 9u);
    const KSPROPERTY_VALUES& v = *gain.Values;
    EXPECT_EQ(v.PropTypeSet.Set, KSPROPTYPESETID_General);
    EXPECT_EQ(v.PropTypeSet.Id, (ULONG)VT_I4);
    ASSERT_EQ(v.MembersListCount, 2u);
    const KSPROPERTY_MEMBERSLIST& range = v.MembersList[0];
    EXPECT_EQ(range.MembersHeader.MembersFlags, (ULONG)KSPROPERTY_MEMBER_STEPPEDRANGES);
    // 16 bytes is one KSPROPERTY_STEPPING_LONG: a delta, a reserved word and the two 32-bit
    // bounds.
    EXPECT_EQ(range.MembersHeader.MembersSize, 16u);
    EXPECT_EQ(range.MembersHeader.MembersCount, 1u);
    const auto& stepping = *static_cast<const KSPROPERTY_STEPPING_LONG*>(range.Members);
    EXPECT_EQ(stepping.SteppingDelta, 1u);
    EXPECT_EQ(stepping.Bounds.SignedMinimum, 0);
    EXPECT_EQ(stepping.Bounds.SignedMaximum, 79);
    const KSPROPERTY_MEMBERSLIST& def = v.MembersList[1];
    EXPECT_EQ(def.MembersHeader.MembersFlags, (ULONG)KSPROPERTY_MEMBER_VALUES);
    // The default list holds one 4-byte LONG, flagged as the default.
    EXPECT_EQ(def.MembersHeader.MembersSize, 4u);
    EXPECT_EQ(def.MembersHeader.Flags, (ULONG)KSPROPERTY_MEMBER_FLAG_DEFAULT);
    EXPECT_EQ(*static_cast<const LONG*>(def.Members), 16);

    // VideoControl: CAPS 32/32, ACTUAL_FRAME_RATE 56/56, FRAME_RATES 40/0, MODE 32/32 settable.
    const KSPROPERTY_ITEM* vc = b->VideoControlItems->Items;
    EXPECT_EQ(vc[1].MinProperty, 56u);
    EXPECT_EQ(vc[2].MinProperty, 40u);
    EXPECT_EQ(vc[2].MinData, 0u);
    // The capabilities item has no set handler. The mode item can be set and has no value
    // description.
    EXPECT_EQ(vc[0].SetPropertyHandler, nullptr);
    EXPECT_NE(vc[3].SetPropertyHandler, nullptr);
    EXPECT_EQ(vc[3].Values, nullptr);
    EXPECT_EQ(b->ExtCameraIOItems->Items[1].MinData, 40u);
}

TEST(ModelBlock, ScriptTablesAndInitialPropertyBlock) {
    BlockPtr base = build(0x13200000);
    const PropertyScriptTable& procAmp = *base->ProcAmpScripts;
    ASSERT_EQ(procAmp.Count, 14u);
    // Only ids 0, 1 and 7 of the base model's 14 ProcAmp slots carry anything, and every other
    // slot stays all zero.
    for (ULONG id = 0; id < 14; ++id) {
        const PropertyScriptSlot& s = procAmp.slots()[id];
        const bool listed = id == 0 || id == 1 || id == 7;
        EXPECT_EQ(s.Capabilities != 0 || s.Get != 0 || s.Set != 0 || s.AutoMode != 0, listed) << id;
    }
    const PropertyScriptSlot& brightness = procAmp.slots()[0];
    EXPECT_EQ(brightness.Capabilities, 2u);
    EXPECT_EQ(brightness.Get, ScriptSlotNoScript);
    EXPECT_EQ(brightness.AutoMode, ScriptSlotNone);
    const PropertyScriptSlot& whiteBalance = procAmp.slots()[7];
    EXPECT_EQ(whiteBalance.Capabilities, 1u);
    EXPECT_EQ(whiteBalance.Set, ScriptSlotNone);
    ASSERT_NE(slotScript(whiteBalance.AutoMode), nullptr);
    // Id 14 lies past Count, so slot returns nullptr.
    EXPECT_EQ(procAmp.slot(14), nullptr);

    const PropertyBlock& p = *base->Properties;
    EXPECT_EQ(p.ProcAmp[0].Value, 0);
    EXPECT_EQ(p.ProcAmp[0].Flags, PropertyFlagManual);
    EXPECT_EQ(p.ProcAmp[1].Value, 100);
    EXPECT_EQ(p.ProcAmp[7].Flags, PropertyFlagAuto);
    // Unlisted entries keep zero flags, unlike listed entries with capabilities 0 such as the
    // black level below.
    EXPECT_EQ(p.ProcAmp[5].Flags, 0);  // Gamma and ColorEnable are never listed
    EXPECT_EQ(p.CameraControl[4].Value, 67);
    EXPECT_EQ(p.CameraControl[4].Flags, PropertyFlagAuto);
    EXPECT_EQ(base->CameraControlScripts->slots()[4].Capabilities, 3u);
    EXPECT_EQ(p.VideoControlMode, 0u);

    for (const ModelTableIndexEntry& e : ModelTableIndex) {
        BlockPtr b = build(e.ModelCode);
        // On every model the black level has no capabilities but still starts as manual with value
        // 0.
        const PropertyScriptSlot& blackLevel = b->ExtCameraControlScripts->slots()[2];
        EXPECT_EQ(blackLevel.Capabilities, 0u) << std::hex << e.ModelCode;
        EXPECT_EQ(b->Properties->ExtCameraControl[2].Flags, PropertyFlagManual);
        EXPECT_EQ(b->Properties->ExtCameraControl[2].Value, 0);
        // Everything outside the listed entries stays zero.
        const auto* words = reinterpret_cast<const ULONG*>(b->Properties);
        EXPECT_EQ(words[0], 0u);
        for (ULONG w = 41; w < 128; ++w) EXPECT_EQ(words[w], 0u) << w;
    }

    BlockPtr ext = build(0x30200180);
    const PropertyBlock& q = *ext->Properties;
    EXPECT_EQ(q.ProcAmp[9].Value, 16);
    EXPECT_EQ(q.ProcAmp[9].Flags, PropertyFlagAuto);
    EXPECT_EQ(q.ExtCameraControl[0].Value, 134);
    EXPECT_EQ(q.ExtCameraControl[0].Flags, PropertyFlagManual);
    EXPECT_EQ(q.ExtCameraControl[1].Value, 144);
    EXPECT_EQ(q.ExtCameraControl[3].Value, 80);
    EXPECT_EQ(q.ExtCameraControl[4].Value, 48);
    EXPECT_EQ(q.ProcAmp[2].Value, 0);
    EXPECT_EQ(q.ProcAmp[3].Value, 100);
    // On the extended model, slot 3 has capabilities 2 and a set script, with Get marked
    // ScriptSlotNoScript.
    const PropertyScriptSlot& aew = ext->ExtCameraControlScripts->slots()[3];
    EXPECT_EQ(aew.Get, ScriptSlotNoScript);
    EXPECT_NE(slotScript(aew.Set), nullptr);
    EXPECT_EQ(aew.Capabilities, 2u);
}

TEST(ModelBlock, ScriptsAreCopiedIntoTheBlock) {
    for (const ModelTableIndexEntry& e : ModelTableIndex) {
        BlockPtr b = build(e.ModelCode);
        const auto lo = reinterpret_cast<ULONG_PTR>(b.get());
        const auto hi = lo + modelBlockSize(*e.Table);
        const DeviceScriptTable& scripts = *b->DeviceScripts;
        ASSERT_EQ(scripts.Count, 8u);
        for (ULONG i = 0; i < 8; ++i) {
            const DeviceScript& src = e.Table->DeviceScripts->Scripts[i];
            ASSERT_EQ(scripts.Scripts[i].WordCount, src.WordCount);
            const auto at = reinterpret_cast<ULONG_PTR>(scripts.Scripts[i].Words);
            // Each of the eight device scripts must lie wholly inside the block and equal its
            // source word for word.
            EXPECT_TRUE(at > lo && at + src.WordCount * 4 <= hi);
            EXPECT_TRUE(std::equal(src.Words, src.Words + src.WordCount, scripts.Scripts[i].Words));
        }
        // Property scripts: the slot points at a copy of the entry's words.
        const ModelList<PropertyEntryDesc>& cc = *e.Table->CameraControl;
        const PropertyScriptSlot& exposure = b->CameraControlScripts->slots()[4];
        const ULONG* copy = slotScript(exposure.Get);
        ASSERT_NE(copy, nullptr);
        // The slot points at a copy inside the block, not at the table's own words.
        EXPECT_NE(copy, cc.Items[0].Get.Words);
        EXPECT_TRUE(std::equal(cc.Items[0].Get.Words, cc.Items[0].Get.Words + cc.Items[0].Get.WordCount, copy));
        // The unserved sets carry one-word end scripts.
        const ULONG* io = slotScript(b->ExtCameraIOScripts->slots()[2].Set);
        ASSERT_NE(io, nullptr);
        // A zero first word ends the script at once, as the zero closing each script in the
        // hardware-word tests does.
        EXPECT_EQ(io[0], 0u);
    }
}

TEST(ModelBlock, FilterPinAndFraming) {
    BlockPtr b = build(0x20100080);
    const KSFILTER_DESCRIPTOR& f = *b->FilterDescriptor;
    EXPECT_NE(f.Dispatch, nullptr);
    EXPECT_NE(f.Dispatch->Create, nullptr);
    EXPECT_EQ(f.AutomationTable, b->AutomationTable);
    EXPECT_EQ(f.Version, 0xFFFFFFFFu);
    EXPECT_EQ(f.Flags, 0u);
    EXPECT_EQ(*f.ReferenceGuid, KSNAME_Filter);
    EXPECT_EQ(f.PinDescriptorsCount, 1u);
    EXPECT_EQ(f.PinDescriptorSize, sizeof(KSPIN_DESCRIPTOR_EX));
    EXPECT_EQ(f.PinDescriptors, b->PinDescriptor);
    ASSERT_EQ(f.CategoriesCount, 2u);
    EXPECT_EQ(f.Categories[0], KSCATEGORY_VIDEO);
    EXPECT_EQ(f.Categories[1], KSCATEGORY_CAPTURE);
    EXPECT_EQ(f.NodeDescriptorsCount, 0u);
    EXPECT_EQ(f.ConnectionsCount, 0u);

    const KSPIN_DESCRIPTOR_EX& pin = *b->PinDescriptor;
    EXPECT_EQ(pin.Flags, 0x10000u);
    EXPECT_EQ(pin.InstancesPossible, 1u);
    EXPECT_EQ(pin.InstancesNecessary, 1u);
    EXPECT_EQ(pin.AllocatorFraming, b->AllocatorFraming);
    EXPECT_NE(pin.IntersectHandler, nullptr);
    // Six ranges match the six sizes FormatsOfEveryTable expects for 0x20100080.
    EXPECT_EQ(pin.PinDescriptor.DataRangesCount, 6u);
    EXPECT_EQ(pin.PinDescriptor.DataRanges, b->DataRanges->Ranges);
    EXPECT_EQ(pin.PinDescriptor.DataFlow, KSPIN_DATAFLOW_OUT);
    EXPECT_EQ(pin.PinDescriptor.Communication, KSPIN_COMMUNICATION_BOTH);
    EXPECT_EQ(*pin.PinDescriptor.Category, PIN_CATEGORY_CAPTURE);
    EXPECT_EQ(*pin.PinDescriptor.Name, PIN_CATEGORY_CAPTURE);

    const KSALLOCATOR_FRAMING_EX& fr = *b->AllocatorFraming;
    EXPECT_EQ(fr.CountItems, 1u);
    EXPECT_EQ(fr.OutputCompression.RatioNumerator, 1u);
    EXPECT_EQ(fr.OutputCompression.RatioDenominator, 1u);
    const KS_FRAMING_ITEM& item = fr.FramingItem[0];
    EXPECT_EQ(item.MemoryType, KSMEMORY_TYPE_KERNEL_NONPAGED);
    // These framing flags equal the pin's AllocatorRequirements checked below.
    EXPECT_EQ(item.Flags, 0x80000002u);
    EXPECT_EQ(item.Frames, 2u);
    // Under the kernel-streaming convention, 31 is an alignment mask, so buffers fall on 32-byte
    // boundaries.
    EXPECT_EQ(item.FileAlignment, 31u);
    EXPECT_EQ(item.PhysicalRange.MaxFrameSize, 0xFFFFFFFFu);
    EXPECT_EQ(item.FramingRange.Range.MinFrameSize, 8192u);
    EXPECT_EQ(item.FramingRange.Range.MaxFrameSize, 8192u);

    // Bit 7 set in 0x82 marks an IN endpoint, number 2, under the USB addressing rule.
    EXPECT_EQ(b->Transport->EndpointAddress, 0x82);
    EXPECT_EQ(b->Transport->Flags, 3u);
    EXPECT_EQ(b->PinFlags->PinFlags, 0x10000u);
    EXPECT_EQ(b->PinFlags->AllocatorRequirements, 0x80000002u);
}

}  // namespace
