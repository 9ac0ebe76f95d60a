/*
 * Builds a test signal in memory as interleaved float frames. `generateSignal` allocates a zeroed
 * buffer and hands it to the writer for the kind, so silence needs no more work and an impulse
 * only its first frame. The phrase is mixed in double precision from separately synthesised notes,
 * then scaled to its peak. The writers divide by the channel count and rely on the early return
 * for an empty buffer.
 */
#include "tools/vsthost/test_signal.h"

#include <algorithm>
#include <cmath>

namespace vsthost {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The phrase: eighth notes at 120 BPM; 0 is a rest.
constexpr double kPhraseTempo = 120.0;
constexpr int kPhraseNotes[] = {57, 60, 64, 69, 0, 67, 64, 0, 57, 64, 72, 71, 0, 69, 64, 0};
constexpr double kPhrasePeak = 0.5;  // -6 dBFS

// Twelve steps double the frequency from 440 Hz at note 69, so note 57 is 220 Hz.
double midiToHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A plucked tone into `out` (`length` samples): six harmonics falling off as
// 1/h, each decaying faster the higher it is, with a 2 ms attack. Each
// harmonic turns a phasor and shrinks an envelope by a constant factor per
// sample, so no sine or exponential is evaluated per sample.
void pluck(double hz, double rate, std::vector<double>& out, int64_t length) {
    // `out` is reused between notes and must hold at least `length` samples; only that many are
    // cleared and written.
    std::fill(out.begin(), out.begin() + length, 0.0);
    for (int h = 1; h <= 6; ++h) {
        const double step = 2.0 * kPi * hz * h / rate;
        const double cosStep = std::cos(step), sinStep = std::sin(step);
        // The first harmonic decays as e^(-12t) and the sixth as e^(-37t). After 0.6 s the first
        // is down to about 0.00075, so cutting the note there leaves next to no step.
        const double decay = std::exp(-(7.0 + 5.0 * h) / rate);
        double re = 1.0, im = 0.0, envelope = 1.0 / h;
        for (int64_t i = 0; i < length; ++i) {
            out[static_cast<size_t>(i)] += im * envelope;
            // `im` still needs the old `re`, hence the temporary.
            const double nextRe = re * cosStep - im * sinStep;
            im = re * sinStep + im * cosStep;
            re = nextRe;
            envelope *= decay;
        }
    }
    // 96 samples at 48000 Hz. Below 500 Hz this is 0 and the loop does not run, so nothing is
    // divided by zero.
    const auto attack = static_cast<int64_t>(0.002 * rate);
    for (int64_t i = 0; i < std::min(attack, length); ++i)
        out[static_cast<size_t>(i)] *= static_cast<double>(i) / attack;
}

void writePhrase(std::vector<float>& frames, int32_t rate, int32_t channels) {
    const auto total = static_cast<int64_t>(frames.size() / static_cast<size_t>(channels));
    // Half a beat: 30 / 120 = 0.25 s. Notes of 0.6 s therefore overlap the ones after them, which
    // is why they are added into the mix.
    const double eighth = 30.0 / kPhraseTempo;
    const int noteCount = static_cast<int>(std::size(kPhraseNotes));
    std::vector<double> mix(static_cast<size_t>(total) * static_cast<size_t>(channels), 0.0);
    const auto noteLength = static_cast<int64_t>(0.6 * rate);  // each note rings this long at most
    std::vector<double> note(static_cast<size_t>(noteLength));
    for (int n = 0; n < noteCount; ++n) {
        if (kPhraseNotes[n] == 0) continue;
        const double hz = midiToHz(kPhraseNotes[n]);
        // Computed from the note's index, so rounding does not add up: at 11025 Hz an eighth is
        // 2756.25 frames, yet note 4 starts at exactly 11025.
        const auto start = static_cast<int64_t>(std::llround(n * eighth * rate));
        // Notes sit left and right of the centre in turn (equal-power pan).
        const double pan = channels == 1 ? 0.5 : (n % 2 == 0 ? 0.3 : 0.7);
        // For a pan of 0.3 the gains are about 0.89 and 0.45, whose squares add up to 1. Beyond
        // two channels, even ones take the first gain and odd ones the second.
        const double gains[2] = {std::cos(pan * kPi / 2), std::sin(pan * kPi / 2)};
        // A buffer shorter than the phrase cuts off the last note that fits; for notes starting
        // past the end this is zero or negative.
        const int64_t length = std::min<int64_t>(total - start, noteLength);
        if (length <= 0) continue;
        pluck(hz, rate, note, length);
        for (int64_t i = 0; i < length; ++i)
            for (int32_t c = 0; c < channels; ++c)
                mix[static_cast<size_t>((start + i) * channels + c)] +=
                    note[static_cast<size_t>(i)] * (channels == 1 ? 1.0 : gains[c % 2]);
    }
    // The peak is taken over all channels, so one scale keeps the panning intact. A one-frame
    // phrase is all zero, because the attack starts at 0, and gets scale 0.
    double peak = 0.0;
    for (double x : mix) peak = std::max(peak, std::fabs(x));
    const double scale = peak > 0.0 ? kPhrasePeak / peak : 0.0;
    for (size_t i = 0; i < mix.size(); ++i) frames[i] = static_cast<float>(mix[i] * scale);
}

void writeSine(std::vector<float>& frames, int32_t rate, int32_t channels) {
    const auto total = static_cast<int64_t>(frames.size() / static_cast<size_t>(channels));
    const double fade = 0.005 * rate;
    for (int64_t i = 0; i < total; ++i) {
        // The nearer end sets the gain, which is 0 at the first and last frame. A signal shorter
        // than two fades never reaches full level.
        const double edge = std::min({1.0, i / fade, (total - 1 - i) / fade});
        const auto x = static_cast<float>(0.25 * std::sin(2.0 * kPi * 440.0 * i / rate) * edge);
        for (int32_t c = 0; c < channels; ++c) frames[static_cast<size_t>(i * channels + c)] = x;
    }
}

}  // namespace

// Matches exact lower-case names; on false `kind` keeps its old value.
bool parseSignalKind(const std::string& text, SignalKind& kind) {
    if (text == "phrase")
        kind = SignalKind::phrase;
    else if (text == "impulse")
        kind = SignalKind::impulse;
    else if (text == "sine")
        kind = SignalKind::sine;
    else if (text == "silence")
        kind = SignalKind::silence;
    else
        return false;
    return true;
}

double defaultSignalSeconds(SignalKind kind) {
    // Sixteen entries, rests included, at 0.25 s each make 4 s.
    return kind == SignalKind::phrase ? std::size(kPhraseNotes) * 30.0 / kPhraseTempo : 1.0;
}

std::vector<float> generateSignal(SignalKind kind, int32_t sampleRate, int32_t channels, double seconds) {
    const auto frames = static_cast<int64_t>(std::llround(seconds * sampleRate));
    std::vector<float> data(static_cast<size_t>(std::max<int64_t>(frames, 0)) * static_cast<size_t>(channels), 0.0f);
    // Past this point there is at least one frame and one channel, which the impulse's fill also
    // depends on.
    if (data.empty()) return data;
    switch (kind) {
        case SignalKind::phrase: writePhrase(data, sampleRate, channels); break;
        case SignalKind::impulse: std::fill(data.begin(), data.begin() + channels, 1.0f); break;
        case SignalKind::sine: writeSine(data, sampleRate, channels); break;
        case SignalKind::silence: break;
    }
    return data;
}

}  // namespace vsthost
