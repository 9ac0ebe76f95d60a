/*
 * Splits each processed block in three: latency frames are dropped, frames that match the input go
 * straight to the writer, and the rest is tail. Tail frames are held in `pending_` and reach the
 * writer once a louder frame follows them. write() is the one way out, so the meter and `written_`
 * cover exactly what the writer was handed. Once `end_` leaves running, accept() takes nothing
 * more.
 */
#include "tools/vsthost/output_sink.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vsthost {

void LevelMeter::add(const float* data, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        const double x = data[i];
        if (!std::isfinite(x)) {
            // Kept out of the sum, where one NaN would stick for good; `samples` still counts it.
            ++nonFinite;
            continue;
        }
        peak = std::max(peak, std::fabs(x));
        sumSquares += x * x;
    }
    samples += count;
}

double LevelMeter::peakDb() const {
    return peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

double LevelMeter::rmsDb() const {
    if (samples == 0 || sumSquares <= 0.0) return -std::numeric_limits<double>::infinity();
    // The factor is 10, not 20, because the mean square is not rooted: a mean of 0.25 gives -6.02
    // dB, the same as an amplitude of 0.5.
    return 10.0 * std::log10(sumSquares / static_cast<double>(samples));
}

// While the sink runs, fewer than `windowFrames` frames are pending, so a window plus one block is
// room enough, provided no block is longer than `blockSize`.
OutputSink::OutputSink(AudioWriter& writer, int32_t channels, int64_t latencyFrames, const TailLimits& limits,
                       int32_t blockSize)
    : writer_(writer),
      channels_(channels),
      skip_(latencyFrames),
      limits_(limits),
      pending_(static_cast<size_t>((limits.windowFrames + blockSize) * channels)) {}

void OutputSink::write(const float* interleaved, int64_t frames) {
    if (frames <= 0) return;
    writer_.write(interleaved, frames);
    levels_.add(interleaved, frames * channels_);
    written_ += frames;
}

// One channel above the threshold makes the whole frame loud; a NaN compares false and counts as
// quiet.
int64_t OutputSink::lastLoudFrame(const float* interleaved, int64_t frames) const {
    for (int64_t i = frames - 1; i >= 0; --i)
        for (int32_t c = 0; c < channels_; ++c)
            if (std::fabs(interleaved[i * channels_ + c]) > limits_.threshold) return i;
    return -1;
}

bool OutputSink::accept(const float* interleaved, int64_t frames, int64_t inputFrames) {
    if (end_ != TailEnd::running) return false;

    // The plug-in's latency: its first frames come before the input's first.
    const int64_t skipped = std::min(skip_, frames);
    // A latency longer than a block is used up over several calls: 700 frames with blocks of 512
    // drop 512, then 188.
    skip_ -= skipped;
    interleaved += skipped * channels_;
    frames -= skipped;

    // The processed input.
    const int64_t direct = std::clamp<int64_t>(inputFrames - written_, 0, frames);
    write(interleaved, direct);
    interleaved += direct * channels_;
    frames -= direct;
    if (frames == 0) return true;

    // The tail: quiet frames wait in `pending_` until a louder one follows.
    const int64_t loud = lastLoudFrame(interleaved, frames);
    if (loud >= 0) {
        // Everything up to the last loud frame is due, cut to what the maximum leaves. With 100
        // frames pending, the last loud one at 9 and room for 105, `keep` is 110: the 100 pending
        // frames and 5 of this block are written, and the tail ends at its maximum.
        const int64_t keep = pendingFrames_ + loud + 1;
        const int64_t room = limits_.maxFrames - tail_;
        const int64_t fromPending = std::min(pendingFrames_, std::min(keep, room));
        write(pending_.data(), fromPending);
        write(interleaved, std::min(keep, room) - fromPending);
        tail_ += std::min(keep, room);
        if (keep > room) {
            end_ = TailEnd::maximum;
            return false;
        }
        pendingFrames_ = 0;
        interleaved += (loud + 1) * channels_;
        frames -= loud + 1;
    }
    std::copy(interleaved, interleaved + frames * channels_, pending_.begin() + pendingFrames_ * channels_);
    pendingFrames_ += frames;

    // Frames still pending when either limit is met are never written, so `tail_` counts just the
    // tail that was kept.
    if (pendingFrames_ >= limits_.windowFrames)
        end_ = TailEnd::decayed;
    else if (tail_ + pendingFrames_ >= limits_.maxFrames)
        end_ = TailEnd::maximum;
    return end_ == TailEnd::running;
}

}  // namespace vsthost
