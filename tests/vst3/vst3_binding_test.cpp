// The VST3 binding's translation, checked through the built library against
// the VST 2.4 library: buses and set-up, the parameters both ways (the same
// names, units, steps and texts), the state (the VST 2.4 chunk's bytes), the
// factory programs, the host's tempo, and what careless hosts send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "effect/brevolt_tables.h"
#include "tests/vst3/vst3_rig.h"

using namespace testvst3;
using vst3rig::Stereo;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The selector and the bypass have ids far outside 0 to 6, because the tests use a parameter's
// index directly as its VST3 id.
constexpr ParamID kProgramId = 0x50726F67;
constexpr ParamID kBypassId = 0x42797073;
constexpr int32 kParameters = brevolt::kParameterCount;
// Program p has the normalised value p / (kPrograms - 1). Tests that write n / 6.0 depend on there
// being seven programs and need new fractions if the list grows.
constexpr int32 kPrograms = static_cast<int32>(brevolt::kFactoryPrograms.size());

// Overwrites a buffer in place (the host's pointers into it stay valid).
void refill(Stereo& s) {
    const Stereo noise = vst3rig::programme(s.left.size(), 5u);
    // Copying into the existing vectors, not assigning new ones, is what keeps data() unchanged.
    // The noise matters as well: a buffer that is silent after the next process call must have
    // been cleared by that call.
    std::copy(noise.left.begin(), noise.left.end(), s.left.begin());
    std::copy(noise.right.begin(), noise.right.end(), s.right.begin());
}

// Reads the seven effect parameters through the controller and leaves out the program selector and
// the bypass, so tests on those two have to read them separately.
std::vector<ParamValue> parameterValues(Instance& plugin) {
    std::vector<ParamValue> values;
    for (int32 i = 0; i < kParameters; ++i)
        values.push_back(plugin.controller->getParamNormalized(static_cast<ParamID>(i)));
    return values;
}

// Renders `frames` of the test signal through a started instance.
Stereo renderVst3(Instance& plugin, size_t frames, int32 blockSize = 512, ProcessContext* context = nullptr) {
    // The input is generated from its beginning on each call, so two calls with the same frame
    // count play the same signal. The restore test relies on this when it compares a second render
    // on one instance with a first render on another.
    const Stereo in = vst3rig::programme(frames);
    Stereo out = vst3rig::silence(frames);
    for (size_t done = 0; done < frames;) {
        // The last block may be shorter: 30000 frames in blocks of 512 are 58 full blocks and one
        // of 304.
        const auto n = static_cast<int32>(std::min<size_t>(static_cast<size_t>(blockSize), frames - done));
        vst3rig::process(plugin, in, out, done, n, context);
        done += static_cast<size_t>(n);
    }
    return out;
}

}  // namespace

