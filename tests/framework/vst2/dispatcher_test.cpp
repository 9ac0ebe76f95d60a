// The dispatcher seen from inside the instance: what effProcessEvents puts in
// the queue, the lifecycle opcodes, texts cut to their limits, and answers that
// follow the instance's flags and declarations.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/plugin.h"
#include "framework/vst2/dispatcher.h"
#include "framework/vst2/vst_entry.h"
#include "framework/vst2/vst_instance.h"
#include "tests/support/spy_plugin.h"
#include "tests/support/vst_parameter_properties.h"
#include "tests/support/plugin_probe.h"

namespace vst = vorn::vst;
using testsupport::message;
using testsupport::SpyPlugin;

namespace {

// A host's event list with room for N pointers, laid out as VstEvents.
template <size_t N>
struct EventList {
    // numEvents, reserved and events must keep this order and these types, because get() passes
    // the object's own address off as a VstEvents. The capacity N is known to this type alone, so
    // a test must not set numEvents above N.
    vst::int32 numEvents = 0;
    vst::intptr reserved = 0;
    vst::VstEvent* events[N] = {};

    vst::VstEvents* get() { return reinterpret_cast<vst::VstEvents*>(this); }
};
// The offset of events does not depend on N, so checking one size covers every EventList. If
// either layout changes, the build stops here instead of the dispatcher reading wrong pointers.
static_assert(offsetof(EventList<4>, events) == offsetof(vst::VstEvents, events));

// flags, noteLength and the fourth data byte get non-zero values although no queued message is
// expected to show them: a message is three bytes at most. The casts to char may turn a status
// such as 0x90 negative, and the tests expect it back as the unsigned value.
vst::VstMidiEvent midiEvent(vst::int32 deltaFrames, uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0) {
    vst::VstMidiEvent e{};
    e.type = vst::kVstMidiType;
    e.byteSize = sizeof e;
    e.deltaFrames = deltaFrames;
    e.flags = 1;
    e.noteLength = 100;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    e.midiData[3] = 0x55;
    return e;
}

// Its first data byte is a valid status. If the dispatcher judged events by their bytes and not by
// type, this one would be queued as a one-byte message, the length that a MIDI event with status
// 0xF0 gets.
vst::VstEvent sysexEvent() {
    vst::VstEvent e{};
    e.type = vst::kVstSysExType;
    e.byteSize = sizeof e;
    e.deltaFrames = 3;
    e.data[0] = static_cast<char>(0xF0);
    return e;
}

// Long texts everywhere, to see each one cut at its own limit.
const std::string kLong70 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-+*/=!?#";
// Cut to 24 characters this reads "Thirty Characters Progra".
const std::string kThirty = "Thirty Characters Program Name";  // 30 characters
const std::string kTwentyFour = "Exactly Twenty-Four Char";    // 24 characters

class Verbose : public SpyPlugin {
public:
    // Ignores index and value and returns 40 characters, so the limit of 31 for a display text has
    // to come from the dispatcher.
    bool formatParameter(int32_t, std::string& text, float) override {
        text = kLong70.substr(0, 40);
        return true;
    }
};

// The caller gets a bare pointer; the instance built around it takes ownership and destroys it on
// effClose.
vorn::Plugin* makeSpy() { return new SpyPlugin; }

vorn::Plugin* makeVerbose() {
    auto* plugin = new Verbose;
    // The descriptor is handed a bare character pointer, so the text must outlive this function. A
    // plain local string would leave it dangling; kLong70 below can be used directly because it
    // lives at namespace scope.
    static const std::string effectName = kLong70.substr(0, 40);
    plugin->descriptor.effectName = effectName.c_str();
    plugin->descriptor.vendorName = kLong70.c_str();
    vorn::ParameterInfo info;
    info.name = kLong70.substr(0, 40);
    // Starts one character later than the name. As no character repeats in kLong70, an answer that
    // mixed up name and unit would not match.
    info.unit = kLong70.substr(1, 40);
    plugin->addParameter(info);
    // The order matters: the text test asks for these programs by index, 0 for the short name, 1
    // for the one over the limit and 2 for the one exactly at it.
    plugin->addProgram("Short", {});
    plugin->addProgram(kThirty.c_str(), {});
    plugin->addProgram(kTwentyFour.c_str(), {});
    return plugin;
}

// A record from the entry point, without host, closed at the end.
struct Record {
    // With a null callback there is no version to ask for, so the factory runs at once.
    explicit Record(vorn::PluginFactory factory = makeSpy) : effect(vorn::createEffect(nullptr, factory)) {}
    // The AEffect is a member of the instance, so effClose ends both. Neither effect nor a
    // reference taken from spy() may be used after this.
    ~Record() { dispatch(vst::effClose); }
    // A copy would hold the same effect and send effClose a second time to a destroyed instance.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // Goes through the function pointer in the record, as a host does, and not straight to
    // vorn::dispatch. The defaults stand for the arguments an opcode does not use.
    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0, void* ptr = nullptr,
                         float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // The cast is unchecked, so each factory given to Record must return a SpyPlugin or a class
    // derived from it.
    SpyPlugin& spy() const { return *static_cast<SpyPlugin*>(vorn::pluginOf(effect)); }

