// Every bad input a user can give ends with its own exit status and a message
// that names the problem, and a failed render leaves no output file behind.
#include <gtest/gtest.h>

#include <fstream>

#include "brevolt_version.h"
#include "tests/tools/host_test_support.h"

using namespace hosttest;

namespace {

// Puts one usable or deliberately unusable file of each kind into a fresh scratch directory.
// GoogleTest builds a new fixture for each test, so nothing carries over between tests, though the
// cases inside one test share the directory.
class HostErrors : public ::testing::Test {
protected:
    void SetUp() override {
        writeAudio(input, Audio::silence(2, 44100, 4410));
        writeAudio(input48k, Audio::silence(2, 48000, 4800));
        // The stream is a temporary, closed and flushed at the end of the statement, so the text
        // is on disk before vsthost opens it.
        std::ofstream(textFile) << "not audio, not a library\n";
        // The start of an ELF library for RISC-V (machine 243), foreign to every target.
        const unsigned char riscv[64] = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 243, 0};
        // Binary mode and `sizeof` put all 64 bytes in the file, including the zeros that follow
        // the listed values.
        std::ofstream(foreignLibrary, std::ios::binary).write(reinterpret_cast<const char*>(riscv), sizeof riscv);
    }

    // Must stay the first member: members are initialised in declaration order, and the paths
    // below are built from it.
    ScratchDirectory dir;
    const std::string input = dir.file("in.wav");
    const std::string input48k = dir.file("in48k.wav");
    const std::string output = dir.file("out.wav");
    const std::string textFile = dir.file("notes.txt");
    const std::string foreignLibrary = dir.file("riscv.so");
    // The scratch directory itself: a path that exists but cannot be opened as audio or as a
    // library, which gives another message than a missing file.
    const std::string directory = dir.file(".");
};

// `arguments` leaves out the program's name, as runHost expects. `message` is matched as a
// substring, so it can stop before text that varies, such as the rest of a parameter list.
struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;  // part of what goes to standard error
};

