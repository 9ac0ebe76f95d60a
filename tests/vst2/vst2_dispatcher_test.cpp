// The dispatcher as a host meets it through the built library: the shipped
// effect's answers, the texts and records it writes (and where it must write
// nothing), the MIDI it accepts, and the opcodes it leaves alone. What the
// binding answers for any effect (records without an instance, pin labels,
// the can-do texts) is tested with a spy effect in tests/framework/vst2/; text
// entry and the state chunk have files of their own here.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "brevolt_version.h"
#include "effect/brevolt_tables.h"
#include "tests/support/hosted_plugin.h"
#include "tests/support/vst_parameter_properties.h"

using namespace testhost;

namespace {

// Not zero, so a terminating zero or a cleared field shows up as a change. None of the texts
// expected here contains this byte either, so a copied character can't be mistaken for an
// untouched one.
constexpr unsigned char kMarker = 0x7e;

// A host-side buffer filled with a marker, to see exactly which bytes were written.
struct Marked {
    // Larger than the texts the tests expect, so bytes written after a terminator still land where
    // untouchedFrom() can see them.
    unsigned char bytes[256];
    Marked() { std::memset(bytes, kMarker, sizeof bytes); }
    void* ptr() { return bytes; }
    // Reads up to the first zero byte, and the marker supplies none. Call it only after the
    // plug-in has written a terminated text.
    std::string text() const { return reinterpret_cast<const char*>(bytes); }
    // With first = 0 this asks whether nothing at all was written. With the text length plus one
    // it asks whether the write ended at the terminator.
    bool untouchedFrom(size_t first) const {
        for (size_t i = first; i < sizeof bytes; ++i)
            if (bytes[i] != kMarker) return false;
        return true;
    }
};

// The same stereo input through two instances must come out identical when
// the two differ only in requests that change nothing.
std::vector<float> renderImpulses(Instance& plugin) {
    // 48 blocks of 256 make 12288 frames per channel. Impulses fall at 0, 2000 and so on up to
    // 12000, seven in all. As 2000 is no multiple of 256, they land at different offsets within
    // their blocks (0, 208, 160 and so on).
    constexpr int32 kBlock = 256;
    std::vector<float> in(kBlock * 48, 0.0f), out;
    for (size_t i = 0; i < in.size(); i += 2000) in[i] = 0.8f;
    std::vector<float> outL, outR;
    plugin.render(in, in, outL, outR, kBlock);
    out = outL;
    // Right is appended after left, so one vector comparison covers both channels.
    out.insert(out.end(), outR.begin(), outR.end());
    return out;
}

// Stands in for the SDK's VstEvents, whose pointer array is declared with a fixed short length. It
// reaches the plug-in as an untyped pointer, so the order and types of the fields must match that
// struct. The events are not owned and must outlive the dispatch call.
template <size_t N>
struct EventList {
    int32 numEvents = 0;
    intptr reserved = 0;
    VstEvent* events[N] = {};
};

// Value initialisation clears the remaining fields, including the fourth data byte. Status bytes
// such as 0x90 don't fit a signed char as a positive number, hence the casts, which keep the bits.
VstMidiEvent midiEvent(int32 deltaFrames, unsigned char status, unsigned char data1, unsigned char data2) {
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof e;
    e.deltaFrames = deltaFrames;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    return e;
}

// The opcodes the plug-in handles; every other one answers 0.
const std::set<int32> kHandled{effClose,
                               effSetProgram,
                               effGetProgram,
                               effGetProgramName,
                               effGetParamLabel,
                               effGetParamDisplay,
                               effGetParamName,
                               effSetSampleRate,
                               effSetBlockSize,
                               effMainsChanged,
                               effGetChunk,
                               effSetChunk,
                               effProcessEvents,
                               effCanBeAutomated,
                               effString2Parameter,
                               effGetProgramNameIndexed,
                               effGetInputProperties,
                               effGetOutputProperties,
                               effGetPlugCategory,
                               effGetEffectName,
                               effGetVendorString,
                               effGetProductString,
                               effGetVendorVersion,
                               effCanDo,
                               effGetTailSize,
                               effGetParameterProperties,
                               effGetVstVersion,
                               effSetProcessPrecision,
                               effGetNumMidiInputChannels,
                               effGetNumMidiOutputChannels};

}  // namespace

