// The VST 2.4 real-time entry points (processReplacing, setParameter,
// getParameter) and what the VST 2.4 block adds around the shared block frame:
// blocks of fewer than one frame, records without an instance, the host's
// VstTimeInfo read into the block's time and outgoing MIDI handed to the host.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "framework/core/plugin.h"
#include "framework/vst2/audio_callback.h"
#include "framework/vst2/vst_instance.h"
#include "framework/vst2/dispatcher.h"
#include "framework/vst2/vst_entry.h"
#include "tests/support/spy_plugin.h"
#include "tests/support/plugin_probe.h"

namespace vst = vorn::vst;
using testsupport::message;
using testsupport::SpyPlugin;

namespace {

// ---- A host that answers the time request and keeps what it is sent --------

struct HostCall {
    vst::AEffect* effect;
    vst::int32 opcode;
    vst::int32 index;
    vst::intptr value;
    // Kept as a bare pointer. It is not followed after the callback returns, so event lists are
    // copied separately into sentLists.
    void* ptr;
    float opt;
};

// The state shared by the callback and the tests. Each Record replaces the whole object when it is
// built, so calls, lists and the time answer do not carry over from one case to the next.
struct FrameHost {
    // Not owned. It must point to a live VstTimeInfo while a block runs, and it must be set after
    // the Record is built, because building one resets it to null. Null is itself a valid answer:
    // the host has no time to give.
    const vst::VstTimeInfo* time = nullptr;
    std::vector<HostCall> calls;
    // Copies of every event list passed with audioMasterProcessEvents.
    std::vector<std::vector<vst::VstMidiEvent>> sentLists;
    // The reserved field of each list, at the same index as its copy in sentLists.
    std::vector<vst::intptr> sentReserved;

    int count(vst::int32 opcode) const {
        int n = 0;
        for (const HostCall& c : calls) n += c.opcode == opcode;
        return n;
    }
};

// The callback is a plain function with no user data argument, so its state has to be reachable
// from a static. Since there is one host, two records alive at once would mix their calls.
FrameHost& frameHost() {
    static FrameHost host;
    return host;
}

vst::intptr frameHostCallback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr,
                              float opt) {
    FrameHost& host = frameHost();
    // Recorded before the opcode is looked at, so requests that this host does not handle still
    // show up in the exact call counts of the tests.
    host.calls.push_back({effect, opcode, index, value, ptr, opt});
    switch (opcode) {
        case vst::audioMasterVersion: return 2400;
        // The address travels as an integer in the return value; a null time becomes a null
        // answer.
        case vst::audioMasterGetTime: return reinterpret_cast<vst::intptr>(host.time);
        case vst::audioMasterProcessEvents: {
            // The events are copied by value here because the list and its records belong to the
            // sender, which may reuse them once the callback returns. Each one is read as a
            // VstMidiEvent whatever its type field says; the test checks the type afterwards.
            const auto* list = static_cast<const vst::VstEvents*>(ptr);
            std::vector<vst::VstMidiEvent> copy;
            for (vst::int32 i = 0; i < list->numEvents; ++i)
                copy.push_back(*reinterpret_cast<const vst::VstMidiEvent*>(list->events[i]));
            // Added even when the list is empty, so the size of sentLists is the number of
            // deliveries and an empty one would be noticed.
            host.sentLists.push_back(copy);
            host.sentReserved.push_back(list->reserved);
            return 0;
        }
        default: return 0;
    }
}

// ---- A spy that queues outgoing MIDI in its block -----------------------------

// Whether the next SendingSpy declares that it sends MIDI.
bool nextSpySendsMidi = true;

class SendingSpy : public SpyPlugin {
public:
    // The factory takes no arguments, so the choice arrives through the global flag, which must be
    // set before the spy is constructed.
    SendingSpy() { descriptor.sendsMidi = nextSpySendsMidi; }
    // Queues the messages from inside the block, then lets the base class do its own recording.
    // The expectation also demands that the queue accepts as many messages as a test lists, up to
    // kMidiQueueSize. The list is not emptied here, so the same messages go out in each block
    // until the test clears it.
    void process(vorn::ProcessContext& context) override {
        for (const vorn::MidiMessage& m : toSend) EXPECT_TRUE(sendMidi(m));
        SpyPlugin::process(context);
    }
    std::vector<vorn::MidiMessage> toSend;
};

vorn::Plugin* makeSpy() { return new SendingSpy; }