    vst::AEffect* effect;
};

// This byte occurs in none of the test texts and is not zero, so a buffer filled with it shows
// exactly which bytes an answer has written.
constexpr char kMarker = 0x7e;

}  // namespace

// ---- effProcessEvents ----------------------------------------------------------

TEST(Dispatcher, ProcessEventsTakesLengthFromTheStatusByte) {
    struct Case {
        uint8_t status;
        uint8_t length;
    };
    // The rows take values at or near the ends of each range: up to 0xbf three bytes, even for a
    // value below 0x80 that is no status at all, 0xc0 to 0xdf two, 0xe0 to 0xef three. From 0xf0
    // on the length differs from one status to the next.
    const Case cases[] = {
        {0x00, 3}, {0x45, 3}, {0x7f, 3}, {0x80, 3}, {0x90, 3}, {0xa0, 3}, {0xb0, 3}, {0xbf, 3},
        {0xc0, 2}, {0xc7, 2}, {0xcf, 2}, {0xd0, 2}, {0xdf, 2}, {0xe0, 3}, {0xef, 3}, {0xf0, 1},
        {0xf1, 2}, {0xf2, 3}, {0xf3, 2}, {0xf4, 1}, {0xf6, 1}, {0xf7, 1}, {0xf8, 1}, {0xff, 1},
    };
    constexpr size_t n = sizeof cases / sizeof cases[0];
    std::vector<vst::VstMidiEvent> events;
    // Offset and first data byte differ for each event, so a lost or swapped message shows up. Row
    // 8, status 0xc0, is sent with offset 24 and data byte 9.
    for (size_t i = 0; i < n; ++i)
        events.push_back(midiEvent(static_cast<vst::int32>(i * 3), cases[i].status, static_cast<uint8_t>(i + 1), 0x7f));
    EventList<n> list;
    list.numEvents = static_cast<vst::int32>(n);
    // Addresses are taken only after the vector is complete, since push_back may move the elements
    // and leave earlier pointers dangling.
    for (size_t i = 0; i < n; ++i) list.events[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);

    Record record;
    EXPECT_EQ(record.dispatch(vst::effProcessEvents, 0, 0, list.get()), 1);
    SpyPlugin& spy = record.spy();
    // Has to be an ASSERT, because the loop below reads the queue by index.
    ASSERT_EQ(spy.queuedMidiCount(), static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const vorn::MidiMessage& m = vorn::PluginProbe::queuedMidi(spy, i);
        SCOPED_TRACE(testing::Message() << "status 0x" << std::hex << int{cases[i].status});
        EXPECT_EQ(m.length, cases[i].length);
        EXPECT_EQ(m.deltaFrames, static_cast<int32_t>(i * 3));
        EXPECT_EQ(m.data[0], cases[i].status);
        EXPECT_EQ(m.data[1], i + 1);
        // All three bytes are copied whatever the length says: a 0xf8 message has length 1 and
        // still carries 0x7f here.
        EXPECT_EQ(m.data[2], 0x7f);
    }
}

