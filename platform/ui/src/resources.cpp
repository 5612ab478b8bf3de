// Compiled resources by module: the .res images that modules register, the
// lookup of one resource by type and name, and the resource calls of the
// Windows API that read strings and bitmaps.
#include "internal.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <mutex>

namespace svui {
namespace {

// A type or name in a .res header: an ordinal (0xFFFF then the number) or a
// zero-terminated UTF-16 text.
struct ResName {
    bool IsOrdinal = true;
    WORD Ordinal = 0;
    std::u16string Text;
};

struct Entry {
    ResName Type;
    ResName Name;
    const BYTE* Data;
    DWORD Size;
};

struct Image {
    HMODULE Module;
    const BYTE* Bytes;
    std::vector<Entry> Entries;
};

std::mutex g_lock;
std::vector<Image>& Images() {
    static std::vector<Image> images;
    return images;
}

WORD ReadWord(const BYTE* p) { return (WORD)(p[0] | (p[1] << 8)); }
DWORD ReadDword(const BYTE* p) { return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24); }

// Reads a name at Offset within [0, End); false when it runs past End.
bool ReadName(const BYTE* Base, size_t End, size_t* Offset, ResName* Name) {
    if (*Offset + 2 > End) return false;
    if (ReadWord(Base + *Offset) == 0xFFFF) {
        if (*Offset + 4 > End) return false;
        Name->IsOrdinal = true;
        Name->Ordinal = ReadWord(Base + *Offset + 2);
        *Offset += 4;
        return true;
    }
    Name->IsOrdinal = false;
    for (;;) {
        if (*Offset + 2 > End) return false;
        WCHAR c = ReadWord(Base + *Offset);
        *Offset += 2;
        if (c == 0) return true;
        Name->Text.push_back(c);
    }
}

// Splits a .res image into its entries. A damaged entry ends the walk: the
// entries before it stay usable, nothing after it is trusted.
std::vector<Entry> ParseImage(const BYTE* Bytes, size_t Size) {
    std::vector<Entry> entries;
    size_t at = 0;
    while (at + 8 <= Size) {
        DWORD dataSize = ReadDword(Bytes + at);
        DWORD headerSize = ReadDword(Bytes + at + 4);
        if (headerSize < 16 || headerSize > Size - at || dataSize > Size - at - headerSize) break;
        size_t headerEnd = at + headerSize;
        size_t cursor = at + 8;
        Entry e{};
        if (!ReadName(Bytes, headerEnd, &cursor, &e.Type) || !ReadName(Bytes, headerEnd, &cursor, &e.Name)) break;
        e.Data = Bytes + headerEnd;
        e.Size = dataSize;
        // The leading empty entry (type 0) only marks the file as 32-bit.
        if (!(e.Type.IsOrdinal && e.Type.Ordinal == 0)) entries.push_back(std::move(e));
        at = headerEnd + dataSize;
        at = (at + 3) & ~(size_t)3;
    }
    return entries;
}

bool Matches(const ResName& Have, LPCWSTR Want) {
    if (IS_INTRESOURCE(Want)) return Have.IsOrdinal && Have.Ordinal == (WORD)(ULONG_PTR)Want;
    std::u16string_view want(Want);
    // "#123" names the ordinal 123, as on Windows.
    if (!want.empty() && want[0] == u'#') {
        DWORD n = 0;
        for (size_t i = 1; i < want.size(); ++i) {
            if (want[i] < u'0' || want[i] > u'9') return false;
            n = n * 10 + (want[i] - u'0');
            if (n > 0xFFFF) return false;
        }
        return Have.IsOrdinal && Have.Ordinal == n;
    }
    return !Have.IsOrdinal && SameName(Have.Text, want);
}

int ModuleBaseCallback(struct dl_phdr_info* Info, size_t, void* Out) {
    ElfW(Addr) lowest = ~(ElfW(Addr))0;
    for (int i = 0; i < Info->dlpi_phnum; ++i)
        if (Info->dlpi_phdr[i].p_type == PT_LOAD && Info->dlpi_phdr[i].p_vaddr < lowest)
            lowest = Info->dlpi_phdr[i].p_vaddr;
    *(uintptr_t*)Out = Info->dlpi_addr + (lowest == ~(ElfW(Addr))0 ? 0 : lowest);
    return 1;  // the first object is the main program
}

}  // namespace

