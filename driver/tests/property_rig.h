// A started simulated camera with the driver over it and one filter opened by
// a Kernel Streaming client, plus property requests shaped as the plug-in
// sends them: one buffer that is both the property and the data.
#pragma once

#include <gtest/gtest.h>

#include <platform/ksclient.h>
#include <platform/pnp.h>
#include <sim/camera.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device.h"
#include "model_block.h"
#include "property_requests.h"

inline KSPROPERTY makeProperty(const GUID& set, ULONG id, ULONG verb) {
    KSPROPERTY p = {};
    p.Set = set;
    p.Id = id;
    p.Flags = verb;
    return p;
}

class PropertyRig {
public:
    explicit PropertyRig(const char* camera) {
        camera_ = sim::SimCamera::Create(*sim::FindCamera(camera));
        NTSTATUS status = PnpDriver::FromEntry(DriverEntry, u"SorvineCam", &driver_);
        if (NT_SUCCESS(status)) status = driver_->AddDevice(camera_->DeviceObject(), &device_);
        if (NT_SUCCESS(status)) status = device_->Start();
        if (NT_SUCCESS(status)) status = KsOpenFilter(device_->FunctionalDeviceObject(), nullptr, &filter_);
        started_ = status;
        camera_->Log().Clear();
    }
    ~PropertyRig() {
        if (filter_) (void)KsCloseObject(filter_);
        if (device_) (void)device_->Remove();
    }

    NTSTATUS started() const { return started_; }
    HANDLE filter() const { return filter_; }
    sim::SimCamera& camera() { return *camera_; }
    CameraDeviceContext& context() {
        return *static_cast<CameraDeviceContext*>(
            KsGetDeviceForDeviceObject(device_->FunctionalDeviceObject())->Context);
    }
    ModelBlock& model() { return *context().Model; }
    PropertyBlock& block() { return *model().Properties; }

    // A value-set request (40 bytes) sent as both property and data.
    NTSTATUS get(const GUID& set, ULONG id, KSPROPERTY_VIDEOPROCAMP_S* reply, ULONG* returned = nullptr) {
        *reply = {};
        reply->Property = makeProperty(set, id, KSPROPERTY_TYPE_GET);
        return KsPropertyRequest(filter_, reply, sizeof(*reply), reply, sizeof(*reply), returned);
    }
    NTSTATUS set(const GUID& set, ULONG id, LONG value, ULONG flags, KSPROPERTY_VIDEOPROCAMP_S* sent = nullptr) {
        KSPROPERTY_VIDEOPROCAMP_S request = {};
        request.Property = makeProperty(set, id, KSPROPERTY_TYPE_SET);
        request.Value = value;
        request.Flags = flags;
        const NTSTATUS status = KsPropertyRequest(filter_, &request, sizeof(request), &request, sizeof(request), nullptr);
        if (sent) *sent = request;
        return status;
    }
    // Any request whose buffer is both property and data.
    template <typename Request>
    NTSTATUS send(Request* request, ULONG verb, const GUID& set, ULONG id, ULONG* returned = nullptr) {
        request->Property = makeProperty(set, id, verb);
        return KsPropertyRequest(filter_, request, sizeof(*request), request, sizeof(*request), returned);
    }

    // The camera-protocol requests since the last call: "S10=64" sensor
    // write, "S?10" sensor read, "B0F=03" bridge write, "B?0F" bridge read.
    std::string traffic() {
        std::string out;
        for (const sim::LoggedRequest& r : camera_->Log().Entries(sim::RequestKind::Vendor)) {
            char text[16];
            const char unit = (r.request == 0x02 || r.request == 0x03) ? 'S' : 'B';
            if (r.IsIn())
                std::snprintf(text, sizeof(text), "%c?%02X", unit, r.index);
            else
                std::snprintf(text, sizeof(text), "%c%02X=%02X", unit, r.index, r.value & 0xFF);
            if (!out.empty()) out += ' ';
            out += text;
        }
        camera_->Log().Clear();
        return out;
    }

private:
    std::unique_ptr<sim::SimCamera> camera_;
    std::unique_ptr<PnpDriver> driver_;
    std::unique_ptr<PnpDevice> device_;
    HANDLE filter_ = nullptr;
    NTSTATUS started_ = STATUS_UNSUCCESSFUL;
};

inline bool operator==(const PropertyEntry& a, const PropertyEntry& b) {
    return a.Value == b.Value && a.Flags == b.Flags;
}
inline std::ostream& operator<<(std::ostream& os, const PropertyEntry& e) {
    return os << "{" << e.Value << ", " << e.Flags << "}";
}
