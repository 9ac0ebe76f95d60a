// The effect's fixed tables: its parameters, the Time divisions and the
// factory programs. Indices are the host's parameter and program numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brevolt {

enum ParameterIndex : int32_t { Volume = 0, Time = 1, Feedback = 2, Mix = 3, Age = 4, Wobble = 5, Duck = 6 };
constexpr int32_t kParameterCount = 7;

// One row per parameter, in host index order (checked below). Time is the
// one list parameter, its labels the Time divisions; the rest are linear
// ranges shown with `precision` decimals.
struct ParameterRow {
    int32_t index;
    const char* id;
    const char* name;
    const char* unit;
    float minValue, maxValue, defaultValue;
    int32_t precision;
    bool timeChoice;  // a list of the Time divisions; minValue..maxValue are its first and last index
};

// Echo lengths of the Time choices, in quarter-note beats. "Slap" is a fixed
// 0.09 s instead. The triplets are the decimals 0.33333 and 0.66667 as floats.
struct TimeDivision {
    const char* label;
    float beats;
};
constexpr std::array<TimeDivision, 9> kTimeDivisions{{
    {"Slap", 0.0f},
    {"1/16", 0.25f},
    {"1/8T", 0.33333f},
    {"1/8", 0.5f},
    {"1/8D", 0.75f},
    {"1/4T", 0.66667f},
    {"1/4", 1.0f},
    {"1/4D", 1.5f},
    {"1/2", 2.0f},
}};
constexpr int32_t kDefaultTimeIndex = 6;  // "1/4"
constexpr float kSlapSeconds = 0.09f;

constexpr std::array<ParameterRow, kParameterCount> kParameters{{
    {Volume, "vol", "Volume", "dB", -24.0f, 6.0f, 0.0f, 1, false},
    {Time, "time", "Time", "", 0.0f, static_cast<float>(kTimeDivisions.size() - 1), kDefaultTimeIndex, 0, true},
    {Feedback, "fb", "Feedback", "%", 0.0f, 110.0f, 50.0f, 0, false},
    {Mix, "mix", "Mix", "%", 0.0f, 100.0f, 45.0f, 0, false},
    {Age, "age", "Age", "%", 0.0f, 100.0f, 30.0f, 0, false},
    {Wobble, "wobble", "Wobble", "%", 0.0f, 100.0f, 45.0f, 0, false},
    {Duck, "duck", "Duck", "%", 0.0f, 100.0f, 0.0f, 0, false},
}};
constexpr bool rowsInIndexOrder() {
    for (std::size_t i = 0; i < kParameters.size(); ++i)
        if (kParameters[i].index != static_cast<int32_t>(i)) return false;
    return true;
}
static_assert(rowsInIndexOrder(), "kParameters[i] is parameter i");

struct FactoryProgram {
    const char* name;
    std::array<float, kParameterCount> values;  // Volume dB, Time index, Feedback, Mix, Age, Wobble, Duck %
};
constexpr std::array<FactoryProgram, 7> kFactoryPrograms{{
    {"Brevolt", {0, 6, 50, 45, 30, 45, 0}},
    {"Ombrel Throw", {0, 6, 40, 45, 55, 25, 50}},
    {"Horn Echo", {0, 4, 55, 45, 40, 60, 15}},
    {"Drunk 16ths", {0, 1, 50, 40, 30, 70, 0}},
    {"Slapback", {0, 0, 15, 40, 35, 30, 0}},
    {"Spin-out", {0, 3, 95, 50, 35, 60, 0}},
    {"Dusty Dub", {0, 7, 75, 50, 75, 75, 25}},
}};

}  // namespace brevolt
