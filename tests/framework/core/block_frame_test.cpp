// The block frame every audio block passes through, whichever format's
// binding delivered it (Plugin::runBlock): lazy preparation, requested
// resets, the MIDI hand-over, the binding's time reader, output clearing and
// flush-to-zero. Each binding's tests check only how it calls the frame.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/float_mode.h"
#include "framework/core/plugin.h"
#include "tests/support/spy_plugin.h"
#include "tests/support/plugin_probe.h"

using testsupport::message;
using testsupport::SpyPlugin;

namespace {

// ---- A spy that also sees every output channel and the FP mode --------------

using Register = vorn::ScopedFlushToZero::Register;

// Status and sticky exception bits change with any arithmetic; compare the rest.
Register controlBits(Register value) {
#if defined(__x86_64__) || defined(__i386__)
    // The low six bits of MXCSR are the sticky exception flags. The denormals-are-zero bit sits
    // just above them and must stay in the comparison.
    return value & ~Register{0x3f};
#elif defined(__arm__)
    // Drops the low byte, which holds the cumulative exception flags, and the top four bits, which
    // hold the result of the last comparison. The rounding and flush-to-zero fields lie between
    // and are kept.
    return value & Register{0x0fffff00};
#else
    return value;
#endif
}

float subnormalProduct() {
    // Volatile forces the multiplication to happen at run time, under the floating-point mode of
    // the moment; a product folded by the compiler would ignore that mode.
    volatile float a = 1e-20f;
    volatile float b = 1e-20f;
    return a * b;  // 1e-40: below the smallest normal float
}

float subnormalInputTimesOne() {
    // Already subnormal before the multiplication. With subnormals kept, times one hands it back
    // non-zero; under flush-to-zero the result is 0.
    volatile float tiny = 1e-40f;
    volatile float one = 1.0f;
    return tiny * one;
}

// Records what the frame has set up by the time it calls prepare and process, and only then passes
// the call on to SpyPlugin, which logs it. The tests read the recorded fields after the block has
// returned.
class FrameSpy : public SpyPlugin {
public:
    void prepare(double rate, int32_t maxBlockSize) override {
        registerInPrepare = vorn::ScopedFlushToZero::read();
        SpyPlugin::prepare(rate, maxBlockSize);
    }
    void process(vorn::ProcessContext& context) override {
        registerInProcess = vorn::ScopedFlushToZero::read();
        roundingInProcess = std::fegetround();
        productInProcess = subnormalProduct();
        inputInProcess = subnormalInputTimesOne();
        // Both channels start empty, and a null output stays empty, so the tests can tell a
        // missing channel from one that was cleared to zeros.
        seen.assign(2, {});
        for (int32_t ch = 0; ch < 2 && context.outputs != nullptr; ++ch)
            if (context.outputs[ch] != nullptr)
                seen[static_cast<size_t>(ch)].assign(context.outputs[ch], context.outputs[ch] + context.numFrames);
        // Counted during the call: the messages are still queued while process runs and are gone
        // once the block has ended.
        midiCountInProcess = queuedMidiCount();
        SpyPlugin::process(context);
        // Thrown last, so that everything above is recorded even for a block that fails.
        if (throwInProcess) throw std::runtime_error("process failed");
    }

    // One block through the frame, as a binding without time information hands it on.
    void run(float** inputs, float** outputs, int32_t frames) { runBlock(inputs, outputs, frames, nullptr, nullptr); }
    // One silent stereo block processed in place, inputs and outputs being the same buffers. They
    // live only for this call, so channel pointers must not be followed after it returns.
    void block(int32_t frames) {
        std::vector<float> left(static_cast<size_t>(frames), 0.0f), right(static_cast<size_t>(frames), 0.0f);
        float* io[2] = {left.data(), right.data()};
        run(io, io, frames);
    }

