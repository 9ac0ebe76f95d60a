// What the host's tests share: audio files made and read with libsndfile in
// a scratch directory, vsthost run in-process, and the libraries under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace hosttest {

// Interleaved float frames.
struct Audio {
    int32_t channels = 0;
    int32_t sampleRate = 0;
    std::vector<float> samples;

    int64_t frames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
    float at(int64_t frame, int32_t channel) const { return samples[static_cast<size_t>(frame * channels + channel)]; }
    // The first frame at or after `from` where `channel` is not exactly zero, or -1.
    int64_t firstNonZero(int32_t channel, int64_t from = 0) const;
    // Silence of `frames` frames.
    static Audio silence(int32_t channels, int32_t sampleRate, int64_t frames);
};

void writeAudio(const std::string& path, const Audio& audio);  // 32-bit float WAV
Audio readAudio(const std::string& path);

using testsupport::ScratchDirectory;

bool fileExists(const std::string& path);

// vsthost with these arguments, as main() runs it.
struct HostRun {
    int status = -1;
    std::string out;
    std::string err;
};
HostRun runHost(const std::vector<std::string>& arguments);

// A test that renders through vsthost in a scratch directory of its own.
class HostRenderTest : public ::testing::Test {
protected:
    ScratchDirectory dir;
    const std::string input = dir.file("in.wav");
    const std::string output = dir.file("out.wav");
    HostRun last;  // how the latest render ended

    // Writes `in` to `input`, runs "render <plugin> <input> <output>
    // <arguments>", expects it to succeed and reads `output` back.
    Audio renderWith(const std::string& plugin, const Audio& in, const std::vector<std::string>& arguments);
};

// The libraries under test, built for the target beside the tests.
const char* brevoltPath();
const char* probePath();           // the probe plug-in, entry point VSTPluginMain
const char* probeMainEntryPath();  // the same, exporting its entry point as `main`
const char* noEntryLibraryPath();  // a shared library with no entry point
const char* nullEntryPath();       // VSTPluginMain returns null
const char* badMagicPath();        // VSTPluginMain returns a record without the magic

}  // namespace hosttest
