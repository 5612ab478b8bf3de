// The USB descriptors the camera answers, as the bytes on the wire.
#pragma once

#include <sim/catalogue.h>

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

inline constexpr UCHAR kVideoEndpoint = 0x82;      // bulk IN, the picture
inline constexpr UCHAR kBulkOutEndpoint = 0x01;    // optional, unused by the camera
inline constexpr UCHAR kInterruptEndpoint = 0x83;  // optional status endpoint
inline constexpr USHORT kBulkMaxPacket = 512;
inline constexpr USHORT kInterruptMaxPacket = 16;

// What the configuration holds besides the bulk IN endpoint.
struct ConfigurationShape {
    bool bulkOut = false;
    bool interrupt = false;
    // Declares more interfaces than it holds (two declared, one present), so
    // that a walk over interface numbers never finds the second.
    bool malformed = false;
};

// One endpoint of the interface, in descriptor order.
struct EndpointShape {
    UCHAR address;
    UCHAR attributes;  // 2 bulk, 3 interrupt
    USHORT maxPacket;
    UCHAR interval;
};

std::array<UCHAR, 18> DeviceDescriptor(const CameraEntry& entry);

// The whole configuration: configuration, interface and endpoint descriptors.
std::vector<UCHAR> ConfigurationDescriptor(const ConfigurationShape& shape);

// The endpoints of interface 0 of that configuration, in descriptor order.
std::vector<EndpointShape> Endpoints(const ConfigurationShape& shape);

}  // namespace sim
