// The real-time entry points and the block frame every audio block passes
// through: lazy preparation, requested resets, the host's time information,
// MIDI hand-over, output clearing, flush-to-zero and outgoing MIDI.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/float_mode.h"
#include "framework/core/plugin.h"
#include "framework/vst2/audio_callback.h"
#include "framework/vst2/dispatcher.h"
#include "framework/vst2/vst_entry.h"
#include "tests/support/spy_plugin.h"

namespace vst = vorn::vst;
using testsupport::SpyPlugin;

namespace {

// ---- A host that answers the time request and keeps what it is sent --------

struct HostCall {
    vst::AEffect* effect;
    vst::int32 opcode;
    vst::int32 index;
    vst::intptr value;
    void* ptr;
    float opt;
};

// Filled by frameHostCallback and read by the tests. A time of null makes the host answer that it
// has no time information.
struct FrameHost {
    const vst::VstTimeInfo* time = nullptr;
    std::vector<HostCall> calls;
    // Copies of every event list passed with audioMasterProcessEvents.
    std::vector<std::vector<vst::VstMidiEvent>> sentLists;
    std::vector<vst::intptr> sentReserved;

    // Each comparison adds 0 or 1, giving the number of calls made with this opcode.
    int count(vst::int32 opcode) const {
        int n = 0;
        for (const HostCall& c : calls) n += c.opcode == opcode;
        return n;
    }
};

FrameHost& frameHost() {
    // The callback is a plain function pointer with no room for a context of its own, so its state
    // lives in this one static object. Record empties it, which keeps one case from seeing the
    // calls of another.
    static FrameHost host;
    return host;
}

vst::intptr frameHostCallback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index, vst::intptr value,
                              void* ptr, float opt) {
    FrameHost& host = frameHost();
    // Stored before the switch, so opcodes the host does not answer are recorded too.
    host.calls.push_back({effect, opcode, index, value, ptr, opt});
    switch (opcode) {
        case vst::audioMasterVersion:
            return 2400;
        case vst::audioMasterGetTime:
            // The answer is a pointer passed as an integer. It is only lent: the VstTimeInfo must
            // stay alive while the block runs.
            return reinterpret_cast<vst::intptr>(host.time);
        case vst::audioMasterProcessEvents: {
            const auto* list = static_cast<const vst::VstEvents*>(ptr);
            // Copied during the call, because the list and its events belong to the sender, which
            // may reuse them in its next block.
            std::vector<vst::VstMidiEvent> copy;
            for (vst::int32 i = 0; i < list->numEvents; ++i)
                copy.push_back(*reinterpret_cast<const vst::VstMidiEvent*>(list->events[i]));
            host.sentLists.push_back(copy);
            host.sentReserved.push_back(list->reserved);
            return 0;
        }
        default:
            return 0;
    }
}

// ---- A spy that also sees every output channel, the FP mode and outgoing MIDI --

using Register = vorn::ScopedFlushToZero::Register;

// Status and sticky exception bits change with any arithmetic; compare the rest.
Register controlBits(Register value) {
#if defined(__x86_64__) || defined(__i386__)
    // The low six bits of MXCSR are the sticky exception flags; the flush and rounding bits lie
    // above them and are kept.
    return value & ~Register{0x3f};
#elif defined(__arm__)
    // Drops the condition flags in the top four bits and the cumulative exception flags in the
    // lowest byte of FPSCR, keeping the rounding and flush bits between them.
    return value & Register{0x0fffff00};
#else
    return value;
#endif
}

float subnormalProduct() {
    // Volatile keeps the compiler from working out the product itself; the multiplication must run
    // in the mode the thread has at that moment.
    volatile float a = 1e-20f;
    volatile float b = 1e-20f;
    return a * b;  // 1e-40: below the smallest normal float
}

float subnormalInputTimesOne() {
    // Here the operand is already subnormal, unlike in subnormalProduct, where both operands are
    // normal and only the result is small.
    volatile float tiny = 1e-40f;
    volatile float one = 1.0f;
    return tiny * one;
}

