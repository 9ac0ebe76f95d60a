/*
 * Converts strings and parameter values at the VST3 boundary, with no state kept between calls.
 * The two copy-out functions fill fixed arrays and shorten what does not fit, while the UTF-16
 * reader builds a std::string and reports failure. The value functions work from a ParameterInfo
 * alone, and the plain-to-normalised one checks candidates by mapping them back through toPlain.
 */
#include "framework/vst3/vst3_text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vorn {

// Null text counts as empty. A sequence lacking a continuation byte ends the copy, keeping the
// characters before it.
void copyToString128(vst3::String128 out, const char* text) {
    constexpr size_t kUnits = 128;
    size_t n = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*bytes != 0) {
        uint32_t code = *bytes;
        int length = 1;
        if (code >= 0xF0) {
            code &= 0x07;
            length = 4;
        } else if (code >= 0xE0) {
            code &= 0x0F;
            length = 3;
        } else if (code >= 0xC0) {
            code &= 0x1F;
            length = 2;
        }
        bool whole = true;
        for (int i = 1; i < length; ++i) {
            // The terminating zero fails this test too, so a sequence cut off by the end of the
            // text is never read past it.
            if ((bytes[i] & 0xC0) != 0x80) whole = false;
            if (!whole) break;
            code = code << 6 | (bytes[i] & 0x3F);
        }
        if (!whole) break;
        const size_t units = code >= 0x10000 ? 2 : 1;
        // One unit stays free for the terminator. With n at 126 a surrogate pair is dropped whole
        // rather than split.
        if (n + units > kUnits - 1) break;
        if (units == 2) {
            // U+1F600 leaves 0xF600 here, giving the pair 0xD83D, 0xDE00.
            code -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 + (code >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(code);
        }
        bytes += length;
    }
    out[n] = 0;
}

// A size of zero writes nothing, not even the terminator; null text gives an empty string.
void copyToChars(char* out, size_t size, const char* text) {
    if (size == 0) return;
    size_t n = 0;
    while (text != nullptr && text[n] != '\0' && n + 1 < size) {
        out[n] = text[n];
        ++n;
    }
    out[n] = '\0';
}

bool copyFromUtf16(const vst3::TChar* text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < 128 && text[i] != 0; ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00) {
            // On failure `out` keeps what was converted before the bad unit.
            if (i + 1 >= 128 || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (code >= 0xDC00 && code < 0xE000) {
            return false;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return true;
}

int32_t parameterStepCount(const ParameterInfo& info) {
    switch (info.kind) {
        // Four choices give 3 steps; the size test keeps an empty list from wrapping the unsigned
        // subtraction.
        case ParameterKind::Choice: return info.choices.size() > 1 ? static_cast<int32_t>(info.choices.size() - 1) : 0;
        case ParameterKind::Integer: return static_cast<int32_t>(std::fabs(info.maxValue - info.minValue));
        case ParameterKind::Toggle: return 1;
        case ParameterKind::Continuous: break;
    }
    return 0;
}

float plainToNormalized(const ParameterInfo& info, float plain) {
    if (std::isnan(plain)) return 0.0f;
    const float first = clampUnit(info.toNormalized(plain));
    if (info.toPlain(first) == plain) return first;
    float below = first, above = first;
    // Rounding in the two mappings can miss `plain` by a few floats, so up to 16 neighbours on
    // each side are tried, nearest first.
    for (int step = 0; step < 16; ++step) {
        above = std::nextafter(above, 2.0f);
        below = std::nextafter(below, -1.0f);
        if (above <= 1.0f && info.toPlain(above) == plain) return above;
        if (below >= 0.0f && info.toPlain(below) == plain) return below;
    }
    // No neighbour maps back exactly, so the clamped first answer stands.
    return first;
}

}  // namespace vorn
