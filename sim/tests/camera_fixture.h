// The camera tests' fixture: a camera, a USB client and a bulk reader.
#pragma once

#include <sim/camera.h>
#include <sim/scene.h>

#include "usb_client.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace sim {

using test::BulkReader;
using test::UsbClient;

// Window script writes (register=value) for the sizes these tests stream.
inline const std::map<std::pair<SensorFamily, std::pair<ULONG, ULONG>>, const char*> kWindowWrites = {
    {{SensorFamily::Mp13, {1280, 1024}}, "12=20 17=1D 18=BD 19=01 1A=81 32=0A"},
    {{SensorFamily::Mp13, {1280, 960}}, "12=20 17=1D 18=BD 19=02 1A=7A 32=0A"},
    {{SensorFamily::Mp13, {1024, 768}}, "12=20 17=2D 18=AD 19=0E 1A=6E 32=0A"},
    {{SensorFamily::Mp13, {800, 600}}, "12=20 17=3B 18=9F 19=18 1A=63 32=3A"},
    {{SensorFamily::Mp13, {640, 480}}, "12=60 17=13 18=63 19=02 1A=7A 32=0F"},
    {{SensorFamily::Mp20, {1600, 1200}}, "12=20 17=2A 18=F2 19=01 1A=97"},
    {{SensorFamily::Mp30, {2048, 1536}}, "12=00 17=10 18=90 19=01 1A=C1 32=36 03=40"},
    {{SensorFamily::Mp30, {1920, 1200}}, "12=00 17=14 18=8C 19=16 1A=AC 32=36 03=40"},
    {{SensorFamily::Mp30, {1024, 510}}, "12=20 17=1F 18=5F 19=00 1A=40 32=12 03=4A"},
    {{SensorFamily::Mp30, {1024, 190}}, "12=10 17=1F 18=5F 19=00 1A=18 32=12 03=41"},
};

class CameraTest : public ::testing::Test {
protected:
    void Plug(const char* name, CameraOptions options = {}) {
        camera_ = SimCamera::Create(*FindCamera(name), options);
        ASSERT_NE(camera_, nullptr);
        client_ = std::make_unique<UsbClient>(camera_->DeviceObject());
    }

    // Configures, selects the window and turns streaming on.
    void Stream(const char* name, ULONG width, ULONG height) {
        Plug(name);
        ASSERT_EQ(client_->Configure(), STATUS_SUCCESS);
        const SensorFamily family = FamilyOfChip(camera_->Entry().chipId);
        std::istringstream in(kWindowWrites.at({family, {width, height}}));
        std::string item;
        while (in >> item)
            ASSERT_EQ(client_->WriteSensor(static_cast<UCHAR>(std::stoul(item.substr(0, 2), nullptr, 16)),
                                           static_cast<UCHAR>(std::stoul(item.substr(3, 2), nullptr, 16))),
                      STATUS_SUCCESS);
        ASSERT_EQ(camera_->Window(), (FrameSize{width, height}));
        ASSERT_EQ(client_->WriteBridge(0x0F, 0x03), STATUS_SUCCESS);
        reader_ = std::make_unique<BulkReader>(camera_->DeviceObject(), client_->VideoPipe());
    }

    // Submits reads of `chunk` bytes, `inFlight` at a time, until `total` came
    // back; returns the lengths in completion order.
    std::vector<ULONG> ReadLengths(ULONG chunk, size_t total, size_t inFlight = 3) {
        std::vector<ULONG> lengths;
        size_t next = 0;
        for (; next < inFlight && next < total; ++next) reader_->Submit(chunk);
        for (size_t i = 0; i < total; ++i) {
            EXPECT_TRUE(reader_->Wait(i));
            EXPECT_EQ((*reader_)[i].status, STATUS_SUCCESS);
            lengths.push_back((*reader_)[i].got);
            if (next < total) reader_->Submit(chunk), ++next;
        }
        return lengths;
    }

    // The frame assembled from reads [first, last).
    std::vector<UCHAR> Assemble(size_t first, size_t last) {
        std::vector<UCHAR> frame;
        for (size_t i = first; i < last; ++i)
            frame.insert(frame.end(), (*reader_)[i].buffer.begin(), (*reader_)[i].buffer.begin() + (*reader_)[i].got);
        return frame;
    }

    // The reader outlives the camera: a camera going away completes the reads
    // still queued, through the reader's completion routine.
    std::unique_ptr<BulkReader> reader_;
    std::unique_ptr<SimCamera> camera_;
    std::unique_ptr<UsbClient> client_;
};

}  // namespace sim