    Register registerInPrepare = 0;
    Register registerInProcess = 0;
    // This and the other -1 defaults are values a real block does not produce in these tests, so a
    // check fails if process was not reached.
    int roundingInProcess = -1;
    float productInProcess = -1.0f;
    float inputInProcess = -1.0f;
    std::vector<std::vector<float>> seen;  // each output channel as process found it
    int32_t midiCountInProcess = -1;
    bool throwInProcess = false;
};

}  // namespace

// ---- Preparation, block size and requested resets ---------------------------

TEST(BlockFrame, FirstBlockPreparesWithStoredSizeOrItsOwnFrameCount) {
    struct Case {
        int32_t storedSize, frames, preparedSize, sizeAfter;
    };
    // A stored size of 0 or less counts as not set, and the block's own frame count is used.
    // Otherwise the stored size goes to prepare even when the block is larger: with 128 stored and
    // 512 frames, prepare gets 128 and the stored size then becomes 512.
    for (const Case& c : {Case{128, 64, 128, 128}, Case{128, 512, 128, 512}, Case{0, 64, 64, 64}, Case{-5, 32, 32, 32},
                          Case{1, 1, 1, 1}}) {
        FrameSpy spy;
        spy.setMaxBlockSize(c.storedSize);
        spy.block(c.frames);
        ASSERT_EQ(spy.prepareCalls.size(), 1u) << c.storedSize << " " << c.frames;
        // The rate an instance has when no binding has set one.
        EXPECT_EQ(spy.prepareCalls[0].sampleRate, 44100.0);
        EXPECT_EQ(spy.prepareCalls[0].maxBlockSize, c.preparedSize) << c.storedSize << " " << c.frames;
        EXPECT_EQ(spy.getMaxBlockSize(), c.sizeAfter);
        EXPECT_TRUE(spy.isPrepared());
        // The log covers the whole first block: preparation happens inside it, ahead of process,
        // and no reset is added when none was asked for.
        EXPECT_EQ(spy.calls, (std::vector<std::string>{"prepare", "process"}));
        EXPECT_EQ(spy.lastContext.numFrames, c.frames);

        spy.block(c.frames);
        EXPECT_EQ(spy.prepareCalls.size(), 1u) << "a prepared effect is not prepared again";
    }
}

TEST(BlockFrame, LargerBlockRaisesStoredSizeForTheNextPreparation) {
    FrameSpy spy;
    spy.block(128);
    spy.block(512);
    // A block larger than the prepared size does not prepare again by itself; it only raises the
    // size kept for next time.
    EXPECT_EQ(spy.prepareCalls.size(), 1u);
    EXPECT_EQ(spy.getMaxBlockSize(), 512);
    spy.block(256);
    EXPECT_EQ(spy.getMaxBlockSize(), 512) << "the stored size only grows here";

    // A new rate, as a binding leaves it: stored, the instance unprepared.
    spy.setSampleRate(48000.0);
    spy.block(64);
    ASSERT_EQ(spy.prepareCalls.size(), 2u);
    EXPECT_EQ(spy.prepareCalls[1].sampleRate, 48000.0);
    // The largest block seen so far, not the 256 of the last block or the 64 of the one that
    // triggers the preparation.
    EXPECT_EQ(spy.prepareCalls[1].maxBlockSize, 512);
    EXPECT_EQ(spy.lastContext.sampleRate, 48000.0);
}