TEST(Dispatcher, ProcessEventsQueuesMidiOnlyAndAddsUpUntilTheBlock) {
    Record record;
    SpyPlugin& spy = record.spy();
    vst::VstMidiEvent noteOn = midiEvent(-5, 0x90, 60, 100);
    vst::VstEvent sysex = sysexEvent();
    vst::VstMidiEvent unknownType = midiEvent(1, 0x90, 61, 100);
    // The bytes stay those of a proper note-on; the type alone must keep this event out of the
    // queue.
    unknownType.type = 2;
    vst::VstMidiEvent programChange = midiEvent(INT_MAX, 0xc3, 9);
    EventList<5> first;
    first.numEvents = 5;
    first.events[0] = reinterpret_cast<vst::VstEvent*>(&noteOn);
    first.events[1] = &sysex;
    first.events[2] = nullptr;
    first.events[3] = reinterpret_cast<vst::VstEvent*>(&unknownType);
    // Of the five entries only the first and the last are queued. The null pointer in the middle
    // is skipped and does not end the list.
    first.events[4] = reinterpret_cast<vst::VstEvent*>(&programChange);
    // The answer is 1 although three of the five events are dropped, so it does not tell a host
    // how many were taken.
    EXPECT_EQ(record.dispatch(vst::effProcessEvents, 0, 0, first.get()), 1);
    ASSERT_EQ(spy.queuedMidiCount(), 2);
    EXPECT_EQ(vorn::PluginProbe::queuedMidi(spy, 0).deltaFrames, 0) << "a negative offset is stored as 0";
    EXPECT_EQ(vorn::PluginProbe::queuedMidi(spy, 0).length, 3);
    EXPECT_EQ(vorn::PluginProbe::queuedMidi(spy, 0).data[1], 60);
    EXPECT_EQ(vorn::PluginProbe::queuedMidi(spy, 1).deltaFrames, INT_MAX) << "the block clamps, not the queue";
    EXPECT_EQ(vorn::PluginProbe::queuedMidi(spy, 1).length, 2);
    EXPECT_EQ(vorn::PluginProbe::queuedMidi(spy, 1).data[0], 0xc3);

    // INT_MIN is the far end of the negative offsets and has no positive counterpart in 32 bits.
    // It must become 0 just as -5 did. No block has run in between, so the message joins the two
    // already waiting and lands at index 2.
    vst::VstMidiEvent lowest = midiEvent(INT_MIN, 0x80, 60);
    EventList<1> second;
    second.numEvents = 1;
    second.events[0] = reinterpret_cast<vst::VstEvent*>(&lowest);
    EXPECT_EQ(record.dispatch(vst::effProcessEvents, 0, 0, second.get()), 1);
    ASSERT_EQ(spy.queuedMidiCount(), 3);
    EXPECT_EQ(vorn::PluginProbe::queuedMidi(spy, 2).deltaFrames, 0);

    // Empty, negative-count and missing lists answer 1 and queue nothing.
    second.numEvents = 0;
    EXPECT_EQ(record.dispatch(vst::effProcessEvents, 0, 0, second.get()), 1);
    // The list still holds a valid event in its first slot, so a count that was not checked for
    // being positive would show up as a fourth message.
    second.numEvents = -3;
    EXPECT_EQ(record.dispatch(vst::effProcessEvents, 0, 0, second.get()), 1);
    EXPECT_EQ(record.dispatch(vst::effProcessEvents), 1);
    EXPECT_EQ(spy.queuedMidiCount(), 3);

    float left[16] = {}, right[16] = {};
    float* io[2] = {left, right};
    // The block takes all three messages, even the one whose offset INT_MAX lies far beyond its 16
    // frames, and leaves the queue empty. The instance was never switched on, and the messages
    // reach the processor all the same.
    record.effect->processReplacing(record.effect, io, io, 16);
    EXPECT_EQ(spy.lastEvents.size(), 3u);
    EXPECT_EQ(spy.queuedMidiCount(), 0);
}

