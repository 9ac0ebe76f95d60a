// What the command line sets, in its two option spellings; its errors are in
// host_errors_test.cpp.
#include <gtest/gtest.h>

#include "tools/vsthost/command_line.h"

using namespace vsthost;

namespace {

// Only the three operands are given, so every other field checked here holds its default. A
// changed default has to be changed here too.
TEST(CommandLine, RenderDefaults) {
    const CommandLine line = parseCommandLine({"render", "p.so", "in.wav", "out.wav"});
    EXPECT_EQ(line.command, Command::render);
    EXPECT_EQ(line.plugin, "p.so");
    EXPECT_EQ(line.input, "in.wav");
    EXPECT_EQ(line.output, "out.wav");
    EXPECT_EQ(line.blockSize, 512);
    // An empty optional, not some default rate, records that no rate was asked for;
    // `--reinterpret-rate` is refused without one.
    EXPECT_FALSE(line.sampleRate.has_value());
    EXPECT_EQ(line.transport.tempo, 120.0);
    EXPECT_EQ(line.transport.timeSigNumerator, 4);
    EXPECT_EQ(line.transport.timeSigDenominator, 4);
    EXPECT_TRUE(line.transport.playing);
    EXPECT_EQ(line.render.tail.thresholdDb, -90.0);
    EXPECT_EQ(line.render.tail.windowSeconds, 4.0);
    EXPECT_EQ(line.render.tail.maxSeconds, 30.0);
    EXPECT_TRUE(line.render.compensateLatency);
    EXPECT_EQ(line.format, SampleFormat::automatic);
    EXPECT_TRUE(line.settings.program.empty());
    EXPECT_TRUE(line.settings.parameters.empty());
}

// Operands are scattered between the options on purpose: the parser has to tell a value such as
// `Time=1/8D` from an operand, and then take plug-in, input and output in the order they come.
// Both spellings, `--name value` and `--name=value`, are mixed in one line.
TEST(CommandLine, RenderOptionsInEitherSpellingAndSettingsInOrder) {
    const CommandLine line = parseCommandLine({"render",
                                               "--program=Horn Echo",
                                               "p.so",
                                               "--set",
                                               "Time=1/8D",
                                               "in.wav",
                                               "--set-normalized=Mix=0.25",
                                               "--set",
                                               "Feedback=75",
                                               "out.wav",
                                               "--block-size=64",
                                               "--sample-rate",
                                               "48000",
                                               "--reinterpret-rate",
                                               "--tempo=97.5",
                                               "--time-signature",
                                               "7/8",
                                               "--position",
                                               "3",
                                               "--stopped",
                                               "--tail-threshold=-60",
                                               "--tail-window",
                                               "2",
                                               "--max-tail=10",
                                               "--no-latency-compensation",
                                               "--format",
                                               "pcm24",
                                               "--quiet"});
    EXPECT_EQ(line.plugin, "p.so");
    EXPECT_EQ(line.input, "in.wav");
    EXPECT_EQ(line.output, "out.wav");
    // The space survives because each argument is already one string and nothing splits it again.
    EXPECT_EQ(line.settings.program, "Horn Echo");
    // An assertion that stops the test, because the lines below index the first three elements.
    ASSERT_EQ(line.settings.parameters.size(), 3u);
    EXPECT_EQ(line.settings.parameters[0].parameter, "Time");
    EXPECT_EQ(line.settings.parameters[0].value, "1/8D");
    EXPECT_FALSE(line.settings.parameters[0].normalized);
    // `--set-normalized=Mix=0.25` holds two equals signs: the first ends the option's name, the
    // second separates parameter from value. Both setting options fill one list, so this entry
    // stays between Time and Feedback, and the flag tells the two kinds apart.
    EXPECT_EQ(line.settings.parameters[1].parameter, "Mix");
    // The value is still text here, even for a normalized setting.
    EXPECT_EQ(line.settings.parameters[1].value, "0.25");
    EXPECT_TRUE(line.settings.parameters[1].normalized);
    EXPECT_EQ(line.settings.parameters[2].value, "75");
    EXPECT_EQ(line.blockSize, 64);
    // Comparing an optional with a number also fails when the optional is empty, so no separate
    // has_value check is needed.
    EXPECT_EQ(line.sampleRate, 48000);
    EXPECT_TRUE(line.reinterpretRate);
    // 97.5 has an exact binary form, so plain equality holds for the parsed double.
    EXPECT_EQ(line.transport.tempo, 97.5);
    EXPECT_EQ(line.transport.timeSigNumerator, 7);
    EXPECT_EQ(line.transport.timeSigDenominator, 8);
    EXPECT_EQ(line.transport.startPpq, 3.0);
    EXPECT_FALSE(line.transport.playing);
    // The joined spelling carries a negative value, whose leading minus must not be taken for the
    // start of another option.
    EXPECT_EQ(line.render.tail.thresholdDb, -60.0);
    EXPECT_EQ(line.render.tail.windowSeconds, 2.0);
    EXPECT_EQ(line.render.tail.maxSeconds, 10.0);
    EXPECT_FALSE(line.render.compensateLatency);
    EXPECT_EQ(line.format, SampleFormat::pcm24);
    EXPECT_TRUE(line.quiet);

    // `--no-tail` has no field of its own here: it shows as a maximum tail of 0 seconds in place
    // of the default 30.
    EXPECT_EQ(parseCommandLine({"render", "p", "i", "o", "--no-tail"}).render.tail.maxSeconds, 0.0);
}

// The operands depend on the command: info takes a plug-in, generate a signal kind and then an
// output path.
TEST(CommandLine, InfoAndGenerate) {
    const CommandLine info = parseCommandLine({"info", "p.so", "--program", "2", "--sample-rate", "96000"});
    EXPECT_EQ(info.command, Command::info);
    EXPECT_EQ(info.plugin, "p.so");
    // The program stays text even when it is a number. Whether "2" names a program can be settled
    // only once the plug-in is loaded, which is why an unknown program ends with status 5 and not
    // 2.
    EXPECT_EQ(info.settings.program, "2");
    EXPECT_EQ(info.sampleRate, 96000);

    const CommandLine generate =
        parseCommandLine({"generate", "impulse", "x.wav", "--channels", "1", "--seconds", "2"});
    EXPECT_EQ(generate.command, Command::generate);
    EXPECT_EQ(generate.signal, SignalKind::impulse);
    EXPECT_EQ(generate.output, "x.wav");
    EXPECT_EQ(generate.channels, 1);
    EXPECT_EQ(generate.seconds, 2.0);

    // Help wins over the command before it, and the missing operands of render are then no error.
    EXPECT_EQ(parseCommandLine({"render", "--help"}).command, Command::help);
    EXPECT_EQ(parseCommandLine({"--version"}).command, Command::version);
}

}  // namespace
