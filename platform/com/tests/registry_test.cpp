// The registry: values of each type, sizes and short buffers, names without
// regard to case, enumeration, deletion, handles, the classes view, the text
// file and what a corrupt one yields, and persistence between processes,
// also under concurrent writers.
#include "com_fixture.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Registry = ComMachine;

// Creates or opens the key, recording a test failure rather than stopping when it fails; the
// caller closes the returned handle.
HKEY Create(HKEY parent, const char16_t* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, access, nullptr, &key, nullptr), ERROR_SUCCESS);
    return key;
}

// Copies a raw buffer into a vector, so expected value data can be compared with what a query
// returns.
std::vector<BYTE> Bytes(const void* data, size_t size) {
    auto* p = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(p, p + size);
}

// The whole file is read in binary mode, so line ends and every byte compare exactly.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts the helper process on root; its stdout goes to outFd when >= 0.
pid_t StartHelper(const std::string& root, const std::vector<std::string>& args, int outFd = -1) {
    // Everything the child needs is built before fork: only async-signal-safe
    // calls happen between fork and exec.
    const std::string rootVariable = std::string(SV_WINDOWS_ROOT_VARIABLE) + "=" + root;
    // execve takes non-const pointers. They point into args and rootVariable, which fork copies
    // into the child before exec.
    std::vector<char*> argv{const_cast<char*>(SV_TEST_HELPER)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The helper's only environment variable is the root, so it uses the same registry file as
    // this test.
    char* envp[] = {const_cast<char*>(rootVariable.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // In the child, stdout goes to outFd when one is given; if exec fails the child exits with
        // 127.
        if (outFd >= 0) ::dup2(outFd, 1);
        ::execve(SV_TEST_HELPER, argv.data(), envp);
        ::_exit(127);
    }
    // The helper still runs when this returns; WaitHelper must collect it.
    return pid;
}

int WaitHelper(pid_t pid) {
    int status = 0;
    // The exit code is answered, or -1 when the wait fails or the child ended by a signal.
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the helper to its end; answers its exit status and what it printed.
int RunHelper(const std::string& root, const std::vector<std::string>& args, std::string* output = nullptr) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    // The parent then closes its copy of the write end, so the read loop sees end of file once the
    // helper exits; with it open the loop would never end.
    const pid_t pid = StartHelper(root, args, pipeFds[1]);
    ::close(pipeFds[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    if (output) *output = text;
    return WaitHelper(pid);
}

// Each type is stored byte for byte and comes back the same from a fresh
// read of the file (another root sees a copy of it).
TEST_F(Registry, ValuesOfEveryTypeSurviveTheFile) {
    // Cases cover each type plus an unnamed default value, embedded zeros, a string with no
    // terminator, quotes, backslashes and a line break in text, an empty binary, and non-ASCII
    // names and data.
    const DWORD dword = 0x600000;
    const BYTE binary[] = {0, 1, 0xFE, 0xFF, 0x22, 0x5C};
    // sizeof counts the literal's own terminator too, so the data end in two zero units.
    const char16_t multi[] = u"one\0two\0";
    const char16_t unterminated[] = {u'a', u'b'};
    const char16_t lines[] = u"line 1\nline \"2\" \\ end";
    const struct {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {u"", REG_SZ, Bytes(u"C:\\Modules\\Server.dll", sizeof u"C:\\Modules\\Server.dll")},
        {u"Merit", REG_DWORD, Bytes(&dword, 4)},
        {u"FilterData", REG_BINARY, Bytes(binary, sizeof binary)},
        {u"Names", REG_MULTI_SZ, Bytes(multi, sizeof multi)},
        {u"Expand", REG_EXPAND_SZ, Bytes(u"%TEMP%", sizeof u"%TEMP%")},
        {u"Unterminated", REG_SZ, Bytes(unterminated, sizeof unterminated)},
        {u"Lines", REG_SZ, Bytes(lines, sizeof lines)},
        {u"Empty", REG_BINARY, {}},
        {u"Caf\u00e9 \u4e2d", REG_SZ, Bytes(u"\u00e9\u4e2d", sizeof u"\u00e9\u4e2d")},
    };
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Sv\\Types");
    for (const auto& c : cases)
        ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, c.data.data(), DWORD(c.data.size())), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // Switching to a copy of the file under a second root makes the values come from a fresh read
    // of the disk.
    const std::string copy = m_root + "/copy";
    std::filesystem::create_directories(copy + "/registry");
    std::filesystem::copy_file(SvRegistryFilePath(), copy + "/registry/registry.reg");
    SvSetWindowsRoot(copy);
    // The path is given in other case to show lookup ignores it.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\sv\\TYPES", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(SvUtf16ToUtf8(c.name));
        DWORD type = 0, size = 0;
        // A null buffer first answers the size; the second query reads into exactly that size.
        ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        std::vector<BYTE> data(size);
        ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(data, c.data);
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The fixture's root is restored, so TearDown checks and removes the right one.
    SvSetWindowsRoot(m_root);
}

TEST_F(Registry, ShortBufferGetsMoreDataAndTheNeededSize) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Sv");
    SetString(key, u"Name", u"abcdef");
    // size 4 is too small: "abcdef" plus its terminator is 7 units, 14 bytes. On ERROR_MORE_DATA
    // the type and the needed size come back and the buffer is untouched.
    DWORD type = 0, size = 4;
    BYTE buffer[32];
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(type, (DWORD)REG_SZ);
    EXPECT_EQ(buffer[0], 0x55);  // nothing written
    size = 0;
    // A null buffer with a size pointer succeeds and answers the size.
    EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), u"abcdef");
    // A buffer without a size pointer is refused.
    EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, NamesMatchWithoutRegardToCaseAndKeepTheirFirstSpelling) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Sv\\MixedCase");
    SetString(key, u"ThreadingModel", u"Apartment");
    SetString(key, u"THREADINGMODEL", u"Both");  // replaces, keeps the first name
    DWORD disposition = 0;
    HKEY again = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\SV\\mixedcase", 0, nullptr, 0, KEY_READ, nullptr,
                              &again, &disposition),
              ERROR_SUCCESS);
    // The key created in other case is opened, not made again, as the disposition reports.
    EXPECT_EQ(disposition, (DWORD)REG_OPENED_EXISTING_KEY);
    WCHAR name[32];
    DWORD nameLength = 32, size = 0;
    // Only one value exists, since the second name replaced the first. A null data buffer with a
    // size pointer still reports the size.
    ASSERT_EQ(RegEnumValueW(again, 0, name, &nameLength, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, nameLength), u"ThreadingModel");
    // Four units plus the terminator: 10 bytes.
    EXPECT_EQ(size, sizeof u"Both");
    EXPECT_EQ(RegEnumValueW(again, 1, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, EnumeratesSubkeysAlphabeticallyAndValuesInCreationOrder) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Sv\\Enum");
    // Subkeys come back sorted by name, while values keep the order they were set in.
    for (const char16_t* sub : {u"beta", u"Alpha", u"gamma"}) EXPECT_EQ(RegCloseKey(Create(key, sub)), ERROR_SUCCESS);
    for (const char16_t* value : {u"z", u"a", u"m"}) SetString(key, value, u"v");
    std::vector<std::u16string> keys, values;
    WCHAR name[16];
    DWORD length;
    for (DWORD i = 0;; ++i) {
        length = 16;
        const LONG status = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(status, ERROR_SUCCESS);
        keys.emplace_back(name, length);
    }
    for (DWORD i = 0;; ++i) {
        length = 16;
        const LONG status = RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(status, ERROR_SUCCESS);
        values.emplace_back(name, length);
    }
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));
    EXPECT_EQ(values, (std::vector<std::u16string>{u"z", u"a", u"m"}));
    length = 5;  // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, DeletesValuesKeysAndTrees) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Sv\\Tree");
    EXPECT_EQ(RegCloseKey(Create(key, u"a\\b\\c")), ERROR_SUCCESS);
    SetString(key, u"v", u"1");
    // Deletion ignores case, so the second delete finds nothing.
    EXPECT_EQ(RegDeleteValueW(key, u"V"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"v"), ERROR_FILE_NOT_FOUND);
    // RegDeleteKeyW removes only a key without subkeys; a leaf can be deleted directly by its
    // path.
    EXPECT_EQ(RegDeleteKeyW(key, u"a"), ERROR_ACCESS_DENIED);  // it has subkeys
    EXPECT_EQ(RegDeleteKeyW(key, u"a\\b\\c"), ERROR_SUCCESS);

    HKEY inner = nullptr;
    // inner is opened before its tree goes, to show what a handle to a deleted key answers.
    ASSERT_EQ(RegOpenKeyExW(key, u"a\\b", 0, KEY_ALL_ACCESS, &inner), ERROR_SUCCESS);
    // The tree goes whatever the case of the name; the second try finds nothing.
    EXPECT_EQ(RegDeleteTreeW(key, u"A"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(key, u"A"), ERROR_FILE_NOT_FOUND);
    SetString(key, u"kept", u"x");
    EXPECT_EQ(RegSetValueExW(inner, u"x", 0, REG_SZ, nullptr, 0), ERROR_KEY_DELETED);  // its key is gone
    EXPECT_EQ(RegCloseKey(inner), ERROR_SUCCESS);

    EXPECT_EQ(RegCloseKey(Create(key, u"again")), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(key, nullptr), ERROR_SUCCESS);  // the contents go, the key stays
    DWORD length = 16;
    WCHAR name[16];
    // Both the subkey "again" and the value "kept" are gone.
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegQueryValueExW(key, u"kept", nullptr, nullptr, nullptr, &length), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, HandlesRefuseWhatTheyWereNotOpenedFor) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Sv\\Rights");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    HKEY readOnly = nullptr;
    // A handle opened only for reading refuses a write, and closing it twice fails the second
    // time.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Sv\\Rights", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(readOnly, u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCloseKey(readOnly), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(readOnly), ERROR_INVALID_HANDLE);

    const struct {
        const char* name;
        const char16_t* path;
        LONG expected;
    } opens[] = {
        {"missing key", u"Software\\Sv\\Missing", ERROR_FILE_NOT_FOUND},
        {"leading backslash", u"\\Software", ERROR_BAD_PATHNAME},
        {"empty component", u"Software\\\\Sv", ERROR_BAD_PATHNAME},
        {"control character", u"Software\\S\nv", ERROR_INVALID_PARAMETER},
    };
    for (const auto& o : opens) {
        SCOPED_TRACE(o.name);
        // Preset to 1, so a failing open that did not clear the handle would show.
        HKEY opened = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, o.path, 0, KEY_READ, &opened), o.expected);
        EXPECT_EQ(opened, nullptr);
    }
    // A null out pointer is refused.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, ClassesRootIsTheMachineClassesKeyAndTheFileReadsAsAnExport) {
    // RegisterServer writes under HKEY_CLASSES_ROOT, and the same key is then found under HKLM
    // Software\Classes.
    RegisterServer(IID_IClassFactory, u"/opt/sv/Server.so");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            u"Software\\Classes\\CLSID\\{00000001-0000-0000-C000-000000000046}\\InprocServer32", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    const std::string text = ReadText(SvRegistryFilePath());
    // rfind from position 0 checks that the file starts with the export header.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u) << text;
    // In the file the default value is written as @ and named values are quoted.
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{00000001-0000-0000-C000-000000000046}"
                        "\\InprocServer32]\n@=\"/opt/sv/Server.so\"\n\"ThreadingModel\"=\"Both\"\n"),
              std::string::npos)
        << text;
}