TEST(Dispatcher, ProcessEventsKeepsTheFirst1024UntilTheNextBlock) {
    // Six more than the queue holds.
    constexpr size_t kSent = 1030;
    std::vector<vst::VstMidiEvent> events;
    for (size_t i = 0; i < kSent; ++i) events.push_back(midiEvent(static_cast<vst::int32>(i), 0x90, 60, 100));
    auto list = std::make_unique<EventList<kSent>>();
    list->numEvents = kSent;
    for (size_t i = 0; i < kSent; ++i) list->events[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);

    Record record;
    SpyPlugin& spy = record.spy();
    EXPECT_EQ(record.dispatch(vst::effProcessEvents, 0, 0, list->get()), 1);
    ASSERT_EQ(spy.queuedMidiCount(), 1024);
    // Offsets 0 to 1023 in order prove that the earliest messages stay and the last six are
    // dropped.
    for (int32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(vorn::PluginProbe::queuedMidi(spy, static_cast<size_t>(i)).deltaFrames, i);

    EXPECT_EQ(record.dispatch(vst::effProcessEvents, 0, 0, list->get()), 1);
    EXPECT_EQ(spy.queuedMidiCount(), 1024) << "a full queue takes nothing more";
    // Offset 0 still in front means the second list did not overwrite the oldest entries, as a
    // ring buffer would.
    EXPECT_EQ(vorn::PluginProbe::queuedMidi(spy, 0).deltaFrames, 0);

    float left[2048] = {}, right[2048] = {};
    float* io[2] = {left, right};
    // The block is far longer than the 128 frames an instance starts with, yet lastEvents holds
    // the whole queue.
    record.effect->processReplacing(record.effect, io, io, 2048);
    EXPECT_EQ(spy.lastEvents.size(), 1024u);
    EXPECT_EQ(record.dispatch(vst::effProcessEvents, 0, 0, list->get()), 1);
    EXPECT_EQ(spy.queuedMidiCount(), 1024) << "after the block the queue takes messages again";
}

// ---- Lifecycle opcodes --------------------------------------------------------

TEST(Dispatcher, MainsChangedPreparesOnceThenOnlyResets) {
    Record record;
    SpyPlugin& spy = record.spy();
    // The rate travels in opt, the float argument, and is only stored here; it has to turn up in
    // the prepare call further down.
    EXPECT_EQ(record.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
    // Queued directly, so the checks below can tell which switch discards waiting messages: off
    // keeps both, on drops them.
    ASSERT_TRUE(spy.queueMidi(message(0, 0x90, 60, 100)));
    ASSERT_TRUE(spy.queueMidi(message(1, 0x80, 60, 0)));

    EXPECT_EQ(record.dispatch(vst::effMainsChanged, 0, 0), 0);
    EXPECT_TRUE(spy.calls.empty()) << "switching off calls nothing";
    EXPECT_EQ(spy.queuedMidiCount(), 2) << "and keeps queued MIDI";

    EXPECT_EQ(record.dispatch(vst::effMainsChanged, 0, 1), 0);
    ASSERT_EQ(spy.prepareCalls.size(), 1u);
    EXPECT_EQ(spy.prepareCalls[0].sampleRate, 48000.0);
    // No block size was sent, so this is the value an instance starts with.
    EXPECT_EQ(spy.prepareCalls[0].maxBlockSize, 128);
    EXPECT_EQ(spy.queuedMidiCount(), 0);

    EXPECT_EQ(record.dispatch(vst::effMainsChanged, 0, 1), 0);
    EXPECT_EQ(record.dispatch(vst::effMainsChanged, 0, 0), 0);
    EXPECT_EQ(record.dispatch(vst::effMainsChanged, 0, -1), 0) << "any non-zero value switches on";
    // The first switch-on gives "prepare" and "reset", the second only "reset", switching off adds
    // nothing, and -1 gives the last "reset". A second "prepare" would mean that the prepared
    // state was lost in between.
    EXPECT_EQ(spy.calls, (std::vector<std::string>{"prepare", "reset", "reset", "reset"}));
    EXPECT_EQ(spy.processCount, 0);
}

TEST(Dispatcher, SampleRateAndBlockSizeAreStoredUncheckedAndUnprepare) {
    struct Case {
        vst::int32 opcode;
        vst::intptr value;
        float opt;
        double rate;
        int32_t size;
    };
    // The block size comes in value and the rate in opt. Some rows fill the argument that does not
    // belong to the opcode: -64 arrives with 96000 and the rate must stay 44100, 0.1 arrives with
    // 512 and the size must stay 128. Zero and negative values are stored as they are. The rate
    // 0.1f is compared after widening to double, which is not the same number as 0.1.
    const Case cases[] = {
        {vst::effSetBlockSize, 512, 0.0f, 44100.0, 512},
        {vst::effSetBlockSize, 0, 0.0f, 44100.0, 0},
        {vst::effSetBlockSize, -64, 96000.0f, 44100.0, -64},
        {vst::effSetSampleRate, 0, 48000.0f, 48000.0, 128},
        {vst::effSetSampleRate, 512, 0.1f, static_cast<double>(0.1f), 128},
        {vst::effSetSampleRate, 0, -1.0f, -1.0, 128},
        {vst::effSetSampleRate, 0, 0.0f, 0.0, 128},
    };
    for (const Case& c : cases) {
        Record record;
        SpyPlugin& spy = record.spy();
        // Switched on first, so there is a prepared state to lose. The calls this makes are
        // cleared below, leaving only what the opcode itself causes.
        record.dispatch(vst::effMainsChanged, 0, 1);
        ASSERT_TRUE(spy.isPrepared());
        spy.calls.clear();
        EXPECT_EQ(record.dispatch(c.opcode, 0, c.value, nullptr, c.opt), 0);
        EXPECT_EQ(spy.getSampleRate(), c.rate) << c.opcode << " " << c.value << " " << c.opt;
        EXPECT_EQ(spy.getMaxBlockSize(), c.size) << c.opcode << " " << c.value << " " << c.opt;
        EXPECT_FALSE(spy.isPrepared());
        EXPECT_TRUE(spy.calls.empty()) << "preparation waits for switch-on or the next block";
    }
}

TEST(Dispatcher, CloseDestroysTheInstanceAndANullObjectAnswersNothing) {
    // A member function of a local class cannot use the function's automatic variables, so the
    // flag is static. It also stays readable after the instance is gone, and it is set back below
    // in case the test is repeated in one run.
    static bool destroyed;
    struct Watched : SpyPlugin {
        ~Watched() override { destroyed = true; }
    };
    destroyed = false;
    vst::AEffect* effect = vorn::createEffect(nullptr, []() -> vorn::Plugin* { return new Watched; });
    // A plain copy of the record in which only the object pointer is missing; everything else
    // still looks like a live effect.
    vst::AEffect orphan = *effect;
    orphan.object = nullptr;
    char buffer[256];
    std::memset(buffer, kMarker, sizeof buffer);
    for (vst::int32 opcode = -1; opcode <= 80; ++opcode) {
        // Calls vorn::dispatch directly, because a null effect has no dispatcher pointer to go
        // through. The arguments are usable ones, so the 0 must come from the missing instance and
        // not from a missing buffer.
        EXPECT_EQ(vorn::dispatch(&orphan, opcode, 0, 1, buffer, 48000.0f), 0) << "opcode " << opcode;
        EXPECT_EQ(vorn::dispatch(nullptr, opcode, 0, 1, buffer, 48000.0f), 0) << "opcode " << opcode;
    }
    // The explicit sizes make this compare all 256 bytes and not stop at a first zero.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, kMarker));
    EXPECT_FALSE(destroyed) << "the orphan record's effClose must not reach any instance";
    EXPECT_EQ(effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f), 0);
    EXPECT_TRUE(destroyed);
}

TEST(Dispatcher, ChunkRequestWithoutPointerBuildsNothing) {
    Record record;
    // Gives the instance a parameter, so the buffer is not empty merely for want of anything to
    // store.
    record.spy().addParameter(vorn::ParameterInfo{});
    EXPECT_EQ(record.dispatch(vst::effGetChunk), 0);
    EXPECT_TRUE(vorn::PluginProbe::chunkBuffer(record.spy()).empty());
}

// ---- Programs ----------------------------------------------------------------

TEST(Dispatcher, EffectWithoutProgramsNamesItsOneProgramDefault) {
    Record record;
    EXPECT_EQ(record.effect->numPrograms, 1);
    char name[64];
    std::memset(name, kMarker, sizeof name);
    // This opcode answers 0 even when it has written the name, while the indexed one answers 1 for
    // a program that exists. The text, not the answer, shows success here.
    EXPECT_EQ(record.dispatch(vst::effGetProgramName, 0, 0, name), 0);
    EXPECT_STREQ(name, "Default");
    std::memset(name, kMarker, sizeof name);
    EXPECT_EQ(record.dispatch(vst::effGetProgramNameIndexed, 0, 0, name), 1);
    EXPECT_STREQ(name, "Default");
    for (vst::int32 index : {1, -1, 7}) {
        std::memset(name, kMarker, sizeof name);
        EXPECT_EQ(record.dispatch(vst::effGetProgramNameIndexed, index, 0, name), 0) << index;
        EXPECT_EQ(name[0], kMarker) << index;
    }
    // The answer depends on the index alone: without a buffer nothing can be written, but program
    // 0 still exists.
    EXPECT_EQ(record.dispatch(vst::effGetProgramNameIndexed, 0, 0, nullptr), 1);

    EXPECT_EQ(record.dispatch(vst::effSetProgram, 0, 0), 0);
    EXPECT_EQ(record.dispatch(vst::effGetProgram), 0);
    EXPECT_FALSE(record.spy().isResetRequested()) << "there is no program to switch to";
}

// ---- Texts and their limits ----------------------------------------------------

TEST(Dispatcher, TextAnswersAreCutToTheirLimitsAndTerminated) {
    // limit counts characters without the closing zero, so a host buffer needs one byte more: 25
    // for a program name.
    struct Case {
        const char* name;
        vst::int32 opcode, index;
        std::string source;
        size_t limit;
        vst::intptr answer;
    };
    // The product row uses the same 40 characters as the effect name, since both answers come from
    // effectName. At limit 32 the text is cut, at 64 it comes back whole.
    const Case cases[] = {
        {"program name", vst::effGetProgramName, 0, kThirty, 24, 0},
        {"indexed program name", vst::effGetProgramNameIndexed, 1, kThirty, 24, 1},
        {"program name at the limit", vst::effGetProgramNameIndexed, 2, kTwentyFour, 24, 1},
        {"short program name", vst::effGetProgramNameIndexed, 0, "Short", 24, 1},
        {"effect name", vst::effGetEffectName, 0, kLong70.substr(0, 40), 32, 1},
        {"vendor", vst::effGetVendorString, 0, kLong70, 64, 1},
        {"product", vst::effGetProductString, 0, kLong70.substr(0, 40), 64, 1},
        {"parameter name", vst::effGetParamName, 0, kLong70.substr(0, 40), 31, 0},
        {"parameter unit", vst::effGetParamLabel, 0, kLong70.substr(1, 40), 31, 0},
        {"parameter display", vst::effGetParamDisplay, 0, kLong70.substr(0, 40), 31, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record record(makeVerbose);
        // Selects the thirty-character program. effGetProgramName is then sent with index 0 and
        // must still give program 1, so it follows the current program and not the index.
        record.dispatch(vst::effSetProgram, 0, 1);
        char buffer[128];
        std::memset(buffer, kMarker, sizeof buffer);
        EXPECT_EQ(record.dispatch(c.opcode, c.index, 0, buffer), c.answer);
        const std::string expected = c.source.substr(0, c.limit);
        EXPECT_EQ(std::string(buffer, expected.size()), expected);
        EXPECT_EQ(buffer[expected.size()], '\0');
        // Bytes behind the zero must stay untouched. Padding the rest, as strncpy does, would fail
        // here.
        for (size_t i = expected.size() + 1; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], kMarker) << "byte " << i << " written past the text";
    }
}

TEST(Dispatcher, MissingNamesAreAnsweredWithEmptyText) {
    struct Nameless : SpyPlugin {
        // The product text has no field of its own here; it comes out empty because effectName is
        // null.
        Nameless() { descriptor.effectName = descriptor.vendorName = nullptr; }
    };
    Record record([]() -> vorn::Plugin* { return new Nameless; });
    for (vst::int32 opcode : {vst::effGetEffectName, vst::effGetVendorString, vst::effGetProductString}) {
        char buffer[8];
        std::memset(buffer, kMarker, sizeof buffer);
        EXPECT_EQ(record.dispatch(opcode, 0, 0, buffer), 1) << opcode;
        EXPECT_EQ(buffer[0], '\0') << opcode;
        EXPECT_EQ(buffer[1], kMarker) << opcode;
    }
}

TEST(Dispatcher, CopyStringWritesAtMostTheLimitAndAZero) {
    struct Case {
        const char* source;
        int limit;
        std::string expected;
    };
    // With limit 3 the text is "Bre", the zero sits at index 3 and index 4 is untouched. Limit 0
    // still writes the zero, and a null source counts as empty text. Limit 24 is larger than the
    // 16-byte buffer, which works only because copying ends with the source.
    for (const Case& c : {Case{"Brevolt", 24, "Brevolt"}, Case{"Brevolt", 3, "Bre"}, Case{"Brevolt", 7, "Brevolt"},
                          Case{"Brevolt", 0, ""}, Case{"", 5, ""}, Case{nullptr, 5, ""}}) {
        char buffer[16];
        std::memset(buffer, kMarker, sizeof buffer);
        vorn::copyString(buffer, c.source, c.limit);
        EXPECT_EQ(std::string(buffer), c.expected);
        EXPECT_EQ(buffer[c.expected.size() + 1], kMarker) << "limit " << c.limit;
    }
}

TEST(Dispatcher, ParameterPropertiesDescribeEachKind) {
    struct Case {
        const char* name;
        vorn::ParameterKind kind;
        float minValue, maxValue;
        int choices;
        vst::int32 flags, minInteger, maxInteger, step;
        const char* shortLabel;
    };
    // Integer limits are cut towards zero: -2.7 becomes -2, where rounding down would give -3, and
    // 5.9 becomes 5. The continuous kind reports 0 for its integer fields despite its range of -24
    // to 6. Short labels keep seven characters, so "Continuous" turns into "Continu".
    const Case cases[] = {
        {"Continuous", vorn::ParameterKind::Continuous, -24.0f, 6.0f, 0, 0, 0, 0, 0, "Continu"},
        {"On/Off", vorn::ParameterKind::Toggle, 0.0f, 1.0f, 0, 1, 0, 0, 0, "On/Off"},
        {"Integer steps", vorn::ParameterKind::Integer, -2.7f, 5.9f, 0, 10, -2, 5, 1, "Integer"},
        {"Choice", vorn::ParameterKind::Choice, 0.0f, 2.0f, 3, 10, 0, 2, 1, "Choice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record record;
        vorn::ParameterInfo info;
        info.kind = c.kind;
        info.name = c.name;
        info.minValue = c.minValue;
        info.maxValue = c.maxValue;
        for (int i = 0; i < c.choices; ++i) info.choices.push_back("x");
        record.spy().addParameter(info);

        vst::VstParameterProperties p;
        // Starts from non-zero bytes, so a field the dispatcher leaves unset does not pass for a
        // 0.
        std::memset(&p, 0xab, sizeof p);
        ASSERT_EQ(record.dispatch(vst::effGetParameterProperties, 0, 0, &p), 1);
        testsupport::expectParameterProperties(p, {c.name, c.shortLabel, c.flags, c.minInteger, c.maxInteger, c.step});
    }
}

TEST(Dispatcher, LongParameterNameIsCutInBothPropertiesLabels) {
    Record record(makeVerbose);
    vst::VstParameterProperties p;
    std::memset(&p, 0xab, sizeof p);
    ASSERT_EQ(record.dispatch(vst::effGetParameterProperties, 0, 0, &p), 1);
    // The name has 40 characters and label returns all of them; shortLabel keeps the first seven,
    // "abcdefg".
    EXPECT_EQ(std::string(p.label), kLong70.substr(0, 40));
    EXPECT_EQ(std::string(p.shortLabel), kLong70.substr(0, 7));
}

// ---- Answers that follow the instance's flags -----------------------------------

TEST(Dispatcher, MidiAndCategoryAnswersFollowTheInstanceFlags) {
    struct Case {
        // The defaults let each row below name only the flag it switches on.
        bool isSynth = false, receivesMidi = false, sendsMidi = false;
        vst::intptr receive, send, category, inputChannels, outputChannels;
    };
    // A synth receives MIDI on 16 channels even with receivesMidi off, and it alone changes the
    // category. Sending is independent of both.
    const Case cases[] = {
        {.receive = -1, .send = -1, .category = 1, .inputChannels = 0, .outputChannels = 0},
        {.isSynth = true, .receive = 1, .send = -1, .category = 2, .inputChannels = 16, .outputChannels = 0},
        {.receivesMidi = true, .receive = 1, .send = -1, .category = 1, .inputChannels = 16, .outputChannels = 0},
        {.sendsMidi = true, .receive = -1, .send = 1, .category = 1, .inputChannels = 0, .outputChannels = 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "synth " << c.isSynth << " receives " << c.receivesMidi << " sends "
                                        << c.sendsMidi);
        Record record;
        SpyPlugin& spy = record.spy();
        // The flags change after the instance was created, so the answers must be read from the
        // descriptor at each request and not remembered from creation.
        spy.descriptor.isSynth = c.isSynth;
        spy.descriptor.receivesMidi = c.receivesMidi;
        spy.descriptor.sendsMidi = c.sendsMidi;
        // Arrays and not literals, because the dispatcher takes a non-const void pointer.
        char receiveEvents[] = "receiveVstEvents", receiveMidi[] = "receiveVstMidiEvent";
        char sendEvents[] = "sendVstEvents", sendMidi[] = "sendVstMidiEvent", timeInfo[] = "receiveVstTimeInfo";
        EXPECT_EQ(record.dispatch(vst::effCanDo, 0, 0, receiveEvents), c.receive);
        EXPECT_EQ(record.dispatch(vst::effCanDo, 0, 0, receiveMidi), c.receive);
        EXPECT_EQ(record.dispatch(vst::effCanDo, 0, 0, sendEvents), c.send);
        EXPECT_EQ(record.dispatch(vst::effCanDo, 0, 0, sendMidi), c.send);
        EXPECT_EQ(record.dispatch(vst::effCanDo, 0, 0, timeInfo), 1);
        EXPECT_EQ(record.dispatch(vst::effGetPlugCategory), c.category);
        EXPECT_EQ(record.dispatch(vst::effGetNumMidiInputChannels), c.inputChannels);
        EXPECT_EQ(record.dispatch(vst::effGetNumMidiOutputChannels), c.outputChannels);
    }
}

// Only the exact texts count; whatever else a host asks is "don't know".
TEST(Dispatcher, CanDoAnswersTheExactTextsOnly) {
    struct Case {
        const char* text;
        vst::intptr answer;
    };
    // Three answers are told apart: 1 for yes, -1 for a known text that is refused, 0 for an
    // unknown one. Case, a trailing space or an extra character is enough to make a text unknown.
    const Case cases[] = {
        {"receiveVstTimeInfo", 1},
        {"bypass", -1},
        {"offline", -1},
        {"Bypass", 0},
        {"bypass ", 0},
        {"receiveVstTimeInfo2", 0},
        {"sendVstTimeInfo", 0},
        {"midiProgramNames", 0},
        {"plugAsChannelInsert", 0},
        {"", 0},
    };
    Record record;
    for (const Case& c : cases) {
        // The copy provides writable, zero-terminated characters for the void pointer argument.
        std::string text = c.text;
        EXPECT_EQ(record.dispatch(vst::effCanDo, 0, 0, text.data()), c.answer) << '"' << c.text << '"';
    }
    EXPECT_EQ(record.dispatch(vst::effCanDo, 0, 0, nullptr), 0);
}

TEST(Dispatcher, PinPropertiesMarkOnlyTheFirstChannelOfAPairStereo) {
    struct Case {
        vst::int32 opcode, index;
        vst::intptr answer;
        const char* label;
        const char* shortLabel;
        vst::int32 flags;
    };
    // Three inputs: a pair and a single one; one output; twelve to see two digits.
    const Case cases[] = {
        {vst::effGetInputProperties, 0, 1, "In 1", "In1", 3},
        {vst::effGetInputProperties, 1, 1, "In 2", "In2", 1},
        {vst::effGetInputProperties, 2, 1, "In 3", "In3", 1},
        {vst::effGetInputProperties, 3, 0, nullptr, nullptr, 0},
        {vst::effGetOutputProperties, 0, 1, "Out 1", "Out1", 1},
        {vst::effGetOutputProperties, 1, 0, nullptr, nullptr, 0},
        {vst::effGetOutputProperties, -1, 0, nullptr, nullptr, 0},
    };
    Record record;
    record.spy().descriptor.numInputs = 3;
    record.spy().descriptor.numOutputs = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " index " << c.index);
        vst::VstPinProperties pin;
        std::memset(&pin, 0xab, sizeof pin);
        EXPECT_EQ(record.dispatch(c.opcode, c.index, 0, &pin), c.answer);
        if (c.answer == 0) {
            // Compared as unsigned char, since 0xab would be negative in a signed char and never
            // match.
            for (size_t i = 0; i < sizeof pin; ++i)
                ASSERT_EQ(reinterpret_cast<const unsigned char*>(&pin)[i], 0xab) << "nothing is written";
            continue;
        }
        EXPECT_STREQ(pin.label, c.label);
        EXPECT_STREQ(pin.shortLabel, c.shortLabel);
        EXPECT_EQ(pin.flags, c.flags);
        EXPECT_EQ(pin.arrangementType, 0);
        // Unlike the plain text answers, a pin record is filled completely: everything behind the
        // label must be zero, not left at 0xab.
        for (size_t i = std::strlen(c.label); i < sizeof pin.label; ++i) ASSERT_EQ(pin.label[i], 0);
        for (size_t i = std::strlen(c.shortLabel); i < sizeof pin.shortLabel; ++i) ASSERT_EQ(pin.shortLabel[i], 0);
        for (char byte : pin.future) ASSERT_EQ(byte, 0);
    }

    // Index 10 is even and has 11 behind it, so it starts the last pair and gets 3, while 11 gets
    // 1. Labels count from one, hence "Out 11" for index 10.
    record.spy().descriptor.numOutputs = 12;
    vst::VstPinProperties pin;
    ASSERT_EQ(record.dispatch(vst::effGetOutputProperties, 10, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "Out 11");
    EXPECT_STREQ(pin.shortLabel, "Out11");
    EXPECT_EQ(pin.flags, 3);
    ASSERT_EQ(record.dispatch(vst::effGetOutputProperties, 11, 0, &pin), 1);
    EXPECT_EQ(pin.flags, 1);
}
