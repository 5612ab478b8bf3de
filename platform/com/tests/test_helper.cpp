// A second process for the registry tests, started with fork/exec:
//   com_test_helper write <prefix> <count>   creates HKCU\Software\SvTest\<prefix><i>
//                                            with "Index"=dword:i, one change at a time
//   com_test_helper read <subkey> <value>    prints a REG_SZ value of HKCR\<subkey>
// The platform root comes from SV_WINDOWS_ROOT. Exit status 0 on success.
#include <winreg.h>

#include <platform/text.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int Write(const char* prefix, int count) {
    for (int i = 0; i < count; ++i) {
        const std::u16string name = u"Software\\SvTest\\" + SvUtf8ToUtf16(prefix) + SvUtf8ToUtf16(std::to_string(i));
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != 0)
            return 2;
        const DWORD index = DWORD(i);
        const LONG status = RegSetValueExW(key, u"Index", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&index), 4);
        if (RegCloseKey(key) != 0 || status != 0) return 3;
    }
    return 0;
}

int Read(const char* subKey, const char* valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, SvUtf8ToUtf16(subKey).c_str(), 0, KEY_READ, &key) != 0) return 2;
    std::vector<BYTE> data(1024, 0);
    DWORD size = DWORD(data.size() - 2), type = 0;
    const LONG status = RegQueryValueExW(key, SvUtf8ToUtf16(valueName).c_str(), nullptr, &type, data.data(), &size);
    (void)RegCloseKey(key);
    if (status != 0 || type != REG_SZ) return 3;
    std::printf("%s", SvUtf16ToUtf8(reinterpret_cast<const WCHAR*>(data.data())).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "write") return Write(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "read") return Read(argv[2], argv[3]);
    return 1;
}
