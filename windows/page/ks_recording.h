// The Kernel Streaming requests that a capture filter's IKsControl received,
// each with its reply, in order. The Linux page check records them over the
// proxy and the real driver; the Windows page check replays them, so that the
// page under Wine talks to the same camera without a driver.
//
// A recording is a text file, one exchange a line (lines starting with '#'
// describe the next one for a person):
//   P <request> <data length> <data in> <result> <bytes returned> <data out>
// where P is P, M or E (property, method, event), byte strings are hex ("-"
// for none), the data in is kept only for the requests that carry data to the
// driver (property sets, method writes) and the data out is the caller's
// whole data buffer after the call.
#pragma once

#include <windows.h>
#include <ks.h>
#include <ksproxy.h>

#include <stdio.h>

#include <string>
#include <vector>

namespace page_check {

struct KsExchange {
    char Kind = 'P';                 // 'P' property, 'M' method, 'E' event
    std::vector<BYTE> Request;       // the KSPROPERTY/KSMETHOD/KSEVENT buffer
    bool HasData = false;            // the caller passed a data buffer
    ULONG DataLength = 0;            // its length
    std::vector<BYTE> DataIn;        // what it held, when the request carries data
    HRESULT Result = S_OK;
    ULONG Returned = 0;
    std::vector<BYTE> DataOut;       // what it held after the call
};

// Whether the request hands data to the driver (so that its data buffer is
// part of what must match on replay).
bool CarriesData(char Kind, const KSIDENTIFIER& Request);

// "property {set} id 3 flags 0x1, data 40" for messages.
std::string Describe(const KsExchange& Exchange);

bool WriteRecording(FILE* File, const std::vector<KsExchange>& Exchanges);
// False with *Error set when a line does not parse.
bool ReadRecording(FILE* File, std::vector<KsExchange>* Exchanges, std::string* Error);

// Where IKsControl's calls go. Request is the property, method or event
// buffer; Data may be NULL.
class KsChannel {
public:
    virtual ~KsChannel() {}
    virtual HRESULT Send(char Kind, KSIDENTIFIER* Request, ULONG RequestLength, LPVOID Data, ULONG DataLength,
                         ULONG* BytesReturned) = 0;
};

// Sends every request on to a real IKsControl and keeps the exchange.
class RecordingChannel : public KsChannel {
public:
    // Holds a reference on Target.
    explicit RecordingChannel(IKsControl* Target);
    ~RecordingChannel();
    HRESULT Send(char Kind, KSIDENTIFIER* Request, ULONG RequestLength, LPVOID Data, ULONG DataLength,
                 ULONG* BytesReturned) override;
    const std::vector<KsExchange>& Exchanges() const { return m_Exchanges; }

private:
    RecordingChannel(const RecordingChannel&);
    RecordingChannel& operator=(const RecordingChannel&);
    IKsControl* m_pTarget;
    std::vector<KsExchange> m_Exchanges;
};

// Answers each request with the next recorded reply, once the request is
// the one recorded there (same kind, request bytes, data length and, where
// the request carries data, data). A request that differs, or one past the
// end, fails with E_FAIL, is reported on stdout and ends the replay: every
// later request fails too.
class ReplayChannel : public KsChannel {
public:
    explicit ReplayChannel(std::vector<KsExchange> Exchanges) : m_Exchanges(Exchanges) {}
    HRESULT Send(char Kind, KSIDENTIFIER* Request, ULONG RequestLength, LPVOID Data, ULONG DataLength,
                 ULONG* BytesReturned) override;
    bool Diverged() const { return m_Diverged; }
    size_t Replayed() const { return m_Next; }
    size_t Recorded() const { return m_Exchanges.size(); }

private:
    std::vector<KsExchange> m_Exchanges;
    size_t m_Next = 0;
    bool m_Diverged = false;
};

}  // namespace page_check
