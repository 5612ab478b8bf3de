// CPersistStream: the version DWORD, then the derived class's data.
#include <streams.h>

// Both arguments are ignored; the object starts with version 0 and not dirty.
CPersistStream::CPersistStream(IUnknown* punk, HRESULT* phr) : mPS_dwFileVersion(0), mPS_fDirty(FALSE) {
    UNREFERENCED_PARAMETER(punk);
    UNREFERENCED_PARAMETER(phr);
}

CPersistStream::~CPersistStream() = default;

STDMETHODIMP CPersistStream::Load(LPSTREAM pStm) {
    if (pStm == NULL) return E_POINTER;
    DWORD dwVersion = 0;
    ULONG cbRead = 0;
    HRESULT hr = pStm->Read(&dwVersion, sizeof(dwVersion), &cbRead);
    if (FAILED(hr)) return hr;
    // A stream shorter than the 4-byte version fails with STG_E_READFAULT.
    if (cbRead != sizeof(dwVersion)) return STG_E_READFAULT;
    // Stored before ReadFromStream so that the derived reader can branch on the saved version.
    mPS_dwFileVersion = dwVersion;
    hr = ReadFromStream(pStm);
    if (FAILED(hr)) return hr;
    // The dirty flag is cleared only after a successful read.
    mPS_fDirty = FALSE;
    return S_OK;
}

STDMETHODIMP CPersistStream::Save(LPSTREAM pStm, BOOL fClearDirty) {
    if (pStm == NULL) return E_POINTER;
    DWORD dwVersion = GetSoftwareVersion();
    // The written byte count is not checked.
    HRESULT hr = pStm->Write(&dwVersion, sizeof(dwVersion), NULL);
    if (FAILED(hr)) return hr;
    hr = WriteToStream(pStm);
    if (FAILED(hr)) return hr;
    if (fClearDirty) mPS_fDirty = FALSE;
    return S_OK;
}

STDMETHODIMP CPersistStream::GetSizeMax(ULARGE_INTEGER* pcbSize) {
    if (pcbSize == NULL) return E_POINTER;
    // Adds the version DWORD to the derived size: a SizeMax of 20 gives 24.
    pcbSize->QuadPart = (ULONGLONG)(sizeof(DWORD) + (DWORD)SizeMax());
    return S_OK;
}

STDMETHODIMP CPersistStream::IsDirty() { return mPS_fDirty ? S_OK : S_FALSE; }

HRESULT CPersistStream::WriteToStream(IStream* pStream) {
    UNREFERENCED_PARAMETER(pStream);
    // The default writes nothing after the version, so a saved stream holds only the version.
    return NOERROR;
}

HRESULT CPersistStream::ReadFromStream(IStream* pStream) {
    UNREFERENCED_PARAMETER(pStream);
    return NOERROR;
}
