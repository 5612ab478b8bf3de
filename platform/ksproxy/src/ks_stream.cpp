// The KS side of a capture pin (see ks_stream.h).
#include "ks_stream.h"

#include <cstring>

namespace svproxy {
namespace {

constexpr ULONG kPollMs = 10;  // how long the I/O thread waits for a completion before refilling

}  // namespace

// TakeCompletion uses this test so that only these failures are reported to the client; other
// failed completions are recycled silently.
bool IsDeviceGone(NTSTATUS status) {
    return status == STATUS_DEVICE_NOT_CONNECTED || status == STATUS_NO_SUCH_DEVICE ||
           status == STATUS_DEVICE_REMOVED || status == STATUS_DELETE_PENDING;
}

// The connect request is the KSPIN_CONNECT followed directly by the format bytes, in one buffer.
// After the pin opens, its framing is read: a framing of 0 frames is taken as 1, and the bytes per
// frame are the range's maximum frame size.
NTSTATUS KsStream::Create(const KsFilter& filter, ULONG pinId, const Bytes& format, std::unique_ptr<KsStream>* stream) {
    std::unique_ptr<KsStream> made(new KsStream());
    KSPIN_CONNECT connect = {};
    connect.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
    connect.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
    connect.PinId = pinId;
    connect.Priority = {KSPRIORITY_NORMAL, 1};
    Bytes request(sizeof(connect) + format.size());
    std::memcpy(request.data(), &connect, sizeof(connect));
    std::memcpy(request.data() + sizeof(connect), format.data(), format.size());
    NTSTATUS status = KsCreatePinHandle(filter.Handle(), reinterpret_cast<const KSPIN_CONNECT*>(request.data()),
                                        (ULONG)request.size(), &made->pin_);
    if (!NT_SUCCESS(status)) {
        // Clears whatever the failed create left in the pin handle, so the destructor closes
        // nothing.
        made->pin_ = nullptr;
        return status;
    }
    KSALLOCATOR_FRAMING_EX framing = {};
    status = KsGetPinFraming(made->pin_, &framing);
    // Returning here destroys made, whose destructor closes the pin just created; *stream stays
    // untouched.
    if (!NT_SUCCESS(status)) return status;
    const KS_FRAMING_ITEM& item = framing.FramingItem[0];
    made->frames_ = item.Frames ? item.Frames : 1;
    made->frameBytes_ = item.FramingRange.Range.MaxFrameSize;
    *stream = std::move(made);
    return STATUS_SUCCESS;
}

KsStream::~KsStream() {
    Stop();
    if (pin_) (void)KsCloseObject(pin_);  // closing cannot be refused
}

// From RUN it only drops to PAUSE, and client and clock are ignored. From ACQUIRE or PAUSE it does
// nothing. Only from STOP does it attach the clock, step to ACQUIRE then PAUSE, reset the flags
// and start the I/O thread.
NTSTATUS KsStream::Pause(KsStreamClient* client, PFN_KS_CLOCK_TIME clock, PVOID clockContext) {
    if (state_ == KSSTATE_RUN) {
        NTSTATUS status = KsSetPinState(pin_, KSSTATE_PAUSE);
        if (NT_SUCCESS(status)) state_ = KSSTATE_PAUSE;
        return status;
    }
    if (state_ != KSSTATE_STOP) return STATUS_SUCCESS;
    NTSTATUS status = STATUS_SUCCESS;
    if (clock) {
        status = KsCreateMasterClock(clock, clockContext, &clock_);
        if (NT_SUCCESS(status)) status = KsSetPinMasterClock(pin_, clock_);
    }
    if (NT_SUCCESS(status)) status = KsSetPinState(pin_, KSSTATE_ACQUIRE);
    if (NT_SUCCESS(status)) {
        state_ = KSSTATE_ACQUIRE;
        status = KsSetPinState(pin_, KSSTATE_PAUSE);
    }
    // Stop steps the pin down from whatever state it reached and releases any clock created, so a
    // failed start ends in STOP.
    if (!NT_SUCCESS(status)) {
        Stop();
        return status;
    }
    state_ = KSSTATE_PAUSE;
    // These are set before the thread is constructed, so the new thread sees them from its first
    // step.
    client_ = client;
    stopping_ = false;
    failed_ = false;
    gap_ = true;
    thread_ = std::thread([this] { IoThread(); });
    return STATUS_SUCCESS;
}

// The start time is stored before the pin runs, so completions of this run subtract the new start.
// gap_ marks the run's first frame as a discontinuity.
NTSTATUS KsStream::Run(REFERENCE_TIME streamStart) {
    if (state_ == KSSTATE_RUN) return STATUS_SUCCESS;
    if (state_ != KSSTATE_PAUSE) return STATUS_INVALID_DEVICE_STATE;
    streamStart_ = streamStart;
    gap_ = true;
    NTSTATUS status = KsSetPinState(pin_, KSSTATE_RUN);
    if (NT_SUCCESS(status)) state_ = KSSTATE_RUN;
    return status;
}

// Calling it again is harmless: a stopped stream has no thread, so the loop and the clock step are
// skipped.
void KsStream::Stop() {
    // Leaving RUN first has the driver cancel its half-filled frames.
    if (state_ == KSSTATE_RUN && NT_SUCCESS(KsSetPinState(pin_, KSSTATE_PAUSE))) state_ = KSSTATE_PAUSE;
    if (thread_.joinable()) {
        // Set before cancelling so the I/O thread recycles the cancelled buffers instead of
        // delivering them, and returns once none is outstanding.
        stopping_ = true;
        (void)KsCancelBuffers(pin_);  // the I/O thread collects them
        thread_.join();
    }
    client_ = nullptr;
    // One step at a time; the class driver's STOP returns what is still queued.
    while (state_ != KSSTATE_STOP) {
        // KSSTATE counts up from STOP (0) to RUN (3), so from PAUSE this visits ACQUIRE and then
        // STOP.
        const KSSTATE to = static_cast<KSSTATE>(state_ - 1);
        (void)KsSetPinState(pin_, to);  // a stopping pin goes down whatever the driver answers
        state_ = to;
    }
    if (clock_) {
        (void)KsSetPinMasterClock(pin_, nullptr);  // the pin lets go of the clock first
        (void)KsCloseObject(clock_);
        clock_ = nullptr;
    }
}

// The thread queues buffers, then waits up to kPollMs for one completion and hands it on. It
// returns only when stopping and nothing is outstanding, so every lent buffer has come back
// through Deliver or Recycle by then.
void KsStream::IoThread() {
    ULONG outstanding = 0;
    for (;;) {
        // Keep every buffer the client can lend queued.
        while (!stopping_ && !failed_) {
            PVOID data = nullptr, cookie = nullptr;
            ULONG size = 0;
            // The client is asked to wait only when nothing is queued. With buffers outstanding,
            // the thread must stay free to collect completions.
            if (!client_->GetBuffer(outstanding == 0, &data, &size, &cookie)) break;
            auto slot = std::make_unique<Slot>();
            slot->cookie = cookie;
            slot->header = {};
            slot->header.Size = sizeof(KSSTREAM_HEADER);
            slot->header.FrameExtent = size;
            slot->header.Data = data;
            // The slot's address is the tag that comes back as done.Tag. Each slot lives on the
            // heap, so its header keeps its address while slots_ grows.
            const NTSTATUS status = KsQueueBuffers(pin_, &slot->header, 1, slot.get());
            // Any answer but pending hands the buffer back and stops the filling. failed_.exchange
            // makes sure the failure is reported only once per pause.
            if (status != STATUS_PENDING) {
                client_->Recycle(cookie);
                if (!stopping_ && !failed_.exchange(true)) client_->StreamFailed(status);
                break;
            }
            slots_.push_back(std::move(slot));
            ++outstanding;
        }
        if (outstanding == 0) {
            if (stopping_) return;
            if (failed_) {
                // Nothing more is queued after a failure; wait for Stop.
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
                continue;
            }
            // The client had nothing to lend (its allocator is going): ask again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        KS_COMPLETED_BUFFERS done = {};
        // A timeout or any other status means no completion was taken, so outstanding is left
        // unchanged.
        if (KsWaitForCompletedBuffers(pin_, kPollMs, &done) != STATUS_SUCCESS) {
            // A buffer queued just as Stop cancelled the others is cancelled here.
            if (stopping_) (void)KsCancelBuffers(pin_);
            continue;
        }
        --outstanding;
        TakeCompletion(done);
    }
}

// Finds the slot by tag and ignores an unknown tag. A failed or empty completion, or any
// completion while stopping, is recycled and leaves a gap.
void KsStream::TakeCompletion(const KS_COMPLETED_BUFFERS& done) {
    std::unique_ptr<Slot> slot;
    for (auto it = slots_.begin(); it != slots_.end(); ++it)
        if (it->get() == done.Tag) {
            slot = std::move(*it);
            slots_.erase(it);
            break;
        }
    if (!slot) return;
    const KSSTREAM_HEADER& header = slot->header;
    if (!NT_SUCCESS(done.Status) || header.DataUsed == 0 || stopping_) {
        client_->Recycle(slot->cookie);
        if (IsDeviceGone(done.Status) && !stopping_ && !failed_.exchange(true)) client_->StreamFailed(done.Status);
        gap_ = true;
        return;
    }
    KsFrame frame;
    frame.dataUsed = header.DataUsed;
    frame.timeValid = (header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) != 0;
    if (frame.timeValid) {
        // With PresentationTime 5,000,000 and streamStart 4,000,000, start is 1,000,000. With a
        // valid duration of 333,333, stop is 1,333,333; without one, stop equals start.
        frame.start = header.PresentationTime.Time - streamStart_;
        frame.stop = frame.start + ((header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DURATIONVALID) ? header.Duration : 0);
    }
    // The exchange clears gap_, so only the first frame after a gap carries the mark.
    frame.discontinuity = gap_.exchange(false) ||
                          (header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY) != 0;
    client_->Deliver(slot->cookie, frame);
}

}  // namespace svproxy
