/*
 * Converts parameter values between the normalised form, the plain value in the parameter's own
 * unit and text, and keeps the plug-in's current values. The store holds the normalised form, and
 * plain values and text are derived from it on request. Writes given as plain values or text are
 * normalised first, then go through setParameterNormalized to storeNormalized, which tells the
 * effect through parameterChanged. toPlain and toNormalized have to mirror each other curve for
 * curve, or a value would shift when read and set again.
 */
#include "framework/core/parameters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "framework/core/plugin.h"

namespace vorn {

namespace {

// The range mappings are specified as a single rounding of a + b * c.
float fusedMultiplyAdd(float b, float c, float a) { return std::fmaf(b, c, a); }

int32_t labelCount(const ParameterInfo& info) { return static_cast<int32_t>(info.choices.size()); }

}  // namespace

float ParameterInfo::toPlain(float normalized) const {
    const float t = clampUnit(normalized);
    switch (kind) {
        case ParameterKind::Integer: return std::roundf(fusedMultiplyAdd(t, maxValue - minValue, minValue));
        case ParameterKind::Choice: {
            const int32_t n = labelCount(*this);
            if (n < 2) return 0.0f;
            // Labels sit evenly over 0 to 1 and the nearest wins: with four labels, 0.4 gives 1.2
            // and so index 1, while 0.5 gives 1.5, which rounds away from zero to index 2.
            long k = std::lroundf(t * static_cast<float>(n - 1));
            if (k < 0) k = 0;
            if (k > n - 1) k = n - 1;
            return static_cast<float>(k);
        }
        case ParameterKind::Toggle: return t >= 0.5f ? 1.0f : 0.0f;
        case ParameterKind::Continuous: break;
    }
    // Equal steps of t multiply the value by equal ratios: from 20 to 20000, t = 0.5 gives 20 *
    // sqrt(1000), about 632. This test comes before the skew, so a logarithmic parameter with
    // positive bounds ignores its skew.
    if (logarithmic && minValue > 0.0f && maxValue > 0.0f) return minValue * powf(maxValue / minValue, t);
    if (skew == 1.0f) return fusedMultiplyAdd(t, maxValue - minValue, minValue);
    // With skew 2 over 0 to 100, t = 0.25 becomes 0.5 and gives 50; toNormalized squares 0.5 back
    // to 0.25.
    return fusedMultiplyAdd(maxValue - minValue, powf(t, 1.0f / skew), minValue);
}

float ParameterInfo::toNormalized(float plain) const {
    switch (kind) {
        case ParameterKind::Choice: {
            const int32_t n = labelCount(*this);
            // A list of one label would otherwise divide by zero below.
            if (n < 2) return 0.0f;
            return clampUnit(plain / static_cast<float>(n - 1));
        }
        case ParameterKind::Toggle: return plain >= 0.5f ? 1.0f : 0.0f;
        case ParameterKind::Integer:
        case ParameterKind::Continuous: break;
    }
    // An empty range has no position to report, and the divisions below would be by zero.
    if (maxValue == minValue) return 0.0f;
    // The bounds may run downwards, so they are ordered for clamping only. The ratio below keeps
    // its own direction: from 10 down to 0, plain 7 gives -3 / -10 = 0.3.
    const float lo = minValue < maxValue ? minValue : maxValue;
    const float hi = minValue < maxValue ? maxValue : minValue;
    float v = plain;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    if (kind == ParameterKind::Continuous && logarithmic && maxValue > 0.0f && minValue > 0.0f)
        return clampUnit(logf(v / minValue) / logf(maxValue / minValue));
    const float r = (v - minValue) / (maxValue - minValue);
    if (kind == ParameterKind::Integer || skew == 1.0f) return clampUnit(r);
    return clampUnit(powf(r, skew));
}

std::string ParameterInfo::formatValue(float plain) const {
    switch (kind) {
        case ParameterKind::Integer: {
            char text[16];
            std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(std::lroundf(plain)));
            return text;
        }
        case ParameterKind::Choice: {
            const int32_t n = labelCount(*this);
            // With no labels the clamp below would end at index 0 of an empty list.
            if (n == 0) return {};
            int32_t k = static_cast<int32_t>(std::lroundf(plain));
            if (k > n - 1) k = n - 1;
            if (k < 0) k = 0;
            return choices[static_cast<size_t>(k)];
        }
        case ParameterKind::Toggle: return plain >= 0.5f ? "On" : "Off";
        case ParameterKind::Continuous: break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(precision), static_cast<double>(plain));
    // No "-0.0": a value that rounds to zero is shown without a sign.
    if (text[0] == '-' && std::strspn(text + 1, "0.") == std::strlen(text + 1)) return text + 1;
    return text;
}

