// Every property set of every model, through the client: what basic support,
// default values and the first get answer is what the model table says, and a
// manual set of every property lands in the PropertyBlock.
#include "property_rig.h"

#include "model/model_table.h"

namespace {

struct ValueSetView {
    const char* name;
    const GUID* set;
    const ModelList<PropertyEntryDesc>* ModelTable::*entries;
    PropertyEntry* (*block)(PropertyBlock&);
    ULONG blockEntries;
};

const ValueSetView ValueSets[] = {
    {"VideoProcAmp", &PROPSETID_VIDCAP_VIDEOPROCAMP, &ModelTable::VideoProcAmp,
     [](PropertyBlock& b) { return b.ProcAmp; }, ProcAmpPropertyCount},
    {"CameraControl", &PROPSETID_VIDCAP_CAMERACONTROL, &ModelTable::CameraControl,
     [](PropertyBlock& b) { return b.CameraControl; }, CameraControlPropertyCount},
    {"ExtCameraControl", &PROPSETID_ExtCameraControl, &ModelTable::ExtCameraControl,
     [](PropertyBlock& b) { return b.ExtCameraControl; }, ExtCameraControlPropertyCount},
};

ULONG capabilitiesOf(const PropertyEntryDesc& e) {
    const bool automatic = e.AutoMode.WordCount > 0 || e.AutoMode.PlainValue != 0;
    const bool manual = e.Set.WordCount > 0 || e.Set.PlainValue != 0;
    return (automatic ? 1u : 0u) | (manual ? 2u : 0u);
}

// Basic support with a bare 24-byte property, as the plug-in asks for ranges.
void expectDescription(PropertyRig& rig, const GUID& set, const PropertyEntryDesc& e) {
    KSPROPERTY property = makeProperty(set, (ULONG)e.PropertyId, KSPROPERTY_TYPE_BASICSUPPORT);
    UCHAR reply[40 + 16 + 16 + 16 + 4] = {};
    ULONG returned = 0;
    ASSERT_EQ(KsPropertyRequest(rig.filter(), &property, sizeof(property), reply, sizeof(reply), &returned),
              STATUS_SUCCESS);
    ASSERT_EQ(returned, sizeof(reply));
    KSPROPERTY_STEPPING_LONG range;
    std::memcpy(&range, reply + 56, sizeof(range));
    EXPECT_EQ(range.SteppingDelta, (ULONG)e.Step);
    EXPECT_EQ(range.Bounds.SignedMinimum, e.Minimum);
    EXPECT_EQ(range.Bounds.SignedMaximum, e.Maximum);
    LONG def = 0;
    std::memcpy(&def, reply + 88, sizeof(def));
    EXPECT_EQ(def, e.Default);

    property.Flags = KSPROPERTY_TYPE_DEFAULTVALUES;
    UCHAR defaults[40 + 16 + 4] = {};
    ASSERT_EQ(KsPropertyRequest(rig.filter(), &property, sizeof(property), defaults, sizeof(defaults), &returned),
              STATUS_SUCCESS);
    std::memcpy(&def, defaults + 56, sizeof(def));
    EXPECT_EQ(def, e.Default);
}

TEST(PropertyModels, EveryValuePropertyOfEveryModel) {
    for (const sim::CameraEntry& camera : sim::Catalogue()) {
        if (camera.modelCode == 0) continue;
        SCOPED_TRACE(std::string(camera.name));
        PropertyRig rig(std::string(camera.name).c_str());
        ASSERT_EQ(rig.started(), STATUS_SUCCESS);
        const ModelTable& table = *findModelTable(camera.modelCode);

        for (const ValueSetView& view : ValueSets) {
            SCOPED_TRACE(view.name);
            const ModelList<PropertyEntryDesc>& entries = *(table.*view.entries);
            std::vector<bool> listed(view.blockEntries, false);
            for (ULONG i = 0; i < entries.Count; ++i) {
                const PropertyEntryDesc& e = entries.Items[i];
                const ULONG id = (ULONG)e.PropertyId;
                SCOPED_TRACE(id);
                listed[id] = true;
                expectDescription(rig, *view.set, e);

                // The first get: the default in its initial mode (a get in
                // automatic mode may have read the camera's value instead).
                const ULONG caps = capabilitiesOf(e);
                const USHORT initialFlags = caps & 1 ? 1 : 2;
                KSPROPERTY_VIDEOPROCAMP_S reply;
                ASSERT_EQ(rig.get(*view.set, id, &reply), STATUS_SUCCESS);
                EXPECT_EQ(reply.Flags, initialFlags);
                EXPECT_EQ(reply.Capabilities, caps);
                if (e.Get.WordCount == 0 || initialFlags == 2) {
                    EXPECT_EQ(reply.Value, e.Default);
                }

                // A manual set of the maximum: refused only where the set has
                // to respect capabilities that lack manual mode.
                const bool respectsCaps = view.set != &PROPSETID_VIDCAP_VIDEOPROCAMP;
                rig.traffic();
                const NTSTATUS status = rig.set(*view.set, id, e.Maximum, 2);
                if (respectsCaps && !(caps & 2)) {
                    EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
                    EXPECT_EQ(rig.traffic(), "");
                    EXPECT_EQ(view.block(rig.block())[id], (PropertyEntry{(SHORT)e.Default, initialFlags}));
                    continue;
                }
                ASSERT_EQ(status, STATUS_SUCCESS);
                EXPECT_EQ(view.block(rig.block())[id], (PropertyEntry{(SHORT)e.Maximum, 2}));
                const bool scripted = e.Set.WordCount > 0 || (initialFlags == 1 && e.AutoMode.WordCount > 0);
                EXPECT_EQ(rig.traffic().empty(), !scripted);
                ASSERT_EQ(rig.get(*view.set, id, &reply), STATUS_SUCCESS);
                EXPECT_EQ(reply.Value, e.Maximum);
                EXPECT_EQ(reply.Flags, 2u);
            }
            // Entries of ids the model does not list stay {0, 0} and have no item.
            for (ULONG id = 0; id < view.blockEntries; ++id) {
                if (listed[id]) continue;
                EXPECT_EQ(view.block(rig.block())[id], (PropertyEntry{0, 0})) << id;
                KSPROPERTY_VIDEOPROCAMP_S reply;
                EXPECT_EQ(rig.get(*view.set, id, &reply), STATUS_NOT_FOUND) << id;
            }
        }

        EXT_CAMERAINFO_S info = {};
        ASSERT_EQ(rig.send(&info, KSPROPERTY_TYPE_GET, PROPSETID_ExtCameraInfo, InfoModelCode), STATUS_SUCCESS);
        EXPECT_EQ(info.a, camera.modelCode);
        ASSERT_EQ(rig.send(&info, KSPROPERTY_TYPE_GET, PROPSETID_ExtCameraInfo, InfoVendorProduct), STATUS_SUCCESS);
        EXPECT_EQ(info.a, 0x80200000u | camera.idProduct);

        // Every range answers its frame rates: a list where the format has one.
        for (ULONG range = 0; range < table.Formats->Count; ++range) {
            const FormatEntry& f = table.Formats->Items[range];
            KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S request = {};
            request.Property = makeProperty(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_FRAME_RATES,
                                            KSPROPERTY_TYPE_GET);
            request.RangeIndex = range;
            ULONG size = 0;
            ASSERT_EQ(KsPropertyRequest(rig.filter(), &request, sizeof(request), nullptr, 0, &size),
                      STATUS_BUFFER_OVERFLOW);
            const ULONG count = f.RateCount ? f.RateCount : f.MaxRate / 100 - f.MinRate / 100 + 1;
            EXPECT_EQ(size, 8 + 8 * count) << range;
        }
        // The rest of the block is untouched by all of the above.
        const PropertyBlock& block = rig.block();
        EXPECT_EQ(block.Reserved0, 0u);
        EXPECT_EQ(block.VideoControlMode, 0u);
        for (ULONG word : block.Reserved) EXPECT_EQ(word, 0u);
    }
}

}  // namespace
