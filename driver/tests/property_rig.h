// A started simulated camera with the driver over it and one filter opened by
// a Kernel Streaming client, plus property requests shaped as the plug-in
// sends them: one buffer that is both the property and the data.
#pragma once

#include <gtest/gtest.h>

#include <platform/ksclient.h>
#include <sim/camera.h>
#include <testing/camera_rig.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ks/device.h"
#include "model/model_block.h"
#include "properties/property_requests.h"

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
        started_ = capture::CameraRig::Open(*sim::FindCamera(camera), {}, {.modulePath = {}, .entry = DriverEntry},
                                            &rig_);
        if (NT_SUCCESS(started_)) {
            filter_ = rig_->Filter();
            rig_->Camera().Log().Clear();
        }
    }

    NTSTATUS started() const { return started_; }
    HANDLE filter() const { return filter_; }
    sim::SimCamera& camera() { return rig_->Camera(); }
    CameraDeviceContext& context() {
        return *static_cast<CameraDeviceContext*>(
            KsGetDeviceForDeviceObject(rig_->Device().FunctionalDeviceObject())->Context);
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

    // The camera-protocol requests since the last call (sim::VendorTraffic).
    std::string traffic() {
        std::string line = sim::VendorTraffic(camera().Log().Entries());
        camera().Log().Clear();
        return line;
    }

private:
    std::unique_ptr<capture::CameraRig> rig_;
    HANDLE filter_ = nullptr;
    NTSTATUS started_ = STATUS_UNSUCCESSFUL;
};

inline bool operator==(const PropertyEntry& a, const PropertyEntry& b) {
    return a.Value == b.Value && a.Flags == b.Flags;
}
inline std::ostream& operator<<(std::ostream& os, const PropertyEntry& e) {
    return os << "{" << e.Value << ", " << e.Flags << "}";
}
