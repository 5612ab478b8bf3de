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
    CameraSpec{"13200000", kProductColour, kBase, kChip1320, false, 0x13200000},
    CameraSpec{"13200080", kProductColour, kExtended, kChip1320, false, 0x13200080},
    CameraSpec{"13201000", kProductMonochrome, kBase, kChip1320, true, 0x13201000},
    CameraSpec{"13201080", kProductMonochrome, kExtended, kChip1320, true, 0x13201080},
    CameraSpec{"13300000", kProductColour, kBase, kChip1330, false, 0x13300000},
    CameraSpec{"13300080", kProductColour, kExtended, kChip1330, false, 0x13300080},
    CameraSpec{"13300100", kProductColour, kBase, kChip13301, false, 0x13300100},
    CameraSpec{"13300180", kProductColour, kExtended, kChip13301, false, 0x13300180},
    CameraSpec{"20100000", kProductColour, kBase, kChip2010, false, 0x20100000},
    CameraSpec{"20100080", kProductColour, kExtended, kChip2010, false, 0x20100080},
    CameraSpec{"20150100", kProductColour, kBase, kChip2015, false, 0x20150100},
    CameraSpec{"20150180", kProductColour, kExtended, kChip2015, false, 0x20150180},
    CameraSpec{"30200100", kProductColour, kBase, kChip3020, false, 0x30200100},
    CameraSpec{"30200180", kProductColour, kExtended, kChip3020, false, 0x30200180},
    // Revisions that only the 0x1330 family ships (0x85xx): extended tables.
    CameraSpec{"13300085", kProductColour, 0x8500, kChip1330, false, 0x13300085},
    CameraSpec{"13300185", kProductColour, 0x8500, kChip13301, false, 0x13300185},
    // Low revision bits do not change the table: 0x13200001 uses 0x13200000.
    CameraSpec{"13200001", kProductColour, 0x0100, kChip1320, false, 0x13200001},
    // Cameras that start must refuse.
    CameraSpec{"unknown-chip", kProductColour, kBase, 0x1234, false, 0},
    CameraSpec{"unknown-product", 0xEF12, kBase, kChip1320, false, 0},
    CameraSpec{"mono-3mp", kProductMonochrome, kBase, kChip3020, true, 0},
    CameraSpec{"bad-revision", kProductColour, 0x8500, kChip2010, false, 0},
    CameraSpec{"no-table", kProductColour, 0x9000, kChip1320, false, 0},
};

}  // namespace

std::span<const CameraSpec> Catalogue() { return kCatalogue; }

const CameraSpec* FindCamera(std::string_view name) {
    for (const CameraSpec& spec : kCatalogue)
        if (spec.name == name) return &spec;
    return nullptr;
}

}  // namespace sim
