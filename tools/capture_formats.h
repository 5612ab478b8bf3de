// The capture pin's formats as sorvine-capture lists them and chooses among
// them: each size with its subtype, its interval range and its frame-rate
// list, read through IAMStreamConfig and IAMVideoControl (Windows DirectShow
// code), and the frame interval a typed rate selects.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>
#include <vector>

namespace capture {

// One format of the capture pin. Intervals are in 100-ns units.
struct OfferedFormat {
    LONG width = 0;
    LONG height = 0;
    GUID subtype = {};
    LONGLONG minInterval = 0;
    LONGLONG maxInterval = 0;
    std::vector<LONGLONG> intervals;  // the frame-rate list, offered order; empty: any interval of the range
};

// The formats of the filter's capture pin, in offered order. The pin's or
// the interfaces' failure; VFW_E_NOT_FOUND when the filter has no output pin.
HRESULT ReadFormats(IBaseFilter* pCapture, std::vector<OfferedFormat>* formats);

// The rates as --list prints them, two decimals each: the frame-rate list
// ("30.00 15.00 fps"), or the range's ends ("1.00-30.00 fps").
std::string DescribeRates(const OfferedFormat& format);

// The interval that a typed rate (frames per second) selects. A rate that
// reads as DescribeRates prints a listed rate or a range end selects that
// rate's own interval; any other rate selects the nearest whole interval,
// which must lie in the range. False when the format does not run at it.
bool ChooseInterval(const OfferedFormat& format, double rate, LONGLONG* interval);

}  // namespace capture
