// The capture pin's formats (see capture_formats.h).
#include "capture_formats.h"

#include "capture_graph.h"

#include <capture_app.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace capture {
namespace {

// Intervals count 100-ns units, so a rate in frames per second is this divided by an interval:
// 333333 gives 30.00003 fps.
constexpr double IntervalsPerSecond = 10000000.0;

// A rate as the tool prints it.
std::string Printed(double rate) {
    // Two decimals, the form that both the printed rates and ChooseInterval's matching use:
    // 29.9704 becomes "29.97".
    char text[48];
    std::snprintf(text, sizeof(text), "%.2f", rate);
    return text;
}

}  // namespace

// Appends one entry for each stream capability. The size comes from its VIDEOINFOHEADER and the
// interval range from its caps. The frame-rate list is asked of the filter's IAMVideoControl for
// the same capability index and size; a failed or empty answer leaves the list empty, which
// DescribeRates and ChooseInterval read as the whole range. The loop ends at the first
// GetStreamCaps that does not return S_OK.
HRESULT ReadFormats(IBaseFilter* pCapture, std::vector<OfferedFormat>* formats) {
    ComRef<IPin> pPin;
    *&pPin = FirstPin(pCapture, PINDIR_OUTPUT);
    if (pPin == NULL) return VFW_E_NOT_FOUND;
    ComRef<IAMStreamConfig> pConfig;
    ComRef<IAMVideoControl> pVideo;
    HRESULT hr = pPin->QueryInterface(IID_IAMStreamConfig, (void**)&pConfig);
    if (SUCCEEDED(hr)) hr = pCapture->QueryInterface(IID_IAMVideoControl, (void**)&pVideo);
    int count = 0, size = 0;
    if (SUCCEEDED(hr)) hr = pConfig->GetNumberOfCapabilities(&count, &size);
    for (int i = 0; SUCCEEDED(hr) && i < count; ++i) {
        AM_MEDIA_TYPE* pmt = NULL;
        VIDEO_STREAM_CONFIG_CAPS caps;
        hr = pConfig->GetStreamCaps(i, &pmt, (BYTE*)&caps);
        if (hr != S_OK) break;
        OfferedFormat format;
        const VIDEOINFOHEADER* pvih = (const VIDEOINFOHEADER*)pmt->pbFormat;
        format.width = pvih->bmiHeader.biWidth;
        format.height = pvih->bmiHeader.biHeight;
        format.subtype = pmt->subtype;
        format.minInterval = caps.MinFrameInterval;
        format.maxInterval = caps.MaxFrameInterval;
        // GetStreamCaps hands over the media type and its format block, so both are freed here
        // once the fields are copied.
        if (pmt->pbFormat != NULL) CoTaskMemFree(pmt->pbFormat);
        CoTaskMemFree(pmt);
        LONG listSize = 0;
        LONGLONG* pRates = NULL;
        const SIZE dimensions = {format.width, format.height};
        if (SUCCEEDED(pVideo->GetFrameRateList(pPin, i, dimensions, &listSize, &pRates)) && pRates != NULL) {
            format.intervals.assign(pRates, pRates + listSize);
            CoTaskMemFree(pRates);
        }
        formats->push_back(format);
    }
    return FAILED(hr) ? hr : S_OK;
}

// With no list, the slowest end comes first, because the largest interval gives the fewest frames:
// maxInterval 10000000 and minInterval 333333 print "1.00-30.00 fps".
std::string DescribeRates(const OfferedFormat& format) {
    if (format.intervals.empty())
        return Printed(IntervalsPerSecond / (double)format.maxInterval) + "-" +
               Printed(IntervalsPerSecond / (double)format.minInterval) + " fps";
    std::string text;
    for (LONGLONG interval : format.intervals)
        text += (text.empty() ? "" : " ") + Printed(IntervalsPerSecond / (double)interval);
    return text + " fps";
}

// The candidates are the listed intervals and both range ends. One matches when its rate prints as
// the typed rate does; of several matches, the one nearest the typed rate wins, and the earlier
// one on a tie. best 0 means none, since intervals of 0 or less are skipped. Example: minInterval
// 333334 prints 30.00, so a typed 30 picks 333334, where rounding 1e7/30 would give 333333.
bool ChooseInterval(const OfferedFormat& format, double rate, LONGLONG* interval) {
    if (!(rate > 0) || !std::isfinite(rate)) return false;
    // A listed rate, or a range end, as printed: the nearest of those that
    // print alike. Rounding the rate itself could land a unit past the end.
    std::vector<LONGLONG> named = format.intervals;
    named.push_back(format.minInterval);
    named.push_back(format.maxInterval);
    const std::string typed = Printed(rate);
    LONGLONG best = 0;
    for (LONGLONG candidate : named) {
        if (candidate <= 0 || Printed(IntervalsPerSecond / (double)candidate) != typed) continue;
        if (best == 0 || std::fabs(IntervalsPerSecond / (double)candidate - rate) <
                             std::fabs(IntervalsPerSecond / (double)best - rate))
            best = candidate;
    }
    if (best != 0) {
        *interval = best;
        return true;
    }
    // Otherwise the nearest whole interval is used: 29.97 gives round(333667.0003) = 333667. It is
    // accepted only within the range widened by one unit at each end.
    const double wanted = std::round(IntervalsPerSecond / rate);
    if (wanted < (double)format.minInterval - 1 || wanted > (double)format.maxInterval + 1) return false;
    // Within a unit of an end is that end, rounded the other way.
    *interval = std::clamp((LONGLONG)wanted, format.minInterval, format.maxInterval);
    return true;
}

}  // namespace capture