TEST_F(HostErrors, EachBadInputHasItsStatusAndMessage) {
    const std::string brevolt = brevoltPath();
    // Starts from a render that is valid by itself, so that the appended options are the only
    // thing that can fail.
    const auto renderWith = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments{"render", brevolt, input, output};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    };
    // The status tells how far a run got. `--set Feedback` has no equals sign and fails as a
    // command line (2), while `Feedback=lots` is well formed and is refused only by the plug-in
    // (5). In the same way `Mix=1.5` is out of range for any plug-in (2), but `Colour=0.5` needs
    // the plug-in's parameter list (5). The case that names the input as its own output must leave
    // that file intact, since later cases read it.
    const std::vector<Case> cases{
        // The command line (2).
        {{}, 2, "no command given"},
        {{"play", brevolt}, 2, "unknown command 'play'"},
        {{"render", brevolt, input}, 2, "render takes PLUGIN INPUT OUTPUT (2 given)"},
        {renderWith({"--bogus"}), 2, "unknown option '--bogus'"},
        {renderWith({"--tempo", "fast"}), 2, "option --tempo takes a number, not 'fast'"},
        {renderWith({"--tempo"}), 2, "option --tempo needs a value"},
        {renderWith({"--block-size", "0"}), 2, "option --block-size must be from 1 to 65536, not 0"},
        {renderWith({"--time-signature", "3"}), 2, "option --time-signature takes N/D"},
        {renderWith({"--set", "Feedback"}), 2, "option --set takes NAME=VALUE"},
        {renderWith({"--set-normalized", "Mix=1.5"}), 2, "must be from 0 to 1, not 1.5"},
        {renderWith({"--format", "mp3"}), 2, "option --format takes float, pcm16, pcm24 or pcm32"},
        {renderWith({"--reinterpret-rate"}), 2, "--reinterpret-rate needs --sample-rate"},
        {{"info", brevolt, "--tempo", "90"}, 2, "option --tempo does not apply to the info command"},
        {{"generate", "noise", output}, 2, "unknown signal 'noise'"},
        {{"render", brevolt, input48k, output, "--sample-rate", "44100"},
         2,
         "is at 48000 Hz, not 44100 Hz: vsthost does not resample"},
        {{"render", brevolt, input, dir.file("out.mp4")}, 2, "cannot tell the file type of output"},
        {{"render", brevolt, input, dir.file("out.flac"), "--format", "float"}, 2, "is not possible"},
        {{"render", brevolt, input, input}, 2, "is the input file"},
        // Audio files (3).
        {{"render", brevolt, dir.file("missing.wav"), output},
         3,
         "cannot read input '" + dir.file("missing.wav") + "': No such file or directory"},
        {{"render", brevolt, directory, output}, 3, "it is a directory"},
        {{"render", brevolt, textFile, output}, 3, "not an audio file libsndfile can read"},
        {{"render", brevolt, input, dir.file("no/such/dir/out.wav")}, 3, "cannot write output"},
        // Plug-ins that cannot be loaded (4).
        {{"info", dir.file("missing.so")},
         4,
         "cannot load plug-in '" + dir.file("missing.so") + "': No such file or directory"},
        {{"info", directory}, 4, "it is a directory, not a shared library"},
        {{"info", textFile}, 4, "it is not a shared library (no ELF header)"},
        {{"info", foreignLibrary}, 4, "it is a library for another machine (ELF machine 243), and this vsthost runs"},
        {{"render", noEntryLibraryPath(), input, output},
         4,
         "exports neither VSTPluginMain nor main: not a VST 2.4 plug-in"},
        {{"info", nullEntryPath()}, 4, "VSTPluginMain returned no plug-in"},
        {{"info", badMagicPath()}, 4, "without the VST magic 'VstP' (found 'Nope')"},
        // Settings the plug-in does not have or refuses (5).
        {renderWith({"--set", "Colour=red"}), 5,
         "unknown parameter 'Colour'; the plug-in has: 0 \"Volume\", 1 \"Time\""},
        {renderWith({"--set-normalized", "Colour=0.5"}), 5, "unknown parameter 'Colour'"},
        {renderWith({"--program", "Jazz"}), 5, "unknown program 'Jazz'; the plug-in has: 0 \"Brevolt\""},
        {renderWith({"--program", "7"}), 5, "unknown program '7'"},
        {renderWith({"--set", "Time=1/3"}), 5, "the plug-in refused '1/3' for parameter 'Time'"},
        {renderWith({"--set", "Feedback=lots"}), 5, "the plug-in refused 'lots' for parameter 'Feedback'"},
    };
    // All cases run in turn on the same output path, so a file left by one also fails those after
    // it; look at the first failure.
    for (const Case& c : cases) {
        std::string command;
        // The joined command is only for the failure messages; the run gets the separate
        // arguments.
        for (const std::string& a : c.arguments) command += a + " ";
        const HostRun run = runHost(c.arguments);
        EXPECT_EQ(run.status, c.status) << command << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << command << "\nstandard error: " << run.err;
        // rfind with position 0 can match only at the very start, so this checks for a prefix.
        EXPECT_EQ(run.err.rfind("vsthost: ", 0), 0u) << command << "\nstandard error: " << run.err;
        // Standard output must stay empty on failure, so anything reported there has to wait until
        // the run can no longer fail.
        EXPECT_EQ(run.out, "") << command;
        EXPECT_FALSE(fileExists(output)) << command << " left an output file";
    }
}

// Unlike a run with no arguments, which ends with status 2, asking for help is a success and its
// text goes to standard output.
TEST_F(HostErrors, HelpAndVersionSucceed) {
    for (const char* word : {"--help", "help", "-h"}) {
        const HostRun run = runHost({word});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("usage:"), std::string::npos);
        EXPECT_NE(run.out.find("exit status: 0 done, 2 bad command line"), std::string::npos);
    }
    const HostRun run = runHost({"--version"});
    EXPECT_EQ(run.status, 0);
    // The space after the version closes the match: without it, an expected 1.2 would also accept
    // 1.20.
    EXPECT_EQ(run.out.rfind(std::string("vsthost ") + brevolt::kVersionString + " ", 0), 0u) << run.out;
}

}  // namespace