// Covers the return value alone. Where a request answers 0 whether or not it had an effect, as
// effSetProgram does, other tests read the result back.
TEST(Vst2Dispatcher, NumericAnswers) {
    struct Case {
        const char* name;
        int32 opcode, index;
        intptr value;
        bool withBuffer;
        float opt;
        intptr answer;
    };
    // The indices 6 and 7 sit on either side of the end of the seven parameters. The chunk of
    // negative size comes with a real buffer, so its 0 is owed to the size and not to a null
    // pointer.
    const Case cases[] = {
        {"program", effGetProgram, 0, 0, false, 0, 0},
        {"vendor version", effGetVendorVersion, 0, 0, false, 0, brevolt::kVstVersion},
        {"VST version", effGetVstVersion, 0, 0, false, 0, 2400},
        {"category", effGetPlugCategory, 0, 0, false, 0, 1},
        {"tail", effGetTailSize, 0, 0, false, 0, 0},
        {"32-bit precision", effSetProcessPrecision, 0, 0, false, 0, 1},
        {"64-bit precision", effSetProcessPrecision, 0, 1, false, 0, 0},
        {"MIDI inputs", effGetNumMidiInputChannels, 0, 0, false, 0, 0},
        {"MIDI outputs", effGetNumMidiOutputChannels, 0, 0, false, 0, 0},
        {"automatable 0", effCanBeAutomated, 0, 0, false, 0, 1},
        {"automatable 6", effCanBeAutomated, 6, 0, false, 0, 1},
        {"automatable 7", effCanBeAutomated, 7, 0, false, 0, 0},
        {"automatable -1", effCanBeAutomated, -1, 0, false, 0, 0},
        {"sample rate", effSetSampleRate, 0, 0, false, 48000.0f, 0},
        {"block size", effSetBlockSize, 0, 512, false, 0, 0},
        {"switch on", effMainsChanged, 0, 1, false, 0, 0},
        {"switch off", effMainsChanged, 0, 0, false, 0, 0},
        {"select program", effSetProgram, 0, 3, false, 0, 0},
        {"chunk without pointer", effGetChunk, 0, 0, false, 0, 0},
        {"chunk of negative size", effSetChunk, 0, -1, true, 0, 0},
        {"events without list", effProcessEvents, 0, 0, false, 0, 1},
        {"can-do without text", effCanDo, 0, 0, false, 0, 0},
        {"text entry without text", effString2Parameter, 1, 0, false, 0, 0},
        {"effect name without buffer", effGetEffectName, 0, 0, false, 0, 1},
        {"vendor without buffer", effGetVendorString, 0, 0, false, 0, 1},
        {"product without buffer", effGetProductString, 0, 0, false, 0, 1},
        {"program name without buffer", effGetProgramName, 0, 0, false, 0, 0},
        {"indexed name without buffer", effGetProgramNameIndexed, 3, 0, false, 0, 1},
        {"input pin without record", effGetInputProperties, 0, 0, false, 0, 0},
        {"output pin without record", effGetOutputProperties, 0, 0, false, 0, 0},
        {"parameter properties without record", effGetParameterProperties, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        // A new instance per case keeps requests such as selecting program 3 or switching on from
        // colouring the answers that follow, so the rows can stand in any order.
        Instance plugin;
        Marked buffer;
        EXPECT_EQ(plugin.dispatch(c.opcode, c.index, c.value, c.withBuffer ? buffer.ptr() : nullptr, c.opt), c.answer)
            << c.name;
    }
}

// Checks three things per text: the return value, the characters, and that nothing follows the
// terminator. Return values differ by opcode: the current program's name answers 0, while the same
// name asked for by index answers 1.
TEST(Vst2Dispatcher, TextAnswersAreExactAndTerminated) {
    struct Case {
        int32 opcode, index;
        const char* text;
        intptr answer;
    };
    // The display texts are those of a newly created instance, which starts on program 0, so they
    // change if that program's values change. The empty label of Time still needs its terminator:
    // byte 0 must become zero and byte 1 must keep the marker.
    const Case cases[] = {
        {effGetProgramName, 0, "Brevolt", 0},
        {effGetProgramNameIndexed, 0, "Brevolt", 1},
        {effGetProgramNameIndexed, 1, "Ombrel Throw", 1},
        {effGetProgramNameIndexed, 2, "Horn Echo", 1},
        {effGetProgramNameIndexed, 3, "Drunk 16ths", 1},
        {effGetProgramNameIndexed, 4, "Slapback", 1},
        {effGetProgramNameIndexed, 5, "Spin-out", 1},
        {effGetProgramNameIndexed, 6, "Dusty Dub", 1},
        {effGetEffectName, 0, "Brevolt", 1},
        {effGetProductString, 0, "Brevolt", 1},
        {effGetVendorString, 0, "Nolvane", 1},
        {effGetParamName, brevolt::Volume, "Volume", 0},
        {effGetParamName, brevolt::Time, "Time", 0},
        {effGetParamName, brevolt::Feedback, "Feedback", 0},
        {effGetParamName, brevolt::Mix, "Mix", 0},
        {effGetParamName, brevolt::Age, "Age", 0},
        {effGetParamName, brevolt::Wobble, "Wobble", 0},
        {effGetParamName, brevolt::Duck, "Duck", 0},
        {effGetParamLabel, brevolt::Volume, "dB", 0},
        {effGetParamLabel, brevolt::Time, "", 0},
        {effGetParamLabel, brevolt::Feedback, "%", 0},
        {effGetParamLabel, brevolt::Duck, "%", 0},
        {effGetParamDisplay, brevolt::Volume, "0.0", 0},
        {effGetParamDisplay, brevolt::Time, "1/4", 0},
        {effGetParamDisplay, brevolt::Feedback, "50", 0},
        {effGetParamDisplay, brevolt::Mix, "45", 0},
        {effGetParamDisplay, brevolt::Duck, "0", 0},
    };
    // One instance serves all rows because these requests only read. A row that changed state
    // would affect the ones after it.
    Instance plugin;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " index " << c.index);
        Marked buffer;
        EXPECT_EQ(plugin.dispatch(c.opcode, c.index, 0, buffer.ptr()), c.answer);
        EXPECT_EQ(buffer.text(), c.text);
        // For "Brevolt" the terminator is byte 7, so the check begins at byte 8.
        EXPECT_TRUE(buffer.untouchedFrom(std::strlen(c.text) + 1)) << "written past the terminating zero";
    }
}