ParameterInfo makeChoiceParameter(const char* id, const char* name, std::vector<std::string>& choices,
                                  std::int32_t defaultIndex) {
    ParameterInfo info;
    info.kind = ParameterKind::Choice;
    info.id = id;
    info.name = name;
    info.choices = std::move(choices);
    // A moved-from vector has an unspecified content; clearing it makes the promised empty list
    // certain.
    choices.clear();
    info.minValue = 0.0f;
    // The size is unsigned, so subtracting 1 from an empty list's size would wrap to a huge
    // maximum.
    info.maxValue = info.choices.empty() ? 0.0f : static_cast<float>(info.choices.size() - 1);
    info.defaultValue = static_cast<float>(defaultIndex);
    return info;
}

}  // namespace vorn

// ---- The plug-in's parameter store ----------------------------------------

namespace vorn {

int32_t Plugin::addParameter(const ParameterInfo& info) {
    parameters.push_back(info);
    // Values and descriptors share one index, so both lists grow together. Each atomic has its own
    // allocation because atomics cannot be moved when the vector grows. A default outside the
    // range is clamped here: index 5 of three labels gives 5 / 2, stored as 1.
    parameterValues.push_back(std::make_unique<std::atomic<float>>(clampUnit(info.toNormalized(info.defaultValue))));
    return numParameters() - 1;
}

// Expects a valid index and an already clamped value, and checks neither. The value is stored
// before the hook runs, so a hook that reads the parameter back finds the new one.
void Plugin::storeNormalized(int32_t index, float normalized) {
    parameterValues[static_cast<size_t>(index)]->store(normalized, std::memory_order_relaxed);
    parameterChanged(index, parameters[static_cast<size_t>(index)].toPlain(normalized));
}

bool Plugin::setParameterNormalized(int32_t index, float normalized) {
    if (index < 0 || index >= numParameters()) return false;
    // NaN carries no value: the parameter keeps the one it has.
    if (std::isnan(normalized)) return false;
    storeNormalized(index, clampUnit(normalized));
    return true;
}

bool Plugin::setParameterPlain(int32_t index, float plain) {
    if (index < 0 || index >= numParameters()) return false;
    // NaN has to be caught before the conversion: toNormalized would turn it into 0, which
    // setParameterNormalized would accept as a real value.
    if (std::isnan(plain)) return false;
    return setParameterNormalized(index, parameters[static_cast<size_t>(index)].toNormalized(plain));
}

float Plugin::getParameterPlain(int32_t index) const {
    return parameters[static_cast<size_t>(index)].toPlain(getParameterNormalized(index));
}

std::string Plugin::parameterText(int32_t index, float normalized) {
    if (index < 0 || index >= numParameters()) return {};
    const ParameterInfo& info = parameters[static_cast<size_t>(index)];
    const float plain = info.toPlain(normalized);
    std::string text;
    // The effect's own wording comes first; when the hook returns false, the descriptor's standard
    // format is used.
    if (formatParameter(index, text, plain)) return text;
    return info.formatValue(plain);
}

bool Plugin::parameterValueFromText(int32_t index, const char* text, float& normalized) const {
    if (index < 0 || index >= numParameters() || text == nullptr) return false;
    const ParameterInfo& info = parameters[static_cast<size_t>(index)];
    float plain = 0.0f;
    if (info.kind == ParameterKind::Choice) {
        const size_t length = std::strlen(text);
        size_t match = 0;
        // Labels match exactly, case included, and the first of two equal labels wins. Comparing
        // sizes first keeps memcmp inside both strings.
        while (match < info.choices.size() &&
               !(info.choices[match].size() == length && std::memcmp(info.choices[match].data(), text, length) == 0))
            ++match;
        if (match == info.choices.size()) return false;
        plain = static_cast<float>(match);
    } else {
        char* end = nullptr;
        const double number = std::strtod(text, &end);
        // Nothing numeric at the start is a failure, but text after the number is ignored, so "12
        // ms" reads as 12.
        if (end == text) return false;
        // "inf" and "1e999" are numbers beyond the range: clamped to its end
        // like any other. "nan" parses, but names no value at all.
        if (std::isnan(number)) return false;
        plain = static_cast<float>(number);
    }
    normalized = clampUnit(info.toNormalized(plain));
    return true;
}

std::string Plugin::getParameterText(int32_t index) {
    if (index < 0 || index >= numParameters()) return {};
    return parameterText(index, getParameterNormalized(index));
}

bool Plugin::setParameterFromText(int32_t index, const char* text) {
    float normalized = 0.0f;
    return parameterValueFromText(index, text, normalized) && setParameterNormalized(index, normalized);
}

}  // namespace vorn
