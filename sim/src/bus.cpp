// The bus thread: serves control requests at once and bulk reads as the
// sensor's frames come, and completes every IRP of the camera, in order,
// outside the camera's lock.
//
// On the pipe a frame is width x height bytes. A read of L bytes takes
// min(L, bytes left in the frame); a read that comes back short ends the
// frame, and a frame that ends exactly on a read boundary is closed by a
// zero-length read. The next frame starts with the next read.
#include "camera_impl.h"

#include <algorithm>
#include <cstring>

namespace sim {

using Clock = std::chrono::steady_clock;

void SimCamera::Impl::BusThread() {
    std::unique_lock lk(m_);
    for (;;) {
        const ULONGLONG seen = events_;
        std::vector<Completion> done;
        std::optional<Clock::time_point> wakeAt;
        for (PIRP irp : cancelled_) done.push_back({irp, STATUS_CANCELLED});
        counters_.bulkReadsCancelled += cancelled_.size();
        cancelled_.clear();
        if (unplugged_) {
            FailAll(done);
        } else {
            while (!control_.empty()) {
                PIRP irp = control_.front();
                control_.pop_front();
                done.push_back({irp, ProcessControl(URB_FROM_IRP(irp))});
            }
            ServeBulk(done, wakeAt);
        }
        if (done.empty()) {
            if (stopping_) break;
            const auto changed = [&] { return events_ != seen; };
            if (wakeAt)
                wake_.wait_until(lk, *wakeAt, changed);
            else
                wake_.wait(lk, changed);
            continue;
        }
        lk.unlock();
        Complete(done);
        lk.lock();
        progress_.notify_all();
    }
    busDone_ = true;
    progress_.notify_all();
}

void SimCamera::Impl::Complete(const std::vector<Completion>& done) {
    // USB completions arrive at DISPATCH_LEVEL.
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (const Completion& c : done) {
        if (c.length > 0) {
            const ULONG picture = c.scene->Bytes();
            const ULONG inPicture = c.offset < picture ? std::min(c.length, picture - c.offset) : 0;
            c.scene->Write(c.offset, inPicture, c.buffer);
            std::memset(c.buffer + inPicture, 0, c.length - inPicture);
        }
        c.irp->IoStatus.Status = c.status;
        c.irp->IoStatus.Information = 0;
        IoCompleteRequest(c.irp, IO_NO_INCREMENT);
    }
    KeLowerIrql(old);
}

void SimCamera::Impl::FailAll(std::vector<Completion>& done) {
    auto fail = [&](PIRP irp) {
        PURB urb = URB_FROM_IRP(irp);
        urb->UrbHeader.Status = USBD_STATUS_DEVICE_GONE;
        if (urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
            urb->UrbBulkOrInterruptTransfer.TransferBufferLength = 0;
        done.push_back({irp, STATUS_DEVICE_NOT_CONNECTED});
    };
    for (PIRP irp : control_) fail(irp);
    control_.clear();
    for (PIRP irp : bulk_) {
        if (IoSetCancelRoutine(irp, nullptr) == nullptr) {
            cancelling_.push_back(irp);  // its canceller is on the way: CancelRead completes it
        } else {
            LoggedRequest e{.kind = RequestKind::BulkRead, .requestType = 0x80,
                            .asked = URB_FROM_IRP(irp)->UrbBulkOrInterruptTransfer.TransferBufferLength,
                            .status = STATUS_DEVICE_NOT_CONNECTED};
            log_.Append(e);
            fail(irp);
        }
    }
    bulk_.clear();
    frameActive_ = false;
}

void SimCamera::Impl::EndFrame(bool sent) {
    frameActive_ = false;
    zeroLengthDue_ = false;
    if (sent) ++counters_.framesSent;
}

bool SimCamera::Impl::StartFrame(std::optional<Clock::time_point>& wakeAt) {
    if (noData_ || !regs_.Streaming()) return false;
    const std::optional<FrameSize> size = DecodeWindow(family_, regs_);
    if (!size) return false;  // a window the sensor does not know: nothing to send
    const Clock::time_point now = Clock::now();
    if (timeScale_ > 0 && now < nextFrameDue_) {
        wakeAt = nextFrameDue_;
        return false;
    }
    const ULONG index = nextFrameIndex_++;
    ApplyAutomaticModes(regs_, index);
    ++counters_.framesProduced;
    const auto interval = std::chrono::nanoseconds(
        static_cast<LONGLONG>(static_cast<double>(sim::FrameInterval(family_, *size, regs_)) * 100.0 * timeScale_));
    nextFrameDue_ = now + interval;

    ULONG extra = 0;
    if (const std::optional<FrameFault> f = Trigger(frameFaults_, [](const FrameFault&) { return true; })) {
        switch (f->kind) {
        case FrameFaultKind::Drop:
            ++counters_.framesDropped;
            progress_.notify_all();
            return true;  // made and lost: try the next one
        case FrameFaultKind::NoData:
            noData_ = true;
            return false;
        case FrameFaultKind::Unplug:
            unplugged_ = true;
            ++events_;
            return false;
        case FrameFaultKind::Long:
            extra = f->bytes;
            break;
        }
    }
    scene_ = std::make_shared<const SceneWriter>(SceneFromRegisters(regs_, *size, entry_.monochrome, index));
    const ULONG length = size->Bytes() + extra;
    frameActive_ = true;
    zeroLengthDue_ = false;
    frameLength_ = length;
    frameOffset_ = 0;
    frameIndex_ = index;
    return true;
}

void SimCamera::Impl::ServeBulk(std::vector<Completion>& done,
                                std::optional<Clock::time_point>& wakeAt) {
    while (!bulk_.empty() && !unplugged_ && regs_.Streaming() && !noData_) {
        if (!frameActive_) {
            if (!StartFrame(wakeAt)) return;
            continue;
        }
        if (HoldDue()) return;
        PIRP irp = bulk_.front();
        bulk_.pop_front();
        if (IoSetCancelRoutine(irp, nullptr) == nullptr) {
            // Its canceller owns it now and still reads it: CancelRead
            // completes it.
            cancelling_.push_back(irp);
            continue;
        }
        ServeRead(irp, done);
    }
}

bool SimCamera::Impl::HoldDue() {
    // The read fault that the next read would meet, without counting a read.
    for (auto it = readFaults_.begin(); it != readFaults_.end(); ++it) {
        if (it->after > 0) continue;
        if (it->fault.kind != ReadFaultKind::Hold) return false;
        if (it->left == 0 || --it->left == 0) readFaults_.erase(it);
        noData_ = true;  // until the plan is cleared
        return true;
    }
    return false;
}

void SimCamera::Impl::ServeRead(PIRP irp, std::vector<Completion>& done) {
    PURB urb = URB_FROM_IRP(irp);
    auto& t = urb->UrbBulkOrInterruptTransfer;
    const ULONG asked = t.TransferBufferLength;
    LoggedRequest e{.kind = RequestKind::BulkRead, .requestType = 0x80, .asked = asked, .frame = frameIndex_};
    // Holds are taken before a read is served (HoldDue), never here.
    const std::optional<ReadFault> fault =
        Trigger(readFaults_, [](const ReadFault& f) { return f.kind != ReadFaultKind::Hold || f.after > 0; });
    ++counters_.bulkReadsCompleted;
    if (fault && fault->kind == ReadFaultKind::Fail) {
        // The transfer breaks off: nothing lands in the buffer and the bridge
        // gives up the frame.
        t.TransferBufferLength = 0;
        urb->UrbHeader.Status = USBD_STATUS_DEV_NOT_RESPONDING;
        EndFrame(false);
        e.status = NT_SUCCESS(fault->status) ? STATUS_UNSUCCESSFUL : fault->status;
        log_.Append(e);
        done.push_back({irp, e.status});
        return;
    }
    Completion c{irp, STATUS_SUCCESS};
    ULONG n = 0;
    bool ends = false, sent = false;
    if (zeroLengthDue_) {
        ends = sent = true;
    } else {
        n = std::min(asked, frameLength_ - frameOffset_);
        if (fault) n = std::min(n, fault->bytes);
        c.scene = scene_;
        c.buffer = static_cast<UCHAR*>(t.TransferBuffer);
        c.offset = frameOffset_;
        c.length = n;
        frameOffset_ += n;
        if (frameOffset_ == frameLength_) {
            ends = sent = n < asked;
            zeroLengthDue_ = !ends;
        } else if (fault && fault->kind == ReadFaultKind::Short) {
            ends = true;  // the rest of the frame is lost
        }
    }
    if (ends) EndFrame(sent);
    t.TransferBufferLength = n;
    urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
    counters_.bytesSent += n;
    e.delivered = n;
    log_.Append(e);
    done.push_back(std::move(c));
}

}  // namespace sim
