// Recording and replaying a capture filter's Kernel Streaming requests.
#include "ks_recording.h"

#include <ksproxy.h>

#include <string.h>

namespace page_check {

namespace {

// Lowercase only, matching what Nibble accepts when a recording is read back.
const char kDigits[] = "0123456789abcdef";

// Turns each byte into two digits, high nibble first, so 0x3A becomes "3a". An empty buffer
// becomes "-" so that its field is not lost when the line is split at spaces.
std::string Hex(const std::vector<BYTE>& Bytes)
{
    if (Bytes.empty()) return "-";
    std::string text;
    text.reserve(Bytes.size() * 2);
    for (BYTE b : Bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// Uppercase digits give -1, so a recording with them fails to read.
int Nibble(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The inverse of Hex: "-" gives no bytes. Odd length or a non-digit gives false, leaving in Bytes
// whatever was decoded before the bad pair.
bool FromHex(const std::string& Text, std::vector<BYTE>* Bytes)
{
    Bytes->clear();
    if (Text == "-") return true;
    if (Text.size() % 2 != 0) return false;
    for (size_t i = 0; i < Text.size(); i += 2) {
        const int high = Nibble(Text[i]), low = Nibble(Text[i + 1]);
        if (high < 0 || low < 0) return false;
        Bytes->push_back((BYTE)(high * 16 + low));
    }
    return true;
}

std::string GuidText(const GUID& Guid)
{
    char text[48];
    // The usual braced GUID form, 38 characters plus the terminator, which fits in 48.
    snprintf(text, sizeof(text), "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned long)Guid.Data1,
             Guid.Data2, Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4],
             Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
    return text;
}

// Data must hold at least Length bytes.
std::vector<BYTE> BytesOf(const void* Data, ULONG Length)
{
    const BYTE* p = (const BYTE*)Data;
    return std::vector<BYTE>(p, p + Length);
}

// Splits a line at spaces.
std::vector<std::string> Fields(const std::string& Line)
{
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < Line.size()) {
        size_t end = Line.find(' ', at);
        if (end == std::string::npos) end = Line.size();
        // Skips empty pieces, so runs of spaces count as one separator: "P  ab" gives two fields.
        if (end > at) fields.push_back(Line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

// Drops '\r' so files with CRLF line ends read the same. It returns false only at end of file with
// nothing read, so a last line without '\n' is still returned.
bool ReadLine(FILE* File, std::string* Line)
{
    Line->clear();
    int c;
    while ((c = fgetc(File)) != EOF && c != '\n')
        if (c != '\r') *Line += (char)c;
    return c != EOF || !Line->empty();
}

}  // namespace

// Property gets and method reads send no data, so only sets, writes and every event have input
// worth keeping.
bool CarriesData(char Kind, const KSIDENTIFIER& Request)
{
    switch (Kind) {
    case 'P': return (Request.Flags & KSPROPERTY_TYPE_SET) != 0;
    case 'M': return (Request.Flags & KSMETHOD_TYPE_WRITE) != 0;
    default: return true;
    }
}

std::string Describe(const KsExchange& Exchange)
{
    const char* kind = Exchange.Kind == 'P' ? "property" : Exchange.Kind == 'M' ? "method" : "event";
    // Too short to hold an identifier, so only its size can be shown.
    if (Exchange.Request.size() < sizeof(KSIDENTIFIER))
        return std::string(kind) + " of " + std::to_string(Exchange.Request.size()) + " bytes";
    KSIDENTIFIER id;
    memcpy(&id, Exchange.Request.data(), sizeof(id));
    char text[160];
    snprintf(text, sizeof(text), "%s %s id %lu flags 0x%lX, request %u bytes, data %s%lu", kind,
             GuidText(id.Set).c_str(), (unsigned long)id.Id, (unsigned long)id.Flags,
             (unsigned)Exchange.Request.size(), Exchange.HasData ? "" : "none ", (unsigned long)Exchange.DataLength);
    return text;
}

bool WriteRecording(FILE* File, const std::vector<KsExchange>& Exchanges)
{
    for (const KsExchange& e : Exchanges) {
        // A readable summary line; ReadRecording skips it as a '#' line.
        fprintf(File, "# %s -> 0x%08lX\n", Describe(e).c_str(), (unsigned long)e.Result);
        // Seven space-separated fields in the order that ReadRecording expects. The data length is
        // "-" when no buffer was passed.
        fprintf(File, "%c %s %s %s 0x%08lX %lu %s\n", e.Kind, Hex(e.Request).c_str(),
                e.HasData ? std::to_string(e.DataLength).c_str() : "-", Hex(e.DataIn).c_str(),
                (unsigned long)e.Result, (unsigned long)e.Returned, Hex(e.DataOut).c_str());
    }
    return ferror(File) == 0;
}

bool ReadRecording(FILE* File, std::vector<KsExchange>* Exchanges, std::string* Error)
{
    Exchanges->clear();
    std::string line;
    int number = 0;
    while (ReadLine(File, &line)) {
        ++number;
        // The number counts skipped lines too, so the error names the line as it stands in the
        // file.
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = Fields(line);
        KsExchange e;
        bool ok = f.size() == 7 && f[0].size() == 1 && (f[0][0] == 'P' || f[0][0] == 'M' || f[0][0] == 'E');
        if (ok) {
            e.Kind = f[0][0];
            e.HasData = f[2] != "-";
            e.DataLength = e.HasData ? (ULONG)strtoul(f[2].c_str(), NULL, 10) : 0;
            e.Result = (HRESULT)strtoul(f[4].c_str(), NULL, 16);
            e.Returned = (ULONG)strtoul(f[5].c_str(), NULL, 10);
            // Requires a whole KSIDENTIFIER, which Describe and CarriesData read. It also requires
            // DataOut to be empty or exactly DataLength, which lets ReplayChannel copy it into a
            // buffer of that length.
            ok = FromHex(f[1], &e.Request) && FromHex(f[3], &e.DataIn) && FromHex(f[6], &e.DataOut) &&
                 e.Request.size() >= sizeof(KSIDENTIFIER) && (e.DataOut.empty() || e.DataOut.size() == e.DataLength);
        }
        if (!ok) {
            *Error = "line " + std::to_string(number) + " is not an exchange";
            return false;
        }
        Exchanges->push_back(e);
    }
    return true;
}

// ---------------------------------------------------------------------------

RecordingChannel::RecordingChannel(IKsControl* Target) : m_pTarget(Target)
{
    // Balanced by the Release in the destructor; copying is declared private so that no second
    // object releases it.
    m_pTarget->AddRef();
}

RecordingChannel::~RecordingChannel()
{
    m_pTarget->Release();
}

HRESULT RecordingChannel::Send(char Kind, KSIDENTIFIER* Request, ULONG RequestLength, LPVOID Data, ULONG DataLength,
                               ULONG* BytesReturned)
{
    KsExchange e;
    e.Kind = Kind;
    e.Request = BytesOf(Request, RequestLength);
    e.HasData = Data != NULL;
    e.DataLength = DataLength;
    // Taken before the call, because the target may overwrite the buffer.
    if (Data != NULL && RequestLength >= sizeof(KSIDENTIFIER) && CarriesData(Kind, *Request))
        e.DataIn = BytesOf(Data, DataLength);
    ULONG returned = 0;
    switch (Kind) {
    case 'P': e.Result = m_pTarget->KsProperty(Request, RequestLength, Data, DataLength, &returned); break;
    case 'M': e.Result = m_pTarget->KsMethod(Request, RequestLength, Data, DataLength, &returned); break;
    default: e.Result = m_pTarget->KsEvent(Request, RequestLength, Data, DataLength, &returned); break;
    }
    e.Returned = returned;
    // The whole buffer after the call, whatever the result, not only the returned bytes.
    if (Data != NULL) e.DataOut = BytesOf(Data, DataLength);
    if (BytesReturned) *BytesReturned = returned;
    m_Exchanges.push_back(e);
    return e.Result;
}

HRESULT ReplayChannel::Send(char Kind, KSIDENTIFIER* Request, ULONG RequestLength, LPVOID Data, ULONG DataLength,
                            ULONG* BytesReturned)
{
    // Zeroed first so that every failing path reports nothing returned.
    if (BytesReturned) *BytesReturned = 0;
    if (m_Diverged) return E_FAIL;
    KsExchange asked;
    asked.Kind = Kind;
    asked.Request = BytesOf(Request, RequestLength);
    asked.HasData = Data != NULL;
    asked.DataLength = DataLength;
    // Built with the same rules as RecordingChannel::Send, so the fields compare like for like.
    if (Data != NULL && RequestLength >= sizeof(KSIDENTIFIER) && CarriesData(Kind, *Request))
        asked.DataIn = BytesOf(Data, DataLength);
    if (m_Next >= m_Exchanges.size()) {
        printf("replay: request %u is past the recording: %s\n", (unsigned)m_Next + 1, Describe(asked).c_str());
        m_Diverged = true;
        return E_FAIL;
    }
    const KsExchange& e = m_Exchanges[m_Next];
    // The result and data out are not compared: they are what the replay supplies.
    if (e.Kind != asked.Kind || e.Request != asked.Request || e.HasData != asked.HasData ||
        e.DataLength != asked.DataLength || e.DataIn != asked.DataIn) {
        printf("replay: request %u differs from the recording\n  recorded: %s\n            %s %s\n"
               "  asked:    %s\n            %s %s\n",
               (unsigned)m_Next + 1, Describe(e).c_str(), Hex(e.Request).c_str(), Hex(e.DataIn).c_str(),
               Describe(asked).c_str(), Hex(asked.Request).c_str(), Hex(asked.DataIn).c_str());
        m_Diverged = true;
        return E_FAIL;
    }
    // Advances only on a match, so Replayed counts the requests answered.
    ++m_Next;
    // DataLength matched the recording, and ReadRecording holds DataOut to that length, so the
    // copy stays inside the caller's buffer.
    if (Data != NULL && !e.DataOut.empty()) memcpy(Data, e.DataOut.data(), e.DataOut.size());
    if (BytesReturned) *BytesReturned = e.Returned;
    return e.Result;
}

}  // namespace page_check
