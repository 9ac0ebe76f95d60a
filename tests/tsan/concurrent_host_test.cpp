// The plug-in under the threading a VST 2.4 host uses: processReplacing on the
// audio thread, setParameter and getParameter from another thread, programs,
// state chunks and display texts from a control thread, all on one instance at
// the same time. Parameter cells are relaxed atomics and a program change or
// state restore hands its reset over through one atomic flag, so under
// ThreadSanitizer this must run without a single race report.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "effect/brevolt_tables.h"
#include "framework/vst2/vst_abi.h"
#include "tests/support/stereo_signal.h"

using namespace vorn::vst;

extern "C" AEffect* VSTPluginMain(HostCallback host);

namespace {

// The host's transport: a constant record, safe to hand to any thread.
VstTimeInfo hostTime() {
    VstTimeInfo time{};
    time.tempo = 100.0;
    time.flags = kVstTempoValid | kVstTransportPlaying;
    return time;
}
const VstTimeInfo kHostTime = hostTime();

intptr host(AEffect*, int32 opcode, int32, intptr, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterGetTime) return reinterpret_cast<intptr>(&kHostTime);
    return 0;
}

intptr dispatch(AEffect* effect, int32 opcode, int32 index = 0, intptr value = 0, void* ptr = nullptr,
                float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

AEffect* openAndStart(double rate) {
    AEffect* effect = VSTPluginMain(host);
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    dispatch(effect, effSetBlockSize, 0, 256);
    dispatch(effect, effMainsChanged, 0, 1);
    return effect;
}

using testsignal::bipolarSample;
using testsignal::xorshift32;

// Lets the threads start together so their work overlaps.
class StartLine {
public:
    explicit StartLine(int threads) : waiting_(threads) {}
    void arrive() {
        waiting_.fetch_sub(1);
        while (waiting_.load() > 0) std::this_thread::yield();
    }

private:
    std::atomic<int> waiting_;
};

constexpr int kAudioBlocks = 2000;

struct AudioResult {
    int blocks = 0;
    int badSamples = 0;
};

// Renders `blocks` blocks of noise with block sizes from 1 to 256; counts
// samples that are not finite or louder than the plug-in can be for this input.
AudioResult renderOnThisThread(AEffect* effect, int blocks, uint32_t seed) {
    std::vector<float> inL(256), inR(256), outL(256), outR(256);
    AudioResult result;
    for (int block = 0; block < blocks; ++block) {
        const auto frames = static_cast<int32>(1 + xorshift32(seed) % 256);
        for (int32 i = 0; i < frames; ++i) {
            inL[static_cast<size_t>(i)] = bipolarSample(xorshift32(seed));
            inR[static_cast<size_t>(i)] = bipolarSample(xorshift32(seed));
        }
        float* inputs[2] = {inL.data(), inR.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        effect->processReplacing(effect, inputs, outputs, frames);
        for (int32 i = 0; i < frames; ++i)
            for (const float sample : {outL[static_cast<size_t>(i)], outR[static_cast<size_t>(i)]})
                if (!std::isfinite(sample) || std::fabs(sample) > 4.0f) ++result.badSamples;
        ++result.blocks;
    }
    return result;
}

// The audio thread renders kAudioBlocks blocks, then goes on a further
// kAudioBlocks at a time until the other threads have done their share: on a
// busy machine they may not even have started in the few milliseconds the
// first blocks take. A thread that never gets on (a lock, say) still fails
// the test after kMaxAudioRounds rounds.
constexpr int kMaxAudioRounds = 1000;

template <class Enough>
AudioResult renderWhileOthersWork(AEffect* effect, uint32_t seed, Enough enough) {
    AudioResult total;
    for (int round = 0; round < kMaxAudioRounds && (round == 0 || !enough()); ++round) {
        const AudioResult part = renderOnThisThread(effect, kAudioBlocks, seed + static_cast<uint32_t>(round));
        total.blocks += part.blocks;
        total.badSamples += part.badSamples;
    }
    return total;
}

}  // namespace

// Low sample rates keep the delay line short: ThreadSanitizer checks every
// store of each reset that clears it.
TEST(ConcurrentHost, AudioParameterAndControlThreadsShareOneInstance) {
    AEffect* effect = openAndStart(8000.0);
    const int32 parameters = effect->numParams;
    StartLine start(3);
    std::atomic<bool> audioDone{false};

    std::atomic<int> parameterWrites{0}, controlRounds{0};
    AudioResult audio;
    std::thread audioThread([&] {
        start.arrive();
        audio = renderWhileOthersWork(effect, 0x1234567u,
                                      [&] { return parameterWrites.load() > 100 && controlRounds.load() > 10; });
        audioDone.store(true);
    });

    int badReads = 0;
    std::thread automationThread([&] {
        uint32_t seed = 0xBADC0DEu;
        start.arrive();
        while (!audioDone.load()) {
            for (int32 i = 0; i < parameters; ++i) {
                const float sent = static_cast<float>(xorshift32(seed) % 1001) * 0.001f;
                effect->setParameter(effect, i, sent);
                const float read = effect->getParameter(effect, i);
                if (!(read >= 0.0f && read <= 1.0f)) ++badReads;
                ++parameterWrites;
            }
        }
    });

    int badChunks = 0, badTexts = 0, badPrograms = 0;
    std::thread controlThread([&] {
        uint32_t seed = 0xC0FFEEu;
        char text[64];
        start.arrive();
        while (!audioDone.load()) {
            const auto program = static_cast<int32>(xorshift32(seed) % brevolt::kFactoryPrograms.size());
            dispatch(effect, effSetProgram, 0, program);
            if (dispatch(effect, effGetProgram) != program) ++badPrograms;

            void* data = nullptr;
            const intptr size = dispatch(effect, effGetChunk, 0, 0, &data);
            if (size != 104 || data == nullptr) {
                ++badChunks;
            } else {
                const std::vector<uint8_t> saved(static_cast<const uint8_t*>(data),
                                                 static_cast<const uint8_t*>(data) + size);
                if (dispatch(effect, effSetChunk, 0, size, const_cast<uint8_t*>(saved.data())) != 1) ++badChunks;
            }

            for (int32 i = 0; i < parameters; ++i) {
                std::memset(text, 0x7f, sizeof text);
                dispatch(effect, effGetParamDisplay, i, 0, text);
                const size_t length = strnlen(text, sizeof text);
                if (length == 0 || length > 31) ++badTexts;
            }
            ++controlRounds;
        }
    });

    audioThread.join();
    automationThread.join();
    controlThread.join();
    dispatch(effect, effClose);

    EXPECT_GE(audio.blocks, kAudioBlocks);
    EXPECT_EQ(audio.badSamples, 0);
    EXPECT_EQ(badReads, 0);
    EXPECT_EQ(badPrograms, 0);
    EXPECT_EQ(badChunks, 0);
    EXPECT_EQ(badTexts, 0);
    // The other threads really worked while audio ran.
    EXPECT_GT(parameterWrites.load(), 100);
    EXPECT_GT(controlRounds.load(), 10);
}

// Instances share nothing: two audio threads each render their own instance
// while a third thread keeps opening, using and closing further instances.
TEST(ConcurrentHost, SeparateInstancesOnSeparateThreads) {
    AEffect* first = openAndStart(8000.0);
    AEffect* second = openAndStart(11025.0);
    StartLine start(3);
    std::atomic<int> audioRunning{2};

    std::atomic<int> cycles{0};
    const auto churned = [&] { return cycles.load() > 2; };
    AudioResult firstResult, secondResult;
    std::thread firstThread([&] {
        start.arrive();
        firstResult = renderWhileOthersWork(first, 1u, churned);
        audioRunning.fetch_sub(1);
    });
    std::thread secondThread([&] {
        start.arrive();
        secondResult = renderWhileOthersWork(second, 2u, churned);
        audioRunning.fetch_sub(1);
    });

    int badCycles = 0;
    std::thread churnThread([&] {
        start.arrive();
        while (audioRunning.load() > 0) {
            const int cycle = cycles.load();
            AEffect* effect = openAndStart(8000.0);
            dispatch(effect, effSetProgram, 0, cycle % static_cast<int>(brevolt::kFactoryPrograms.size()));
            const AudioResult result = renderOnThisThread(effect, 20, static_cast<uint32_t>(cycle) + 7u);
            if (result.badSamples != 0) ++badCycles;
            dispatch(effect, effClose);
            cycles.fetch_add(1);
        }
    });

    firstThread.join();
    secondThread.join();
    churnThread.join();
    dispatch(first, effClose);
    dispatch(second, effClose);

    EXPECT_EQ(firstResult.badSamples, 0);
    EXPECT_EQ(secondResult.badSamples, 0);
    EXPECT_EQ(badCycles, 0);
    EXPECT_GT(cycles.load(), 2);
}
