// The `generate` command's signals: a short musical phrase for listening and
// demos, and the plain signals tests measure with (impulse, sine, silence).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vsthost {

enum class SignalKind { phrase, impulse, sine, silence };

bool parseSignalKind(const std::string& text, SignalKind& kind);

// The length a signal has when none is asked for, in seconds.
double defaultSignalSeconds(SignalKind kind);

// Interleaved frames of `kind`:
//  phrase  - two bars of plucked eighth notes at 120 BPM (an A minor figure
//            with rests, panned note by note), peaking at -6 dBFS
//  impulse - one full-scale sample at frame 0 in every channel, then silence
//  sine    - 440 Hz at -12 dBFS with 5 ms fades
//  silence - zeros
std::vector<float> generateSignal(SignalKind kind, int32_t sampleRate, int32_t channels, double seconds);

}  // namespace vsthost