TEST_F(Registry, TheExportFormatReadsWithItsLineEndsAndContinuations) {
    std::filesystem::create_directories(m_root + "/registry");
    // Windows line ends are read, and so is hex data split over two lines by a trailing backslash:
    // 01, 02 and 03 give 3 bytes, and dword 2a gives 42.
    std::ofstream(SvRegistryFilePath()) << "Windows Registry Editor Version 5.00\r\n\r\n"
                                           "[HKEY_CURRENT_USER\\Software\\Good]\r\n"
                                           "\"Value\"=dword:0000002a\r\n"
                                           "\"Hex\"=hex:01,02,\\\r\n  03\r\n";
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Good", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD value = 0, size = 4;
    EXPECT_EQ(RegQueryValueExW(key, u"Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 42u);
    BYTE hex[8];
    size = 8;
    EXPECT_EQ(RegQueryValueExW(key, u"Hex", nullptr, nullptr, hex, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // With an empty file the key just read is gone.
    std::ofstream(SvRegistryFilePath(), std::ios::trunc) << "";  // an empty file is an empty registry
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Good", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// Whatever the registry cannot read to its end it must not write back: the
// keys after the bad point would be lost. Every call answers why, and the
// file keeps every byte.
TEST_F(Registry, AFileThatCannotBeReadWholeIsNeverWrittenBack) {
    // Each bad case keeps a good key before the bad point and another after it, so a rewrite would
    // lose the second.
    const std::string good = "[HKEY_CURRENT_USER\\Software\\First]\n\"Value\"=dword:00000001\n\n";
    const std::string second = "[HKEY_CURRENT_USER\\Software\\Second]\n\"Value\"=dword:00000002\n";
    std::string utf16 = "\xFF\xFE";
    // After the FF FE mark each character is followed by a zero byte, giving little-endian UTF-16
    // text; the registry refuses it like the other cases.
    for (char c : "Windows Registry Editor Version 5.00\r\n\r\n" + good) utf16 += std::string{c, '\0'};
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a line that is no registry line", good + "this is not a registry line\n" + second},
        {"broken hex data", good + "\"Broken\"=hex:0g\n" + second},
        {"an unknown hive", good + "[HKEY_NOWHERE\\x]\n@=\"y\"\n" + second},
        {"a value before any key", "@=\"no section\"\n" + good},
        {"an unterminated name", good + "\"unterminated=\"x\n" + second},
        {"a continuation cut off at the end", good + "\"Hex\"=hex:01,02,\\"},
        {"UTF-16 with its byte-order mark", utf16},
    };
    std::filesystem::create_directories(m_root + "/registry");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(SvRegistryFilePath(), std::ios::binary | std::ios::trunc) << c.text;
        HKEY key = nullptr;
        // Reads and writes alike answer ERROR_REGISTRY_CORRUPT, even for the key before the bad
        // point. The file stays byte for byte as written.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\First", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\New", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_REGISTRY_CORRUPT);
        const DWORD one = 1;
        EXPECT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
                  ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software"), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(ReadText(SvRegistryFilePath()), c.text);
    }

    // Once mended by hand, the file is the registry again.
    std::ofstream(SvRegistryFilePath(), std::ios::trunc) << good + second;
    // After the file is rewritten by hand, the key after the former bad point opens again.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Second", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// A registry file that may not be read, or a folder or FIFO in its place,
// reads as no registry at all, never as an empty one, and a reader never
// waits on it.
TEST_F(Registry, AFileThatCannotBeReadAnswersWhyAndStaysAsItIs) {
    const std::string path = SvRegistryFilePath();
    std::filesystem::create_directories(m_root + "/registry");
    // Each unreadable case is tried with a read and a write, and both must answer the same error.
    const auto tryAll = [](LONG expected) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key), expected);
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\New", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  expected);
    };
    {
        SCOPED_TRACE("a folder");
        // A directory at the file's path answers ERROR_BADDB; the registry neither removes it nor
        // puts anything in it.
        std::filesystem::create_directories(path);
        tryAll(ERROR_BADDB);
        EXPECT_TRUE(std::filesystem::is_directory(path));
        EXPECT_TRUE(std::filesystem::is_empty(path));
        std::filesystem::remove(path);
    }
    {
        SCOPED_TRACE("a FIFO");
        // Opening a FIFO to read would block until a writer came, so the test ends only if the
        // registry does not wait on it.
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        tryAll(ERROR_BADDB);
        EXPECT_TRUE(std::filesystem::is_fifo(path));
        std::filesystem::remove(path);
    }
    if (::geteuid() != 0) {  // permissions do not stop root
        SCOPED_TRACE("no read permission");
        std::ofstream(path) << "[HKEY_CURRENT_USER\\Software]\n@=\"kept\"\n";
        // Only the owner's write bit is left, so reading fails with access denied; full rights
        // come back so the text can be compared.
        std::filesystem::permissions(path, std::filesystem::perms::owner_write);
        tryAll(ERROR_ACCESS_DENIED);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        EXPECT_EQ(ReadText(path), "[HKEY_CURRENT_USER\\Software]\n@=\"kept\"\n");
    }
}

// A writer killed between writing its new file and renaming it leaves that
// file behind; the next writer reuses or clears it, so none pile up.
TEST_F(Registry, FilesLeftAsideByKilledWritersDoNotPileUp) {
    const std::string folder = m_root + "/registry";
    std::filesystem::create_directories(folder);
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Kept");
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    const std::string kept = ReadText(SvRegistryFilePath());
    {
        // Stop from the first write: the create answers ERROR_CANTWRITE, one write is seen, and
        // the file keeps its earlier text.
        SvRegistryInjectFault(SvRegistryFault::Stop, 1);
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Lost", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_CANTWRITE);
        EXPECT_EQ(SvRegistryWritesSeen(), 1u);
        SvRegistryClearFault();
    }
    EXPECT_EQ(ReadText(SvRegistryFilePath()), kept);
    // As a killed writer of another process leaves it.
    std::ofstream(folder + "/registry.reg.4242.new") << "[HKEY_CURRENT_USER\\Software\\Half";

    // After the next successful write only the lock and the registry file remain: the file left by
    // the stopped write and the one made to look like another process's are both gone.
    key = Create(HKEY_CURRENT_USER, u"Software\\Later");
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry.lock", "registry.reg"}))
        << ::testing::PrintToString(names);
}

// The fault plan: Fail spoils one write, Stop every write from the Nth on,
// and the file keeps exactly what the writes before made.
TEST_F(Registry, InjectedWriteFaultsLeaveTheWritesBeforeThem) {
    // Fail on the second write spoils B only, so A and C are written.
    SvRegistryInjectFault(SvRegistryFault::Fail, 2);
    HKEY key = nullptr;
    const auto create = [&](const char16_t* name) {
        const LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, name, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        if (status == ERROR_SUCCESS) (void)RegCloseKey(key);
        return status;
    };
    EXPECT_EQ(create(u"Software\\A"), ERROR_SUCCESS);
    EXPECT_EQ(create(u"Software\\B"), ERROR_CANTWRITE);
    EXPECT_EQ(create(u"Software\\C"), ERROR_SUCCESS);
    // Stop from the second write lets D through and refuses E and F.
    SvRegistryInjectFault(SvRegistryFault::Stop, 2);
    EXPECT_EQ(create(u"Software\\D"), ERROR_SUCCESS);
    EXPECT_EQ(create(u"Software\\E"), ERROR_CANTWRITE);
    EXPECT_EQ(create(u"Software\\F"), ERROR_CANTWRITE);
    EXPECT_EQ(create(u"Software\\A"), ERROR_SUCCESS);  // no write: it is there
    // Three writes are seen, matching D, E and F under the second plan; the repeated A exists
    // already and writes nothing.
    EXPECT_EQ(SvRegistryWritesSeen(), 3u);
    SvRegistryClearFault();
    const std::string text = ReadText(SvRegistryFilePath());
    // Each name is matched with its closing bracket, so "Software\A" cannot match the start of a
    // longer key name.
    for (const char* name : {"A]", "C]", "D]"}) EXPECT_NE(text.find(std::string("Software\\") + name), std::string::npos) << name;
    for (const char* name : {"B]", "E]", "F]"}) EXPECT_EQ(text.find(std::string("Software\\") + name), std::string::npos) << name;
}

TEST_F(Registry, WhatOneProcessWritesTheNextFinds) {
    // A helper process reading the class registered here finds its ThreadingModel.
    RegisterServer(IID_IClassFactory, u"C:\\Sv\\Server.dll");
    std::string output;
    ASSERT_EQ(RunHelper(m_root, {"read", "CLSID\\{00000001-0000-0000-C000-000000000046}\\InprocServer32", "ThreadingModel"},
                        &output),
              0);
    EXPECT_EQ(output, "Both");

    // And the other way round, with this process's cache already filled.
    ASSERT_EQ(RunHelper(m_root, {"write", "fromHelper", "1"}), 0);
    // The helper's "write fromHelper 1" makes one key, fromHelper0, under Software\SvTest. This
    // process has already read the file, yet it must see that key.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\SvTest\\fromHelper0", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, ConcurrentWritersInSeveralProcessesLoseNothing) {
    // Four helpers and two threads here each make 25 keys with distinct prefixes, so 150 subkeys
    // must exist at the end.
    constexpr int kProcesses = 4;
    constexpr int kKeysEach = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p)
        children.push_back(StartHelper(m_root, {"write", "p" + std::to_string(p) + "_", std::to_string(kKeysEach)}));
    // This process writes at the same time, from two threads.
    auto writeOwn = [](const char16_t* prefix) {
        for (int i = 0; i < kKeysEach; ++i) {
            const std::u16string name = u"Software\\SvTest\\" + std::u16string(prefix) + SvUtf8ToUtf16(std::to_string(i));
            HKEY key = nullptr;
            if (RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
                ERROR_SUCCESS)
                (void)RegCloseKey(key);
        }
    };
    std::thread first(writeOwn, u"t0_"), second(writeOwn, u"t1_");
    first.join();
    second.join();
    // Each helper must have exited with status 0.
    for (pid_t pid : children) EXPECT_EQ(WaitHelper(pid), 0);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\SvTest", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD count = 0;
    WCHAR name[32];
    // Subkeys are counted by enumerating until the first call that does not succeed.
    for (;; ++count) {
        DWORD length = 32;
        if (RegEnumKeyExW(key, count, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    }
    EXPECT_EQ(count, DWORD((kProcesses + 2) * kKeysEach));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, LeakReportNamesAnOpenKey) {
    SvComCheckpoint checkpoint;
    // A key opened through HKEY_CLASSES_ROOT is reported by its machine path, and counts as one
    // open key until it is closed.
    HKEY key = Create(HKEY_CLASSES_ROOT, u"CLSID");
    EXPECT_NE(checkpoint.LeakReport().find("registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID #"),
              std::string::npos)
        << checkpoint.LeakReport();
    EXPECT_EQ(SvComOpenRegistryKeys(), 1u);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(checkpoint.LeakReport(), "");
}

}  // namespace