// Notes what the block frame has set up before handing on to SpyPlugin, so the records show the
// frame's work and not the spy's. A throw, when asked for, comes last, after everything has been
// noted.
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
        // Two empty channels to begin with: one that stays empty tells a test that process got no
        // pointer for it.
        seen.assign(2, {});
        for (int32_t ch = 0; ch < 2 && context.outputs != nullptr; ++ch)
            if (context.outputs[ch] != nullptr)
                seen[static_cast<size_t>(ch)].assign(context.outputs[ch], context.outputs[ch] + context.numFrames);
        // Read while process runs, since the frame sets the count back to 0 by the time the block
        // returns.
        midiCountInProcess = midiInCount;
        // Appends from wherever the frame left midiOutCount, so a count not cleared beforehand
        // would shift the messages. Nothing checks the room here: toSend may hold at most
        // kMidiQueueSize messages.
        for (const vorn::MidiMessage& m : toSend) midiOut[static_cast<size_t>(midiOutCount++)] = m;
        SpyPlugin::process(context);
        if (throwInProcess) throw std::runtime_error("process failed");
    }

    Register registerInPrepare = 0;
    Register registerInProcess = 0;
    int roundingInProcess = -1;
    // The results start at -1, which no flushed or kept product gives, so a process that never ran
    // cannot pass a check against 0.
    float productInProcess = -1.0f;
    float inputInProcess = -1.0f;
    std::vector<std::vector<float>> seen;  // each output channel as process found it
    int32_t midiCountInProcess = -1;
    std::vector<vorn::MidiMessage> toSend;
    bool throwInProcess = false;
};

vorn::Plugin* makeFrameSpy() { return new FrameSpy; }

// One record from the entry point around a FrameSpy, closed at the end.
struct Record {
    explicit Record(vst::HostCallback callback = frameHostCallback) {
        // Cleared before createEffect, because creation already calls the host. A test that sets
        // frameHost().time must therefore do so after making its Record.
        frameHost() = FrameHost{};
        effect = vorn::createEffect(callback, makeFrameSpy);
        frameHost().calls.clear();  // the version handshake is not the block's business
    }
    ~Record() { vorn::dispatch(effect, vst::effClose, 0, 0, nullptr, 0.0f); }
    // The destructor closes the effect, so a copy would close the same one a second time.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // The cast holds because Record creates its effect through makeFrameSpy and nothing else.
    FrameSpy& spy() const { return *static_cast<FrameSpy*>(effect->object); }
    // Goes through the function pointer in the effect record, the way a host calls it.
    void process(float** inputs, float** outputs, int32_t frames) const {
        effect->processReplacing(effect, inputs, outputs, frames);
    }
    void block(int32_t frames) {
        // Silent buffers used in place, for tests that care about the calls and the context rather
        // than the audio. The frame count must not be negative, as it becomes the vectors' size.
        std::vector<float> left(static_cast<size_t>(frames), 0.0f), right(static_cast<size_t>(frames), 0.0f);
        float* io[2] = {left.data(), right.data()};
        process(io, io, frames);
    }

    vst::AEffect* effect = nullptr;
};

vorn::MidiMessage message(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2 = 0) {
    vorn::MidiMessage m{};
    m.deltaFrames = deltaFrames;
    m.data[0] = status;
    m.data[1] = data1;
    m.data[2] = data2;
    m.length = 3;
    return m;
}

}  // namespace

// ---- Blocks of no frames and records without an instance --------------------

TEST(BlockFrame, BlockOfFewerThanOneFrameChangesNothing) {
    // Each count starts from its own record with a message queued and a reset pending, so that any
    // step the frame takes before it looks at the count would leave a trace.
    for (int32_t frames : {0, -1, -512}) {
        Record record;
        FrameSpy& spy = record.spy();
        spy.midiIn[0] = message(3, 0x90, 60, 100);
        spy.midiInCount = 1;
        spy.resetRequested.store(true);
        std::vector<float> left(8, 7.0f), right(8, 7.0f);
        float* inputs[2] = {left.data(), right.data()};
        std::vector<float> outL(8, 7.0f), outR(8, 7.0f);
        float* outputs[2] = {outL.data(), outR.data()};

        record.process(inputs, outputs, frames);

        EXPECT_TRUE(spy.calls.empty()) << frames;
        EXPECT_FALSE(spy.prepared);
        EXPECT_TRUE(spy.resetRequested.load());
        EXPECT_EQ(spy.midiInCount, 1);
        EXPECT_EQ(spy.blockSize, 128);
        // The outputs are separate from the inputs, so the frame would have cleared them to 0 had
        // it got that far.
        EXPECT_EQ(outL, std::vector<float>(8, 7.0f));
        EXPECT_EQ(outR, std::vector<float>(8, 7.0f));
        EXPECT_TRUE(frameHost().calls.empty());
    }
}

TEST(BlockFrame, EntriesIgnoreARecordWithoutInstance) {
    // All zero, so its object pointer is null, and so are its function pointers: the entries have
    // to be called by name.
    vst::AEffect orphan{};
    std::vector<float> out(16, 7.0f);
    float* outputs[2] = {out.data(), out.data()};
    vorn::processReplacingEntry(&orphan, outputs, outputs, 16);
    vorn::processReplacingEntry(nullptr, outputs, outputs, 16);
    vorn::setParameterEntry(&orphan, 0, 0.5f);
    vorn::setParameterEntry(nullptr, 0, 0.5f);
    EXPECT_EQ(vorn::getParameterEntry(&orphan, 0), 0.0f);
    EXPECT_EQ(vorn::getParameterEntry(nullptr, 0), 0.0f);
    EXPECT_EQ(out, std::vector<float>(16, 7.0f));
}

