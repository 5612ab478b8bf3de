// Stream persistence of a filter's settings: the stream holds the version of
// the software that wrote it (a DWORD) and then whatever WriteToStream
// wrote. The derived class also implements GetClassID (usually the filter's).
#pragma once

#include <dshowbase/unknown.h>

class CPersistStream : public IPersistStream {
public:
    CPersistStream(IUnknown* punk, HRESULT* phr);
    virtual ~CPersistStream();

    HRESULT SetDirty(BOOL fDirty) {
        mPS_fDirty = fDirty;
        return NOERROR;
    }

    // Reads the version (into mPS_dwFileVersion), then ReadFromStream; the
    // settings are clean afterwards. A failed read is returned at once.
    STDMETHODIMP Load(LPSTREAM pStm) override;
    // Writes GetSoftwareVersion(), then WriteToStream; clears the dirty flag
    // when asked.
    STDMETHODIMP Save(LPSTREAM pStm, BOOL fClearDirty) override;
    // The version DWORD plus SizeMax(); E_POINTER.
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* pcbSize) override;
    STDMETHODIMP IsDirty() override;  // S_OK when dirty, else S_FALSE

    virtual DWORD GetSoftwareVersion() { return 0; }
    // The base writes and reads nothing.
    virtual HRESULT WriteToStream(IStream* pStream);
    virtual HRESULT ReadFromStream(IStream* pStream);
    virtual int SizeMax() { return 0; }

protected:
    DWORD mPS_dwFileVersion;  // version read by the last Load
    BOOL mPS_fDirty;
};