TEST(Vst2Dispatcher, InvalidIndicesWriteNothing) {
    struct Case {
        int32 opcode, index;
    };
    // Takes the values just outside each range: programs and parameters run from 0 to 6, pins from
    // 0 to 1. With effString2Parameter the buffer is input and holds no terminating zero, so the
    // index has to be turned down before the text is read.
    const Case cases[] = {
        {effGetProgramNameIndexed, 7},  {effGetProgramNameIndexed, -1},  {effGetParamName, 7},
        {effGetParamName, -1},          {effGetParamLabel, 7},           {effGetParamLabel, -1},
        {effGetParamDisplay, 7},        {effGetParamDisplay, -1},        {effGetInputProperties, 2},
        {effGetInputProperties, -1},    {effGetOutputProperties, 2},     {effGetOutputProperties, -1},
        {effGetParameterProperties, 7}, {effGetParameterProperties, -1}, {effString2Parameter, 7},
        {effString2Parameter, -1},
    };
    Instance plugin;
    const std::vector<uint8_t> state = plugin.chunk();
    for (const Case& c : cases) {
        Marked buffer;
        EXPECT_EQ(plugin.dispatch(c.opcode, c.index, 0, buffer.ptr()), 0) << c.opcode << " " << c.index;
        EXPECT_TRUE(buffer.untouchedFrom(0)) << c.opcode << " " << c.index;
    }
    // The buffer check can't show a parameter or program that was altered by a bad index, so the
    // whole saved state is compared as well.
    EXPECT_EQ(plugin.chunk(), state);
}

