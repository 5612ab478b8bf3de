// A small capture application written as Windows DirectShow code: the
// system device enumerator, a filter graph with the camera's capture
// filter, a sample grabber and a null renderer, the camera's controls.
#pragma once

#include <windows.h>
#include <dshow.h>

struct CaptureStats {
    LONG frames;         // samples the grabber saw
    LONG wrongLength;    // samples whose length was not width x height + 512
    LONG timeBackwards;  // samples whose start time did not increase
    LONG firstWord;      // word 0 of the last sample's property block
    LONG brightness;     // the Brightness entry of the last sample's property block
    LONG errorEvents;    // EC_ERRORABORT and EC_DEVICE_LOST seen while waiting
};

// The index'th video input device's capture filter (referenced), or a failure.
HRESULT FindCaptureFilter(LONG index, IBaseFilter** ppFilter, BSTR* pFriendlyName);

// The filter's first pin of that direction (referenced), or NULL.
IPin* FirstPin(IBaseFilter* pFilter, PIN_DIRECTION wanted);

// Chooses the pin's format of Width x Height (0 x 0: its first) through
// IAMStreamConfig, at AvgTimePerFrame Interval (0: the format's own), and
// reports the size chosen. VFW_E_INVALIDMEDIATYPE when no format has that
// size or the size does not run at that interval.
HRESULT ChooseFormat(IPin* pPin, LONG Width, LONG Height, REFERENCE_TIME Interval, LONG* pWidth, LONG* pHeight);

// Streams Frames samples of Width x Height (0 x 0: the pin's first format)
// from the capture filter through a sample grabber, waiting up to TimeoutMs
// for them (VFW_E_TIMEOUT when they did not come), then stops and takes the
// graph down.
HRESULT CaptureFrames(IBaseFilter* pCapture, LONG Width, LONG Height, LONG Frames, LONG TimeoutMs,
                      CaptureStats* pStats);

// The same, but once the frames came, Midway(Context) runs while the graph
// still runs, and the graph keeps running until it raises an error event or
// TimeoutMs passes; then it stops.
HRESULT CaptureFramesThen(IBaseFilter* pCapture, LONG Width, LONG Height, LONG Frames, LONG TimeoutMs,
                          void (*Midway)(void* Context), void* Context, CaptureStats* pStats);

// Reads the Brightness range and value, sets it one step up and reads it
// back, sets Exposure manual, and reads the pin's frame-rate list.
HRESULT ExerciseControls(IBaseFilter* pCapture);
