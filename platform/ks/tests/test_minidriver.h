// A small KS minidriver for the class driver's tests: one capture filter with
// one output pin of two video ranges, a property set with a value item, and
// knobs that make its dispatch routines fail or record what they saw. It is
// built the way a camera minidriver is (bags, KsEdit, gate, clones), and runs
// on a test bus device under the Plug and Play stand-in.
#pragma once

#include <platform/ksclient.h>
#include <platform/pnp.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kstest {

SV_DEFINE_GUID(PROPSETID_Test, 0x5A1E0001, 0x1234, 0x4321, 0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07);
SV_DEFINE_GUID(SUBTYPE_Test, 0x47423142, 0x991C, 0x44FE, 0x81, 0x73, 0x17, 0x46, 0x99, 0x21, 0x15, 0xD1);
SV_DEFINE_GUID(SUBTYPE_Other, 0x57423142, 0x991C, 0x44FE, 0x81, 0x73, 0x17, 0x46, 0x99, 0x21, 0x15, 0xD1);

// Property ids of PROPSETID_Test.
enum : ULONG {
    kPropValue = 0,     // GET and SET, 40-byte request, stepped range -10..90 step 5, default 20
    kPropReadOnly = 1,  // GET only, ULONG, no value description
    kPropSized = 2,     // GET with MinData 0: answers the size query itself (12 bytes)
    kPropRangeOnly = 3, // GET, 40-byte request, stepped range -10..90 step 5, no default list
};

inline constexpr ULONG kTagContext = SvFourCC("Tmin");
inline constexpr ULONG kTagEdit = SvFourCC("KsEd");

struct Transition {
    KSSTATE to;
    KSSTATE from;
};

// Shared by the minidriver and the tests; reset by Knobs::Reset().
struct Knobs {
    std::atomic<NTSTATUS> filterCreateStatus{STATUS_SUCCESS};  // returned after the filter filled its bag
    std::atomic<NTSTATUS> pinCreateStatus{STATUS_SUCCESS};
    std::atomic<int> failTransitionTo{-1};                     // a state whose entry fails
    std::atomic<int> bagFrees{0};                              // free callbacks run
    std::atomic<int> intersectCalls{0};
    std::atomic<int> processCalls{0};
    std::atomic<int> processConcurrency{0};
    std::atomic<int> processMaxConcurrency{0};
    std::mutex lock;
    std::vector<Transition> transitions;
    std::vector<std::pair<bool, const KSDATARANGE*>> setFormatCalls;  // {had an old format, range}
    NTSTATUS firstRangeAnswer = STATUS_SUCCESS;  // SetDataFormat's answer for the pin's first range
    // Process: what the pin does with the leading edge; default is the
    // camera's way (clone each frame, advance the leading edge past it).
    std::function<NTSTATUS(PKSPIN)> process;
    PKSPIN lastPin = nullptr;
    LONGLONG propValue = 20;

    void Reset();
};
Knobs& TestKnobs();

// The test bus: a physical device object whose driver completes PnP IRPs.
class TestBus {
public:
    TestBus();
    ~TestBus();
    PDEVICE_OBJECT Pdo() const { return m_pdo; }

private:
    PDRIVER_OBJECT m_driver = nullptr;
    PDEVICE_OBJECT m_pdo = nullptr;
};

extern "C" NTSTATUS TestMinidriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

// The pin's context: where the camera-like Process keeps what it took.
// The clone's context area: the transfer side may take a clone only once
// Process has published it (its last touch of the clone).
struct PinContext {
    ULONG frameBytes;
    std::atomic<ULONG> published;
};

// The pin descriptor's two data ranges (640x480 and 320x240 of SUBTYPE_Test).
const KS_DATARANGE_VIDEO& TestRange(ULONG index);
// A format for one of them, as an intersection would make it.
KS_DATAFORMAT_VIDEOINFOHEADER TestFormat(LONG width, LONG height, const GUID& subtype = SUBTYPE_Test);
// KSPIN_CONNECT followed by the format.
std::vector<UCHAR> PinConnect(const KS_DATAFORMAT_VIDEOINFOHEADER& format, ULONG pinId = 0);

// A started device with the test minidriver, torn down in order.
class TestDevice {
public:
    TestDevice();  // loads, adds and starts; check Status()
    ~TestDevice();
    NTSTATUS Status() const { return m_status; }
    PnpDevice& Pnp() { return *m_device; }
    PDEVICE_OBJECT Pdo() { return m_bus.Pdo(); }
    void Remove();

private:
    TestBus m_bus;
    std::unique_ptr<PnpDriver> m_driver;
    std::unique_ptr<PnpDevice> m_device;
    NTSTATUS m_status;
};

}  // namespace kstest
