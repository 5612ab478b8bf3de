// sorvine-props: reading and moving the page's controls as a user does.
#include <commctrl.h>

#include <platform/text.h>
#include <platform/ui/ui.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "props_tool.h"

namespace props {

namespace {

// Rows 300 + r trackbar, 500 + r auto box, 700 + r label, 800 + r value.
const int RowCount = 18;

struct OptionLine {
    int row;
    int ids[3];
};
// The rows whose values are option boxes on the page.
const OptionLine OptionLines[] = {{10, {2080, 2081, 2082}}, {17, {3170, 3171, 0}}};

bool ParseLong(const std::u16string& text, LONG* value) { return props::ParseLong(SvUtf16ToUtf8(text), 0, value); }

}  // namespace

bool ParseLong(const std::string& text, int base, LONG* value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, base);
    if (*end != 0 || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    *value = (LONG)v;
    return true;
}

std::vector<Row> ReadRows(HWND page)
{
    std::vector<Row> rows;
    for (int r = 0; r < RowCount; ++r) {
        HWND label = GetDlgItem(page, 700 + r);
        if (label == NULL) continue;
        Row row;
        row.label = SvUiText(label);
        HWND trackbar = GetDlgItem(page, 300 + r);
        HWND valueText = GetDlgItem(page, 800 + r);
        LONG value = 0;
        if (trackbar != NULL && valueText != NULL && ParseLong(SvUiText(valueText), &value)) {
            // The trackbar runs from 0; the value text tells where 0 lies.
            const LONG position = (LONG)SendMessageW(trackbar, TBM_GETPOS, 0, 0);
            row.slider = true;
            row.value = value;
            row.min = value - position;
            row.max = row.min + (LONG)SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0);
        }
        HWND autoBox = GetDlgItem(page, 500 + r);
        if (autoBox != NULL) {
            row.hasAuto = true;
            row.automatic = SendMessageW(autoBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
        }
        for (const OptionLine& line : OptionLines) {
            if (line.row != r) continue;
            for (int id : line.ids) {
                if (id != 0 && IsDlgButtonChecked(page, id) == BST_CHECKED) {
                    if (!row.options.empty()) row.options += u"+";
                    row.options += SvUiText(GetDlgItem(page, id));
                }
            }
        }
        row.enabled = IsWindowEnabled(trackbar != NULL ? trackbar : label) != FALSE;
        rows.push_back(row);
    }
    return rows;
}

std::string FormatRow(const Row& row)
{
    std::ostringstream line;
    line << SvUtf16ToUtf8(row.label) << ":";
    if (row.slider)
        line << " value " << row.value << ", range " << row.min << ".." << row.max << ",";
    else if (!row.options.empty())
        line << " " << SvUtf16ToUtf8(row.options) << ",";
    if (row.hasAuto) line << " automatic " << (row.automatic ? "yes" : "no") << ",";
    line << " enabled " << (row.enabled ? "yes" : "no");
    return line.str();
}

HWND FindControl(HWND page, const std::string& idOrText)
{
    LONG id = 0;
    if (ParseLong(idOrText, 0, &id)) return GetDlgItem(page, id);
    const std::u16string text = SvUtf8ToUtf16(idOrText);
    // The page's controls carry ids up to the picture's 11000.
    for (int candidate = 1; candidate <= 12000; ++candidate) {
        HWND control = GetDlgItem(page, candidate);
        if (control != NULL && SvUiText(control) == text) return control;
    }
    return NULL;
}

bool MoveRow(HWND page, const std::string& name, LONG value)
{
    const std::u16string wanted = SvUtf8ToUtf16(name);
    for (int r = 0; r < RowCount; ++r) {
        HWND label = GetDlgItem(page, 700 + r);
        if (label == NULL || SvUiText(label) != wanted) continue;
        for (const Row& row : ReadRows(page)) {
            if (row.label == wanted && row.slider)
                return SvUiTrackbarDrag(GetDlgItem(page, 300 + r), {value - row.min});
        }
        return false;
    }
    return false;
}

}  // namespace props
