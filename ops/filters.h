// The 3 x 3 convolution filters of the Filters menu: 24 records in one table, one engine
// that applies a record to the whole picture, the user-defined record's dialog and the
// reader of its batch value.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"

// k0 ... k8 in reading order (k4 the centre); a divisor of 0 divides by the weight sum; the
// bias is added before the division.
struct FilterRecord {
    std::array<std::int16_t, 9> Weights{};
    std::int16_t Divisor = 0;
    std::int16_t Bias = 0;
};

constexpr int FilterCount = 24;
constexpr int UserFilterRecord = 22;
// The records by command number - 60; record 22 is the user's and changes.
extern std::array<FilterRecord, FilterCount> FilterTable;

// Which of the three channels the filters change; a channel that is off keeps its value.
struct FilterChannelFlags {
    bool Red = true, Green = true, Blue = true;
};
extern FilterChannelFlags FilterChannels;

// Applies record `record` (0 ... 23) to the current picture in place, after an undo
// snapshot. Returns 0, or -1 when the divisor would be 0 (the picture is unchanged), the
// picture cannot be brought to 24 bits or no row buffer can be had.
int ApplyFilter(WindowHandle window, int record);

// The same engine on any 24-bit rows (no snapshot, no messages, no progress). Returns -1
// for a zero divisor.
struct PixelRows;
int FilterRows(const PixelRows& rows, const FilterRecord& filter, FilterChannelFlags channels);

// Fills the user record from a batch value: up to 11 comma-separated integers k0 ... k8,
// divisor, bias; what is missing or no number is 0. The channel flags are not touched.
void ParseFilterValue(const std::string& value);

// The User Defined Filter dialog: edits the user record and the channel flags. Returns
// IDOK, or 0 when cancelled (nothing changed).
int UserFilterDialog(WindowHandle window);

// The dialog procedure itself (tests drive it through the headless backend).
void AnswerUserFilterDialog(DialogControls& controls, DialogEvent event, int id);

// The filter commands (record = command - 60): the user record's dialog first for record
// 22, then the filter; the warnings of a refused filter. Returns 0 when the picture was
// filtered (the caller shows it again), 1 when nothing was done, -1 on failure.
int FilterCommand(WindowHandle window, int record);

// The filters' state back to its start (test fixtures): the user record zero, every
// channel on.
void ResetFilterState();
