// The in-memory stream of CreateStreamOnHGlobal: a growable byte buffer with
// a seek pointer, counted as a runtime object by the accounting.
#include "internal.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Streams stay within what a 32-bit size and a ULONG count can address.
constexpr ULONGLONG kLargestStream = 0x7FFFFFFF;

// A reference-counted IStream over a byte vector. Every method that reads or changes the data or
// the position first takes m_lock. The object starts with one reference and deletes itself when
// the count reaches zero.
class MemoryStream final : public IStream {
public:
    MemoryStream() = default;

    // The same IStream pointer is answered for IUnknown, ISequentialStream and IStream, with a
    // reference added; for any other interface *ppv is cleared.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) ||
            IsEqualIID(riid, IID_IStream)) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The decremented count is kept in a local because no member may be read after delete
        // this. Untrack runs first, so the accounting forgets the object while its address is
        // still valid.
        const ULONG refs = --m_refs;
        if (refs == 0) {
            svcom::Untrack(this, svcom::Tracked::Object);
            delete this;
        }
        return refs;
    }

    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(m_lock);
        ULONG n = 0;
        // n is the bytes left after the position, capped at cb: with 10 bytes, position 8 and cb
        // 5, n is 2. A position at or past the end, which Seek allows, reads nothing.
        if (m_position < m_data.size()) n = (ULONG)std::min<ULONGLONG>(cb, m_data.size() - m_position);
        if (n) std::memcpy(pv, m_data.data() + m_position, n);
        m_position += n;
        if (pcbRead) *pcbRead = n;
        return S_OK;  // a short read at the end is still a success
    }

    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(m_lock);
        // The sum is taken in 64 bits so it cannot wrap: position 0x7FFFFFF0 plus cb 0x20 exceeds
        // kLargestStream and fails with nothing written.
        const ULONGLONG end = m_position + cb;
        if (end > kLargestStream) return STG_E_MEDIUMFULL;
        // Resize zero-fills what it adds, so a write after a seek past the end leaves zeros in the
        // gap.
        if (end > m_data.size() && !Resize(end)) return E_OUTOFMEMORY;
        if (cb) std::memcpy(m_data.data() + m_position, pv, cb);
        m_position = end;
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
        std::lock_guard<std::mutex> lock(m_lock);
        LONGLONG base;
        switch (dwOrigin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = (LONGLONG)m_position; break;
        case STREAM_SEEK_END: base = (LONGLONG)m_data.size(); break;
        default: return STG_E_INVALIDFUNCTION;
        }
        // From the end of a 6-byte stream, a move of -4 gives 2. A negative target, or one beyond
        // kLargestStream, is refused.
        const LONGLONG target = base + dlibMove.QuadPart;
        if (dlibMove.QuadPart > (LONGLONG)kLargestStream || target < 0 || target > (LONGLONG)kLargestStream)
            return STG_E_INVALIDFUNCTION;  // the position stays where it was
        m_position = (ULONGLONG)target;  // past the end is allowed; a write fills the gap with zeros
        if (plibNewPosition) plibNewPosition->QuadPart = m_position;
        return S_OK;
    }

    // Only the data change; the position stays, so after shrinking below it reads return nothing
    // until a seek or write.
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override {
        if (libNewSize.QuadPart > kLargestStream) return STG_E_MEDIUMFULL;
        std::lock_guard<std::mutex> lock(m_lock);
        return Resize(libNewSize.QuadPart) ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                     ULARGE_INTEGER* pcbWritten) override {
        if (!pstm) return STG_E_INVALIDPOINTER;
        // The bytes are copied out under the lock and handed to pstm only after it is released, so
        // pstm's Write never runs while this stream's mutex is held, including when pstm is this
        // stream.
        std::vector<BYTE> chunk;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ULONGLONG n = 0;
            if (m_position < m_data.size()) n = std::min<ULONGLONG>(cb.QuadPart, m_data.size() - m_position);
            chunk.assign(m_data.begin() + (ptrdiff_t)m_position, m_data.begin() + (ptrdiff_t)(m_position + n));
            m_position += n;
        }
        ULONG written = 0;
        const HRESULT hr = pstm->Write(chunk.data(), (ULONG)chunk.size(), &written);
        if (pcbRead) pcbRead->QuadPart = chunk.size();
        if (pcbWritten) pcbWritten->QuadPart = written;
        return hr;
    }

    // Commit and Revert have nothing to do for data that live only in memory; region locking is
    // not supported.
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }

    HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
        if (!pstatstg) return STG_E_INVALIDPOINTER;
        // Only the STATFLAG_NONAME and STATFLAG_NOOPEN bits are accepted; any other bit fails
        // before the structure is touched.
        if (grfStatFlag & ~DWORD(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
        std::lock_guard<std::mutex> lock(m_lock);
        // Zeroing first leaves the times, clsid and all other unset fields zero.
        std::memset(pstatstg, 0, sizeof *pstatstg);
        pstatstg->pwcsName = nullptr;  // memory streams have no name
        pstatstg->type = STGTY_STREAM;
        pstatstg->cbSize.QuadPart = m_data.size();
        pstatstg->grfMode = STGM_READWRITE;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
        // Cloning is not supported; the out pointer is cleared so a caller never keeps a stale
        // value.
        if (ppstm) *ppstm = nullptr;
        return E_NOTIMPL;
    }

private:
    // An allocation failure becomes false, so callers answer E_OUTOFMEMORY rather than letting an
    // exception cross the COM boundary; added bytes are zero.
    bool Resize(ULONGLONG size) {
        try {
            m_data.resize((size_t)size, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // Starts at 1 for the reference that CreateStreamOnHGlobal hands to its caller.
    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;  // streams may be shared between threads
    std::vector<BYTE> m_data;
    ULONGLONG m_position = 0;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
    (void)fDeleteOnRelease;  // the stream always owns its memory
    if (!ppstm) return E_POINTER;
    *ppstm = nullptr;
    // Only a null hGlobal is accepted, since the stream keeps its bytes in its own vector.
    if (hGlobal) return E_INVALIDARG;
    // A failure plan can refuse the object before it is built. Tracking happens only once creation
    // succeeds, under the label "stream" that leak reports show.
    if (svcom::ShouldFail(svcom::Tracked::Object)) return E_OUTOFMEMORY;
    auto* stream = new (std::nothrow) MemoryStream;
    if (!stream) return E_OUTOFMEMORY;
    svcom::Track(stream, svcom::Tracked::Object, 0, "stream");
    *ppstm = stream;
    return S_OK;
}
