#include <sim/catalogue.h>

#include <array>

namespace sim {

SensorFamily FamilyOfChip(USHORT chipId) {
    switch (chipId) {
    case kChip2010:
    case kChip2015:
        return SensorFamily::Mp20;
    case kChip3020:
        return SensorFamily::Mp30;
    default:
        // The 1.3 MP chips, and any chip we do not know: a camera that fails
        // identification still needs some register map.
        return SensorFamily::Mp13;
    }
}

namespace {

constexpr USHORT kBase = 0x0000;      // high byte 0x00: base model table
constexpr USHORT kExtended = 0x8000;  // high byte 0x80: ExtendedModelBit

constexpr std::array kCatalogue = {
    // The seven cameras of the identification table, base and extended.
    CameraEntry{"13200000", kProductColour, kBase, kChip1320, false, 0x13200000},
    CameraEntry{"13200080", kProductColour, kExtended, kChip1320, false, 0x13200080},
    CameraEntry{"13201000", kProductMonochrome, kBase, kChip1320, true, 0x13201000},
    CameraEntry{"13201080", kProductMonochrome, kExtended, kChip1320, true, 0x13201080},
    CameraEntry{"13300000", kProductColour, kBase, kChip1330, false, 0x13300000},
    CameraEntry{"13300080", kProductColour, kExtended, kChip1330, false, 0x13300080},
    CameraEntry{"13300100", kProductColour, kBase, kChip13301, false, 0x13300100},
    CameraEntry{"13300180", kProductColour, kExtended, kChip13301, false, 0x13300180},
    CameraEntry{"20100000", kProductColour, kBase, kChip2010, false, 0x20100000},
    CameraEntry{"20100080", kProductColour, kExtended, kChip2010, false, 0x20100080},
    CameraEntry{"20150100", kProductColour, kBase, kChip2015, false, 0x20150100},
    CameraEntry{"20150180", kProductColour, kExtended, kChip2015, false, 0x20150180},
    CameraEntry{"30200100", kProductColour, kBase, kChip3020, false, 0x30200100},
    CameraEntry{"30200180", kProductColour, kExtended, kChip3020, false, 0x30200180},
    // Revisions that only the 0x1330 family ships (0x85xx): extended tables.
    CameraEntry{"13300085", kProductColour, 0x8500, kChip1330, false, 0x13300085},
    CameraEntry{"13300185", kProductColour, 0x8500, kChip13301, false, 0x13300185},
    // Low revision bits do not change the table: 0x13200001 uses 0x13200000.
    CameraEntry{"13200001", kProductColour, 0x0100, kChip1320, false, 0x13200001},
    // Cameras that start must refuse.
    CameraEntry{"unknown-chip", kProductColour, kBase, 0x1234, false, 0},
    CameraEntry{"unknown-product", 0xEF12, kBase, kChip1320, false, 0},
    CameraEntry{"mono-3mp", kProductMonochrome, kBase, kChip3020, true, 0},
    CameraEntry{"bad-revision", kProductColour, 0x8500, kChip2010, false, 0},
    CameraEntry{"no-table", kProductColour, 0x9000, kChip1320, false, 0},
};

}  // namespace

std::span<const CameraEntry> Catalogue() { return kCatalogue; }

const CameraEntry* FindCamera(std::string_view name) {
    for (const CameraEntry& entry : kCatalogue)
        if (entry.name == name) return &entry;
    return nullptr;
}

}  // namespace sim
