/*
 * Carries a test's samples through a complete vsthost run and back. renderWith writes them to a
 * WAV file, has runHost call the application's run function inside the test process, and reads the
 * output file into a new Audio. The file helpers throw when libsndfile fails or moves fewer frames
 * than expected, whereas a failing vsthost run is reported through its status and captured text.
 */
#include "tests/tools/host_test_support.h"

#include <sndfile.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tools/vsthost/app.h"

namespace hosttest {

// The comparison is exact, so even the faintest sample counts as sound. A `from` past the end
// gives -1; a negative one would index before the samples.
int64_t Audio::firstNonZero(int32_t channel, int64_t from) const {
    for (int64_t frame = from; frame < frames(); ++frame)
        if (at(frame, channel) != 0.0f) return frame;
    return -1;
}

Audio Audio::silence(int32_t channels, int32_t sampleRate, int64_t frames) {
    Audio audio;
    audio.channels = channels;
    audio.sampleRate = sampleRate;
    audio.samples.assign(static_cast<size_t>(frames * channels), 0.0f);
    return audio;
}

void writeAudio(const std::string& path, const Audio& audio) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.sampleRate;
    // Float samples come back bit for bit, which the tests that compare renders exactly rely on.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    const sf_count_t written = sf_writef_float(file, audio.samples.data(), audio.frames());
    sf_close(file);
    // Both counts are in frames, not single samples. The file is closed before the check, so the
    // throw leaks no handle.
    if (written != audio.frames()) throw std::runtime_error("short write to " + path);
}

Audio readAudio(const std::string& path) {
    // libsndfile requires the format field to be zero before it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    Audio audio;
    audio.channels = info.channels;
    audio.sampleRate = info.samplerate;
    audio.samples.resize(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    if (read != info.frames) throw std::runtime_error("short read from " + path);
    return audio;
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

Audio HostRenderTest::renderWith(const std::string& plugin, const Audio& in,
                                 const std::vector<std::string>& arguments) {
    writeAudio(input, in);
    std::vector<std::string> line{"render", plugin, input, output};
    line.insert(line.end(), arguments.begin(), arguments.end());
    last = runHost(line);
    // A non-fatal check, because GoogleTest's fatal assertions need a function returning void.
    // Each call overwrites both files, but the Audio returned earlier keeps its own samples.
    EXPECT_EQ(last.status, 0) << last.err;
    return readAudio(output);
}

HostRun runHost(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    HostRun run;
    run.status = vsthost::run(arguments, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The build has to define these macros as string literals.
const char* brevoltPath() { return VSTHOST_TEST_BREVOLT; }
const char* probePath() { return VSTHOST_TEST_PROBE; }
const char* probeMainEntryPath() { return VSTHOST_TEST_PROBE_MAIN; }
const char* noEntryLibraryPath() { return VSTHOST_TEST_NO_ENTRY; }
const char* nullEntryPath() { return VSTHOST_TEST_NULL_ENTRY; }
const char* badMagicPath() { return VSTHOST_TEST_BAD_MAGIC; }

}  // namespace hosttest
