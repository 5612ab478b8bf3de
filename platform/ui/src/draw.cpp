// Pictures of windows: each window draws itself as its class does on screen,
// in the colours its parent answered, with the built-in font.
#include "internal.h"
#include "font.h"

#include <platform/ui/draw.h>

#include <png.h>

#include <algorithm>
#include <cstdio>

namespace svui {
namespace {

// Rects that do not overlap collapse to an empty rect instead of a negative one: {0,0,5,5} and
// {10,10,20,20} give {10,10,10,10}, so loops over the result do nothing.
RECT Intersect(const RECT& A, const RECT& B) {
    RECT r{std::max(A.left, B.left), std::max(A.top, B.top), std::min(A.right, B.right), std::min(A.bottom, B.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

RECT Offset(const RECT& R, LONG X, LONG Y) { return {R.left + X, R.top + Y, R.right + X, R.bottom + Y}; }
// A positive D shrinks R on every side: Inflate({0,0,10,10}, 1) is {1,1,9,9}.
RECT Inflate(const RECT& R, LONG D) { return {R.left + D, R.top + D, R.right - D, R.bottom - D}; }

// Text with '&' marking the mnemonic: the characters to show and which one
// is underlined.
struct Label {
    std::u16string Text;
    // Index into Text of the underlined character, or -1 when there is none.
    int Underlined = -1;
};
// "&&" becomes one plain '&', and a lone trailing '&' is kept. When several mnemonics appear, the
// last one wins. "Save && &Quit" gives "Save & Quit" with index 7 underlined. With Prefix false
// the text is copied unchanged.
Label Parse(const std::u16string& Text, bool Prefix) {
    Label l;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Prefix && Text[i] == u'&' && i + 1 < Text.size()) {
            ++i;
            if (Text[i] != u'&') l.Underlined = (int)l.Text.size();
        }
        l.Text.push_back(Text[i]);
    }
    return l;
}

// Draws into an SvPicture stored row by row, Width pixels per row. Every write is kept inside
// clip_, and clip_ never extends past the picture.
class Canvas {
public:
    explicit Canvas(SvPicture* P) : p_(P) { clip_ = {0, 0, P->Width, P->Height}; }
    // Intersecting with the picture bounds means a caller can only narrow drawing, never reach
    // outside the pixel buffer.
    void SetClip(const RECT& Clip) { clip_ = Intersect(Clip, {0, 0, p_->Width, p_->Height}); }
    RECT Clip() const { return clip_; }

    void Dot(LONG X, LONG Y, COLORREF C) {
        if (X < clip_.left || X >= clip_.right || Y < clip_.top || Y >= clip_.bottom) return;
        p_->Pixels[(size_t)Y * (size_t)p_->Width + (size_t)X] = C;
    }
    // Right and bottom edges are exclusive, as in every RECT here.
    void Fill(const RECT& R, COLORREF C) {
        RECT r = Intersect(R, clip_);
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) p_->Pixels[(size_t)y * (size_t)p_->Width + (size_t)x] = C;
    }
    void HLine(LONG X0, LONG X1, LONG Y, COLORREF C) { Fill({X0, Y, X1, Y + 1}, C); }
    void VLine(LONG X, LONG Y0, LONG Y1, COLORREF C) { Fill({X, Y0, X + 1, Y1}, C); }
    void Frame(const RECT& R, COLORREF C) { Edge(R, C, C); }
    // Top-left in one colour, bottom-right in the other.
    void Edge(const RECT& R, COLORREF TopLeft, COLORREF BottomRight) {
        // An empty rect draws nothing. The bottom-right lines go last, so they overwrite the
        // top-right and bottom-left corner pixels.
        if (R.right <= R.left || R.bottom <= R.top) return;
        HLine(R.left, R.right, R.top, TopLeft);
        VLine(R.left, R.top, R.bottom, TopLeft);
        HLine(R.left, R.right, R.bottom - 1, BottomRight);
        VLine(R.right - 1, R.top, R.bottom, BottomRight);
    }
    // A two-pixel bevel: the outer ring uses highlight and dark shadow, the ring inside it light
    // and shadow. Sunken uses the same scheme with the colours swapped.
    void Raised(const RECT& R) {
        Edge(R, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        Edge(Inflate(R, 1), GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_BTNSHADOW));
    }
    void Sunken(const RECT& R) {
        Edge(R, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        Edge(Inflate(R, 1), GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
    }

    // Pixels from the first ink column to the last: n glyphs span n*6-1 columns, so "OK" is 11
    // wide and empty text is 0.
    static LONG Width(const Label& L) { return L.Text.empty() ? 0 : (LONG)L.Text.size() * kGlyphAdvance - 1; }

    // One line of text with its top-left at (X, Y); Background fills the
    // text cells when not transparent.
    void Text(LONG X, LONG Y, const Label& L, COLORREF Color, const COLORREF* Background) {
        // The background reaches one pixel past each side and two pixels above the top row.
        if (Background) Fill({X - 1, Y - 2, X + Width(L) + 1, Y + kGlyphHeight}, *Background);
        for (size_t i = 0; i < L.Text.size(); ++i) {
            LONG gx = X + (LONG)i * kGlyphAdvance;
            for (int row = 0; row < kGlyphHeight; ++row)
                for (int col = 0; col < kGlyphWidth; ++col)
                    if (GlyphInk(L.Text[i], col, row)) Dot(gx + col, Y + row, Color);
            // Row 8 lies below the baseline, under the glyph body.
            if ((int)i == L.Underlined) HLine(gx, gx + kGlyphWidth, Y + 8, Color);
        }
    }

private:
    SvPicture* p_;
    RECT clip_;
};

// Splits text into the lines a static control shows: at line breaks, and
// between words where a line would run past Width.
std::vector<Label> Lines(const std::u16string& Text, bool Prefix, LONG Width, bool Wrap) {
    std::vector<Label> lines;
    Label all = Parse(Text, Prefix);
    Label line;
    auto flush = [&] {
        lines.push_back(line);
        line = Label{};
    };
    size_t i = 0;
    while (i < all.Text.size()) {
        // Carriage returns are dropped, so CRLF counts as one break.
        if (all.Text[i] == u'\r') {
            ++i;
            continue;
        }
        if (all.Text[i] == u'\n') {
            // Every newline ends a line, even an empty one, so "a\n\nb" gives three lines.
            flush();
            ++i;
            continue;
        }
        size_t end = i;
        while (end < all.Text.size() && all.Text[end] != u' ' && all.Text[end] != u'\n') ++end;
        if (end < all.Text.size() && all.Text[end] == u' ') ++end;
        LONG wordWidth = (LONG)(end - i) * kGlyphAdvance;
        // Wraps only before a word and only when the line already holds something, so a word wider
        // than Width stays alone on an overlong line. With Width 30, "ab " (17 pixels) plus "cd"
        // (12) makes 29 and stays on one line; with Width 28 it wraps.
        if (Wrap && !line.Text.empty() && Canvas::Width(line) + wordWidth > Width) flush();
        for (size_t k = i; k < end; ++k) {
            // Moves the underline index from the whole text to this line's position.
            if ((int)k == all.Underlined) line.Underlined = (int)line.Text.size();
            line.Text.push_back(all.Text[k]);
        }
        i = end;
    }
    // Text that is empty, or ends in a newline, still yields a final line.
    if (!line.Text.empty() || lines.empty()) flush();
    return lines;
}

struct Look {
    COLORREF Back;
    COLORREF Ink;
    bool Transparent;
};

// The colours a control paints with: its parent's answer, or the default.
Look LookOf(const Window& W, bool Enabled) {
    // Without an answer from the parent, controls paint opaque with the button face colour and
    // window text.
    Look look{GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_WINDOWTEXT), false};
    // The background changes only when the brush is one known to SvUiBrushColor, while the text
    // colour and mode are taken from the answer as they are.
    if (W.Painted) {
        COLORREF c;
        if (SvUiBrushColor(W.Colors.Brush, &c)) look.Back = c;
        look.Ink = W.Colors.TextColor;
        look.Transparent = W.Colors.BkMode == TRANSPARENT;
    }
    // A disabled control is greyed unless its parent chose the colour.
    if (!Enabled && !(W.Painted && W.Colors.Handled)) look.Ink = GetSysColor(COLOR_GRAYTEXT);
    return look;
}

// Each stroke is a column three pixels tall: three columns step down from (left+3, top+6), then
// four step up, so the lowest point is at column left+6.
void DrawCheckMark(Canvas& C, const RECT& Box, COLORREF Ink) {
    // A tick: down from the left, then up to the right.
    LONG x = Box.left + 3, y = Box.top + 6;
    for (int i = 0; i < 3; ++i, ++x, ++y) C.VLine(x, y, y + 3, Ink);
    for (int i = 0; i < 4; ++i, ++x, --y) C.VLine(x, y - 2, y + 1, Ink);
}

void DrawButton(Canvas& C, const Window& W, const RECT& R, bool Enabled) {
    Look look = LookOf(W, Enabled);
    UINT type = ButtonType(W);
    // BS_PUSHLIKE gives a check or radio box the push-button look.
    bool pushLike = IsPushButton(W) || (W.Style & BS_PUSHLIKE);
    const COLORREF* textBack = look.Transparent ? nullptr : &look.Back;
    Label label = Parse(W.Text, true);
    // Centres the seven rows above the baseline: a height of 23 gives top+8.
    LONG textY = R.top + (R.bottom - R.top - 7) / 2;
    if (type == BS_GROUPBOX) {
        // The frame starts 4 pixels down so that the caption, drawn at R.top with an opaque
        // background, cuts across its top line.
        LONG frameTop = R.top + 4;
        // Two nested edges in opposite colours make the etched line.
        C.Edge({R.left, frameTop, R.right, R.bottom}, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        C.Edge({R.left + 1, frameTop + 1, R.right - 1, R.bottom - 1}, GetSysColor(COLOR_BTNHIGHLIGHT),
               GetSysColor(COLOR_BTNSHADOW));
        if (!label.Text.empty()) C.Text(R.left + 8, R.top, label, look.Ink, &look.Back);
        return;
    }
    if (pushLike) {
        // Only a checked push-like check or radio box is drawn pressed; plain push buttons are
        // always drawn up.
        bool down = W.Check == BST_CHECKED && !IsPushButton(W);
        C.Fill(R, down ? GetSysColor(COLOR_3DLIGHT) : GetSysColor(COLOR_BTNFACE));
        RECT edge = R;
        // The default button gets an extra outer frame, and its bevel moves one pixel inward.
        if (type == BS_DEFPUSHBUTTON) {
            C.Frame(R, GetSysColor(COLOR_WINDOWFRAME));
            edge = Inflate(R, 1);
        }
        if (down)
            C.Sunken(edge);
        else
            C.Raised(edge);
        // The label is centred and moves one pixel right and down while pressed; it never gets a
        // background fill.
        LONG x = R.left + (R.right - R.left - Canvas::Width(label)) / 2 + (down ? 1 : 0);
        C.Text(x, textY + (down ? 1 : 0), label, look.Ink, nullptr);
        return;
    }
    C.Fill(R, look.Back);
    LONG size = 13;
    // A 13-pixel box at the left edge, centred vertically.
    RECT box{R.left, R.top + (R.bottom - R.top - size) / 2, R.left + size, 0};
    box.bottom = box.top + size;
    bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    COLORREF field = Enabled ? GetSysColor(COLOR_WINDOW) : GetSysColor(COLOR_BTNFACE);
    COLORREF mark = Enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT);
    if (radio) {
        // A ring of radius 6 around the box centre, a dot of radius 2.5 when checked.
        for (LONG y = 0; y < size; ++y)
            for (LONG x = 0; x < size; ++x) {
                // Offsets are doubled so the centre of the 13x13 box falls on whole numbers: d2 <=
                // 144 is inside radius 6, d2 >= 100 is the ring outside radius 5, and d2 <= 25 is
                // the dot. The cell (0,6) gives d2 144 and is drawn as ring; the cell (6,6) gives
                // 0 and is drawn as dot.
                LONG dx = 2 * x - (size - 1), dy = 2 * y - (size - 1);
                LONG d2 = dx * dx + dy * dy;
                if (d2 <= 144) C.Dot(box.left + x, box.top + y, d2 >= 100 ? GetSysColor(COLOR_BTNSHADOW) : field);
                if (W.Check == BST_CHECKED && d2 <= 25) C.Dot(box.left + x, box.top + y, mark);
            }
    } else {
        C.Fill(box, field);
        C.Frame(box, GetSysColor(COLOR_BTNSHADOW));
        if (W.Check == BST_CHECKED) DrawCheckMark(C, box, mark);
        // The indeterminate state fills the box, shrunk by 3 pixels per side, with shadow.
        if (W.Check == BST_INDETERMINATE) C.Fill(Inflate(box, 3), GetSysColor(COLOR_BTNSHADOW));
    }
    // The label sits 4 pixels right of the box.
    C.Text(box.right + 4, textY, label, look.Ink, textBack);
}

void DrawStatic(Canvas& C, const Window& W, const RECT& R, bool Enabled) {
    Look look = LookOf(W, Enabled);
    // The rect and frame styles and SS_BITMAP draw no text and return. Every other type falls
    // through to the text drawing below.
    DWORD type = W.Style & SS_TYPEMASK;
    switch (type) {
        case SS_BLACKRECT: C.Fill(R, GetSysColor(COLOR_WINDOWFRAME)); return;
        case SS_GRAYRECT: C.Fill(R, GetSysColor(COLOR_BTNSHADOW)); return;
        case SS_WHITERECT: C.Fill(R, GetSysColor(COLOR_BTNHIGHLIGHT)); return;
        case SS_BLACKFRAME: C.Frame(R, GetSysColor(COLOR_WINDOWFRAME)); return;
        case SS_GRAYFRAME: C.Frame(R, GetSysColor(COLOR_BTNSHADOW)); return;
        case SS_WHITEFRAME: C.Frame(R, GetSysColor(COLOR_BTNHIGHLIGHT)); return;
        case SS_ETCHEDFRAME:
            C.Edge(R, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
            C.Edge(Inflate(R, 1), GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
            return;
        case SS_ETCHEDHORZ:
            C.HLine(R.left, R.right, R.top, GetSysColor(COLOR_BTNSHADOW));
            C.HLine(R.left, R.right, R.top + 1, GetSysColor(COLOR_BTNHIGHLIGHT));
            return;
        case SS_ETCHEDVERT:
            C.VLine(R.left, R.top, R.bottom, GetSysColor(COLOR_BTNSHADOW));
            C.VLine(R.left + 1, R.top, R.bottom, GetSysColor(COLOR_BTNHIGHLIGHT));
            return;
        case SS_BITMAP: {
            C.Fill(R, look.Back);
            auto pixels = BitmapOf(W.Image);
            if (!pixels) return;
            LONG x0 = R.left, y0 = R.top;
            // When the image is larger than the control the offset goes negative, and the clip
            // below cuts the overflow.
            if (W.Style & SS_CENTERIMAGE) {
                x0 += (R.right - R.left - pixels->Width) / 2;
                y0 += (R.bottom - R.top - pixels->Height) / 2;
            }
            // Narrows the clip to the control for the image and restores it afterwards.
            RECT old = C.Clip();
            C.SetClip(Intersect(old, R));
            for (LONG y = 0; y < pixels->Height; ++y)
                for (LONG x = 0; x < pixels->Width; ++x)
                    C.Dot(x0 + x, y0 + y, pixels->Pixels[(size_t)y * (size_t)pixels->Width + (size_t)x]);
            C.SetClip(old);
            return;
        }
    }
    C.Fill(R, look.Back);
    // Only SS_LEFT, SS_CENTER and SS_RIGHT wrap at word boundaries; other text types break only at
    // newlines.
    bool wrap = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
    std::vector<Label> lines = Lines(W.Text, !(W.Style & SS_NOPREFIX), R.right - R.left, wrap);
    const COLORREF* back = look.Transparent ? nullptr : &look.Back;
    // Lines start one pixel down and are kGlyphHeight + 2 = 11 pixels apart.
    LONG y = R.top + 1;
    for (const Label& line : lines) {
        LONG x = R.left;
        if (type == SS_CENTER) x = R.left + (R.right - R.left - Canvas::Width(line)) / 2;
        // The last ink column lands on R.right - 1.
        if (type == SS_RIGHT) x = R.right - Canvas::Width(line);
        C.Text(x, y, line, look.Ink, back);
        y += kGlyphHeight + 2;
    }
}

void DrawEdit(Canvas& C, const Window& W, const RECT& R, bool Enabled) {
    Look look = LookOf(W, Enabled);
    C.Fill(R, look.Back);
    // Single line with no mnemonic handling and no wrapping; ES_PASSWORD shows one '*' per
    // character.
    std::u16string text = W.Text;
    if (W.Style & ES_PASSWORD) text.assign(text.size(), u'*');
    Label label{text, -1};
    LONG x = R.left + 2;
    if (W.Style & ES_RIGHT) x = R.right - 2 - Canvas::Width(label);
    // ES_CENTER is checked after ES_RIGHT, so it wins when both are set.
    if (W.Style & ES_CENTER) x = R.left + (R.right - R.left - Canvas::Width(label)) / 2;
    C.Text(x, R.top + (R.bottom - R.top - 7) / 2, label, look.Ink, look.Transparent ? nullptr : &look.Back);
}

void DrawTrackbar(Canvas& C, const Window& W, const RECT& R, bool Enabled) {
    Look look = LookOf(W, Enabled);
    C.Fill(R, look.Back);
    RECT channel, thumb;
    TrackbarGeometry(W, &channel, &thumb);
    // TrackbarGeometry works in control coordinates, so both rects are moved to canvas
    // coordinates.
    channel = Offset(channel, R.left, R.top);
    thumb = Offset(thumb, R.left, R.top);
    C.Fill(channel, GetSysColor(COLOR_WINDOW));
    C.Edge(channel, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    // Tick marks are drawn only on horizontal trackbars without TBS_NOTICKS.
    if (!(W.Style & TBS_NOTICKS) && !(W.Style & TBS_VERT)) {
        LONG span = W.RangeMax - W.RangeMin;
        // With TBS_AUTOTICKS the step is TicFrequency (at least 1); otherwise it is the whole
        // span, so only the two ends are marked.
        LONG step = (W.Style & TBS_AUTOTICKS) ? std::max<LONG>(1, W.TicFrequency) : std::max<LONG>(1, span);
        LONG y = thumb.bottom + 1;
        // A range with span <= 0 draws no ticks.
        for (LONG v = W.RangeMin; span > 0 && v <= W.RangeMax; v += step) {
            // The product is taken in 64 bits so it cannot overflow. For the range 0..10 and a
            // channel 100 pixels wide starting at x 10, the value 5 lands at x 60.
            LONG x = channel.left + (LONG)((int64_t)(v - W.RangeMin) * (channel.right - channel.left) / span);
            C.VLine(x, y, y + 3, GetSysColor(COLOR_WINDOWTEXT));
            // When one step covers the whole span, the end tick is drawn at channel.right and the
            // loop stops. Otherwise a tick at the maximum appears only when the span is a multiple
            // of the step.
            if (step >= span) {
                C.VLine(channel.right, y, y + 3, GetSysColor(COLOR_WINDOWTEXT));
                break;
            }
        }
    }
    if (W.Style & TBS_NOTHUMB) return;
    C.Fill(thumb, Enabled ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNSHADOW));
    C.Frame(thumb, GetSysColor(COLOR_3DDKSHADOW));
}

// Draws W, whose parent's client area starts at (OriginX, OriginY), then its
// children from the back (last created) to the front.
void DrawTree(Canvas& C, HWND Handle, LONG OriginX, LONG OriginY, const RECT& Clip) {
    auto w = Find(Handle);
    // A hidden window hides its whole subtree.
    if (!w || !(w->Style & WS_VISIBLE)) return;
    // Rect is relative to the parent's client origin, which Origin supplies in canvas coordinates.
    RECT outer = Offset(w->Rect, OriginX, OriginY);
    RECT insets = FrameInsets(*w);
    RECT client{outer.left + insets.left, outer.top + insets.top, outer.right - insets.right,
                outer.bottom - insets.bottom};
    bool enabled = IsEnabledUp(*w);
    // The frame may paint anywhere in the outer rect that the parent's clip allows.
    C.SetClip(Intersect(Clip, outer));

    // The frame that the styles add.
    if ((w->Style & WS_CAPTION) == WS_CAPTION) {
        // WS_CAPTION is two style bits, so a caption is drawn only when both are set; one bit
        // alone gets the plain frame below.
        C.Fill(outer, GetSysColor(COLOR_ACTIVEBORDER));
        C.Frame(outer, GetSysColor(COLOR_WINDOWFRAME));
        // The caption bar runs from one pixel inside the outer edge to two pixels above the client
        // area.
        RECT bar{outer.left + 1, outer.top + 1, outer.right - 1, client.top - 2};
        C.Fill(bar, GetSysColor(COLOR_ACTIVECAPTION));
        C.Text(bar.left + 6, bar.top + (bar.bottom - bar.top - 7) / 2, Label{w->Text, -1},
               GetSysColor(COLOR_CAPTIONTEXT), nullptr);
    } else if (w->Style & (WS_BORDER | WS_DLGFRAME)) {
        C.Frame(outer, GetSysColor(COLOR_WINDOWFRAME));
    }
    if (w->ExStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) {
        // WS_EX_CLIENTEDGE gives a two-pixel sunken bevel just outside the client area, and
        // WS_EX_STATICEDGE gives a one-pixel edge; when both are set the client edge is used.
        RECT edge{client.left - ((w->ExStyle & WS_EX_CLIENTEDGE) ? 2 : 1),
                  client.top - ((w->ExStyle & WS_EX_CLIENTEDGE) ? 2 : 1),
                  client.right + ((w->ExStyle & WS_EX_CLIENTEDGE) ? 2 : 1),
                  client.bottom + ((w->ExStyle & WS_EX_CLIENTEDGE) ? 2 : 1)};
        if (w->ExStyle & WS_EX_CLIENTEDGE)
            C.Sunken(edge);
        else
            C.Edge(edge, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    }

    // The content and every child are clipped to the client area within the parent's clip.
    RECT inner = Intersect(Clip, client);
    C.SetClip(inner);
    switch (w->Class) {
        case Kind::Dialog:
        case Kind::Desktop: C.Fill(client, LookOf(*w, true).Back); break;
        case Kind::Button: DrawButton(C, *w, client, enabled); break;
        case Kind::Static: DrawStatic(C, *w, client, enabled); break;
        case Kind::Edit: DrawEdit(C, *w, client, enabled); break;
        case Kind::Trackbar: DrawTrackbar(C, *w, client, enabled); break;
    }
    // The loop walks a copy, so it runs over a fixed list of children.
    std::vector<HWND> children = w->Children;
    // Children are drawn last to first, so the first child ends up on top. Each is placed at this
    // window's client origin and clipped to its client area.
    for (auto it = children.rbegin(); it != children.rend(); ++it) DrawTree(C, *it, client.left, client.top, inner);
}

}  // namespace
}  // namespace svui

using namespace svui;

// The picture takes the size of the window's outer rect and is filled with the button face colour
// first. The negative origin below puts the window's own top-left corner at (0,0).
bool SvUiDrawWindow(HWND Window, SvPicture* Picture) {
    auto w = Find(Window);
    if (!w || !Picture) return false;
    LONG width = w->Rect.right - w->Rect.left, height = w->Rect.bottom - w->Rect.top;
    // A zero or negative size is refused before Picture is changed.
    if (width <= 0 || height <= 0) return false;
    PaintTree(Window);
    Picture->Width = width;
    Picture->Height = height;
    Picture->Pixels.assign((size_t)width * (size_t)height, GetSysColor(COLOR_BTNFACE));
    Canvas canvas(Picture);
    // Drawn on its own, a window shows even when it or a parent is hidden.
    DWORD style = w->Style;
    w->Style |= WS_VISIBLE;
    DrawTree(canvas, Window, -w->Rect.left, -w->Rect.top, {0, 0, width, height});
    if (auto again = Find(Window)) again->Style = style;
    return true;
}

namespace {

// Writes the rows with libpng, whose errors arrive by longjmp: nothing here
// owns anything that a jump would skip.
bool WritePng(FILE* File, const SvPicture& Picture, png_bytep Row) {
    // Null error arguments leave libpng's default error handling, which ends in the longjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns nonzero when a later libpng call fails. That path frees the libpng
    // structures, while the file and row buffer stay with the caller.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, File);
    // 8-bit RGB with no alpha and no interlacing.
    png_set_IHDR(png, info, (png_uint_32)Picture.Width, (png_uint_32)Picture.Height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < Picture.Height; ++y) {
        for (int x = 0; x < Picture.Width; ++x) {
            // Row must hold Width * 3 bytes, one R, G, B triple per pixel.
            COLORREF c = Picture.At(x, y);
            Row[x * 3] = GetRValue(c);
            Row[x * 3 + 1] = GetGValue(c);
            Row[x * 3 + 2] = GetBValue(c);
        }
        png_write_row(png, Row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool SvUiDrawWindowToPng(HWND Window, const std::string& Path) {
    SvPicture picture;
    if (!SvUiDrawWindow(Window, &picture)) return false;
    FILE* file = std::fopen(Path.c_str(), "wb");
    if (!file) return false;
    // The row buffer lives here, outside WritePng, so a longjmp there never skips its destructor.
    std::vector<png_byte> row((size_t)picture.Width * 3);
    bool ok = WritePng(file, picture, row.data());
    // The file is always closed, and a failed close counts as a failed write.
    return std::fclose(file) == 0 && ok;
}