TEST(Vst2Dispatcher, ParameterPropertiesOfEveryParameter) {
    // Rows are in parameter index order, since the loop uses the position as the index. The second
    // text is the short label, cut to seven characters plus the terminator, which turns "Feedback"
    // into "Feedbac".
    const testsupport::ExpectedParameterProperties cases[] = {
        {"Volume", "Volume", 0, 0, 0, 0}, {"Time", "Time", 10, 0, 8, 1}, {"Feedback", "Feedbac", 0, 0, 0, 0},
        {"Mix", "Mix", 0, 0, 0, 0},       {"Age", "Age", 0, 0, 0, 0},    {"Wobble", "Wobble", 0, 0, 0, 0},
        {"Duck", "Duck", 0, 0, 0, 0},
    };
    Instance plugin;
    for (int32 index = 0; index < static_cast<int32>(std::size(cases)); ++index) {
        const testsupport::ExpectedParameterProperties& c = cases[index];
        SCOPED_TRACE(c.label);
        VstParameterProperties p;
        // A non-zero fill exposes fields the plug-in leaves unset, which would pass for expected
        // zeros in a cleared record.
        std::memset(&p, 0xab, sizeof p);
        ASSERT_EQ(plugin.dispatch(effGetParameterProperties, index, 0, &p), 1);
        testsupport::expectParameterProperties(p, c);
    }
}

TEST(Vst2Dispatcher, ProgramSelectionThroughTheDispatcher) {
    Instance plugin;
    EXPECT_EQ(plugin.dispatch(effSetProgram, 0, 6), 0);
    EXPECT_EQ(plugin.dispatch(effGetProgram), 6);
    EXPECT_EQ(plugin.text(effGetProgramName), "Dusty Dub");
    EXPECT_EQ(plugin.getParameter(brevolt::Time), 0.875f) << "Time 1/4D";
    const std::vector<uint8_t> state = plugin.chunk();
    // The first value is 7, one past the last program. The cast gives the list a single element
    // type, which the range-based loop needs to deduce it.
    for (intptr invalid : {static_cast<int>(brevolt::kFactoryPrograms.size()), -1, 1000}) {
        EXPECT_EQ(plugin.dispatch(effSetProgram, 0, invalid), 0);
        // The request answers 0 for valid and invalid numbers alike, so only reading the program
        // back shows that 6 was kept.
        EXPECT_EQ(plugin.dispatch(effGetProgram), 6) << invalid;
    }
    EXPECT_EQ(plugin.chunk(), state);
}

