// Parameter descriptors: what a parameter is, and how its plain value (in its
// own unit) maps onto the normalised [0, 1] range the host exchanges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

enum class ParameterKind : std::int32_t {
    Continuous = 0,  // any value in the range, shown with `precision` decimals
    Integer = 1,     // whole numbers, shown as an integer
    Toggle = 2,      // 0 or 1, shown as "Off" / "On"
    Choice = 3,      // an index into `choices`, shown as its label
};

// A plain value type, copied whole into the plug-in and never changed after.
struct ParameterInfo {
    ParameterKind kind = ParameterKind::Continuous;
    std::string id;    // key of the parameter in the state chunk; never shown
    std::string name;  // display name
    std::string unit;  // unit label
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    float skew = 1.0f;           // curve exponent of a Continuous parameter; 1 is linear
    bool logarithmic = false;    // geometric curve when both bounds are positive
    std::int32_t precision = 2;  // decimals shown for a Continuous parameter
    bool automatable = true;
    std::vector<std::string> choices;

    float toPlain(float normalized) const;
    float toNormalized(float plain) const;
    std::string formatValue(float plain) const;
};

// Builds a list parameter; `choices` is taken over (left empty).
ParameterInfo makeChoiceParameter(const char* id, const char* name, std::vector<std::string>& choices,
                                  std::int32_t defaultIndex);

// [0, 1] clamp that also sends NaN to 0, so no caller can store a NaN.
inline float clampUnit(float x) {
    if (x > 1.0f) return 1.0f;
    if (x >= 0.0f) return x;
    return 0.0f;
}

}  // namespace vorn
