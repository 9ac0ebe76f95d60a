// The voicing: the numbers that make the tape echo sound as it does. The
// engine and the frame-by-frame model in the tests both take them from here,
// so a change here moves both. Each value is written as the single-precision
// constant the arithmetic has always used; expressions built from them keep
// their order, so the output keeps its bits.
#pragma once

namespace brevolt {

// Time constants, in seconds.
constexpr float kDelayGlideSeconds = 0.15f;             // a new echo time glides in
constexpr float kControlGlideSeconds = 20.0f * 0.001f;  // Feedback, Mix, Volume (0.020000001)
constexpr float kDuckAttackSeconds = 0.003f;
constexpr float kDuckReleaseSeconds = 220.0f * 0.001f;  // 0.22000001
constexpr float kBypassFadeSeconds = 0.01f;             // the input leaves (bypass on) or rejoins the effect

// The tape: a little over three seconds (3.1 s rounded to single precision,
// widened), and echoes up to 3.05 s.
constexpr double kDelayLineSeconds = static_cast<double>(3.1f);
constexpr float kMaxEchoSeconds = 3.05f;
// Share of the two echoes' sum that goes back onto the tape at Feedback 100 %.
constexpr float kTapeFeedback = 0.6f;

// Wow and flutter: the taps' sine movement, rates and depths at full Wobble.
constexpr float kWowRateHz = 0.55f;
constexpr float kFlutterRateHz = 5.8f;
constexpr float kWowDepthSeconds = 0.006f;       // 6 ms
constexpr float kFlutterDepthSeconds = 0.0003f;  // 0.3 ms

// Age: the saturator's drive is 1 + 1.2 × Age; the tone closes from 12 kHz
// (low-pass) and 40 Hz (high-pass) at Age 0 to 2.2 kHz and 320 Hz at 100 %.
constexpr float kDriveAtFullAge = 1.2f;
constexpr float kLowpassAtAgeZeroHz = 12000.0f;
constexpr float kLowpassRatioAtFullAge = 0.18333334f;  // 2.2 kHz / 12 kHz
constexpr float kHighpassAtAgeZeroHz = 40.0f;
constexpr float kHighpassOctavesAtFullAge = 3.0f;
// Above 60 % Age the echoes lose resolution ("crush" 0 to 1 over the last
// 40 %): 16 bits down to 10, held at 26 kHz down to 14 kHz.
constexpr float kCrushStartAge = 0.6f;
constexpr float kCrushAgeSpan = 0.4f;
constexpr float kQuantiserBits = 16.0f;
constexpr float kQuantiserBitsLost = 6.0f;
constexpr float kHoldRateHz = 26000.0f;
constexpr float kHoldRateLostHz = 12000.0f;

// Duck: at full Duck a loud input lowers the echoes by 90 %. The input's
// envelope is doubled and limited to 1 on the way, so an input peaking at
// half of full scale ducks as far as Duck goes.
constexpr float kDuckDepth = 0.9f;
constexpr float kDuckEnvelopeScale = 2.0f;

// The tape saturator, a rational tanh approximation:
//   x (N0 + s (N1 + s (N2 + s))) / (N0 + s (D1 + s (D2 + D3 s))),  s = x^2,
// reaching 0.9999994 at the knee, 4.97, and 1 (with the sign of x) beyond it,
// where it would overshoot 1.
constexpr float kSaturatorN0 = 135135.0f;
constexpr float kSaturatorN1 = 17325.0f;
constexpr float kSaturatorN2 = 378.0f;
constexpr float kSaturatorD1 = 62370.0f;
constexpr float kSaturatorD2 = 3150.0f;
constexpr float kSaturatorD3 = 28.0f;
constexpr float kSaturatorKnee = 4.97f;

// Where the oscillators start after a reset, as a share of their cycle: the
// flutter three tenths of a cycle ahead of the wow.
constexpr float kWowStartPhase = 0.0f;
constexpr float kFlutterStartPhase = 0.3f;

// Tempo: the host's, when it gives one above 1 and below 999 BPM; otherwise
// (and before the first block) 120 BPM.
constexpr float kDefaultTempoBpm = 120.0f;
constexpr double kLowestTempoBpm = 1.0;     // exclusive
constexpr double kHighestTempoBpm = 999.0;  // exclusive

// Sample rate: a host's rate that is not a positive finite number runs as
// 44100 Hz; above 768 kHz the engine runs as at 768 kHz, so an absurd rate
// neither sizes an absurd line (it stops at 16 MiB) nor pushes the delay time
// in samples past the float range (echoes get shorter instead).
constexpr double kFallbackSampleRate = 44100.0;
constexpr double kHighestSampleRate = 768000.0;

}  // namespace brevolt
