// What replacing a file whole needs: work files beside it, copies and moves;
// and the write-failure seam that makes file writes fail as on a full disk.
#include <platform/profile/testing.h>

#include "internal.h"

#include <platform/text.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sv::profile;

namespace {

// Writes still to go before the disk is full; negative while it is not.
std::atomic<long> g_writesBeforeFull{-1};

// Added to each starting point and then bumped, so two calls from one process within the same
// second still start their search at different numbers.
std::atomic<unsigned> g_nextUnique{0};

// Maps a path, or sets the last error and gives false.
bool Mapped(LPCWSTR WindowsPath, std::string* LinuxPath) {
    DWORD error;
    // MapPath reports its failure through error rather than the last error, so it is copied there
    // for the callers, which then just return FALSE or 0.
    if (MapPath(WindowsPath, LinuxPath, &error)) return true;
    SetLastError(error);
    return false;
}

// Uses stat, so a link is followed and true means its target is a regular file; st is filled
// whenever stat succeeds.
bool IsFile(const std::string& path, struct stat* st) { return stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode); }

}  // namespace

namespace sv::profile {

// Takes one write from the budget: true while the seam is off or writes remain, false once the
// count is zero. With SvProfileFailWritesFrom(3) the count starts at 2, the first two calls take
// it to 1 and then 0, and the third and every later call gets false; the count never goes below
// zero.
bool TakeWrite() {
    long left = g_writesBeforeFull.load();
    while (left >= 0) {
        if (left == 0) return false;
        // When another thread changed the count, compare_exchange_weak reloads left, so the loop
        // checks the fresh value for zero or the off state again.
        if (g_writesBeforeFull.compare_exchange_weak(left, left - 1)) return true;
    }
    return true;
}

}  // namespace sv::profile

// N is the first write to fail, so N - 1 writes stay allowed; zero or a negative N turns the seam
// off.
void SvProfileFailWritesFrom(int N) { g_writesBeforeFull = N > 0 ? long(N) - 1 : -1; }

UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
    if (!lpPathName || !lpTempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Keeps the folder short enough that a separator, the three-unit prefix, the hex number,
    // ".tmp" and the terminator still fit within MAX_PATH.
    if (lstrlenW(lpPathName) > MAX_PATH - 14) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    std::u16string folder(lpPathName);
    // An empty folder gets no separator, so the name starts with the prefix.
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
    std::u16string prefix = lpPrefixString ? std::u16string(lpPrefixString) : std::u16string();
    // Only the first three units of the prefix are kept: "zcfile" gives "zcf".
    if (prefix.size() > 3) prefix.resize(3);
    const auto nameOf = [&](UINT unique) {
        WCHAR hex[16];
        // Upper-case hex with no padding: 0xBEEF gives "BEEF".
        wsprintfW(hex, u"%X", unique);
        return folder + prefix + hex + u".tmp";
    };
    // A number chosen by the caller only builds the name: the folder is not mapped or checked, and
    // no file is made.
    if (uUnique != 0) {
        const std::u16string name = nameOf(uUnique);
        std::copy(name.begin(), name.end(), lpTempFileName);
        lpTempFileName[name.size()] = 0;
        return uUnique;
    }
    std::string linuxFolder;
    if (!Mapped(folder.c_str(), &linuxFolder)) return 0;
    struct stat st;
    // The folder must exist as a directory before any name is tried; a missing folder and a file
    // in its place both give ERROR_DIRECTORY.
    if (stat(linuxFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    // Numbers from 1 to 0xFFFF, starting where this process's clock and id
    // point, so that processes sharing a folder seldom meet.
    const unsigned start = unsigned(getpid()) * 7919u + unsigned(time(nullptr)) + g_nextUnique++;
    // Numbers run from 1 to 0xFFFF: start = 0xFFFF gives 0xFFFF % 0xFFFF + 1 = 1 on the first try,
    // and 0xFFFF tries are made before giving up.
    for (unsigned tried = 0; tried < 0xFFFF; ++tried) {
        const UINT unique = UINT((start + tried) % 0xFFFF + 1);
        const std::u16string name = nameOf(unique);
        std::string path;
        if (!Mapped(name.c_str(), &path)) return 0;
        // O_EXCL makes the existence check and the creation one step, so of two callers picking
        // the same number only one gets the file; the empty file then holds the name.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            close(fd);
            std::copy(name.begin(), name.end(), lpTempFileName);
            lpTempFileName[name.size()] = 0;
            return unique;
        }
        // EEXIST moves on to the next number; any other failure ends the search with its mapped
        // code.
        if (errno != EEXIST) {
            SetLastError(ErrorForMissing(path, errno));
            return 0;
        }
    }
    // Every number tried is already taken in the folder.
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    std::string from, to;
    if (!Mapped(lpExistingFileName, &from) || !Mapped(lpNewFileName, &to)) return FALSE;
    struct stat source, target;
    // stat follows links, so a link is copied as its target's content.
    if (stat(from.c_str(), &source) != 0) {
        SetLastError(ErrorForMissing(from, errno));
        return FALSE;
    }
    const bool targetExists = stat(to.c_str(), &target) == 0;
    // Checked before the kind of either file, so with bFailIfExists any existing target, even a
    // folder, gives ERROR_FILE_EXISTS.
    if (targetExists && bFailIfExists) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    // Only a regular file is copied, and only onto nothing or onto a regular file its owner may
    // write; a read-only target is left untouched.
    if (!S_ISREG(source.st_mode) || (targetExists && (!S_ISREG(target.st_mode) || !(target.st_mode & S_IWUSR)))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The write budget is taken before the target is opened, so a full disk leaves no new or
    // truncated target behind.
    if (!TakeWrite()) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        const int failure = errno;
        std::fclose(in);
        SetLastError(ErrorForMissing(to, failure));
        return FALSE;
    }
    char buffer[16384];
    bool ok = true;
    size_t n;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, out) == n;
    // The loop stops on a short fwrite or when fread returns 0; a read error shows only through
    // ferror afterwards.
    ok = ok && !std::ferror(in);
    std::fclose(in);
    // The output's fclose is checked on its own because buffered data is written there, and it
    // runs even when ok is already false.
    ok = (std::fclose(out) == 0) && ok;
    if (!ok) {
        // Any failure removes the partial target and is reported as a full disk.
        std::remove(to.c_str());
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    // The copy carries the attributes, read-only among them.
    (void)chmod(to.c_str(), source.st_mode & 07777);  // best effort: the content is what matters
    return TRUE;
}

BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    std::string from, to;
    if (!Mapped(lpExistingFileName, &from) || !Mapped(lpNewFileName, &to)) return FALSE;
    struct stat source, target;
    // lstat, so a link is moved as itself rather than through it.
    if (lstat(from.c_str(), &source) != 0) {
        SetLastError(ErrorForMissing(from, errno));
        return FALSE;
    }
    if (lstat(to.c_str(), &target) == 0) {
        // Only MOVEFILE_REPLACE_EXISTING is read from dwFlags; other flags such as write-through
        // change nothing.
        if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        // Only a file that may be written is replaced, and only by a file.
        if (!IsFile(to, &target) || !(target.st_mode & S_IWUSR) || S_ISDIR(source.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    // rename replaces an existing target in one step, so readers see either the old file or the
    // new one, never a half-written one.
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        if (errno == EXDEV) {
            SetLastError(ERROR_NOT_SAME_DEVICE);
        } else {
            // Other failures are mapped against the target path; the tests expect
            // ERROR_PATH_NOT_FOUND for a missing target folder.
            SetLastError(ErrorForMissing(to, errno));
        }
        return FALSE;
    }
    return TRUE;
}