TEST(Vst2Dispatcher, ProcessEventsAcceptsAnyListAndTheEffectIgnoresMidi) {
    // The host record is shared between tests, so it is reset before its call counters are relied
    // on below.
    host() = HostState{};
    Instance withMidi, without;
    withMidi.start(44100.0, 256);
    without.start(44100.0, 256);

    // A negative offset lies before the start of the block. The list must still be accepted.
    VstMidiEvent noteOn = midiEvent(-5, 0x90, 60, 100);
    VstEvent sysex{};
    sysex.type = kVstSysExType;
    sysex.byteSize = sizeof sysex;
    // If the plug-in obeyed MIDI, this would select another program and the comparison with the
    // second instance would fail.
    VstMidiEvent programChange = midiEvent(10, 0xc0, 5, 0);
    EventList<3> three;
    three.numEvents = 3;
    // The cast relies on VstMidiEvent beginning with the same fields as VstEvent; the type field
    // tells the receiver which one it has.
    three.events[0] = reinterpret_cast<VstEvent*>(&noteOn);
    three.events[1] = &sysex;
    three.events[2] = reinterpret_cast<VstEvent*>(&programChange);
    EXPECT_EQ(withMidi.dispatch(effProcessEvents, 0, 0, &three), 1);

    constexpr size_t kMany = 1030;
    std::vector<VstMidiEvent> many;
    // Offsets run from 0 to 299 and start over, so the list is unsorted and partly lies beyond the
    // 256-frame block. The data is controller 7, channel volume, at its maximum.
    for (size_t i = 0; i < kMany; ++i) many.push_back(midiEvent(static_cast<int32>(i % 300), 0xb0, 7, 127));
    auto manyList = std::make_unique<EventList<kMany>>();
    manyList->numEvents = kMany;
    // Addresses are taken only once the vector is complete, because a growing vector may move its
    // elements.
    for (size_t i = 0; i < kMany; ++i) manyList->events[i] = reinterpret_cast<VstEvent*>(&many[i]);
    EXPECT_EQ(withMidi.dispatch(effProcessEvents, 0, 0, manyList.get()), 1);
    EXPECT_EQ(withMidi.dispatch(effProcessEvents, 0, 0, manyList.get()), 1);
    EXPECT_EQ(withMidi.dispatch(effProcessEvents, 0, 0, nullptr), 1);

    const std::vector<float> a = renderImpulses(withMidi);
    const std::vector<float> b = renderImpulses(without);
    ASSERT_EQ(a, b) << "MIDI changes nothing in the sound";
    // Two silent renders would also be equal, so the peak proves that there was sound to compare.
    float peak = 0.0f;
    for (float x : a) {
        ASSERT_TRUE(std::isfinite(x));
        peak = std::fmax(peak, std::fabs(x));
    }
    EXPECT_GT(peak, 0.1f) << "the effect kept running";
    EXPECT_EQ(host().processEventsCalls, 0) << "the effect sends no MIDI";
}

TEST(Vst2Dispatcher, UnhandledOpcodesAnswerZeroAndChangeNothing) {
    std::vector<int32> unhandled;
    // Opcodes 0 to 79 less the 30 in kHandled leave 50, and five values outside that range are
    // added. Handling a new opcode means changing both the set and this count. effClose has to
    // stay in the set, as sending it here would end the probed instance too early.
    for (int32 opcode = 0; opcode <= 79; ++opcode)
        if (kHandled.count(opcode) == 0) unhandled.push_back(opcode);
    for (int32 opcode : {-1, 80, 1000, INT_MIN, INT_MAX}) unhandled.push_back(opcode);
    ASSERT_EQ(unhandled.size(), 50u + 5u);

    Instance probed, twin;
    for (Instance* plugin : {&probed, &twin}) {
        // Program 2 and a changed Volume move both instances away from their initial state, so an
        // opcode that wrongly reset the plug-in would be noticed.
        plugin->dispatch(effSetProgram, 0, 2);
        plugin->setParameter(brevolt::Volume, 0.7f);
        plugin->start(44100.0, 256);
    }
    const std::vector<uint8_t> state = probed.chunk();
    for (int32 opcode : unhandled) {
        // Index 1, a real buffer and 1.0 as the float are usable arguments, so an opcode routed to
        // some setter by mistake would have a visible effect.
        for (intptr value : {0, 1}) {
            Marked buffer;
            EXPECT_EQ(probed.dispatch(opcode, 1, value, buffer.ptr(), 1.0f), 0) << "opcode " << opcode;
            EXPECT_TRUE(buffer.untouchedFrom(0)) << "opcode " << opcode;
        }
    }
    EXPECT_EQ(probed.chunk(), state);
    EXPECT_EQ(probed.dispatch(effGetProgram), 2);
    EXPECT_EQ(probed.text(effGetProgramNameIndexed, 2), "Horn Echo") << "program names are fixed";
    EXPECT_EQ(renderImpulses(probed), renderImpulses(twin)) << "rate, size and running state are untouched";
}
