// The camera rig (see camera_rig.h).
#include "testing/camera_rig.h"

#include <cstring>

namespace capture {
namespace {

// Rounds up to the next multiple of 8, the spacing between ranges in the pin's data-range list: 13
// becomes 16, 48 stays 48 and 0 stays 0.
constexpr ULONG AlignUp8(ULONG value) { return (value + 7U) & ~7U; }

template <typename T>
T readAt(const std::vector<UCHAR>& bytes, size_t offset) {
    // No bounds check is made here, so callers must make sure that offset + sizeof(T) fits in
    // bytes; the memcpy lets a value sit at any offset without an alignment requirement.
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Addresses pin 0, which is also the pin CaptureStream::Create connects, so the ranges read
// through this property are the ones a stream can use.
KSP_PIN pinProperty(ULONG id) {
    KSP_PIN p = {};
    p.Property.Set = KSPROPSETID_Pin;
    p.Property.Id = id;
    p.Property.Flags = KSPROPERTY_TYPE_GET;
    p.PinId = 0;
    return p;
}

// A property whose reply size is asked first.
NTSTATUS queryVariable(HANDLE object, PVOID property, ULONG propertyLength, std::vector<UCHAR>* reply) {
    // Two calls: the first, with no buffer, must answer STATUS_BUFFER_OVERFLOW and put the reply
    // size in needed; the second fills a buffer of exactly that size.
    ULONG needed = 0;
    NTSTATUS status = KsPropertyRequest(object, property, propertyLength, nullptr, 0, &needed);
    // A success on the sizing call brings no size, so it is turned into STATUS_UNSUCCESSFUL rather
    // than letting callers parse an empty reply; any other failure is passed on unchanged.
    if (status != STATUS_BUFFER_OVERFLOW) return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    reply->assign(needed, 0);
    return KsPropertyRequest(object, property, propertyLength, reply->data(), needed, &needed);
}

// Adds the frame-rate list for the mode's range to mode->intervals, keyed by the range's index and
// picture size.
NTSTATUS readIntervals(HANDLE filter, PinMode* mode) {
    KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S request = {};
    request.Property.Set = PROPSETID_VIDCAP_VIDEOCONTROL;
    request.Property.Id = KSPROPERTY_VIDEOCONTROL_FRAME_RATES;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.RangeIndex = mode->rangeIndex;
    request.Dimensions = {mode->width, mode->height};
    std::vector<UCHAR> reply;
    NTSTATUS status = queryVariable(filter, &request, sizeof(request), &reply);
    if (!NT_SUCCESS(status)) return status;
    const auto header = readAt<KSMULTIPLE_ITEM>(reply, 0);
    // Stops at the header's Count or at the last whole 8-byte interval in the reply, whichever
    // comes first; with a 48-byte reply and Count 5, i = 4 still fits, since 8 + 5 * 8 = 48.
    for (ULONG i = 0; i < header.Count && sizeof(KSMULTIPLE_ITEM) + (i + 1) * 8 <= reply.size(); ++i)
        mode->intervals.push_back(readAt<LONGLONG>(reply, sizeof(KSMULTIPLE_ITEM) + i * 8));
    return STATUS_SUCCESS;
}

}  // namespace

// --- CameraRig -------------------------------------------------------------------------

NTSTATUS CameraRig::Open(const sim::CameraEntry& camera, const sim::CameraOptions& options,
                         const DriverSource& driver, std::unique_ptr<CameraRig>* rig) {
    // On every early return, made goes out of scope and its destructor undoes whatever steps had
    // already succeeded; *rig is only written once all steps succeed.
    std::unique_ptr<CameraRig> made(new CameraRig());
    made->camera_ = sim::SimCamera::Create(camera, options);
    if (!made->camera_) return STATUS_INSUFFICIENT_RESOURCES;
    // A linked-in entry point takes priority; modulePath is used only when entry is null.
    NTSTATUS status = driver.entry ? PnpDriver::FromEntry(driver.entry, u"SorvineCam", &made->driver_)
                                   : PnpDriver::Load(driver.modulePath, &made->driver_);
    if (NT_SUCCESS(status)) status = made->driver_->AddDevice(made->camera_->DeviceObject(), &made->device_);
    if (NT_SUCCESS(status)) status = made->device_->Start();
    if (NT_SUCCESS(status)) status = KsOpenFilter(made->device_->FunctionalDeviceObject(), nullptr, &made->filter_);
    // Each step runs only if the previous one succeeded, so status holds the first failure:
    // creating the driver, adding the device, starting it or opening the filter.
    if (!NT_SUCCESS(status)) return status;
    *rig = std::move(made);
    return STATUS_SUCCESS;
}

// Tears down in the reverse order of Open: each object was made on top of the one before it, so
// the filter goes before the device, the device before the driver and the driver before the
// camera.
CameraRig::~CameraRig() {
    if (filter_) (void)KsCloseObject(filter_);
    if (device_) (void)device_->Remove();
    device_.reset();
    driver_.reset();
    camera_.reset();
}

// Each call makes a new handle on the same device, and it is not stored in the rig.
NTSTATUS CameraRig::OpenFilter(HANDLE* filter) {
    return KsOpenFilter(device_->FunctionalDeviceObject(), nullptr, filter);
}

// On a malformed reply, the modes already found stay in *modes and the error is returned.
NTSTATUS CameraRig::Modes(std::vector<PinMode>* modes) {
    modes->clear();
    KSP_PIN property = pinProperty(KSPROPERTY_PIN_DATARANGES);
    std::vector<UCHAR> reply;
    NTSTATUS status = queryVariable(filter_, &property, sizeof(property), &reply);
    if (!NT_SUCCESS(status)) return status;
    const auto header = readAt<KSMULTIPLE_ITEM>(reply, 0);
    // Ranges follow the 8-byte KSMULTIPLE_ITEM header, each starting at an 8-byte boundary.
    size_t at = sizeof(KSMULTIPLE_ITEM);
    for (ULONG i = 0; i < header.Count; ++i) {
        if (at + sizeof(KSDATARANGE) > reply.size()) return STATUS_INVALID_PARAMETER;
        const auto range = readAt<KSDATARANGE>(reply, at);
        // A FormatSize below the base range size would stop the walk from advancing safely, and
        // one running past the reply would read beyond it, so either ends the walk.
        if (range.FormatSize < sizeof(KSDATARANGE) || at + range.FormatSize > reply.size())
            return STATUS_INVALID_PARAMETER;
        // Only VideoInfo ranges large enough to hold a KS_DATARANGE_VIDEO become modes; other
        // ranges are skipped but still counted.
        if (range.FormatSize >= sizeof(KS_DATARANGE_VIDEO) && IsEqualGUID(range.Specifier, FORMAT_VideoInfo)) {
            const auto video = readAt<KS_DATARANGE_VIDEO>(reply, at);
            PinMode mode;
            // i counts every range, including skipped ones, so rangeIndex matches the pin's own
            // numbering used by the frame-rate query.
            mode.rangeIndex = i;
            mode.width = video.VideoInfoHeader.bmiHeader.biWidth;
            mode.height = video.VideoInfoHeader.bmiHeader.biHeight;
            mode.subtype = range.SubFormat;
            mode.minInterval = video.ConfigCaps.MinFrameInterval;
            mode.maxInterval = video.ConfigCaps.MaxFrameInterval;
            mode.defaultInterval = video.VideoInfoHeader.AvgTimePerFrame;
            // The raw range is kept whole so that Intersect can later send it back with a changed
            // frame interval.
            mode.range.assign(reply.begin() + (ptrdiff_t)at, reply.begin() + (ptrdiff_t)(at + range.FormatSize));
            (void)readIntervals(filter_, &mode);  // a camera without the query still streams
            modes->push_back(std::move(mode));
        }
        // A 180-byte range moves the next read 184 bytes on.
        at += AlignUp8(range.FormatSize);
    }
    return STATUS_SUCCESS;
}

// Only width and height are compared, so when two formats share a picture size, the first in pin
// order is returned.
const PinMode* FindMode(const std::vector<PinMode>& modes, LONG width, LONG height) {
    for (const PinMode& mode : modes)
        if (mode.width == width && mode.height == height) return &mode;
    return nullptr;
}

// --- CaptureStream ---------------------------------------------------------------------

NTSTATUS Intersect(HANDLE filter, const PinMode& mode, LONGLONG interval, std::vector<UCHAR>* format) {
    // Works on a copy so that mode.range keeps its reported interval. Modes only keeps ranges at
    // least a KS_DATARANGE_VIDEO long, so the write below stays inside it.
    std::vector<UCHAR> range = mode.range;
    const LONGLONG wanted = interval ? interval : mode.defaultInterval;
    // The requested interval replaces the range's AvgTimePerFrame, so the filter's intersection
    // sees the rate being asked for.
    std::memcpy(range.data() + offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader.AvgTimePerFrame), &wanted,
                sizeof(wanted));
    const KSDATARANGE* ranges[1] = {reinterpret_cast<const KSDATARANGE*>(range.data())};
    ULONG size = 0;
    NTSTATUS status = KsIntersectDataRanges(filter, 0, ranges, 1, nullptr, 0, &size);
    // Same sizing pattern as queryVariable: a sizing call that succeeds is reported as
    // STATUS_UNSUCCESSFUL.
    if (status != STATUS_BUFFER_OVERFLOW) return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    format->assign(size, 0);
    status = KsIntersectDataRanges(filter, 0, ranges, 1, format->data(), size, &size);
    // The second call may report fewer bytes than the first, so the format is trimmed to what was
    // actually written.
    if (NT_SUCCESS(status)) format->resize(size);
    return status;
}

// A failure after the pin is opened returns through made's destructor, which stops and closes the
// pin.
NTSTATUS CaptureStream::Create(HANDLE filter, const PinMode& mode, LONGLONG interval,
                               std::unique_ptr<CaptureStream>* stream) {
    std::unique_ptr<CaptureStream> made(new CaptureStream());
    NTSTATUS status = Intersect(filter, mode, interval, &made->format_);
    if (!NT_SUCCESS(status)) return status;
    // Interval() reports the interval in the format the filter returned, which can differ from the
    // one requested.
    made->interval_ = readAt<LONGLONG>(
        made->format_, offsetof(KS_DATAFORMAT_VIDEOINFOHEADER, VideoInfoHeader.AvgTimePerFrame));

    KSPIN_CONNECT connect = {};
    connect.Interface.Set = KSINTERFACESETID_Standard;
    connect.Medium.Set = KSMEDIUMSETID_Standard;
    connect.PinId = 0;
    connect.Priority = {KSPRIORITY_NORMAL, 1};
    // The pin-creation request is a KSPIN_CONNECT followed directly by the data format, in a
    // single buffer.
    std::vector<UCHAR> request(sizeof(connect) + made->format_.size());
    std::memcpy(request.data(), &connect, sizeof(connect));
    std::memcpy(request.data() + sizeof(connect), made->format_.data(), made->format_.size());
    status = KsCreatePinHandle(filter, reinterpret_cast<const KSPIN_CONNECT*>(request.data()),
                               (ULONG)request.size(), &made->pin_);
    if (!NT_SUCCESS(status)) return status;
    status = KsGetPinFraming(made->pin_, &made->framing_);
    if (!NT_SUCCESS(status)) return status;
    const KS_FRAMING_ITEM& item = made->framing_.FramingItem[0];
    // Uses the first framing item only: a Frames count of 0 still gives one buffer, and each
    // buffer has the item's minimum frame size.
    made->AllocateBuffers(item.Frames ? item.Frames : 1, item.FramingRange.Range.MinFrameSize);
    *stream = std::move(made);
    return STATUS_SUCCESS;
}

CaptureStream::~CaptureStream() {
    if (pin_) {
        (void)KsSetPinState(pin_, KSSTATE_STOP);
        // STOP returns every queued buffer; collect them before they go.
        Completed done;
        // Waits, up to 5 seconds each, until nothing is outstanding or a wait does not return
        // STATUS_SUCCESS (such as a timeout), so a stalled pin cannot hang the destructor.
        while (Outstanding() != 0 && Wait(5000, &done) == STATUS_SUCCESS) {
        }
        (void)KsCloseObject(pin_);
    }
    // The clock is closed only after the pin that used it.
    if (clock_) (void)KsCloseObject(clock_);
}

NTSTATUS CaptureStream::UseClock(PFN_KS_CLOCK_TIME time, PVOID context) {
    if (clock_) (void)KsCloseObject(clock_);
    // Clearing the handle before creating the new clock means a failed creation never leaves a
    // closed handle for the destructor to close again.
    clock_ = nullptr;
    NTSTATUS status = KsCreateMasterClock(time, context, &clock_);
    return NT_SUCCESS(status) ? KsSetPinMasterClock(pin_, clock_) : status;
}

NTSTATUS CaptureStream::SetState(KSSTATE state) { return KsSetPinState(pin_, state); }

NTSTATUS CaptureStream::Close() {
    const NTSTATUS status = KsCloseObject(pin_);
    // With pin_ null, the destructor skips stopping and draining, and Wait, Queue and SetState no
    // longer have a pin.
    pin_ = nullptr;
    return status;
}

void CaptureStream::AllocateBuffers(ULONG count, ULONG bytes) {
    // bytes 0 falls back to the framing's minimum frame size; Create passes that size itself.
    bufferBytes_ = bytes ? bytes : framing_.FramingItem[0].FramingRange.Range.MinFrameSize;
    buffers_.assign(count, std::vector<UCHAR>(bufferBytes_, 0));
    headers_.assign(count, KSSTREAM_HEADER{});
}

// An index past the buffers is refused before any memset or queueing.
NTSTATUS CaptureStream::Queue(ULONG index, int fill) {
    if (index >= buffers_.size()) return STATUS_INVALID_PARAMETER;
    // A negative fill leaves the bytes as they are; memset keeps only the low byte of fill.
    if (fill >= 0) std::memset(buffers_[index].data(), fill, buffers_[index].size());
    KSSTREAM_HEADER& header = headers_[index];
    header = {};
    header.Size = sizeof(KSSTREAM_HEADER);
    header.FrameExtent = (ULONG)buffers_[index].size();
    header.Data = buffers_[index].data();
    // The buffer index travels as the request's tag and comes back in Wait as completed.Tag.
    const NTSTATUS status = KsQueueBuffers(pin_, &header, 1, reinterpret_cast<PVOID>((ULONG_PTR)index));
    // A pending request counts as queued, so callers see success.
    return status == STATUS_PENDING ? STATUS_SUCCESS : status;
}

NTSTATUS CaptureStream::QueueAll(int fill) {
    // Stops at the first failure; buffers before it stay queued.
    for (ULONG i = 0; i < buffers_.size(); ++i) {
        const NTSTATUS status = Queue(i, fill);
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CaptureStream::Wait(ULONG timeoutMs, Completed* done) {
    KS_COMPLETED_BUFFERS completed = {};
    const NTSTATUS status = KsWaitForCompletedBuffers(pin_, timeoutMs, &completed);
    // STATUS_TIMEOUT, and any other status besides STATUS_SUCCESS, is passed back with done
    // untouched.
    if (status != STATUS_SUCCESS) return status;
    // The tag set in Queue gives back the buffer index, and from it the data pointer below.
    done->index = (ULONG)(ULONG_PTR)completed.Tag;
    done->status = completed.Status;
    done->header = *completed.Headers;
    done->data = buffers_[done->index].data();
    return STATUS_SUCCESS;
}

// The destructor's drain loop relies on this count.
ULONG CaptureStream::Outstanding() const { return KsOutstandingBuffers(pin_); }

}  // namespace capture