TEST(Vst3Binding, OneStereoBusEachWayAndThirtyTwoBitOnly) {
    Instance plugin;
    EXPECT_EQ(plugin.component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(plugin.component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(plugin.component->getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(plugin.component->getBusCount(kEvent, kOutput), 0);
    for (const BusDirection dir : {kInput, kOutput}) {
        BusInfo bus{};
        ASSERT_EQ(plugin.component->getBusInfo(kAudio, dir, 0, bus), kResultOk);
        EXPECT_EQ(bus.channelCount, 2);
        EXPECT_EQ(bus.busType, kMain);
        EXPECT_EQ(bus.direction, dir);
        EXPECT_NE(bus.flags & kDefaultActive, 0u);
        EXPECT_FALSE(ascii(bus.name).empty());
        // Each direction has a single bus, so index 1 is already out of range, and no index is
        // valid for events.
        EXPECT_EQ(plugin.component->getBusInfo(kAudio, dir, 1, bus), kInvalidArgument);
        EXPECT_EQ(plugin.component->getBusInfo(kEvent, dir, 0, bus), kInvalidArgument);
        SpeakerArrangement arrangement = 0;
        ASSERT_EQ(plugin.processor->getBusArrangement(dir, 0, arrangement), kResultOk);
        EXPECT_EQ(arrangement, kSpeakerArrStereo);
    }

    SpeakerArrangement stereo = kSpeakerArrStereo, mono = 0x80000,
                       twoStereo[2] = {kSpeakerArrStereo, kSpeakerArrStereo};
    // The two kinds of refusal are kept apart: kResultFalse answers a well-formed request for
    // buses the plug-in does not offer, kInvalidArgument a call that contradicts itself, such as
    // one input bus with a null array.
    const struct {
        const char* name;
        SpeakerArrangement* ins;
        int32 numIns;
        SpeakerArrangement* outs;
        int32 numOuts;
        tresult expected;
    } arrangements[] = {
        {"stereo to stereo", &stereo, 1, &stereo, 1, kResultTrue},
        {"mono in (stereo out)", &mono, 1, &stereo, 1, kResultTrue},
        {"mono out", &stereo, 1, &mono, 1, kResultFalse},
        {"two input buses", twoStereo, 2, &stereo, 1, kResultFalse},
        {"no buses", nullptr, 0, nullptr, 0, kResultFalse},
        {"a count without an array", nullptr, 1, &stereo, 1, kInvalidArgument},
    };
    for (const auto& a : arrangements) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(plugin.processor->setBusArrangements(a.ins, a.numIns, a.outs, a.numOuts), a.expected);
    }
    // Mono in, as asked: one input channel, then stereo again.
    ASSERT_EQ(plugin.processor->setBusArrangements(&mono, 1, &stereo, 1), kResultTrue);
    BusInfo input{};
    SpeakerArrangement arrangement = 0;
    ASSERT_EQ(plugin.component->getBusInfo(kAudio, kInput, 0, input), kResultOk);
    ASSERT_EQ(plugin.processor->getBusArrangement(kInput, 0, arrangement), kResultOk);
    EXPECT_EQ(input.channelCount, 1);
    EXPECT_EQ(arrangement, mono);
    // Going back to stereo shows that the mono choice is not sticky. It has to happen before
    // start(), after which arrangements are refused.
    ASSERT_EQ(plugin.processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultTrue);
    ASSERT_EQ(plugin.component->getBusInfo(kAudio, kInput, 0, input), kResultOk);
    EXPECT_EQ(input.channelCount, 2);
    plugin.start();
    EXPECT_EQ(plugin.processor->setBusArrangements(&mono, 1, &stereo, 1), kResultFalse) << "not while switched on";

    EXPECT_EQ(plugin.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(plugin.processor->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(plugin.processor->getLatencySamples(), 0u);
    EXPECT_EQ(plugin.processor->getTailSamples(), kInfiniteTail) << "feedback up to 110 % never dies away";
}

TEST(Vst3Binding, ProcessingSetUpRefusesWhatItCannotRun) {
    Instance plugin;
    const struct {
        const char* name;
        ProcessSetup setup;
    } refused[] = {
        {"64-bit samples", {kRealtime, kSample64, 512, 48000.0}},
        {"no rate", {kRealtime, kSample32, 512, 0.0}},
        {"negative rate", {kRealtime, kSample32, 512, -44100.0}},
        {"rate not a number", {kRealtime, kSample32, 512, kNaN}},
        {"infinite rate", {kRealtime, kSample32, 512, kInf}},
        {"no block size", {kRealtime, kSample32, 0, 48000.0}},
    };
    // Taken by value, because setupProcessing is given a modifiable ProcessSetup while the table
    // is const.
    for (auto r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(plugin.processor->setupProcessing(r.setup), kInvalidArgument);
    }
    // Offline mode and a large block are fine. The start() that follows sets the instance up again
    // with 512 frames, so an accepted set-up can still be replaced until processing begins.
    ProcessSetup good{kOffline, kSample32, 8192, 48000.0};
    EXPECT_EQ(plugin.processor->setupProcessing(good), kResultOk);
    plugin.start(48000.0, 512);
    // Any answer but kResultOk will do here; the test does not fix which code a running instance
    // gives.
    EXPECT_NE(plugin.setup(96000.0, 512), kResultOk) << "the rate does not change under a running instance";
}

TEST(Vst3Binding, ParametersAreTheVst2ParametersWithTheirTexts) {
    Instance plugin;
    // The VST 2.4 instance serves as the reference for names, units, defaults and display texts,
    // so this test keeps no table of its own that could drift from the other library.
    testhost::Instance vst2;
    ASSERT_EQ(plugin.controller->getParameterCount(), kParameters + 2) << "the seven, the program selector, the bypass";
    for (int32 i = 0; i < kParameters; ++i) {
        SCOPED_TRACE(testing::Message() << "parameter " << i);
        vorn::vst3::ParameterInfo info{};
        ASSERT_EQ(plugin.controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(i));
        EXPECT_EQ(ascii(info.title), vst2.text(vorn::vst::effGetParamName, i));
        EXPECT_EQ(ascii(info.units), vst2.text(vorn::vst::effGetParamLabel, i));
        // This must come before the loop over values below, which overwrites parameter i in the
        // VST 2.4 instance. Until then its current value is still its default.
        EXPECT_EQ(info.defaultNormalizedValue, static_cast<double>(vst2.getParameter(i)));
        EXPECT_NE(info.flags & kParameterCanAutomate, 0);
        EXPECT_EQ(info.unitId, kRootUnitId);
        if (i == brevolt::Time) {
            // In VST3 a step count is one less than the number of states, so the nine time
            // divisions, entries 0 to 8, give 8. A count of 0, as the other parameters have, means
            // continuous.
            EXPECT_EQ(info.stepCount, static_cast<int32>(brevolt::kTimeDivisions.size()) - 1);
            EXPECT_NE(info.flags & kParameterIsList, 0);
        } else {
            EXPECT_EQ(info.stepCount, 0);
            EXPECT_EQ(info.flags & kParameterIsList, 0);
        }
        // Display texts for values across the range, as VST 2.4 shows them.
        for (const float value : {0.0f, 0.05f, 0.125f, 0.3f, 0.5f, 0.61f, 0.875f, 0.999f, 1.0f}) {
            // The same float goes to both sides, widened to double without loss for VST3, so a
            // differing text comes from the formatting and not from the input.
            vst2.setParameter(i, value);
            EXPECT_EQ(plugin.text(static_cast<ParamID>(i), value), vst2.text(vorn::vst::effGetParamDisplay, i))
                << "value " << value;
        }
    }
    vorn::vst3::ParameterInfo program{};
    // The selector and the bypass follow the seven parameters in the index order, at 7 and 8.
    // Index 9 and -1 are therefore the nearest invalid ones, tested at the end.
    ASSERT_EQ(plugin.controller->getParameterInfo(kParameters, program), kResultOk);
    EXPECT_EQ(program.id, kProgramId);
    EXPECT_NE(program.flags & kParameterIsProgramChange, 0);
    EXPECT_EQ(program.stepCount, kPrograms - 1);
    vorn::vst3::ParameterInfo bypass{};
    ASSERT_EQ(plugin.controller->getParameterInfo(kParameters + 1, bypass), kResultOk);
    EXPECT_EQ(bypass.id, kBypassId);
    // The flags are compared as a whole, so an additional flag on the bypass, such as the list
    // flag, would fail too.
    EXPECT_EQ(bypass.flags, kParameterCanAutomate | kParameterIsBypass);
    EXPECT_EQ(bypass.stepCount, 1);
    EXPECT_EQ(bypass.defaultNormalizedValue, 0.0);
    EXPECT_EQ(plugin.text(kBypassId, 0.0), "Off");
    EXPECT_EQ(plugin.text(kBypassId, 1.0), "On");
    vorn::vst3::ParameterInfo none{};
    EXPECT_EQ(plugin.controller->getParameterInfo(kParameters + 2, none), kInvalidArgument);
    EXPECT_EQ(plugin.controller->getParameterInfo(-1, none), kInvalidArgument);
}

TEST(Vst3Binding, TextEntryGivesTheVst2TextEntrysValue) {
    Instance plugin;
    testhost::Instance vst2;
    // The column "accepted" is checked against both libraries. The accepted value is not written
    // down here but compared between the two, so agreement is what this test proves; the VST 2.4
    // text test holds actual numbers.
    const struct {
        int32 index;
        const char* text;
        bool accepted;
    } cases[] = {
        {brevolt::Volume, "-6", true},   {brevolt::Volume, "-6.25 dB", true}, {brevolt::Volume, "100", true},
        {brevolt::Volume, "-inf", true}, {brevolt::Time, "1/8T", true},       {brevolt::Time, "Slap", true},
        {brevolt::Time, "1/3", false},   {brevolt::Feedback, "110", true},    {brevolt::Feedback, "nan", false},
        {brevolt::Mix, "", false},       {brevolt::Duck, "loud", false},      {brevolt::Age, "0x20", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " '" << c.text << "'");
        String128 text{};
        toUtf16(c.text, text);
        // -1 lies outside the normalised range, so an accepted text whose value was never stored
        // cannot pass.
        ParamValue value = -1.0;
        const tresult result = plugin.controller->getParamValueByString(static_cast<ParamID>(c.index), text, value);
        std::string copy = c.text;
        // Moves the reference off its default first, so the value read afterwards comes from this
        // text and not from an earlier row or from start-up.
        vst2.setParameter(c.index, 0.5f);
        const bool vst2Accepted = vst2.dispatch(vorn::vst::effString2Parameter, c.index, 0, copy.data()) == 1;
        EXPECT_EQ(vst2Accepted, c.accepted);
        EXPECT_EQ(result == kResultOk, c.accepted);
        // The value is compared only for accepted texts; after a refusal the VST 2.4 parameter
        // simply holds the 0.5 set above.
        if (c.accepted) { EXPECT_EQ(value, static_cast<double>(vst2.getParameter(c.index))); }
        // Reading a text stores nothing.
        EXPECT_EQ(plugin.controller->getParamNormalized(static_cast<ParamID>(c.index)),
                  static_cast<double>(testhost::Instance().getParameter(c.index)));
    }
    String128 name{};
    toUtf16("Horn Echo", name);
    ParamValue program = -1.0;
    // The name is turned into a value and that value back into a text, which checks the selector
    // both ways without fixing the program's position in the list.
    ASSERT_EQ(plugin.controller->getParamValueByString(kProgramId, name, program), kResultOk);
    EXPECT_EQ(plugin.text(kProgramId, program), "Horn Echo");
    toUtf16("1", name);
    // "1" would be a usable number, so it is the unknown id that gets the call refused.
    EXPECT_EQ(plugin.controller->getParamValueByString(99, name, program), kInvalidArgument);
}

// Hosts show and store plain values and turn them back into normalised ones
// (Ardour on reloading a session): the plain value a host saw must come back
// as a value with the same plain value, or a reloaded session renders
// differently.
TEST(Vst3Binding, PlainValuesComeBackToTheSamePlainValue) {
    Instance plugin;
    for (int32 i = 0; i < kParameters; ++i) {
        const auto id = static_cast<ParamID>(i);
        int mismatches = 0;
        for (int step = 0; step <= 1000; ++step) {
            // The division is done in float and then widened, giving the values a parameter stored
            // as float can hold.
            const double normalized = static_cast<float>(step) / 1000.0f;
            const double plain = plugin.controller->normalizedParamToPlain(id, normalized);
            // The cast to float imitates a host that keeps plain values in single precision, so
            // the way back has to absorb that rounding.
            const double back = plugin.controller->plainParamToNormalized(id, static_cast<float>(plain));
            // Plain values are compared, not normalised ones, because a list may legitimately
            // return another normalised value: Time 0.3 is entry 2, which comes back as 2 / 8 =
            // 0.25 and is entry 2 again. Counting mismatches yields one failure per parameter
            // instead of up to 1001.
            mismatches += plugin.controller->normalizedParamToPlain(id, back) != plain;
        }
        EXPECT_EQ(mismatches, 0) << "parameter " << i;
    }
    // Fixed points that the round trip alone would not catch, since two conversions wrong in
    // matching ways still cancel out: entry 3 of Time is 3 / 8, and Volume ends at -24 and 6 dB.
    EXPECT_EQ(plugin.controller->normalizedParamToPlain(brevolt::Time, 3.0 / 8.0), 3.0);
    EXPECT_EQ(plugin.controller->plainParamToNormalized(brevolt::Time, 3.0), 3.0 / 8.0);
    EXPECT_EQ(plugin.controller->normalizedParamToPlain(brevolt::Volume, 0.0), -24.0);
    EXPECT_EQ(plugin.controller->normalizedParamToPlain(brevolt::Volume, 1.0), 6.0);
    EXPECT_EQ(plugin.controller->normalizedParamToPlain(kProgramId, 4.0 / 6.0), 4.0);
    EXPECT_EQ(plugin.controller->plainParamToNormalized(kProgramId, 4.0), 4.0 / 6.0);
}

TEST(Vst3Binding, BadValuesAndUnknownIdsChangeNothing) {
    Instance plugin;
    const std::vector<ParamValue> defaults = parameterValues(plugin);
    // NaN has no nearest end of the range, since it compares false with everything, so it is
    // refused, while infinities and large numbers are clamped further down.
    EXPECT_EQ(plugin.controller->setParamNormalized(brevolt::Mix, kNaN), kInvalidArgument);
    EXPECT_EQ(plugin.controller->setParamNormalized(99, 0.5), kInvalidArgument);
    EXPECT_EQ(plugin.controller->setParamNormalized(vorn::vst3::kNoParamId, 0.5), kInvalidArgument);
    EXPECT_EQ(parameterValues(plugin), defaults);
    String128 text{};
    EXPECT_EQ(plugin.controller->getParamStringByValue(brevolt::Mix, kNaN, text), kInvalidArgument);
    EXPECT_EQ(plugin.controller->getParamStringByValue(99, 0.5, text), kInvalidArgument);
    // These two calls return a bare number and have no way to report an error, so an unknown id
    // reads as 0.0.
    EXPECT_EQ(plugin.controller->getParamNormalized(99), 0.0);
    EXPECT_EQ(plugin.controller->normalizedParamToPlain(99, 0.5), 0.0);

    // Beyond the range is the range's end, as in VST 2.4.
    const struct {
        ParamValue sent;
        ParamValue stored;
    } clamped[] = {{kInf, 1.0}, {-kInf, 0.0}, {7.5, 1.0}, {-0.25, 0.0}};
    // The expected results alternate between 1 and 0, so each row has to change the stored value
    // and none can pass on what the row before left behind.
    for (const auto& c : clamped) {
        EXPECT_EQ(plugin.controller->setParamNormalized(brevolt::Feedback, c.sent), kResultOk);
        EXPECT_EQ(plugin.controller->getParamNormalized(brevolt::Feedback), c.stored) << c.sent;
    }
}

TEST(Vst3Binding, ComponentStateIsTheVst2ChunkAndTheControllerKeepsItsOwn) {
    Instance plugin;
    testhost::Instance vst2;
    const std::pair<int32, float> settings[] = {
        {brevolt::Volume, 0.2f}, {brevolt::Time, 0.625f}, {brevolt::Duck, 0.9f}};
    for (const auto& [index, value] : settings) {
        ASSERT_EQ(plugin.controller->setParamNormalized(static_cast<ParamID>(index), value), kResultOk);
        vst2.setParameter(index, value);
    }
    const std::vector<uint8_t> state = plugin.componentState();
    // The reference got the same three values, and the rest stayed at the defaults in both. Equal
    // bytes mean that sessions can move between the two formats while the bypass is off.
    EXPECT_EQ(state, vst2.chunk());
    EXPECT_TRUE(plugin.controllerState().empty()) << "the controller's state is not the component's";

    // Into a new instance, through the component and through the controller.
    for (const bool throughController : {false, true}) {
        Instance other;
        MemoryStream stream(state);
        stream.readLimit = 5;  // a stream that hands out a few bytes at a time
        // Hosts hand the component's state to both objects. Either way alone must restore the
        // whole effect, hence a new instance for each turn of the loop.
        const tresult result =
            throughController ? other.controller->setComponentState(&stream) : other.component->setState(&stream);
        ASSERT_EQ(result, kResultOk);
        EXPECT_EQ(parameterValues(other), parameterValues(plugin));
        EXPECT_EQ(other.componentState(), state);
        // The controller wrote an empty state above, so it must also accept one; refusing it would
        // make a host's own save and reload fail.
        MemoryStream empty;
        EXPECT_EQ(other.controller->setState(&empty), kResultOk) << "an empty controller state is ours";
    }
}

TEST(Vst3Binding, BrokenStatesAreRefusedAndChangeNothing) {
    Instance plugin;
    ASSERT_EQ(plugin.controller->setParamNormalized(brevolt::Age, 0.8), kResultOk);
    const std::vector<uint8_t> good = plugin.componentState();
    Instance other;
    // Age 0.1 and Mix 0.9 both differ from what the good state holds (0.8 and the default), so a
    // record applied before the damage is noticed would change the bytes compared with "before".
    ASSERT_EQ(other.controller->setParamNormalized(brevolt::Age, 0.1), kResultOk);
    ASSERT_EQ(other.controller->setParamNormalized(brevolt::Mix, 0.9), kResultOk);
    const std::vector<uint8_t> before = other.componentState();

    std::vector<uint8_t> wrongMagic = good;
    wrongMagic[0] = 'X';
    // A state with the bypass off is 104 bytes and ends in 4 bytes for the extra state. Dropping 5
    // therefore leaves 99, one short of the end of the last record at 100.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } broken[] = {
        {"empty", {}},
        {"header only, cut", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"cut in the fourth record", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
        {"cut one byte short of the records", std::vector<uint8_t>(good.begin(), good.end() - 5)},
        {"wrong magic", wrongMagic},
        {"garbage", std::vector<uint8_t>(300, 0xA5)},
        {"huge (2 MiB)",
         [&] {
             std::vector<uint8_t> huge = good;
             // Grows a complete, valid state with zeros to 2,097,152 bytes. Its header and records
             // are intact, so the refusal has to come from what follows them or from the size.
             huge.resize(2u << 20, 0);
             return huge;
         }()},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.name);
        // The same instance takes all the broken states in turn, and each is offered twice,
        // through the component and through the controller, with the full state checked after each
        // attempt.
        EXPECT_EQ(other.setComponentState(b.bytes), kResultFalse);
        EXPECT_EQ(other.componentState(), before);
        MemoryStream stream(b.bytes);
        EXPECT_EQ(other.controller->setComponentState(&stream), kResultFalse);
        EXPECT_EQ(other.componentState(), before);
    }
    // A null stream is a faulty call and gets kInvalidArgument, unlike a readable stream with bad
    // contents, which gets kResultFalse.
    EXPECT_EQ(other.component->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(other.component->getState(nullptr), kInvalidArgument);
    EXPECT_EQ(other.controller->setState(nullptr), kInvalidArgument);
}

// A state given to a running instance (hosts do this on session reload) is a
// restore: the engine starts at the restored values, as an instance that
// starts with that state does, with nothing of what it played before.
TEST(Vst3Binding, StateSetWhileProcessingIsARestoreNotAGlide) {
    Instance source;
    source.controller->setParamNormalized(kProgramId, 5.0 / 6.0);  // "Spin-out"
    const std::vector<uint8_t> state = source.componentState();

    Instance running;
    running.start();
    // A different program plays for 30000 frames first, so the engine has other settings and
    // leftover echoes that a mere change of values would let through into the next render.
    running.controller->setParamNormalized(kProgramId, 2.0 / 6.0);
    renderVst3(running, 30000);
    ASSERT_EQ(running.setComponentState(state), kResultOk);
    // Both compared renders use the same length, block size and input and pass no context, so the
    // only difference between them is the history before the restore.
    const Stereo afterRestore = renderVst3(running, 40000);

    Instance fresh;
    ASSERT_EQ(fresh.setComponentState(state), kResultOk);
    fresh.start();
    const Stereo fromStart = renderVst3(fresh, 40000);
    // Two silent renders would also be equal; this makes sure the comparison below has something
    // to compare.
    EXPECT_FALSE(fromStart.silent());
    EXPECT_TRUE(afterRestore == fromStart);
}

TEST(Vst3Binding, FactoryProgramsAreAListWithASelector) {
    Instance plugin;
    // The later lines go through this pointer, so the test has to stop here if the plug-in offers
    // no unit interface.
    ASSERT_NE(plugin.units, nullptr);
    ASSERT_EQ(plugin.units->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(plugin.units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, kRootUnitId);
    ASSERT_EQ(plugin.units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(plugin.units->getProgramListInfo(0, list), kResultOk);
    // The unit points to its program list by id; a host finds the programs of the root unit
    // through this link.
    EXPECT_EQ(list.id, unit.programListId);
    ASSERT_EQ(list.programCount, kPrograms);
    testhost::Instance vst2;
    for (int32 p = 0; p < kPrograms; ++p) {
        String128 name{};
        ASSERT_EQ(plugin.units->getProgramName(list.id, p, name), kResultOk);
        EXPECT_EQ(ascii(name), vst2.text(vorn::vst::effGetProgramNameIndexed, p));
        // Each name must agree in three places: the program list, the VST 2.4 library and the
        // selector's display text. With seven programs, program 3 sits at 3 / 6 = 0.5.
        EXPECT_EQ(plugin.text(kProgramId, static_cast<double>(p) / (kPrograms - 1)), ascii(name));
    }
    String128 name{};
    EXPECT_EQ(plugin.units->getProgramName(list.id, kPrograms, name), kInvalidArgument);
    // An id next to the real one is refused, so the list id is checked and not ignored just
    // because there is a single list.
    EXPECT_EQ(plugin.units->getProgramName(list.id + 1, 0, name), kInvalidArgument);
}

// Selecting a program through the controller (Ardour does so, holding a lock
// a restart request would wait for): the program's values are the values
// afterwards, the host hears of each as an edit, and nothing asks for a
// restart. The sound is the VST 2.4 library's after the same program change.
TEST(Vst3Binding, SelectedProgramShowsItsValuesAndSoundsAsInVst2) {
    for (int32 program = 0; program < kPrograms; ++program) {
        SCOPED_TRACE(testing::Message() << "program " << program);
        // Each program gets a new instance, so the handler's counters start from zero and the
        // edits counted below belong to this selection alone.
        Instance plugin;
        plugin.start(vst3rig::kRate, 512);
        ASSERT_EQ(plugin.controller->setParamNormalized(kProgramId, static_cast<double>(program) / (kPrograms - 1)),
                  kResultOk);
        vst3rig::Vst2Reference vst2(512);
        vst2.plugin.dispatch(vorn::vst::effSetProgram, 0, program);
        std::vector<ParamValue> expected;
        for (int32 i = 0; i < kParameters; ++i) expected.push_back(vst2.plugin.getParameter(i));
        EXPECT_EQ(parameterValues(plugin), expected);
        EXPECT_EQ(plugin.controller->getParamNormalized(kProgramId), static_cast<double>(program) / (kPrograms - 1));
        // Exactly seven edits: the effect parameters are reported in index order, and the selector
        // the host has just set itself is not among them. Asserted because the loop indexes into
        // the list.
        ASSERT_EQ(plugin.handler.edits.size(), static_cast<size_t>(kParameters));
        for (int32 i = 0; i < kParameters; ++i) {
            EXPECT_EQ(plugin.handler.edits[static_cast<size_t>(i)].id, static_cast<ParamID>(i));
            EXPECT_EQ(plugin.handler.edits[static_cast<size_t>(i)].value, expected[static_cast<size_t>(i)]);
        }
        // Hosts group edits into gestures, so each of the seven parameters needs its own begin and
        // end; a missing end could leave a host recording.
        EXPECT_EQ(plugin.handler.begins, kParameters);
        EXPECT_EQ(plugin.handler.ends, kParameters);
        EXPECT_EQ(plugin.handler.restarts, 0);

        const Stereo in = vst3rig::programme(20000);
        Stereo out3 = vst3rig::silence(in.left.size()), out2 = out3;
        ProcessContext context = vst3rig::playingAt(120.0);
        // 20000 is a multiple of 500, so the 40 blocks are all full and stay within the 512 frames
        // both plug-ins were set up for.
        for (size_t start = 0; start < in.left.size(); start += 500) {
            vst3rig::process(plugin, in, out3, start, 500, &context);
            vst2.process(in, out2, start, 500);
        }
        EXPECT_TRUE(out3 == out2);
    }
}

// Ardour reloading a session selects the saved program through the
// controller, then gives back the saved values and state: the state wins, in
// the instance and in what the host was told last.
TEST(Vst3Binding, StateAfterAProgramSelectionWinsAndTheHostHearsIt) {
    Instance source;
    source.controller->setParamNormalized(kProgramId, 2.0 / 6.0);
    // The edit on top of the program makes the saved state its own set of values and not just a
    // program number.
    ASSERT_EQ(source.controller->setParamNormalized(brevolt::Mix, 0.9), kResultOk);
    const std::vector<uint8_t> state = source.componentState();
    const std::vector<ParamValue> saved = parameterValues(source);

    Instance reloaded;
    ASSERT_EQ(reloaded.controller->setParamNormalized(kProgramId, 2.0 / 6.0), kResultOk);
    ASSERT_EQ(reloaded.setComponentState(state), kResultOk);
    EXPECT_EQ(parameterValues(reloaded), saved);
    // Seven edits come from the program selection and seven from the state, in that order, so the
    // restored values are entries 7 to 13 and the last thing the host hears.
    ASSERT_EQ(reloaded.handler.edits.size(), static_cast<size_t>(2 * kParameters));
    for (int32 i = 0; i < kParameters; ++i) {
        const auto& last = reloaded.handler.edits[static_cast<size_t>(kParameters + i)];
        EXPECT_EQ(last.id, static_cast<ParamID>(i));
        EXPECT_EQ(last.value, saved[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(reloaded.handler.restarts, 0);

    // Without a program selection before it, a state restore tells the host nothing.
    Instance plain;
    // An instance that merely loads a state stays quiet, so the extra edits above depend on the
    // earlier selection and are not sent on each restore.
    ASSERT_EQ(plain.setComponentState(state), kResultOk);
    EXPECT_TRUE(plain.handler.edits.empty());
}

TEST(Vst3Binding, ProgramChangeInTheBlockSelectsTheProgram) {
    Instance plugin;
    plugin.start();
    // The change is queued here and takes effect when the next process call reads it, without any
    // call to the controller.
    plugin.changes.add(kProgramId, 0, 4.0 / 6.0);  // "Slapback"
    Stereo in = vst3rig::programme(256), out = vst3rig::silence(256);
    ASSERT_EQ(vst3rig::process(plugin, in, out, 0, 256, nullptr), kResultOk);
    testhost::Instance vst2;
    // Only the resulting values are compared, so the reference does not need to process audio.
    vst2.dispatch(vorn::vst::effSetProgram, 0, 4);
    for (int32 i = 0; i < kParameters; ++i)
        EXPECT_EQ(plugin.controller->getParamNormalized(static_cast<ParamID>(i)),
                  static_cast<double>(vst2.getParameter(i)))
            << "parameter " << i;
    // The selector must follow too; otherwise a host would show the old program beside the new
    // values.
    EXPECT_EQ(plugin.controller->getParamNormalized(kProgramId), 4.0 / 6.0);
    EXPECT_EQ(plugin.handler.restarts, 0);
}

// Tempo from the host's context when it vouches for it; otherwise 120 BPM.
// A quarter-note echo of an impulse shows which tempo the engine used.
TEST(Vst3Binding, EchoFollowsTheContextsTempo) {
    const auto firstEcho = [](ProcessContext* context) {
        Instance plugin;
        plugin.start(vst3rig::kRate, 512);
        // Time stays at its default, shown as 1/4, so the first echo arrives one beat after the
        // impulse. Wobble is turned to zero to keep the echo at a steady distance.
        plugin.changes.add(brevolt::Mix, 0, 1.0);
        plugin.changes.add(brevolt::Wobble, 0, 0.0);
        const size_t frames = 2 * 44100;
        Stereo in = vst3rig::silence(frames), out = vst3rig::silence(frames);
        in.left[0] = in.right[0] = 1.0f;
        for (size_t start = 0; start < frames; start += 512)
            vst3rig::process(plugin, in, out, start, static_cast<int32>(std::min<size_t>(512, frames - start)),
                             context);
        // The search begins behind the impulse at sample 0, and the strict comparison keeps the
        // earliest of equally loud samples.
        size_t loudest = 1000;  // past the impulse itself
        for (size_t i = loudest; i < frames; ++i)
            if (std::fabs(out.left[i]) > std::fabs(out.left[loudest])) loudest = i;
        return loudest;
    };
    ProcessContext at90 = vst3rig::playingAt(90.0);
    ProcessContext unvouched = vst3rig::playingAt(90.0);
    // The context still carries 90 BPM and only the valid bit is cleared, so an engine that
    // ignored the bit would echo at 29400 and fail.
    unvouched.state &= ~kTempoValid;
    ProcessContext stoppedAt90 = vst3rig::playingAt(90.0);  // a stopped transport still vouches for its tempo
    stoppedAt90.state &= ~kPlaying;
    // One beat is 60 / BPM seconds: at 44100 Hz that is 22050 samples at 120 BPM and 29400 at 90.
    // The tolerance of 200 is small against the 7350 between them.
    const size_t quarterAt120 = 22050, quarterAt90 = 29400;
    EXPECT_NEAR(static_cast<double>(firstEcho(nullptr)), quarterAt120, 200.0);
    EXPECT_NEAR(static_cast<double>(firstEcho(&unvouched)), quarterAt120, 200.0);
    EXPECT_NEAR(static_cast<double>(firstEcho(&at90)), quarterAt90, 200.0);
    EXPECT_NEAR(static_cast<double>(firstEcho(&stoppedAt90)), quarterAt90, 200.0);
}

TEST(Vst3Binding, CarelessProcessCallsGetAClearAnswer) {
    Instance plugin;
    // The output starts as noise with another seed, so its silence after the refused call shows
    // that the plug-in cleared it.
    Stereo in = vst3rig::programme(256), out = vst3rig::programme(256, 99);
    EXPECT_EQ(vst3rig::process(plugin, in, out, 0, 256, nullptr), kNotInitialized) << "before setActive";
    EXPECT_TRUE(out.silent());
    plugin.start();

    // No frames: the parameter changes still land.
    plugin.changes.add(brevolt::Mix, 0, 0.75);
    // Hosts flush parameter changes with an empty block, often with null buffers, so nothing may
    // be read from the pointers here.
    EXPECT_EQ(plugin.process(nullptr, nullptr, nullptr, nullptr, 0), kResultOk);
    EXPECT_EQ(plugin.controller->getParamNormalized(brevolt::Mix), 0.75);

    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 256;
    EXPECT_EQ(plugin.processor->process(data), kResultOk) << "no buses at all";
    data.numSamples = -1;
    EXPECT_EQ(plugin.processor->process(data), kInvalidArgument);
    data.numSamples = 256;
    data.symbolicSampleSize = kSample64;
    EXPECT_EQ(plugin.processor->process(data), kInvalidArgument);

    // Outputs but no inputs (or a bus without buffers): silence.
    float* outputs[2] = {out.left.data(), out.right.data()};
    AudioBusBuffers outBus{};
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outputs;
    // Value-initialised, so the bus claims two channels while its buffer pointer is null. It is
    // attached in the second half of this step.
    AudioBusBuffers inBus{};
    inBus.numChannels = 2;
    data = ProcessData{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 256;
    data.numOutputs = 1;
    data.outputs = &outBus;
    refill(out);
    EXPECT_EQ(plugin.processor->process(data), kResultOk);
    EXPECT_TRUE(out.silent());
    data.numInputs = 1;
    data.inputs = &inBus;
    refill(out);
    EXPECT_EQ(plugin.processor->process(data), kResultOk);
    EXPECT_TRUE(out.silent());

    // Mono buses: the one channel serves both sides.
    float* monoIn[1] = {in.left.data()};
    // data still points to inBus and outBus, so changing the two structs is enough to turn the
    // next call into mono in and mono out.
    inBus.numChannels = 1;
    inBus.channelBuffers32 = monoIn;
    outBus.numChannels = 1;
    std::vector<float> monoOut(256, 0.0f);
    float* monoOutputs[1] = {monoOut.data()};
    outBus.channelBuffers32 = monoOutputs;
    EXPECT_EQ(plugin.processor->process(data), kResultOk);
    // The buffer was all zero before the call, so any other content was written by the effect.
    EXPECT_NE(monoOut, std::vector<float>(256, 0.0f));

    // Parameter points that name nothing, or carry no value.
    plugin.changes.add(999, 3, 0.5);
    plugin.changes.add(brevolt::Age, 7, kNaN);
    plugin.changes.add(brevolt::Duck, 9, kInf);
    // Read before the block runs, so the check afterwards shows that the NaN point left the value
    // alone, while the infinite point on Duck was taken as 1.0 and the unknown id did not make the
    // call fail.
    const ParamValue age = plugin.controller->getParamNormalized(brevolt::Age);
    EXPECT_EQ(vst3rig::process(plugin, in, out, 0, 256, nullptr), kResultOk);
    EXPECT_EQ(plugin.controller->getParamNormalized(brevolt::Age), age);
    EXPECT_EQ(plugin.controller->getParamNormalized(brevolt::Duck), 1.0);

    // Switched off again: refused, silent.
    plugin.stop();
    // Fresh noise again, since the silence checked below must come from the refused call.
    refill(out);
    EXPECT_EQ(vst3rig::process(plugin, in, out, 0, 256, nullptr), kNotInitialized);
    EXPECT_TRUE(out.silent());
}

// The bypass parameter is part of the component's state: a project saved
// bypassed comes back bypassed, one saved with it off (or a VST 2.4 chunk)
// comes back on. The state with the bypass still loads in the VST 2.4 library
// (which has no bypass and passes it over), and with it off the state is the
// VST 2.4 chunk byte for byte.
TEST(Vst3Binding, BypassIsKeptInTheStateAndTheVst2LibraryStillReadsIt) {
    Instance plugin;
    testhost::Instance vst2;
    ASSERT_EQ(plugin.controller->setParamNormalized(brevolt::Feedback, 0.7), kResultOk);
    // One side gets 0.7 as a double, the other as a float. Equal chunks mean that the VST3 value
    // is stored with the same float precision.
    vst2.setParameter(brevolt::Feedback, 0.7f);
    EXPECT_EQ(plugin.componentState(), vst2.chunk()) << "bypass off: the VST 2.4 chunk";
    ASSERT_EQ(plugin.controller->setParamNormalized(kBypassId, 1.0), kResultOk);
    EXPECT_EQ(plugin.controller->getParamNormalized(kBypassId), 1.0);
    const std::vector<uint8_t> bypassed = plugin.componentState();
    EXPECT_NE(bypassed, vst2.chunk());

    Instance restored;
    ASSERT_EQ(restored.setComponentState(bypassed), kResultOk);
    EXPECT_EQ(restored.controller->getParamNormalized(kBypassId), 1.0) << "saved bypassed, back bypassed";
    EXPECT_EQ(parameterValues(restored), parameterValues(plugin));
    // Saving again gives the same bytes, so repeated save and load cycles do not alter a project.
    EXPECT_EQ(restored.componentState(), bypassed);
    // Loaded into the instance that is bypassed at this point: a state that says nothing about the
    // bypass has to switch it off, not leave it as it was.
    ASSERT_EQ(restored.setComponentState(vst2.chunk()), kResultOk);
    EXPECT_EQ(restored.controller->getParamNormalized(kBypassId), 0.0) << "a VST 2.4 chunk: on";

    testhost::Instance reader;
    ASSERT_EQ(reader.setChunk(bypassed), 1) << "the VST 2.4 library loads a bypassed VST3 state";
    EXPECT_EQ(reader.getParameter(brevolt::Feedback), vst2.getParameter(brevolt::Feedback));
    // The VST 2.4 library drops the bypass, so a project that passes through it comes back with
    // the effect on.
    EXPECT_EQ(reader.chunk(), vst2.chunk()) << "and keeps no bypass of its own";
}

// The bypass switched by a point in the process call, while the input is
// silent: the repeats of an impulse played before keep sounding exactly as
// with the effect on; an impulse played while bypassed passes unchanged and is
// never echoed.
TEST(Vst3Binding, BypassFromTheProcessCallKeepsTheRepeats) {
    // The second impulse at 30000 falls between the first repeat, near 22050, and the second, near
    // 44100. Its own echo would come near 52050, well inside the 88200 frames rendered.
    const size_t frames = 2 * 44100, second = 30000;
    const auto render = [&](bool bypass) {
        Stereo in = vst3rig::silence(frames);
        in.left[0] = in.right[0] = 1.0f;
        if (bypass) in.left[second] = in.right[second] = 0.5f;
        Instance plugin;
        plugin.start(vst3rig::kRate, 512);
        ProcessContext context = vst3rig::playingAt(120.0);
        Stereo out = vst3rig::silence(frames);
        for (size_t start = 0; start < frames; start += 512) {
            // Block 20 starts at 10240, so the bypass takes hold at sample 10340: after the first
            // impulse, before its first repeat, and while the input is silent.
            if (bypass && start == 512 * 20) plugin.changes.add(kBypassId, 100, 1.0);
            vst3rig::process(plugin, in, out, start, static_cast<int32>(std::min<size_t>(512, frames - start)),
                             &context);
        }
        return out;
    };
    const Stereo on = render(false), bypassed = render(true);
    size_t differing = 0;
    // The sample of the second impulse is left out because it must differ; it is checked on its
    // own below. Everywhere else even a last-bit difference counts.
    for (size_t i = 0; i < frames; ++i)
        if (i != second && (bypassed.left[i] != on.left[i] || bypassed.right[i] != on.right[i])) ++differing;
    EXPECT_EQ(differing, 0u) << "the same repeats, and no echo of the impulse played while bypassed";
    // The render without bypass may already hold some echo at this sample, so the difference is
    // checked, which must be the impulse's 0.5.
    EXPECT_NEAR(bypassed.left[second] - on.left[second], 0.5f, 1e-6f) << "the impulse passes unchanged";
    float repeats = 0.0f;
    // Without this check, two renders without audible repeats would pass the comparison above. It
    // looks at 200 samples from two beats after the first impulse.
    for (size_t i = 44100; i < 44100 + 200; ++i) repeats = std::max(repeats, std::fabs(on.left[i]));
    EXPECT_GT(repeats, 0.01f) << "the first impulse's second repeat sounds while bypassed";
}

// A host that asks for a mono input bus: its one channel feeds both sides,
// and the output is the stereo bus's fed the same signal on both channels.
TEST(Vst3Binding, MonoInputBusRendersAsStereoFedTwice) {
    const size_t frames = 44100;
    const Stereo in = vst3rig::programme(frames);
    SpeakerArrangement mono = kSpeakerArrMono, stereo = kSpeakerArrStereo;
    Instance monoIn, stereoIn;
    // The arrangement has to be set before start(), because a running instance refuses it. The
    // other instance keeps the stereo input it begins with.
    ASSERT_EQ(monoIn.processor->setBusArrangements(&mono, 1, &stereo, 1), kResultTrue);
    monoIn.start(vst3rig::kRate, 512);
    stereoIn.start(vst3rig::kRate, 512);
    ProcessContext context = vst3rig::playingAt(100.0);
    Stereo fromMono = vst3rig::silence(frames), fromStereo = vst3rig::silence(frames);
    // The process calls take non-const input pointers, as VST3's buffer arrays do, hence the cast.
    float* source = const_cast<float*>(in.left.data());
    for (size_t start = 0; start < frames; start += 512) {
        const auto n = static_cast<int32>(std::min<size_t>(512, frames - start));
        ASSERT_EQ(monoIn.processMonoIn(source + start, fromMono.left.data() + start, fromMono.right.data() + start, n,
                                       &context),
                  kResultOk);
        // The left channel is passed for both sides, which is what the mono bus is expected to do
        // inside the plug-in.
        ASSERT_EQ(stereoIn.process(source + start, source + start, fromStereo.left.data() + start,
                                   fromStereo.right.data() + start, n, &context),
                  kResultOk);
    }
    EXPECT_TRUE(fromMono == fromStereo);
    // Guards the equality above against two silent outputs.
    EXPECT_FALSE(fromMono.silent());
}
