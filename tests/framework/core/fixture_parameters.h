// The framework tests' own parameters: a nine-way choice of note lengths
// (default the seventh) and plain linear ranges. Written once here, so no
// framework test depends on an effect's tables.
#pragma once

#include <string>
#include <vector>

#include "framework/core/parameters.h"

namespace fixture {

inline std::vector<std::string> noteLengthLabels() {
    return {"Slap", "1/16", "1/8T", "1/8", "1/8D", "1/4T", "1/4", "1/4D", "1/2"};
}

// The choice over noteLengthLabels(), "time"/"Time", defaulting to "1/4".
inline vorn::ParameterInfo noteLengthParameter() {
    std::vector<std::string> labels = noteLengthLabels();
    return vorn::makeChoiceParameter("time", "Time", labels, 6);
}

inline vorn::ParameterInfo linear(const char* id, float minValue, float maxValue, float defaultValue) {
    vorn::ParameterInfo info;
    info.id = id;
    info.minValue = minValue;
    info.maxValue = maxValue;
    info.defaultValue = defaultValue;
    return info;
}

}  // namespace fixture