bool SameName(std::u16string_view A, std::u16string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i) {
        char16_t a = A[i], b = B[i];
        if (a >= u'A' && a <= u'Z') a = (char16_t)(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z') b = (char16_t)(b - u'A' + u'a');
        if (a != b) return false;
    }
    return true;
}

bool FindResourceData(HMODULE Module, LPCWSTR Type, LPCWSTR Name, ResourceData* Found) {
    if (!Module) Module = SvUiMainModule();
    if (!Name) {
        SetError(kErrorResourceNameNotFound);
        return false;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    bool typeSeen = false;
    for (const Image& image : Images()) {
        if (image.Module != Module) continue;
        for (const Entry& e : image.Entries) {
            if (!Matches(e.Type, Type)) continue;
            typeSeen = true;
            if (!Matches(e.Name, Name)) continue;
            Found->Data = e.Data;
            Found->Size = e.Size;
            return true;
        }
    }
    SetError(typeSeen ? kErrorResourceNameNotFound : kErrorResourceTypeNotFound);
    return false;
}

}  // namespace svui

using namespace svui;

HMODULE SvUiModuleOf(const void* Address) {
    Dl_info info{};
    if (!Address || !dladdr(Address, &info)) return nullptr;
    return (HMODULE)info.dli_fbase;
}

HMODULE SvUiMainModule() {
    static const uintptr_t base = [] {
        uintptr_t b = 0;
        dl_iterate_phdr(ModuleBaseCallback, &b);
        return b;
    }();
    return (HMODULE)base;
}

void SvUiRegisterResources(HMODULE Module, const BYTE* Image, SIZE_T Size) {
    if (!Image) return;
    std::vector<Entry> entries = ParseImage(Image, Size);
    std::lock_guard<std::mutex> guard(g_lock);
    Images().push_back({Module, Image, std::move(entries)});
}

void SvUiRegisterModuleResources(const void* Anchor, const BYTE* Image, SIZE_T Size) {
    SvUiRegisterResources(SvUiModuleOf(Anchor), Image, Size);
}

void SvUiUnregisterResources(const BYTE* Image) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto& images = Images();
    for (auto it = images.begin(); it != images.end();) {
        if (it->Bytes == Image)
            it = images.erase(it);
        else
            ++it;
    }
}

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    if (!lpBuffer || cchBufferMax < 0) {
        SetError(kErrorInvalidParameter);
        return 0;
    }
    ResourceData block;
    // Strings live in blocks of sixteen; block n + 1 holds ids 16n to 16n + 15.
    if (!FindResourceData(hInstance, RT_STRING, MAKEINTRESOURCEW((uID >> 4) + 1), &block)) {
        if (cchBufferMax > 0) lpBuffer[0] = 0;
        return 0;
    }
    size_t at = 0;
    for (UINT i = 0; i < 16; ++i) {
        if (at + 2 > block.Size) break;
        WORD length = ReadWord(block.Data + at);
        at += 2;
        if ((size_t)length * 2 > block.Size - at) break;
        if (i == (uID & 15)) {
            if (length == 0) break;
            const WCHAR* text = (const WCHAR*)(block.Data + at);
            if (cchBufferMax == 0) {
                // A zero-sized buffer receives a pointer to the resource text itself.
                *(const WCHAR**)lpBuffer = text;
                return length;
            }
            int copied = length < cchBufferMax - 1 ? length : cchBufferMax - 1;
            std::memcpy(lpBuffer, text, (size_t)copied * sizeof(WCHAR));
            lpBuffer[copied] = 0;
            return copied;
        }
        at += (size_t)length * 2;
    }
    SetError(kErrorResourceNameNotFound);
    if (cchBufferMax > 0) lpBuffer[0] = 0;
    return 0;
}

HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName) {
    ResourceData dib;
    if (!FindResourceData(hInstance, RT_BITMAP, lpBitmapName, &dib)) return nullptr;
    HBITMAP bitmap = CreateBitmapFromDib(dib.Data, dib.Size);
    if (!bitmap) SetError(kErrorInvalidData);
    return bitmap;
}

HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
    (void)cx;
    (void)cy;
    // Bitmaps from resources at their own size are what the pages load.
    if (type != IMAGE_BITMAP || (fuLoad & LR_LOADFROMFILE)) {
        SetError(kErrorInvalidParameter);
        return nullptr;
    }
    return LoadBitmapW(hInst, name);
}