// ---- Preparation, block size and requested resets ---------------------------

TEST(BlockFrame, FirstBlockPreparesWithStoredSizeOrItsOwnFrameCount) {
    // A positive stored size is what prepare gets, even when the first block is larger: 128 stored
    // and 512 frames prepares with 128, and the stored size then rises to 512. With 0 or -5 stored
    // there is no usable size, so the block's own frame count is used for both.
    struct Case {
        int32_t storedSize, frames, preparedSize, sizeAfter;
    };
    for (const Case& c : {Case{128, 64, 128, 128}, Case{128, 512, 128, 512}, Case{0, 64, 64, 64},
                          Case{-5, 32, 32, 32}, Case{1, 1, 1, 1}}) {
        Record record;
        FrameSpy& spy = record.spy();
        spy.blockSize = c.storedSize;
        record.block(c.frames);
        ASSERT_EQ(spy.prepareCalls.size(), 1u) << c.storedSize << " " << c.frames;
        EXPECT_EQ(spy.prepareCalls[0].sampleRate, 44100.0);
        EXPECT_EQ(spy.prepareCalls[0].maxBlockSize, c.preparedSize) << c.storedSize << " " << c.frames;
        EXPECT_EQ(spy.blockSize, c.sizeAfter);
        EXPECT_TRUE(spy.prepared);
        EXPECT_EQ(spy.calls, (std::vector<std::string>{"prepare", "process"}));
        EXPECT_EQ(spy.lastContext.numFrames, c.frames);

        // The second block has the same size, so a repeated prepare could only come from a lost
        // prepared state.
        record.block(c.frames);
        EXPECT_EQ(spy.prepareCalls.size(), 1u) << "a prepared effect is not prepared again";
    }
}

TEST(BlockFrame, LargerBlockRaisesStoredSizeForTheNextPreparation) {
    Record record;
    FrameSpy& spy = record.spy();
    record.block(128);
    record.block(512);
    EXPECT_EQ(spy.prepareCalls.size(), 1u);
    EXPECT_EQ(spy.blockSize, 512);
    record.block(256);
    EXPECT_EQ(spy.blockSize, 512) << "the stored size only grows here";

    // A new sample rate has to undo the preparation. The next block has only 64 frames, yet
    // prepare gets 512, the largest size seen so far.
    vorn::dispatch(record.effect, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    record.block(64);
    ASSERT_EQ(spy.prepareCalls.size(), 2u);
    EXPECT_EQ(spy.prepareCalls[1].sampleRate, 48000.0);
    EXPECT_EQ(spy.prepareCalls[1].maxBlockSize, 512);
    EXPECT_EQ(spy.lastContext.sampleRate, 48000.0);
}

TEST(BlockFrame, SeveralResetRequestsMakeOneResetBeforeProcess) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*request)(Record&);
    };
    const Case cases[] = {
        {"three program changes",
         [](Record& r) {
             for (vst::intptr program : {1, 2, 0}) vorn::dispatch(r.effect, vst::effSetProgram, 0, program, nullptr, 0.0f);
         }},
        {"three raised flags",
         [](Record& r) {
             for (int i = 0; i < 3; ++i) r.spy().resetRequested.store(true, std::memory_order_release);
         }},
    };
    for (const Case& c : cases) {
        Record record;
        FrameSpy& spy = record.spy();
        // One parameter, because each of the programs added below carries one value.
        vorn::ParameterInfo info;
        spy.addParameter(info);
        for (const char* name : {"A", "B", "C"}) spy.addProgram(name, {0.5f});
        // Gets the first preparation out of the way, so that the calls noted afterwards hold only
        // the reset and process.
        record.block(32);
        spy.calls.clear();

        // Raising the flag three times leaves it simply raised; requests are not counted, which is
        // why three of them end in one reset.
        c.request(record);
        EXPECT_EQ(spy.resetCount, 0) << c.name << ": no reset on the requesting thread";
        record.block(32);
        EXPECT_EQ(spy.calls, (std::vector<std::string>{"reset", "process"})) << c.name;
        EXPECT_FALSE(spy.resetRequested.load());
        // A further block without a request shows that the flag was taken down and the reset is
        // not repeated.
        record.block(32);
        EXPECT_EQ(spy.resetCount, 1) << c.name;
    }
}

TEST(BlockFrame, PendingResetOnFirstBlockRunsAfterPrepare) {
    Record record;
    FrameSpy& spy = record.spy();
    spy.resetRequested.store(true);
    record.block(16);
    // The reset waits until the effect is prepared, and still comes before the first process, so
    // no audio is rendered from the old state.
    EXPECT_EQ(spy.calls, (std::vector<std::string>{"prepare", "reset", "process"}));
}

