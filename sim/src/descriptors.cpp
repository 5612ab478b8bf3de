/*
 * Builds the camera's USB descriptors as raw little-endian byte arrays: an 18-byte device
 * descriptor from a catalogue entry, and a configuration descriptor with one vendor-specific
 * interface whose endpoints come from a ConfigurationShape. Endpoints is the one list both the
 * descriptor bytes and SelectConfiguration's pipe table read, so their count and order agree, with
 * the video endpoint first.
 */
#include <sim/descriptors.h>

namespace sim {

namespace {

// USB multi-byte fields are little-endian: 0x0200 is stored as 00 02.
void PutWord(UCHAR* at, USHORT value) {
    at[0] = static_cast<UCHAR>(value & 0xFF);
    at[1] = static_cast<UCHAR>(value >> 8);
}

}  // namespace

std::array<UCHAR, 18> DeviceDescriptor(const CameraEntry& entry) {
    std::array<UCHAR, 18> d{};
    d[0] = 18;                  // bLength
    d[1] = 1;                   // bDescriptorType: device
    PutWord(&d[2], 0x0200);     // bcdUSB
    d[4] = 0xFF;                // bDeviceClass: vendor specific
    d[5] = 0xFF;                // bDeviceSubClass
    d[6] = 0xFF;                // bDeviceProtocol
    d[7] = 64;                  // bMaxPacketSize0
    PutWord(&d[8], kVendorId);
    PutWord(&d[10], entry.idProduct);
    PutWord(&d[12], entry.bcdDevice);
    d[14] = 0;                  // iManufacturer: the camera has no strings
    d[15] = 0;                  // iProduct
    d[16] = 0;                  // iSerialNumber
    d[17] = 1;                  // bNumConfigurations
    return d;
}

std::vector<EndpointShape> Endpoints(const ConfigurationShape& shape) {
    // Each entry is {address, attributes, maxPacket, interval}, with attributes 2 for bulk and 3
    // for interrupt; the video endpoint is always present and first, then the optional bulk-out
    // and interrupt endpoints.
    std::vector<EndpointShape> eps{{kVideoEndpoint, 2, kBulkMaxPacket, 0}};
    if (shape.bulkOut) eps.push_back({kBulkOutEndpoint, 2, kBulkMaxPacket, 0});
    if (shape.interrupt) eps.push_back({kInterruptEndpoint, 3, kInterruptMaxPacket, 8});
    return eps;
}

std::vector<UCHAR> ConfigurationDescriptor(const ConfigurationShape& shape) {
    const std::vector<EndpointShape> eps = Endpoints(shape);
    // Header 9 bytes, interface 9, then 7 per endpoint: with all three endpoints that is 39 bytes,
    // and the same figure goes into wTotalLength.
    std::vector<UCHAR> c(9 + 9 + 7 * eps.size());
    c[0] = 9;                                        // bLength
    c[1] = 2;                                        // bDescriptorType: configuration
    PutWord(&c[2], static_cast<USHORT>(c.size()));   // wTotalLength
    // The malformed shape declares a second interface that never follows in the bytes.
    c[4] = shape.malformed ? 2 : 1;                  // bNumInterfaces
    c[5] = 1;                                        // bConfigurationValue
    c[6] = 0;                                        // iConfiguration
    c[7] = 0x80;                                     // bmAttributes: bus powered
    c[8] = 250;                                      // bMaxPower: 500 mA
    UCHAR* i = &c[9];
    i[0] = 9;                                        // bLength
    i[1] = 4;                                        // bDescriptorType: interface
    i[2] = 0;                                        // bInterfaceNumber
    i[3] = 0;                                        // bAlternateSetting
    // Matches the number of endpoint descriptors the loop below writes.
    i[4] = static_cast<UCHAR>(eps.size());           // bNumEndpoints
    i[5] = 0xFF;                                     // vendor-specific class
    i[6] = 0xFF;
    i[7] = 0xFF;
    i[8] = 0;                                        // iInterface
    UCHAR* e = &c[18];
    for (const EndpointShape& ep : eps) {
        e[0] = 7;
        e[1] = 5;                                    // endpoint
        e[2] = ep.address;
        e[3] = ep.attributes;
        PutWord(&e[4], ep.maxPacket);
        e[6] = ep.interval;
        e += 7;
    }
    return c;
}

}  // namespace sim