// One record from the entry point around a SendingSpy, closed at the end.
struct Record {
    explicit Record(vst::HostCallback callback = frameHostCallback, bool sendsMidi = true) {
        // The order matters: the host is reset first so that the calls of a previous record are
        // gone, and the flag is set before createEffect because the spy reads it in its
        // constructor.
        frameHost() = FrameHost{};
        nextSpySendsMidi = sendsMidi;
        effect = vorn::createEffect(callback, makeSpy);
        frameHost().calls.clear();  // the version handshake is not the block's business
    }
    ~Record() { vorn::dispatch(effect, vst::effClose, 0, 0, nullptr, 0.0f); }
    // A copy would send effClose a second time for the same effect.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // The cast holds because makeSpy is the factory given to createEffect, so the plugin behind
    // the effect is a SendingSpy.
    SendingSpy& spy() const { return *static_cast<SendingSpy*>(vorn::pluginOf(effect)); }
    // Goes through the function pointer in the effect, as a host does, so the tests also cover
    // that createEffect filled it in.
    void process(float** inputs, float** outputs, int32_t frames) const {
        effect->processReplacing(effect, inputs, outputs, frames);
    }
    // Runs one silent stereo block in place, with the same buffers as input and output. The count
    // must not be negative: cast to size_t it would ask for an enormous vector. The test of such
    // counts therefore calls process with buffers of its own.
    void block(int32_t frames) {
        std::vector<float> left(static_cast<size_t>(frames), 0.0f), right(static_cast<size_t>(frames), 0.0f);
        float* io[2] = {left.data(), right.data()};
        process(io, io, frames);
    }

    vst::AEffect* effect = nullptr;
};

}  // namespace

// ---- Blocks of no frames and records without an instance --------------------

TEST(AudioCallback, BlockOfFewerThanOneFrameChangesNothing) {
    for (int32_t frames : {0, -1, -512, std::numeric_limits<int32_t>::min()}) {
        Record record;
        SendingSpy& spy = record.spy();
        // A queued message and a pending reset give the block something to consume. Finding both
        // still there afterwards shows that the call returned before it touched the instance.
        ASSERT_TRUE(spy.queueMidi(message(3, 0x90, 60, 100)));
        spy.requestReset();
        // Filled with 7 rather than 0, so that clearing the outputs would be seen as well as
        // writing to them.
        std::vector<float> left(8, 7.0f), right(8, 7.0f);
        float* inputs[2] = {left.data(), right.data()};
        std::vector<float> outL(8, 7.0f), outR(8, 7.0f);
        float* outputs[2] = {outL.data(), outR.data()};

        record.process(inputs, outputs, frames);

        EXPECT_TRUE(spy.calls.empty()) << frames;
        EXPECT_FALSE(spy.isPrepared());
        EXPECT_TRUE(spy.isResetRequested());
        EXPECT_EQ(spy.queuedMidiCount(), 1);
        EXPECT_EQ(spy.getMaxBlockSize(), 128);
        EXPECT_EQ(outL, std::vector<float>(8, 7.0f));
        EXPECT_EQ(outR, std::vector<float>(8, 7.0f));
        // Not even the time request is made.
        EXPECT_TRUE(frameHost().calls.empty());
    }
}