// ---- The host's time information ---------------------------------------------

namespace {

// Positions, tempo and time signature differ from the context's defaults, so a field taken over
// without its flag shows up: a tempo of 90 against 120, or 7/8 against 4/4.
vst::VstTimeInfo hostTime(vst::int32 flags) {
    vst::VstTimeInfo t{};
    t.samplePos = 88200.0;
    t.sampleRate = 44100.0;
    t.ppqPos = 3.5;
    t.tempo = 90.0;
    t.barStartPos = 2.0;
    t.cycleStartPos = 1.0;
    t.cycleEndPos = 9.0;
    t.timeSigNumerator = 7;
    t.timeSigDenominator = 8;
    t.flags = flags;
    return t;
}

// What the block's context says of the time; a block without time
// information says what the defaults here say.
struct ExpectedTime {
    bool hasTimeInfo = false, isPlaying = false, isRecording = false, isCycleActive = false, tempoValid = false,
         ppqPosValid = false;
    double tempo = 120.0, ppqPos = 0, barStartPos = 0, cycleStartPos = 0, cycleEndPos = 0, samplePos = 0;
    int32_t numerator = 4, denominator = 4;
};

constexpr ExpectedTime kDefaultTime{};

// Plain equality even for the doubles, as the frame hands the host's values on without calculating
// with them.
void expectTime(const vorn::ProcessContext& c, const ExpectedTime& e, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(c.hasTimeInfo, e.hasTimeInfo);
    EXPECT_EQ(c.isPlaying, e.isPlaying);
    EXPECT_EQ(c.isRecording, e.isRecording);
    EXPECT_EQ(c.isCycleActive, e.isCycleActive);
    EXPECT_EQ(c.tempoValid, e.tempoValid);
    EXPECT_EQ(c.ppqPosValid, e.ppqPosValid);
    EXPECT_EQ(c.tempo, e.tempo);
    EXPECT_EQ(c.ppqPos, e.ppqPos);
    EXPECT_EQ(c.barStartPos, e.barStartPos);
    EXPECT_EQ(c.cycleStartPos, e.cycleStartPos);
    EXPECT_EQ(c.cycleEndPos, e.cycleEndPos);
    EXPECT_EQ(c.samplePos, e.samplePos);
    EXPECT_EQ(c.timeSigNumerator, e.numerator);
    EXPECT_EQ(c.timeSigDenominator, e.denominator);
}

}  // namespace

TEST(BlockFrame, TimeInfoTakesOnlyWhatTheHostVouchesFor) {
    struct Case {
        const char* name;
        bool answers;
        vst::int32 flags;
        double tempo;
        ExpectedTime expected;
    };
    // Every flag a case uses on its own, together, so that the last fields still unseen (the beat
    // position) are covered as well.
    const vst::int32 all = vst::kVstTransportPlaying | vst::kVstTransportRecording | vst::kVstTransportCycleActive |
                           vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstBarsValid | vst::kVstCyclePosValid |
                           vst::kVstTimeSigValid;
    // Members left out of an expected value keep the defaults of ExpectedTime, so each case names
    // only what its flags bring in. samplePos appears in each answered case, even the one without
    // flags, because it is taken without asking for a flag.
    const Case cases[] = {
        {.name = "null answer", .answers = false, .flags = 0, .tempo = 90.0, .expected = kDefaultTime},
        {.name = "playing, tempo 90", .answers = true, .flags = vst::kVstTransportPlaying | vst::kVstTempoValid,
         .tempo = 90.0,
         .expected = {.hasTimeInfo = true, .isPlaying = true, .tempoValid = true, .tempo = 90.0, .samplePos = 88200.0}},
        {.name = "no flags at all", .answers = true, .flags = 0, .tempo = 90.0,
         .expected = {.hasTimeInfo = true, .samplePos = 88200.0}},
        {.name = "recording in a cycle, bars only", .answers = true,
         .flags = vst::kVstTransportRecording | vst::kVstTransportCycleActive | vst::kVstBarsValid, .tempo = 90.0,
         .expected = {.hasTimeInfo = true, .isRecording = true, .isCycleActive = true, .barStartPos = 2.0,
                      .samplePos = 88200.0}},
        {.name = "cycle and time signature", .answers = true, .flags = vst::kVstCyclePosValid | vst::kVstTimeSigValid,
         .tempo = 90.0,
         .expected = {.hasTimeInfo = true, .cycleStartPos = 1.0, .cycleEndPos = 9.0, .samplePos = 88200.0,
                      .numerator = 7, .denominator = 8}},
        {.name = "everything valid", .answers = true, .flags = all, .tempo = 90.0,
         .expected = {.hasTimeInfo = true, .isPlaying = true, .isRecording = true, .isCycleActive = true,
                      .tempoValid = true, .ppqPosValid = true, .tempo = 90.0, .ppqPos = 3.5, .barStartPos = 2.0,
                      .cycleStartPos = 1.0, .cycleEndPos = 9.0, .samplePos = 88200.0, .numerator = 7,
                      .denominator = 8}},
        {.name = "valid tempo of 0 is not checked", .answers = true, .flags = vst::kVstTempoValid, .tempo = 0.0,
         .expected = {.hasTimeInfo = true, .tempoValid = true, .tempo = 0.0, .samplePos = 88200.0}},
    };
    for (const Case& c : cases) {
        Record record;
        vst::VstTimeInfo time = hostTime(c.flags);
        time.tempo = c.tempo;
        // Set after the Record exists, since its constructor clears the host.
        frameHost().time = c.answers ? &time : nullptr;
        record.block(64);
        expectTime(record.spy().lastContext, c.expected, c.name);

        // One request per block and nothing else; the checks below hold for the null answer too,
        // so the request does not depend on what the host replies.
        ASSERT_EQ(frameHost().calls.size(), 1u) << c.name;
        const HostCall& request = frameHost().calls[0];
        EXPECT_EQ(request.effect, record.effect);
        EXPECT_EQ(request.opcode, vst::audioMasterGetTime);
        EXPECT_EQ(request.index, 0);
        EXPECT_EQ(request.value, 0x3e00);
        EXPECT_EQ(request.ptr, nullptr);
        EXPECT_EQ(request.opt, 0.0f);
    }
}

