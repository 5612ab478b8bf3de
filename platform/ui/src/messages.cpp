// Sending and posting messages, and the message pump.
#include "internal.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace svui {
namespace {

// One process-wide queue guarded by Lock. Posted is notified after every post and quit request.
// Quit is a flag rather than a queued entry, so WM_QUIT is only handed out once no other matching
// message is left.
struct Queue {
    std::mutex Lock;
    std::condition_variable Posted;
    std::deque<MSG> Messages;
    bool Quit = false;
    int ExitCode = 0;
};
Queue& TheQueue() {
    static Queue queue;
    return queue;
}

// A null Window accepts messages for any window, including those posted with a null handle. Min
// and Max both zero means no range filter; otherwise the range is inclusive, so Min = Max =
// WM_USER matches WM_USER alone.
bool Accepts(const MSG& M, HWND Window, UINT Min, UINT Max) {
    if (Window && M.hwnd != Window) return false;
    if (Min == 0 && Max == 0) return true;
    return M.message >= Min && M.message <= Max;
}

// Takes the first message that passes the filter; WM_QUIT comes once the
// queue holds nothing else.
bool Take(Queue& Q, LPMSG Out, HWND Window, UINT Min, UINT Max, bool Remove) {
    // The scan runs front to back, so the oldest match wins and non-matching messages keep their
    // place.
    for (auto it = Q.Messages.begin(); it != Q.Messages.end(); ++it) {
        if (!Accepts(*it, Window, Min, Max)) continue;
        *Out = *it;
        if (Remove) Q.Messages.erase(it);
        return true;
    }
    // The quit is only offered when no window filter is given, and the message range is not
    // checked for it.
    if (Q.Quit && !Window) {
        *Out = MSG{nullptr, WM_QUIT, (WPARAM)Q.ExitCode, 0, 0, {0, 0}};
        // A peek without PM_REMOVE leaves the flag set, so a later GetMessageW still ends the
        // loop.
        if (Remove) Q.Quit = false;
        return true;
    }
    return false;
}

}  // namespace

// Drops pending messages and a pending quit together.
void ClearQueue() {
    Queue& q = TheQueue();
    std::lock_guard<std::mutex> guard(q.Lock);
    q.Messages.clear();
    q.Quit = false;
}

}  // namespace svui

using namespace svui;

// Calls the procedure directly and synchronously, without touching the queue; an unknown handle or
// a missing procedure gives 0.
LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hWnd);
    if (!w || !w->Proc) return 0;
    // The record stays alive through the call even if the procedure
    // destroys its window.
    return w->Proc(hWnd, Msg, wParam, lParam);
}

LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? SendMessageW(item, Msg, wParam, lParam) : 0;
}

// A null hWnd is allowed and queued. GetMessageW and PeekMessageW can return it, but
// DispatchMessageW ignores it.
BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd && !Find(hWnd)) {
        SetError(kErrorInvalidWindowHandle);
        return FALSE;
    }
    Queue& q = TheQueue();
    {
        std::lock_guard<std::mutex> guard(q.Lock);
        q.Messages.push_back(MSG{hWnd, Msg, wParam, lParam, 0, {0, 0}});
    }
    // Waiters are notified after the lock is released, so they do not wake up only to block on it.
    q.Posted.notify_all();
    return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) {
    Queue& q = TheQueue();
    {
        std::lock_guard<std::mutex> guard(q.Lock);
        q.Quit = true;
        q.ExitCode = nExitCode;
    }
    q.Posted.notify_all();
}

// Returns -1 for a null lpMsg, FALSE for WM_QUIT and TRUE otherwise. The wait only peeks; the
// removing Take runs under the same held lock, so it removes the same message the wait found.
BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) return -1;
    Queue& q = TheQueue();
    std::unique_lock<std::mutex> guard(q.Lock);
    q.Posted.wait(guard, [&] { return Take(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, false); });
    Take(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true);
    return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

// Never waits; it returns FALSE at once when nothing matches.
BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) return FALSE;
    Queue& q = TheQueue();
    std::lock_guard<std::mutex> guard(q.Lock);
    return Take(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    (void)lpMsg;
    return FALSE;  // no keyboard input reaches the queue: there are no characters to make
}

LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
    if (!lpMsg || !lpMsg->hwnd) return 0;
    return SendMessageW(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
    (void)hDlg;
    (void)lpMsg;
    return FALSE;  // keyboard navigation is the user's hand's business here
}
