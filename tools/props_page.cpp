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

namespace {

// The row of the page at index r, if it carries a label.
bool ReadRow(HWND page, int r, Row* out)
{
    HWND label = GetDlgItem(page, 700 + r);
    if (label == NULL) return false;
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
    *out = row;
    return true;
}

// Labels and names as a person types them: ASCII letters in any case.
bool SameText(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
        const char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? char16_t(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// The index of the row labelled Name (in any case), or -1.
int RowIndex(HWND page, const std::u16string& name)
{
    for (int r = 0; r < RowCount; ++r) {
        HWND label = GetDlgItem(page, 700 + r);
        if (label != NULL && SameText(SvUiText(label), name)) return r;
    }
    return -1;
}

// The page's AEW and AEB rows, which move together.
const int AewRow = 15;
const int AebRow = 16;

}  // namespace

std::vector<Row> ReadRows(HWND page)
{
    std::vector<Row> rows;
    for (int r = 0; r < RowCount; ++r) {
        Row row;
        if (ReadRow(page, r, &row)) rows.push_back(row);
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

HWND FindControl(HWND page, const std::string& idOrText, std::string* why)
{
    LONG id = 0;
    if (ParseLong(idOrText, 0, &id)) {
        HWND control = GetDlgItem(page, id);
        if (control == NULL) *why = "the page has no control " + idOrText;
        return control;
    }
    const std::u16string text = SvUtf8ToUtf16(idOrText);
    // The page's controls carry ids up to the picture's 11000.
    std::vector<int> found;
    for (int candidate = 1; candidate <= 12000; ++candidate) {
        HWND control = GetDlgItem(page, candidate);
        if (control != NULL && SameText(SvUiText(control), text)) found.push_back(candidate);
    }
    if (found.size() == 1) return GetDlgItem(page, found[0]);
    if (found.empty()) {
        *why = "no control of the page shows that text";
        return NULL;
    }
    // Several: each named by its id and, for a row's control, the row.
    std::ostringstream names;
    for (size_t i = 0; i < found.size(); ++i) {
        names << (i == 0 ? "" : i + 1 == found.size() ? " and " : ", ") << found[i];
        const int r = found[i] % 100;
        HWND label = found[i] >= 300 && found[i] < 900 && r < RowCount ? GetDlgItem(page, 700 + r) : NULL;
        if (label != NULL && found[i] != 700 + r) names << " (" << SvUtf16ToUtf8(SvUiText(label)) << ")";
    }
    *why = std::to_string(found.size()) + " controls show that text: " + names.str() + "; give the id of one";
    return NULL;
}

bool MoveRow(HWND page, const std::string& name, LONG value, std::string* why)
{
    const int r = RowIndex(page, SvUtf8ToUtf16(name));
    Row row;
    if (r < 0 || !ReadRow(page, r, &row)) {
        *why = "the page has no row '" + name + "'";
        return false;
    }
    const std::string label = SvUtf16ToUtf8(row.label);
    HWND trackbar = GetDlgItem(page, 300 + r);
    if (!row.slider || trackbar == NULL) {
        *why = "the row '" + label + "' has no trackbar";
        return false;
    }
    if (!IsWindowEnabled(trackbar)) {
        *why = "the trackbar of '" + label + "' is disabled";
        if (row.hasAuto && row.automatic)
            *why += " while its Auto box (" + std::to_string(500 + r) + ") is checked";
        return false;
    }
    // The partner of AEW or AEB as it was before the move.
    Row partner;
    const bool paired = (r == AewRow || r == AebRow) && ReadRow(page, r == AewRow ? AebRow : AewRow, &partner) &&
                        partner.slider;
    // The trackbar takes positions from 0 to its end; a value beyond the
    // row's range goes to that end, as a drag past it does.
    long long position = (long long)value - row.min;
    if (position < 0) position = 0;
    if (position > (long long)row.max - row.min) position = (long long)row.max - row.min;
    if (!SvUiTrackbarDrag(trackbar, {(LONG)position})) {
        *why = "the trackbar of '" + label + "' cannot be dragged";
        return false;
    }
    Row after;
    if (!ReadRow(page, r, &after) || !after.slider) {
        *why = "the row '" + label + "' shows no value after the move";
        return false;
    }
    if (after.value == value) return true;
    *why = "'" + label + "' shows " + std::to_string(after.value) + ", not " + std::to_string(value);
    if (value < row.min || value > row.max) {
        *why += ": its range is " + std::to_string(row.min) + ".." + std::to_string(row.max);
    } else if (paired) {
        // The page moves the other of the pair by as much, keeping their
        // distance, and refuses a move that would take it out of its range.
        const long long wanted = (long long)partner.value + value - row.value;
        const std::string other = SvUtf16ToUtf8(partner.label);
        const long long gap = r == AewRow ? (long long)row.value - partner.value : (long long)partner.value - row.value;
        if (wanted < partner.min || wanted > partner.max)
            *why += ": the page moves " + other + " with " + label + " to keep AEW " + std::to_string(gap) +
                    " above AEB, and " + other + " cannot go to " + std::to_string(wanted) + " (its range is " +
                    std::to_string(partner.min) + ".." + std::to_string(partner.max) + ")";
    }
    return false;
}

}  // namespace props