TEST(BlockFrame, SeveralResetRequestsMakeOneResetBeforeProcess) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*request)(FrameSpy&);
    };
    const Case cases[] = {
        {"three program changes",
         [](FrameSpy& spy) {
             for (int32_t program : {1, 2, 0}) spy.setProgram(program);
         }},
        {"three raised flags",
         [](FrameSpy& spy) {
             for (int i = 0; i < 3; ++i) spy.requestReset();
         }},
    };
    for (const Case& c : cases) {
        FrameSpy spy;
        vorn::ParameterInfo info;
        spy.addParameter(info);
        // One value per program, to match the single parameter. The three programs make the
        // indices 0 to 2 used above valid.
        for (const char* name : {"A", "B", "C"}) spy.addProgram(name, {0.5f});
        // Gets the lazy preparation out of the way, so that the log cleared below holds only what
        // the request causes.
        spy.block(32);
        spy.calls.clear();

        c.request(spy);
        // The request only raises a flag; the reset itself waits for the next block and runs
        // there, before process.
        EXPECT_EQ(spy.resetCount, 0) << c.name << ": no reset on the requesting thread";
        spy.block(32);
        EXPECT_EQ(spy.calls, (std::vector<std::string>{"reset", "process"})) << c.name;
        // The block takes the request down as it serves it. Left raised, it would reset the effect
        // again in the next block, which the count below checks.
        EXPECT_FALSE(spy.isResetRequested());
        spy.block(32);
        EXPECT_EQ(spy.resetCount, 1) << c.name;
    }
}

TEST(BlockFrame, PendingResetOnFirstBlockRunsAfterPrepare) {
    FrameSpy spy;
    // Requested while the instance is still unprepared. The reset must wait until prepare has run,
    // so that it acts on an effect that is already set up.
    spy.requestReset();
    spy.block(16);
    EXPECT_EQ(spy.calls, (std::vector<std::string>{"prepare", "reset", "process"}));
}

// ---- The binding's time reader ----------------------------------------------

namespace {

// Stands in for a binding's own time data. It notes how often it was read and what the context
// held at that moment.
struct TimeSource {
    int reads = 0;
    const void* seenSource = nullptr;
    int32_t seenFrames = -1;
    double seenRate = 0;
};

// A reader as a binding writes one: it fills the time fields it knows.
void readTime(const void* source, vorn::ProcessContext& context) {
    // The reader's signature passes the source as const. Writing through the cast is defined here
    // because the TimeSource in the test is not itself a const object.
    auto& s = *static_cast<TimeSource*>(const_cast<void*>(source));
    ++s.reads;
    s.seenSource = source;
    // Taken from the context before anything is written to it, which shows that the frame had
    // already filled in the frame count and the rate.
    s.seenFrames = context.numFrames;
    s.seenRate = context.sampleRate;
    context.hasTimeInfo = true;
    context.tempoValid = true;
    context.tempo = 90.0;
    context.samplePos = 88200.0;
}

}  // namespace

// The frame fills the block's own fields, then the binding's reader adds the
// host's time once per block; without a reader the time keeps its defaults
// (120 BPM, 4/4, stopped), as for a host that tells nothing.
TEST(BlockFrame, TimeComesFromTheBindingsReaderOrKeepsItsDefaults) {
    FrameSpy spy;
    spy.setSampleRate(96000.0);
    spy.block(64);
    // A reference, not a copy: later blocks change what it shows, so the defaults are checked
    // before the reader is used.
    const vorn::ProcessContext& c = spy.lastContext;
    EXPECT_FALSE(c.hasTimeInfo);
    EXPECT_FALSE(c.isPlaying);
    EXPECT_FALSE(c.tempoValid);
    EXPECT_EQ(c.tempo, 120.0);
    EXPECT_EQ(c.samplePos, 0.0);
    EXPECT_EQ(c.timeSigNumerator, 4);
    EXPECT_EQ(c.timeSigDenominator, 4);
    EXPECT_EQ(c.sampleRate, 96000.0);
    EXPECT_EQ(c.numInputs, 2);
    EXPECT_EQ(c.numOutputs, 2);
    EXPECT_EQ(c.numFrames, 64);

    TimeSource source;
    std::vector<float> left(32, 0.0f), right(32, 0.0f);
    float* io[2] = {left.data(), right.data()};
    for (int block = 1; block <= 3; ++block) {
        // Called directly, since run() passes no reader. The source pointer reaches readTime
        // unchanged, as seenSource confirms below.
        spy.runBlock(io, io, 32, readTime, &source);
        EXPECT_EQ(source.reads, block) << "one read per block";
    }
    EXPECT_EQ(source.seenSource, &source);
    EXPECT_EQ(source.seenFrames, 32) << "the reader sees the block's own fields";
    EXPECT_EQ(source.seenRate, 96000.0);
    EXPECT_TRUE(spy.lastContext.hasTimeInfo);
    EXPECT_TRUE(spy.lastContext.tempoValid);
    EXPECT_EQ(spy.lastContext.tempo, 90.0);
    EXPECT_EQ(spy.lastContext.samplePos, 88200.0);
    EXPECT_FALSE(spy.lastContext.isPlaying) << "what the reader leaves keeps its default";
}