TEST(AudioCallback, EntriesIgnoreARecordWithoutInstance) {
    // Value-initialised, so its pointers are null and there is no instance to find. Its function
    // pointers are null too, which is why the entries are called directly below.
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

// ---- The host's time information ---------------------------------------------

namespace {

// Fills in the values whatever the flags say, and the ones compared later differ from the defaults
// in ExpectedTime. A field taken without its flag therefore shows, such as a tempo of 90 where 120
// is expected.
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

// Compares doubles exactly, because the values are expected to be carried over unchanged, not
// computed.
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

// A value whose flag is missing keeps its default, while hasTimeInfo and samplePos depend only on
// the host having answered. With no flags, the host's tempo of 90 is ignored and 120 stays, yet
// samplePos is 88200.
TEST(AudioCallback, TimeInfoTakesOnlyWhatTheHostVouchesFor) {
    struct Case {
        const char* name;
        bool answers;
        vst::int32 flags;
        double tempo;
        ExpectedTime expected;
    };
    const vst::int32 all = vst::kVstTransportPlaying | vst::kVstTransportRecording | vst::kVstTransportCycleActive |
                           vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstBarsValid | vst::kVstCyclePosValid |
                           vst::kVstTimeSigValid;
    // clang-format off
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
    // clang-format on
    for (const Case& c : cases) {
        Record record;
        vst::VstTimeInfo time = hostTime(c.flags);
        time.tempo = c.tempo;
        // Set after the Record is built, which would otherwise reset it.
        frameHost().time = c.answers ? &time : nullptr;
        record.block(64);
        expectTime(record.spy().lastContext, c.expected, c.name);

        // One request per block and nothing else, also when the answer is null.
        ASSERT_EQ(frameHost().calls.size(), 1u) << c.name;
        const HostCall& request = frameHost().calls[0];
        EXPECT_EQ(request.effect, record.effect);
        EXPECT_EQ(request.opcode, vst::audioMasterGetTime);
        EXPECT_EQ(request.index, 0);
        // The value is the same in each case, so it does not depend on the flags the host answers
        // with. It has five bits set, 9 to 13.
        EXPECT_EQ(request.value, 0x3e00) << c.name;
        EXPECT_EQ(request.ptr, nullptr);
        EXPECT_EQ(request.opt, 0.0f);
    }
}

TEST(AudioCallback, WithoutHostTheContextKeepsItsDefaults) {
    Record record(nullptr);
    // The rate must reach the context from the plugin itself, as there is no host to supply one.
    record.spy().setSampleRate(96000.0);
    record.block(64);
    const vorn::ProcessContext& c = record.spy().lastContext;
    expectTime(c, kDefaultTime, "no host callback");
    EXPECT_EQ(c.sampleRate, 96000.0);
    EXPECT_EQ(c.numInputs, 2);
    EXPECT_EQ(c.numOutputs, 2);
    EXPECT_EQ(c.numFrames, 64);
}

// ---- Outgoing MIDI -------------------------------------------------------------

TEST(AudioCallback, OutgoingMidiGoesToTheHostOnlyFromAnEffectThatSendsIt) {
    struct Case {
        const char* name;
        bool sendsMidi;
        bool withHost;
        int32_t staleCount;  // midiOutCount left over before the block
        int messages;
        // True in the rows where the effect sends MIDI, a host is present and at least one message
        // was queued in this block.
        bool delivered;
    };
    // clang-format off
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
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record record(c.withHost ? frameHostCallback : nullptr, c.sendsMidi);
        SendingSpy& spy = record.spy();
        // Plants a count as if messages were left from before the block. In the row with 4 stale
        // and 0 new messages, a block that did not start counting from zero would send four old
        // records.
        vorn::PluginProbe::setOutgoingMidiCount(spy, c.staleCount);
        // What the host must never see: stale records from an earlier use.
        if (vorn::HostMidiOut* out = vorn::instanceOf(record.effect)->midiOut.get())
            std::memset(static_cast<void*>(out->events.data()), 0x5a, sizeof out->events);
        for (int i = 0; i < c.messages; ++i) {
            // Varied so that a swapped or repeated event is noticed. For i = 70 the offset is 6,
            // the status 0x96 and the data bytes 70 and 106. Offsets stay inside the 64-frame
            // block and wrap, so message 64 has offset 0 after 63: events must keep queue order,
            // not be sorted by time.
            vorn::MidiMessage m = message(i % 64, static_cast<uint8_t>(0x90 | (i % 16)), static_cast<uint8_t>(i % 128),
                                          static_cast<uint8_t>((i * 7) % 128));
            // Any nonzero length would do to show a leak: if four bytes were copied instead of
            // three, midiData[3] would be 2.
            m.length = 2;
            spy.toSend.push_back(m);
        }
        record.block(64);

        ASSERT_EQ(frameHost().sentLists.size(), c.delivered ? 1u : 0u);
        // Without a delivery there is no list to inspect, and without a host there are no calls at
        // all.
        if (!c.delivered) continue;
        EXPECT_EQ(frameHost().count(vst::audioMasterProcessEvents), 1);
        // The last call is the delivery and the first is the time request, which fixes their order
        // around the block.
        const HostCall& call = frameHost().calls.back();
        EXPECT_EQ(call.opcode, vst::audioMasterProcessEvents);
        EXPECT_EQ(call.effect, record.effect);
        EXPECT_EQ(call.index, 0);
        EXPECT_EQ(call.value, 0);
        EXPECT_EQ(call.opt, 0.0f);
        EXPECT_EQ(frameHost().calls.front().opcode, vst::audioMasterGetTime) << "time is asked before";
        EXPECT_EQ(frameHost().sentReserved[0], 0);

        const std::vector<vst::VstMidiEvent>& sent = frameHost().sentLists[0];
        ASSERT_EQ(sent.size(), static_cast<size_t>(c.messages));
        for (int i = 0; i < c.messages; ++i) {
            const vst::VstMidiEvent& e = sent[static_cast<size_t>(i)];
            const vorn::MidiMessage& m = spy.toSend[static_cast<size_t>(i)];
            ASSERT_EQ(e.type, vst::kVstMidiType) << "event " << i;
            // Six 32-bit fields make 24 bytes, the four MIDI bytes 28 and the four single-byte
            // fields at the end 32. The zero checks here have force because the records were
            // filled with 0x5a before the block, so a field that was not written would not read as
            // 0.
            ASSERT_EQ(e.byteSize, 32);
            ASSERT_EQ(e.deltaFrames, m.deltaFrames);
            ASSERT_EQ(e.flags, 0);
            ASSERT_EQ(e.noteLength, 0);
            ASSERT_EQ(e.noteOffset, 0);
            // The cast is needed where char is signed: a status byte such as 0x90 would otherwise
            // compare as a negative number.
            for (int b = 0; b < 3; ++b) ASSERT_EQ(static_cast<uint8_t>(e.midiData[b]), m.data[b]) << "byte " << b;
            ASSERT_EQ(e.midiData[3], 0) << "the length byte is not passed on";
            ASSERT_EQ(e.detune, 0);
            ASSERT_EQ(e.noteOffVelocity, 0);
            ASSERT_EQ(e.reserved1, 0);
            ASSERT_EQ(e.reserved2, 0);
        }
        // The queue is empty after delivery, so the messages cannot go out twice.
        EXPECT_EQ(vorn::PluginProbe::outgoingMidiCount(spy), 0);

        // A following block that queues nothing sends nothing again.
        spy.toSend.clear();
        record.block(64);
        EXPECT_EQ(frameHost().sentLists.size(), 1u);
    }
}

// The value passes through three steps: it is limited to 0 to 1, stored in normalized form and
// reported to the plugin as a plain value. NaN has no place in the range and is dropped, whereas
// the infinities are limited like other large values.
TEST(AudioCallback, SetParameterClampsStoresAndReportsThePlainValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    constexpr vst::int32 kCount = 7;  // the spy's parameters, each -24 to 6
    struct Case {
        vst::int32 index;
        float value;
        bool stored;
        float normalized, plain;  // of parameter 0 (-24 to 6) when stored
    };
    // The plain value is -24 + normalized * 30, so 0.5 gives -9, and 1.7 is first limited to 1 and
    // gives 6. Valid indices run from 0 to 6, which makes kCount the first one past the end.
    const Case cases[] = {
        {0, 0.5f, true, 0.5f, -9.0f}, {0, 1.7f, true, 1.0f, 6.0f},   {0, -0.3f, true, 0.0f, -24.0f},
        {0, inf, true, 1.0f, 6.0f},   {0, -inf, true, 0.0f, -24.0f}, {0, nan, false, 0, 0},
        {0, -nan, false, 0, 0},       {kCount, 0.5f, false, 0, 0},   {-1, 0.5f, false, 0, 0},
        {1000, 0.5f, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.value);
        Record record;
        SendingSpy& spy = record.spy();
        for (int i = 0; i < kCount; ++i) {
            vorn::ParameterInfo info;
            info.minValue = -24.0f;
            info.maxValue = 6.0f;
            info.defaultValue = 0.0f;
            spy.addParameter(info);
        }
        // Read before the write, to prove afterwards that the other parameters did not move.
        std::vector<float> before;
        for (int i = 0; i < kCount; ++i) before.push_back(record.effect->getParameter(record.effect, i));

        record.effect->setParameter(record.effect, c.index, c.value);

        if (c.stored) {
            EXPECT_EQ(record.effect->getParameter(record.effect, 0), c.normalized);
            // Exactly one change, as a pair of index and plain value; a rejected write must leave
            // this list empty.
            ASSERT_EQ(spy.changes.size(), 1u);
            EXPECT_EQ(spy.changes[0].first, 0);
            EXPECT_EQ(spy.changes[0].second, c.plain);
        } else {
            EXPECT_TRUE(spy.changes.empty());
        }
        // Starts at 1 after a stored write, since parameter 0 was meant to change, and at 0 after
        // a rejected one, when none may differ.
        for (int i = c.stored ? 1 : 0; i < kCount; ++i)
            EXPECT_EQ(record.effect->getParameter(record.effect, i), before[static_cast<size_t>(i)])
                << "parameter " << i;
        // Reading outside the list gives 0 instead of the value of the nearest parameter.
        for (vst::int32 index : {-1, kCount, 1000}) EXPECT_EQ(record.effect->getParameter(record.effect, index), 0.0f);
        EXPECT_TRUE(frameHost().calls.empty()) << "parameter writes are not reported to the host";
    }
}