TEST(BlockFrame, WithoutHostTheContextKeepsItsDefaults) {
    Record record(nullptr);
    // A rate other than the default 44100 shows that the context takes it from the effect, which
    // it must when there is no host to ask.
    record.spy().sampleRate = 96000.0;
    record.block(64);
    const vorn::ProcessContext& c = record.spy().lastContext;
    expectTime(c, kDefaultTime, "no host callback");
    EXPECT_EQ(c.sampleRate, 96000.0);
    EXPECT_EQ(c.numInputs, 2);
    EXPECT_EQ(c.numOutputs, 2);
    EXPECT_EQ(c.numFrames, 64);
}

// ---- Incoming MIDI -------------------------------------------------------------

TEST(BlockFrame, MidiReachesProcessSortedStablyAndClampedToTheBlock) {
    // Offsets can become equal through clamping, so the tag is what tells the messages apart and
    // shows their order.
    struct Queued {
        int32_t offset;
        uint8_t tag;  // carried in the first data byte
    };
    struct Case {
        std::vector<Queued> arrival;
        int32_t frames;
        std::vector<Queued> expected;
    };
    // Messages are sorted by their original offsets and clamped afterwards. The last case depends
    // on it: with one frame, offsets 7 and 0 both end at 0, but tag 2 comes first because its
    // offset was smaller. Clamping first would make them equal and leave tag 1 in front. In the
    // first case the two messages at 5 keep their arrival order, and 300 becomes 255, the last
    // frame of 256.
    const Case cases[] = {
        {{{5, 1}, {2, 2}, {5, 3}, {300, 4}}, 256, {{2, 2}, {5, 1}, {5, 3}, {255, 4}}},
        {{{256, 1}}, 256, {{255, 1}}},
        {{{255, 1}}, 256, {{255, 1}}},
        {{{9, 1}, {9, 2}, {9, 3}}, 4, {{3, 1}, {3, 2}, {3, 3}}},
        {{{3, 1}, {1, 2}, {2, 3}, {0, 4}}, 8, {{0, 4}, {1, 2}, {2, 3}, {3, 1}}},
        {{{7, 1}, {0, 2}}, 1, {{0, 2}, {0, 1}}},
    };
    for (const Case& c : cases) {
        Record record;
        FrameSpy& spy = record.spy();
        // Placed straight in the input queue, so the test covers only the hand-over to process and
        // not how events are received.
        for (const Queued& q : c.arrival) spy.midiIn[static_cast<size_t>(spy.midiInCount++)] = message(q.offset, 0x90, q.tag, 100);
        record.block(c.frames);

        ASSERT_EQ(spy.lastContext.numEvents, static_cast<int32_t>(c.expected.size()));
        // The queue still holds its messages during process and is emptied only afterwards.
        EXPECT_EQ(spy.midiCountInProcess, static_cast<int32_t>(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(spy.lastEvents[i].deltaFrames, c.expected[i].offset) << "event " << i;
            EXPECT_EQ(spy.lastEvents[i].data[1], c.expected[i].tag) << "event " << i;
            EXPECT_EQ(spy.lastEvents[i].data[0], 0x90);
            EXPECT_EQ(spy.lastEvents[i].data[2], 100);
            EXPECT_EQ(spy.lastEvents[i].length, 3);
        }
        EXPECT_EQ(spy.midiInCount, 0) << "the block consumes its messages";

        // Had the queue kept its messages, the second block would deliver them again.
        record.block(c.frames);
        EXPECT_EQ(spy.lastContext.numEvents, 0);
    }
}

// ---- Output clearing -------------------------------------------------------------

TEST(BlockFrame, OutputsAreClearedUnlessTheyAreAlsoInputs) {
    constexpr int32_t kFrames = 12;
    constexpr size_t kCapacity = 16;  // frames past the block keep their samples
    // A to D index the buffers array; None stands for a null pointer and is no valid index.
    enum Buffer { A, B, C, D, None };
    struct Case {
        const char* name;
        int32_t numInputs;
        bool inputArray;
        Buffer in0, in1, out0, out1;
        bool outputArray;
    };
    // An output is cleared unless its pointer is also one of the first numInputs inputs, on
    // whichever channel: output 0 that is input 1 must keep its samples, or the effect would lose
    // its input. With a null input array, or when the matching pointer lies past numInputs, the
    // output counts as separate and is cleared. Null pointers are passed over, and the other
    // channel is still handled.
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> buffers[4];
        for (int b = 0; b < 4; ++b) {
            buffers[b].resize(kCapacity);
            // Each buffer has its own range and no sample is 0: frame 3 of B holds about 2.03. A
            // cleared sample or a mixed-up buffer is therefore visible.
            for (size_t i = 0; i < kCapacity; ++i) buffers[b][i] = static_cast<float>(b + 1) + 0.01f * static_cast<float>(i);
        }
        const std::vector<float> original[4] = {buffers[0], buffers[1], buffers[2], buffers[3]};
        const auto ptr = [&](Buffer b) { return b == None ? nullptr : buffers[b].data(); };
        float* inputs[2] = {ptr(c.in0), ptr(c.in1)};
        float* outputs[2] = {ptr(c.out0), ptr(c.out1)};

        Record record;
        FrameSpy& spy = record.spy();
        // Changed after creation, as the frame reads the count from the effect at each block.
        spy.numInputs = c.numInputs;
        record.process(c.inputArray ? inputs : nullptr, c.outputArray ? outputs : nullptr, kFrames);
        ASSERT_EQ(spy.processCount, 1);

        const Buffer outs[2] = {c.out0, c.out1};
        for (int ch = 0; ch < 2; ++ch) {
            const Buffer out = outs[ch];
            const std::vector<float>& seen = spy.seen[static_cast<size_t>(ch)];
            // Copied by the spy on entry to process, so it shows the clearing alone.
            if (!c.outputArray || out == None) {
                EXPECT_TRUE(seen.empty()) << "channel " << ch;
                continue;
            }
            bool shared = false;
            // Works out the sharing anew from the case. A missing output has already been passed
            // over above, so a null input cannot count as a match here.
            for (int i = 0; c.inputArray && i < c.numInputs; ++i) shared |= (i == 0 ? c.in0 : c.in1) == out;
            const std::vector<float> expected =
                shared ? std::vector<float>(original[out].begin(), original[out].begin() + kFrames)
                       : std::vector<float>(kFrames, 0.0f);
            EXPECT_EQ(seen, expected) << "channel " << ch << (shared ? " (shared)" : " (separate)");
        }
        for (int b = 0; b < 4; ++b) {
            bool written = false;
            for (Buffer out : outs) written |= c.outputArray && out == b;
            // A buffer that is input only must come back as it was; clearing may touch outputs
            // alone.
            if (!written) {
                EXPECT_EQ(buffers[b], original[b]) << "buffer " << b << " is no output";
            }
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
    ~RoundingGuard() { std::fesetround(saved); }
    int saved;
};

}  // namespace

TEST(BlockFrame, FlushToZeroHoldsInsideTheBlockAndTheModeIsRestored) {
    RoundingGuard rounding;
    // A rounding mode of the host's own must survive the block untouched.
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    // Read after the rounding mode was changed, so the comparisons below also cover the rounding
    // bits.
    const Register before = vorn::ScopedFlushToZero::read();
    ASSERT_EQ(before & vorn::ScopedFlushToZero::kFlushBits, 0u) << "the test thread starts without flush-to-zero";
    // Shows that both probes give a nonzero result while subnormals are kept; otherwise the zeros
    // expected from inside the block would prove nothing.
    ASSERT_NE(subnormalProduct(), 0.0f);
    ASSERT_NE(subnormalInputTimesOne(), 0.0f);

    Record record;
    FrameSpy& spy = record.spy();
    record.block(16);

    EXPECT_EQ(spy.productInProcess, 0.0f) << "a subnormal result is flushed inside process";
    EXPECT_EQ(spy.inputInProcess, 0.0f) << "a subnormal operand is flushed inside process";
    EXPECT_EQ(controlBits(spy.registerInProcess), controlBits(before | vorn::ScopedFlushToZero::kFlushBits))
        << "only the flush bit is added";
    EXPECT_EQ(controlBits(spy.registerInPrepare), controlBits(before | vorn::ScopedFlushToZero::kFlushBits))
        << "prepare runs under flush-to-zero too";
    EXPECT_EQ(spy.roundingInProcess, FE_UPWARD);

    EXPECT_EQ(controlBits(vorn::ScopedFlushToZero::read()), controlBits(before));
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    // Asks the arithmetic as well as the register, so a mode that only reads as restored would not
    // pass.
    EXPECT_NE(subnormalProduct(), 0.0f) << "outside the block subnormals are kept";
}

TEST(BlockFrame, FloatModeIsRestoredWhenProcessThrows) {
    const Register before = vorn::ScopedFlushToZero::read();
    // Used without a Record, calling processBlock directly, so that the exception reaches the test
    // without passing through the entry point a host calls.
    FrameSpy spy;
    spy.throwInProcess = true;
    float left[8] = {}, right[8] = {};
    float* io[2] = {left, right};
    EXPECT_THROW(spy.processBlock(io, io, 8), std::runtime_error);
    // Noted before the throw: it shows that the flush mode was really on, so the restored value
    // below is the work of unwinding and not of a mode that was never set.
    EXPECT_EQ(controlBits(spy.registerInProcess), controlBits(before | vorn::ScopedFlushToZero::kFlushBits));
    EXPECT_EQ(controlBits(vorn::ScopedFlushToZero::read()), controlBits(before));
    EXPECT_NE(subnormalProduct(), 0.0f);
}

// ---- Outgoing MIDI -------------------------------------------------------------

TEST(BlockFrame, OutgoingMidiGoesToTheHostOnlyFromAnEffectThatSendsIt) {
    struct Case {
        const char* name;
        bool sendsMidi;
        bool withHost;
        // The frame has to set the count to 0 before process runs. With 4 left over and nothing
        // queued, four old records would otherwise go out.
        int32_t staleCount;  // midiOutCount left over before the block
        int messages;
        bool delivered;
    };
    const Case cases[] = {
        {.name = "three messages", .sendsMidi = true, .withHost = true, .staleCount = 0, .messages = 3, .delivered = true},
        {.name = "whole queue", .sendsMidi = true, .withHost = true, .staleCount = 0, .messages = vorn::kMidiQueueSize,
         .delivered = true},
        {.name = "effect does not send", .sendsMidi = false, .withHost = true, .staleCount = 0, .messages = 3,
         .delivered = false},
        {.name = "nothing queued", .sendsMidi = true, .withHost = true, .staleCount = 0, .messages = 0, .delivered = false},
        {.name = "stale count from before the block", .sendsMidi = true, .withHost = true, .staleCount = 4,
         .messages = 0, .delivered = false},
        {.name = "no host", .sendsMidi = true, .withHost = false, .staleCount = 0, .messages = 3, .delivered = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record record(c.withHost ? frameHostCallback : nullptr);
        FrameSpy& spy = record.spy();
        spy.sendsMidi = c.sendsMidi;
        spy.midiOutCount = c.staleCount;
        // What the host must never see: stale records from an earlier use.
        std::memset(static_cast<void*>(spy.hostMidiEvents.data()), 0x5a, sizeof spy.hostMidiEvents);
        for (int i = 0; i < c.messages; ++i) {
            // Every byte varies with i so that a swapped or repeated message is noticed: message
            // 70 has offset 6, status 0x96 and data 70 and 106 (490 mod 128). The offsets stay
            // below the block's 64 frames.
            vorn::MidiMessage m = message(i % 64, static_cast<uint8_t>(0x90 | (i % 16)), static_cast<uint8_t>(i % 128),
                                          static_cast<uint8_t>((i * 7) % 128));
            // Neither 0 nor the usual 3: the three data bytes must be passed on even so, and the 2
            // must not turn up in the fourth byte of the event.
            m.length = 2;
            spy.toSend.push_back(m);
        }
        record.block(64);

        // Stops the test on a mismatch, since the checks below read the first list without asking
        // whether it exists.
        ASSERT_EQ(frameHost().sentLists.size(), c.delivered ? 1u : 0u);
        if (!c.delivered) continue;
        EXPECT_EQ(frameHost().count(vst::audioMasterProcessEvents), 1);
        const HostCall& call = frameHost().calls.back();
        EXPECT_EQ(call.opcode, vst::audioMasterProcessEvents);
        EXPECT_EQ(call.effect, record.effect);
        EXPECT_EQ(call.index, 0);
        EXPECT_EQ(call.value, 0);
        EXPECT_EQ(call.opt, 0.0f);
        // The first call can be compared because Record has dropped those made during creation.
        EXPECT_EQ(frameHost().calls.front().opcode, vst::audioMasterGetTime) << "time is asked before";
        EXPECT_EQ(frameHost().sentReserved[0], 0);

        const std::vector<vst::VstMidiEvent>& sent = frameHost().sentLists[0];
        ASSERT_EQ(sent.size(), static_cast<size_t>(c.messages));
        for (int i = 0; i < c.messages; ++i) {
            const vst::VstMidiEvent& e = sent[static_cast<size_t>(i)];
            // Compared index by index: messages leave in the order they were queued, and the frame
            // does not sort them by offset as it does the incoming ones.
            const vorn::MidiMessage& m = spy.toSend[static_cast<size_t>(i)];
            ASSERT_EQ(e.type, vst::kVstMidiType) << "event " << i;
            ASSERT_EQ(e.byteSize, 32);
            ASSERT_EQ(e.deltaFrames, m.deltaFrames);
            // The fields the frame has no value for must be written as 0, as the pattern put into
            // the records beforehand would show through any it skipped.
            ASSERT_EQ(e.flags, 0);
            ASSERT_EQ(e.noteLength, 0);
            ASSERT_EQ(e.noteOffset, 0);
            for (int b = 0; b < 3; ++b) ASSERT_EQ(static_cast<uint8_t>(e.midiData[b]), m.data[b]) << "byte " << b;
            ASSERT_EQ(e.midiData[3], 0) << "the length byte is not passed on";
            ASSERT_EQ(e.detune, 0);
            ASSERT_EQ(e.noteOffVelocity, 0);
            ASSERT_EQ(e.reserved1, 0);
            ASSERT_EQ(e.reserved2, 0);
        }
        EXPECT_EQ(spy.midiOutCount, 0);

        // A following block that queues nothing sends nothing again.
        spy.toSend.clear();
        record.block(64);
        EXPECT_EQ(frameHost().sentLists.size(), 1u);
    }
}

// ---- setParameter and getParameter ----------------------------------------------

TEST(BlockFrame, SetParameterClampsStoresAndReportsThePlainValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        vst::int32 index;
        float value;
        bool stored;
        float normalized, plain;  // of parameter 0 (-24 to 6) when stored
    };
    // Values are clamped to 0 to 1 and then mapped onto the range: 0.5 gives -24 + 0.5 * 30 = -9,
    // and 1.7 becomes 1 and gives 6. Infinities clamp like other large values, but NaN has no
    // place in the range and is refused whatever its sign. Index 7 is one past the last of the
    // seven parameters.
    const Case cases[] = {
        {0, 0.5f, true, 0.5f, -9.0f},    {0, 1.7f, true, 1.0f, 6.0f},   {0, -0.3f, true, 0.0f, -24.0f},
        {0, inf, true, 1.0f, 6.0f},      {0, -inf, true, 0.0f, -24.0f}, {0, nan, false, 0, 0},
        {0, -nan, false, 0, 0},          {7, 0.5f, false, 0, 0},        {-1, 0.5f, false, 0, 0},
        {1000, 0.5f, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.value);
        Record record;
        FrameSpy& spy = record.spy();
        for (int i = 0; i < 7; ++i) {
            vorn::ParameterInfo info;
            info.minValue = -24.0f;
            info.maxValue = 6.0f;
            info.defaultValue = 0.0f;
            spy.addParameter(info);
        }
        std::vector<float> before;
        // Read through the entry point before the write, so a refused or misdirected write can be
        // found in any of the seven.
        for (int i = 0; i < 7; ++i) before.push_back(record.effect->getParameter(record.effect, i));

        record.effect->setParameter(record.effect, c.index, c.value);

        if (c.stored) {
            EXPECT_EQ(record.effect->getParameter(record.effect, 0), c.normalized);
            // Exactly one notice per accepted write, carrying the plain value and not the
            // normalized one.
            ASSERT_EQ(spy.changes.size(), 1u);
            EXPECT_EQ(spy.changes[0].first, 0);
            EXPECT_EQ(spy.changes[0].second, c.plain);
        } else {
            EXPECT_TRUE(spy.changes.empty());
        }
        // After an accepted write only parameter 0 may differ, so the comparison starts at 1;
        // after a refused one it covers parameter 0 too.
        for (int i = c.stored ? 1 : 0; i < 7; ++i)
            EXPECT_EQ(record.effect->getParameter(record.effect, i), before[static_cast<size_t>(i)]) << "parameter " << i;
        // Reading outside the list gives 0, also after a write to the same index.
        for (vst::int32 index : {-1, 7, 1000}) EXPECT_EQ(record.effect->getParameter(record.effect, index), 0.0f);
        EXPECT_TRUE(frameHost().calls.empty()) << "parameter writes are not reported to the host";
    }
}