// ---- Incoming MIDI -------------------------------------------------------------

TEST(BlockFrame, MidiReachesProcessSortedStablyAndClampedToTheBlock) {
    struct Queued {
        int32_t offset;
        uint8_t tag;  // carried in the first data byte
    };
    struct Case {
        std::vector<Queued> arrival;
        int32_t frames;
        std::vector<Queued> expected;
    };
    // Offsets at or past the block's end move to its last frame: 300 in a 256-frame block becomes
    // 255. Equal offsets keep their order of arrival. The last case fixes the order of the two
    // steps: 7 and 0 in a one-frame block both end at 0, yet tag 2 comes first, so sorting goes by
    // the offsets as queued and clamping must not come before it.
    const Case cases[] = {
        {{{5, 1}, {2, 2}, {5, 3}, {300, 4}}, 256, {{2, 2}, {5, 1}, {5, 3}, {255, 4}}},
        {{{256, 1}}, 256, {{255, 1}}},
        {{{255, 1}}, 256, {{255, 1}}},
        {{{9, 1}, {9, 2}, {9, 3}}, 4, {{3, 1}, {3, 2}, {3, 3}}},
        {{{3, 1}, {1, 2}, {2, 3}, {0, 4}}, 8, {{0, 4}, {1, 2}, {2, 3}, {3, 1}}},
        {{{7, 1}, {0, 2}}, 1, {{0, 2}, {0, 1}}},
    };
    for (const Case& c : cases) {
        FrameSpy spy;
        // A three-byte note-on whose note number is the tag, so each message can be recognised
        // after sorting.
        for (const Queued& q : c.arrival) spy.queueMidi(message(q.offset, 0x90, q.tag, 100));
        spy.block(c.frames);

        ASSERT_EQ(spy.lastContext.numEvents, static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(spy.midiCountInProcess, static_cast<int32_t>(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(spy.lastEvents[i].deltaFrames, c.expected[i].offset) << "event " << i;
            EXPECT_EQ(spy.lastEvents[i].data[1], c.expected[i].tag) << "event " << i;
            EXPECT_EQ(spy.lastEvents[i].data[0], 0x90);
            EXPECT_EQ(spy.lastEvents[i].data[2], 100);
            EXPECT_EQ(spy.lastEvents[i].length, 3);
        }
        EXPECT_EQ(spy.queuedMidiCount(), 0) << "the block consumes its messages";

        // A second block without new messages must see none; events left over from the first would
        // play twice.
        spy.block(c.frames);
        EXPECT_EQ(spy.lastContext.numEvents, 0);
    }
}

// ---- Output clearing -------------------------------------------------------------

TEST(BlockFrame, OutputsAreClearedUnlessTheyAreAlsoInputs) {
    constexpr int32_t kFrames = 12;
    constexpr size_t kCapacity = 16;  // frames past the block keep their samples
    // A to D index the four buffers below. None comes after them and stands for a null channel
    // pointer.
    enum Buffer { A, B, C, D, None };
    struct Case {
        const char* name;
        int32_t numInputs;
        bool inputArray;
        Buffer in0, in1, out0, out1;
        bool outputArray;
        // Defaulted so that only the last case has to name it.
        bool writesEveryOutput = false;
    };
    // clang-format off
    const Case cases[] = {
        {.name = "separate buffers", .numInputs = 2, .inputArray = true, .in0 = A, .in1 = B, .out0 = C, .out1 = D,
         .outputArray = true},
        {.name = "in place", .numInputs = 2, .inputArray = true, .in0 = A, .in1 = B, .out0 = A, .out1 = B,
         .outputArray = true},
        {.name = "output 0 is input 1", .numInputs = 2, .inputArray = true, .in0 = A, .in1 = B, .out0 = B, .out1 = C,
         .outputArray = true},
        {.name = "null output pointer", .numInputs = 2, .inputArray = true, .in0 = A, .in1 = B, .out0 = None, .out1 = D,
         .outputArray = true},
        {.name = "null input array", .numInputs = 2, .inputArray = false, .in0 = A, .in1 = B, .out0 = A, .out1 = D,
         .outputArray = true},
        {.name = "null input pointer", .numInputs = 2, .inputArray = true, .in0 = None, .in1 = B, .out0 = C, .out1 = B,
         .outputArray = true},
        {.name = "only the first numInputs inputs count", .numInputs = 1, .inputArray = true, .in0 = A, .in1 = B, .out0 = B, .out1 = C,
         .outputArray = true},
        {.name = "null output array", .numInputs = 2, .inputArray = true, .in0 = A, .in1 = B, .out0 = C, .out1 = D,
         .outputArray = false},
        {.name = "the effect writes every output itself", .numInputs = 2, .inputArray = true, .in0 = A, .in1 = B,
         .out0 = C, .out1 = D, .outputArray = true, .writesEveryOutput = true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> buffers[4];
        for (int b = 0; b < 4; ++b) {
            buffers[b].resize(kCapacity);
            // Each buffer has its own range and no sample is 0: frame 3 of B is 2.03, and A stays
            // below 2. A zero can therefore only come from clearing, and samples from the wrong
            // buffer show up at once.
            for (size_t i = 0; i < kCapacity; ++i)
                buffers[b][i] = static_cast<float>(b + 1) + 0.01f * static_cast<float>(i);
        }
        // Copied before the block, because in the shared cases the block works on the inputs
        // themselves.
        const std::vector<float> original[4] = {buffers[0], buffers[1], buffers[2], buffers[3]};
        const auto ptr = [&](Buffer b) { return b == None ? nullptr : buffers[b].data(); };
        float* inputs[2] = {ptr(c.in0), ptr(c.in1)};
        float* outputs[2] = {ptr(c.out0), ptr(c.out1)};

        FrameSpy spy;
        spy.descriptor.numInputs = c.numInputs;
        spy.descriptor.writesEveryOutput = c.writesEveryOutput;
        // The two array flags replace the whole pointer array with null, which is a different case
        // from an array holding a null channel.
        spy.run(c.inputArray ? inputs : nullptr, c.outputArray ? outputs : nullptr, kFrames);
        ASSERT_EQ(spy.processCount, 1);

        const Buffer outs[2] = {c.out0, c.out1};
        for (int ch = 0; ch < 2; ++ch) {
            const Buffer out = outs[ch];
            const std::vector<float>& seen = spy.seen[static_cast<size_t>(ch)];
            if (!c.outputArray || out == None) {
                EXPECT_TRUE(seen.empty()) << "channel " << ch;
                continue;
            }
            bool shared = c.writesEveryOutput;  // left as the host handed it
            // An output counts as shared if it is one of the first numInputs inputs. With
            // numInputs 1, output 0 on B is cleared although in1 is B too; without an input array
            // nothing is shared, so output 0 on A is cleared. A null input cannot match, since
            // null outputs were skipped above.
            for (int i = 0; c.inputArray && i < c.numInputs; ++i) shared |= (i == 0 ? c.in0 : c.in1) == out;
            const std::vector<float> expected =
                shared ? std::vector<float>(original[out].begin(), original[out].begin() + kFrames)
                       : std::vector<float>(kFrames, 0.0f);
            EXPECT_EQ(seen, expected) << "channel " << ch << (shared ? " (shared)" : " (separate)");
        }
        for (int b = 0; b < 4; ++b) {
            bool written = false;
            // With writesEveryOutput the frame leaves the outputs alone, so even C and D must come
            // through unchanged. This relies on the spy writing nothing itself.
            for (Buffer out : outs) written |= c.outputArray && out == b && !c.writesEveryOutput;
            if (!written) { EXPECT_EQ(buffers[b], original[b]) << "buffer " << b << " is no output"; }
            // Clearing stops at the block's frame count: frames 12 to 15 must keep their samples
            // even in a buffer that was cleared.
            for (size_t i = kFrames; i < kCapacity; ++i)
                EXPECT_EQ(buffers[b][i], original[b][i]) << "buffer " << b << " past the block, frame " << i;
        }
    }
}

// ---- Flush-to-zero -------------------------------------------------------------

namespace {

// Puts the rounding mode back whatever way the test ends.
struct RoundingGuard {
    RoundingGuard() : saved(std::fegetround()) {}
    // Runs on an early return from a failed ASSERT as well, so that upward rounding does not leak
    // into later tests in the process.
    ~RoundingGuard() { std::fesetround(saved); }
    int saved;
};

}  // namespace

TEST(BlockFrame, FlushToZeroHoldsInsideTheBlockAndTheModeIsRestored) {
    RoundingGuard rounding;
    // A rounding mode of the host's own must survive the block untouched.
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    // Read after the rounding mode was changed, so the comparisons below cover the rounding bits
    // along with the rest.
    const Register before = vorn::ScopedFlushToZero::read();
    // A precondition for what follows: if flushing were already on, the zeros seen inside process
    // would prove nothing about the frame. The two products below confirm it by calculation.
    ASSERT_EQ(before & vorn::ScopedFlushToZero::kFlushBits, 0u) << "the test thread starts without flush-to-zero";
    ASSERT_NE(subnormalProduct(), 0.0f);
    ASSERT_NE(subnormalInputTimesOne(), 0.0f);

    FrameSpy spy;
    spy.block(16);

    EXPECT_EQ(spy.productInProcess, 0.0f) << "a subnormal result is flushed inside process";
    EXPECT_EQ(spy.inputInProcess, 0.0f) << "a subnormal operand is flushed inside process";
    // Compared with the mode from before the block plus the flush bits, so any other control bit
    // changed by the frame fails here.
    EXPECT_EQ(controlBits(spy.registerInProcess), controlBits(before | vorn::ScopedFlushToZero::kFlushBits))
        << "only the flush bit is added";
    EXPECT_EQ(controlBits(spy.registerInPrepare), controlBits(before | vorn::ScopedFlushToZero::kFlushBits))
        << "prepare runs under flush-to-zero too";
    EXPECT_EQ(spy.roundingInProcess, FE_UPWARD);

    // The register must return to what the caller had, not to a fixed default; a default would
    // lose the upward rounding set above.
    EXPECT_EQ(controlBits(vorn::ScopedFlushToZero::read()), controlBits(before));
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    EXPECT_NE(subnormalProduct(), 0.0f) << "outside the block subnormals are kept";
}

TEST(BlockFrame, FloatModeIsRestoredWhenProcessThrows) {
    const Register before = vorn::ScopedFlushToZero::read();
    FrameSpy spy;
    spy.throwInProcess = true;
    float left[8] = {}, right[8] = {};
    float* io[2] = {left, right};
    // The exception passes through the frame and is caught here, so by the next line the frame's
    // scope has been unwound and its restoring has taken place.
    EXPECT_THROW(spy.run(io, io, 8), std::runtime_error);
    // Shows that flushing was on when process threw, so the checks below see a mode that was
    // really put back and not one that was never changed.
    EXPECT_EQ(controlBits(spy.registerInProcess), controlBits(before | vorn::ScopedFlushToZero::kFlushBits));
    EXPECT_EQ(controlBits(vorn::ScopedFlushToZero::read()), controlBits(before));
    EXPECT_NE(subnormalProduct(), 0.0f);
}
