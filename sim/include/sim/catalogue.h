// The cameras the simulator can be: their USB identity and their sensor.
//
// Every camera that the driver's identification table knows appears with its
// base and extended revisions, plus a few that identification must refuse.
#pragma once

#include <platform/base.h>

#include <span>
#include <string_view>

namespace sim {

inline constexpr USHORT kVendorId = 0x8020;
inline constexpr USHORT kProductColour = 0xEF10;
inline constexpr USHORT kProductMonochrome = 0xEF11;

// Sensor chip ids, as the sensor answers them in registers 0x0A (high byte)
// and 0x0B (low byte).
inline constexpr USHORT kChip1320 = 0x96B1;  // 1.3 MP, colour and monochrome
inline constexpr USHORT kChip1330 = 0x96C1;
inline constexpr USHORT kChip13301 = 0x96C2;
inline constexpr USHORT kChip2010 = 0x9641;
inline constexpr USHORT kChip2015 = 0x2615;
inline constexpr USHORT kChip3020 = 0x3620;

// Which register map the sensor understands for windows and frame timing.
enum class SensorFamily : UCHAR {
    Mp13,  // 1.3 MP sensors (model families 0x132 and 0x133)
    Mp20,  // 2 MP sensors (0x201)
    Mp30,  // 3 MP sensors (0x302)
};

SensorFamily FamilyOfChip(USHORT chipId);

struct CameraEntry {
    std::string_view name;  // catalogue key, e.g. "13200080"
    USHORT idProduct;
    USHORT bcdDevice;
    USHORT chipId;
    bool monochrome;
    // The ModelCode that the driver must find for this camera, or 0 when
    // identification (or the model-table lookup) must refuse it.
    ULONG modelCode;
};

// Every catalogue entry, known cameras first.
std::span<const CameraEntry> Catalogue();

// The entry with that name; nullptr when there is none.
const CameraEntry* FindCamera(std::string_view name);

}  // namespace sim
