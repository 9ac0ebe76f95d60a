// The LV2 bundle in mod-host, the LV2 host MOD's pedals (and MODEP on a
// Raspberry Pi) run, driven as a pedalboard is: jackd with the dummy driver,
// mod-host (built from its source snapshot into the build tree) on its
// command and feedback sockets, and this program as a JACK client that plays
// signals into the pedalboard and records what comes out. JACK schedules the
// clients, so where a command lands in the audio is known only roughly: the
// checks measure times and levels within the recording, not bits.
//
// What a pedal user meets: the echo follows the tempo with the transport
// rolling, stopped and after set_bpm; the footswitch (mod-host's bypass)
// leaves no click and the repeats ring out; the mono-input plug-in gives dry
// and echo on both sides; the presets load; sixteen instances in series run
// and can be removed while audio runs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <jack/jack.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "effect/brevolt.h"
#include "effect/brevolt_tables.h"
#include "framework/lv2/lv2_turtle.h"
#include "plugin/brevolt_lv2.h"
#include "tests/support/jack_server.h"
#include "tests/support/shell_command.h"

namespace {

constexpr double kRate = 48000.0;  // the JackServer's

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// ---- mod-host on its two sockets ---------------------------------------------

class ModHost {
public:
    ModHost() {
        port_ = 20000 + 2 * (getpid() % 10000);
        const std::string command = std::to_string(port_), feedback = std::to_string(port_ + 1);
        const char* argv[] = {"timeout", "600", MOD_HOST, "-n", "-p", command.c_str(), "-f", feedback.c_str(), nullptr};
        if (posix_spawnp(&pid_, "timeout", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        // It answers commands once a client holds both sockets.
        for (int i = 0; pid_ > 0 && i < 100 && (command_ < 0 || feedback_ < 0); ++i) {
            if (command_ < 0) command_ = connectTo(port_);
            if (command_ >= 0 && feedback_ < 0) feedback_ = connectTo(port_ + 1);
            if (command_ < 0 || feedback_ < 0) sleepFor(0.1);
        }
    }
    ~ModHost() {
        if (command_ >= 0) close(command_);
        if (feedback_ >= 0) close(feedback_);
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            sleepFor(0.1);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    ModHost(const ModHost&) = delete;
    ModHost& operator=(const ModHost&) = delete;

    bool ready() const { return command_ >= 0 && feedback_ >= 0; }

    // One command and its answer ("resp N ..."); commands and answers end in a NUL.
    std::string send(const std::string& command) {
        const std::string message = command + '\0';
        if (write(command_, message.data(), message.size()) != static_cast<ssize_t>(message.size()))
            return "(not sent)";
        std::string answer;
        char c;
        while (read(command_, &c, 1) == 1 && c != '\0') answer += c;
        return answer;
    }
    // The status of an answer: "resp 0" is 0, "resp -101" is -101.
    static int status(const std::string& answer) {
        int value = -1000;
        std::sscanf(answer.c_str(), "resp %d", &value);
        return value;
    }

private:
    static int connectTo(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        close(fd);
        return -1;
    }

    int port_ = 0;
    pid_t pid_ = -1;
    int command_ = -1, feedback_ = -1;
};

// ---- The test's JACK client: plays into the pedalboard, records from it -----

class Rig {
public:
    static constexpr size_t kLongest = 8 * 48000;  // the longest recording

    Rig() : recordedL_(kLongest), recordedR_(kLongest) {
        client_ = jack_client_open("brevolt-rig", JackNoStartServer, nullptr);
        if (client_ == nullptr) return;
        for (int c = 0; c < 2; ++c) {
            const std::string side = c == 0 ? "l" : "r";
            play_[c] =
                jack_port_register(client_, ("play_" + side).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            record_[c] =
                jack_port_register(client_, ("record_" + side).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }
        jack_set_process_callback(client_, &Rig::process, this);
        active_ = jack_activate(client_) == 0;
    }
    ~Rig() {
        if (client_ == nullptr) return;
        if (active_) jack_deactivate(client_);
        jack_client_close(client_);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool ready() const { return active_; }
    double rate() const { return client_ != nullptr ? jack_get_sample_rate(client_) : 0.0; }

    // From the next cycle on, `signal` on both outputs (looped, or once and then silence).
    void play(std::vector<float> signal, bool loop) {
        playing_.store(false, std::memory_order_release);
        sleepFor(0.05);  // the audio thread has let go of the old signal
        signal_ = std::move(signal);
        loop_ = loop;
        position_ = 0;
        playing_.store(true, std::memory_order_release);
    }
    void silence() { play({}, false); }
    // Starts a recording of `frames` frames; `wait` waits for its end.
    void record(size_t frames) {
        recording_.store(false, std::memory_order_release);
        sleepFor(0.02);
        limit_ = std::min(frames, kLongest);
        recorded_.store(0, std::memory_order_release);
        recording_.store(true, std::memory_order_release);
    }
    void wait() const {
        while (recorded_.load(std::memory_order_acquire) < limit_) sleepFor(0.02);
    }
    std::vector<float> left() const { return {recordedL_.begin(), recordedL_.begin() + static_cast<long>(limit_)}; }
    std::vector<float> right() const { return {recordedR_.begin(), recordedR_.begin() + static_cast<long>(limit_)}; }

private:
    static int process(jack_nframes_t frames, void* arg) {
        Rig& self = *static_cast<Rig*>(arg);
        float* outL = static_cast<float*>(jack_port_get_buffer(self.play_[0], frames));
        float* outR = static_cast<float*>(jack_port_get_buffer(self.play_[1], frames));
        const bool playing = self.playing_.load(std::memory_order_acquire);
        for (jack_nframes_t i = 0; i < frames; ++i) {
            float value = 0.0f;
            if (playing && !self.signal_.empty()) {
                if (self.position_ >= self.signal_.size() && self.loop_) self.position_ = 0;
                if (self.position_ < self.signal_.size()) value = self.signal_[self.position_++];
            }
            outL[i] = outR[i] = value;
        }
        if (self.recording_.load(std::memory_order_acquire)) {
            const float* inL = static_cast<const float*>(jack_port_get_buffer(self.record_[0], frames));
            const float* inR = static_cast<const float*>(jack_port_get_buffer(self.record_[1], frames));
            size_t at = self.recorded_.load(std::memory_order_relaxed);
            for (jack_nframes_t i = 0; i < frames && at < self.limit_; ++i, ++at) {
                self.recordedL_[at] = inL[i];
                self.recordedR_[at] = inR[i];
            }
            self.recorded_.store(at, std::memory_order_release);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* play_[2] = {nullptr, nullptr};
    jack_port_t* record_[2] = {nullptr, nullptr};
    bool active_ = false;
    std::atomic<bool> playing_{false}, recording_{false};
    std::vector<float> signal_;
    bool loop_ = false;
    size_t position_ = 0;
    std::vector<float> recordedL_, recordedR_;
    size_t limit_ = 0;
    std::atomic<size_t> recorded_{0};
};

// ---- Signals and measurements ---------------------------------------------------

std::vector<float> tone(double hz, double seconds, float level) {
    std::vector<float> out(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = level * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate));
    return out;
}

// A short click: 2 ms of a 1 kHz tone.
std::vector<float> click() { return tone(1000.0, 0.002, 0.8f); }

size_t seconds(double s) { return static_cast<size_t>(s * kRate); }

// The first frame whose level reaches `threshold`, or the end.
size_t firstAbove(const std::vector<float>& x, float threshold, size_t from = 0) {
    for (size_t i = from; i < x.size(); ++i)
        if (std::fabs(x[i]) >= threshold) return i;
    return x.size();
}

size_t loudest(const std::vector<float>& x, size_t from, size_t to) {
    size_t at = from;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        if (std::fabs(x[i]) > std::fabs(x[at])) at = i;
    return at;
}

float rms(const std::vector<float>& x, size_t from, size_t to) {
    to = std::min(to, x.size());
    if (to <= from) return 0.0f;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(to - from)));
}

float largestStep(const std::vector<float>& x, size_t from, size_t to) {
    float largest = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, x.size()); ++i)
        largest = std::max(largest, std::fabs(x[i] - x[i - 1]));
    return largest;
}

// ---- The pedalboard ----------------------------------------------------------------

// Why the suite cannot run here, or empty.
std::string whyNot() {
    if (testshell::run("command -v jackd").status != 0) return "jackd is missing (Debian package jackd2)";
    std::ifstream missing(std::string(MOD_HOST_FOLDER) + "/missing.txt");
    std::string reason;
    if (missing && std::getline(missing, reason)) return "mod-host was not built: it needs " + reason;
    if (!std::filesystem::exists(MOD_HOST)) return "mod-host was not built (" MOD_HOST ")";
    return {};
}

class ModHostPedalboard : public testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("LV2_PATH", BREVOLT_DIST_DIR ":/usr/lib/lv2", 1);
        jack_ = new testshell::JackServer(true, "1024");
        if (!jack_->ready()) return;
        host_ = new ModHost;
        rig_ = new Rig;
    }
    static void TearDownTestSuite() {
        delete rig_;
        delete host_;
        delete jack_;
        rig_ = nullptr;
        host_ = nullptr;
        jack_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(jack_ != nullptr && jack_->ready()) << "jackd with the dummy driver did not come up";
        ASSERT_TRUE(host_->ready()) << "mod-host did not open its sockets";
        ASSERT_TRUE(rig_->ready()) << "the test's JACK client did not start";
        ASSERT_EQ(rig_->rate(), kRate);
    }

    static std::string send(const std::string& command) { return host_->send(command); }
    // A command that must succeed.
    static void expectDone(const std::string& command) {
        const std::string answer = send(command);
        EXPECT_GE(ModHost::status(answer), 0) << command << ": " << answer;
    }
    // Adds a plug-in as instance `n` between the rig's outputs and inputs
    // (the mono-input plug-in takes the left output only).
    static void addBetweenRig(const char* uri, int n) {
        ASSERT_EQ(ModHost::status(send("add " + std::string(uri) + " " + std::to_string(n))), n) << uri;
        const std::string effect = "effect_" + std::to_string(n);
        expectDone("connect brevolt-rig:play_l " + effect + ":in1");
        if (std::string(uri) == brevolt::kLv2Uri) expectDone("connect brevolt-rig:play_r " + effect + ":in2");
        expectDone("connect " + effect + ":out1 brevolt-rig:record_l");
        expectDone("connect " + effect + ":out2 brevolt-rig:record_r");
    }
    // Plays a click and records `length` seconds from just before it; the
    // distance from the click to the loudest sound after it, in seconds.
    static double echoAfterClick(double length) {
        rig_->record(seconds(length));
        sleepFor(0.05);
        rig_->play(click(), false);
        rig_->wait();
        const std::vector<float> out = rig_->left();
        const size_t dry = firstAbove(out, 0.2f);
        if (dry >= out.size()) return -1.0;
        const size_t echo = loudest(out, dry + seconds(0.05), out.size());
        return static_cast<double>(echo - dry) / kRate;
    }

    static testshell::JackServer* jack_;
    static ModHost* host_;
    static Rig* rig_;
};

testshell::JackServer* ModHostPedalboard::jack_ = nullptr;
ModHost* ModHostPedalboard::host_ = nullptr;
Rig* ModHostPedalboard::rig_ = nullptr;

}  // namespace

// The 1/4 echo follows mod-host's tempo: loaded with the transport stopped
// at 100 BPM, after set_bpm while stopped, rolling, stopped again (mod-host
// then sends a position without a tempo) and after a bypass. Wobble and
// Feedback at 0, so one echo a quarter note after the click.
TEST_F(ModHostPedalboard, EchoFollowsTheTempoRollingStoppedAndAfterSetBpm) {
    expectDone("transport 0 4 100");
    addBetweenRig(brevolt::kLv2Uri, 0);
    expectDone("param_set 0 wobble 0");
    expectDone("param_set 0 fb 0");
    expectDone("param_set 0 mix 50");
    struct Step {
        const char* what;
        const char* command;  // before the click (empty: none)
        double bpm;
    };
    const Step steps[] = {
        {"loaded while stopped at 100 BPM", "", 100.0},  {"set_bpm 150 while stopped", "set_bpm 150", 150.0},
        {"rolling at 90 BPM", "transport 1 4 90", 90.0}, {"stopped again at 90 BPM", "transport 0 4 90", 90.0},
        {"after a bypass", "bypass 0 1", 90.0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (*step.command != '\0') expectDone(step.command);
        if (std::string(step.command) == "bypass 0 1") {
            sleepFor(0.2);
            expectDone("bypass 0 0");
        }
        sleepFor(0.6);  // the echo time glides (0.15 s)
        const double quarter = 60.0 / step.bpm;
        const double echo = echoAfterClick(quarter + 0.5);
        EXPECT_NEAR(echo, quarter, quarter * 0.01) << "echo " << echo << " s after the click";
        std::printf("[ modhost ] %-34s echo %.4f s after the click (a quarter note: %.4f s)\n", step.what, echo,
                    quarter);
    }
    expectDone("remove 0");
}

// The footswitch (mod-host's bypass, on the plug-in's enabled port) during a
// 220 Hz tone: no step at either switch larger than the tone's own largest
// step (5 % allowed for the fade's own slope). Mix 0 and Volume -12 dB: the
// effect's output is the tone at a quarter of its level, the bypass's the
// tone itself, so a hard switch leaves a step of up to 0.375 where the tone's
// own are at most 0.0144.
TEST_F(ModHostPedalboard, FootswitchDoesNotClick) {
    expectDone("transport 0 4 120");
    addBetweenRig(brevolt::kLv2Uri, 1);
    expectDone("param_set 1 mix 0");
    expectDone("param_set 1 vol -12");
    const std::vector<float> sine = tone(220.0, 1.0, 0.5f);  // a whole number of cycles: loops seamlessly
    const float ownStep = largestStep(sine, 1, sine.size());
    rig_->play(sine, true);
    sleepFor(0.5);
    for (const int bypass : {1, 0}) {
        SCOPED_TRACE(bypass == 1 ? "switched off" : "switched on");
        rig_->record(seconds(2.0));
        sleepFor(1.0);
        expectDone("bypass 1 " + std::to_string(bypass));
        rig_->wait();
        const std::vector<float> out = rig_->left();
        const float before = rms(out, 0, seconds(0.8)), after = rms(out, seconds(1.5), seconds(2.0));
        // The switch happened in the recording: bypassed, the tone passes at full level.
        const float quieter = bypass == 1 ? before : after, louder = bypass == 1 ? after : before;
        EXPECT_GT(louder, 2.0f * quieter) << before << " then " << after;
        const float largest = largestStep(out, 1, out.size());
        EXPECT_LE(largest, ownStep * 1.05f) << "largest step " << largest << ", the tone's own " << ownStep;
        std::printf("[ modhost ] switched %s: largest step %.5f, the tone's own %.5f\n", bypass == 1 ? "off" : "on ",
                    largest, ownStep);
    }
    rig_->silence();
    expectDone("remove 1");
}

// Trails: switched off right after a burst, its repeats still come, the
// second through the feedback; a burst played while bypassed passes at full
// level and is not echoed; switched on again, a burst is echoed.
TEST_F(ModHostPedalboard, FootswitchLetsTheRepeatsRingOut) {
    expectDone("transport 0 4 120");  // 1/4: echoes every 0.5 s
    addBetweenRig(brevolt::kLv2Uri, 2);
    expectDone("param_set 2 wobble 0");
    const std::vector<float> burst = tone(440.0, 0.05, 0.5f);
    const float level = rms(burst, 0, burst.size());
    struct Levels {
        float dry, first, second;  // the burst, and 0.5 s and 1 s after it
    };
    // Plays the burst, sends `command` (if any) 0.1 s later, once the burst is over.
    const auto burstThrough = [&](const std::string& command) {
        rig_->record(seconds(1.4));
        sleepFor(0.05);
        rig_->play(burst, false);
        sleepFor(0.1);
        if (!command.empty()) expectDone(command);
        rig_->wait();
        const std::vector<float> out = rig_->left();
        const size_t start = firstAbove(out, 0.05f);
        Levels levels{0.0f, 0.0f, 0.0f};
        if (start >= out.size()) return levels;
        const auto around = [&](double delay) {
            const size_t at = start + seconds(delay);
            return rms(out, at - seconds(0.02), at + burst.size() + seconds(0.02));
        };
        levels.dry = rms(out, start, start + burst.size());
        levels.first = around(0.5);
        levels.second = around(1.0);
        return levels;
    };
    const Levels switchedOff = burstThrough("bypass 2 1");
    EXPECT_GT(switchedOff.first, 0.2f * level) << "the first repeat after the switch";
    EXPECT_GT(switchedOff.second, 0.1f * level) << "the second repeat, through the feedback";
    sleepFor(4.0);  // the repeats die away
    const Levels whileBypassed = burstThrough("");
    EXPECT_NEAR(whileBypassed.dry, level, 0.05f * level) << "a burst while bypassed passes at full level";
    EXPECT_LT(whileBypassed.first, 0.05f * level) << "and is not echoed";
    expectDone("bypass 2 0");
    sleepFor(0.5);
    const Levels switchedOn = burstThrough("");
    EXPECT_GT(switchedOn.first, 0.2f * level) << "switched on again, a burst is echoed";
    std::printf("[ modhost ] burst %.3f; switched off after it: repeats %.3f, %.3f; while bypassed: %.3f, then %.4f; "
                "on again: repeat %.3f\n",
                level, switchedOff.first, switchedOff.second, whileBypassed.dry, whileBypassed.first, switchedOn.first);
    expectDone("remove 2");
}

// The mono-input plug-in fed on its one input: the click's dry and its echo
// on both outputs, at the same places.
TEST_F(ModHostPedalboard, MonoInputPluginGivesDryAndEchoOnBothSides) {
    expectDone("transport 0 4 120");
    addBetweenRig(brevolt::kLv2MonoInUri, 3);
    expectDone("param_set 3 wobble 0");
    rig_->record(seconds(1.0));
    sleepFor(0.05);
    rig_->play(click(), false);
    rig_->wait();
    const std::vector<float> left = rig_->left(), right = rig_->right();
    const size_t dryL = firstAbove(left, 0.2f), dryR = firstAbove(right, 0.2f);
    ASSERT_LT(dryL, left.size()) << "no dry on the left";
    ASSERT_LT(dryR, right.size()) << "no dry on the right";
    EXPECT_EQ(dryL, dryR);
    const size_t echoL = loudest(left, dryL + seconds(0.05), left.size());
    const size_t echoR = loudest(right, dryR + seconds(0.05), right.size());
    EXPECT_NEAR(static_cast<double>(echoL - dryL) / kRate, 0.5, 0.005);
    EXPECT_NEAR(static_cast<double>(echoR - dryR) / kRate, 0.5, 0.005);
    EXPECT_GT(std::fabs(left[echoL]), 0.1f);
    EXPECT_GT(std::fabs(right[echoR]), 0.1f);
    expectDone("remove 3");
}

// Every factory preset of both plug-ins loads, and the controls then hold the
// program's values.
TEST_F(ModHostPedalboard, PresetsOfBothPluginsLoad) {
    const Brevolt plugin;
    ASSERT_EQ(ModHost::status(send(std::string("add ") + brevolt::kLv2Uri + " 4")), 4);
    ASSERT_EQ(ModHost::status(send(std::string("add ") + brevolt::kLv2MonoInUri + " 5")), 5);
    for (const auto& [instance, identity] :
         {std::pair<int, const vorn::Lv2BundleIdentity*>{4, &brevolt::kLv2Bundle},
          std::pair<int, const vorn::Lv2BundleIdentity*>{5, &brevolt::kLv2MonoInBundle}}) {
        for (int32_t p = 0; p < static_cast<int32_t>(plugin.programList().size()); ++p) {
            const std::string uri = vorn::lv2PresetUri(plugin, *identity, p);
            SCOPED_TRACE(uri);
            expectDone("preset_load " + std::to_string(instance) + " " + uri);
            for (size_t i = 0; i < plugin.parameterList().size(); ++i) {
                const std::string answer =
                    send("param_get " + std::to_string(instance) + " " + plugin.parameterList()[i].id);
                float value = NAN;
                std::sscanf(answer.c_str(), "resp 0 %f", &value);
                EXPECT_NEAR(value, plugin.programList()[static_cast<size_t>(p)].values[i], 0.001f)
                    << plugin.parameterList()[i].id << ": " << answer;
            }
        }
    }
    expectDone("remove 4");
    expectDone("remove 5");
}

// Sixteen instances in series process a click (finite, not silent, the echo
// of each stage on the way) and are removed one by one while audio runs.
TEST_F(ModHostPedalboard, SixteenInstancesInSeries) {
    constexpr int kFirst = 10, kCount = 16;
    for (int n = kFirst; n < kFirst + kCount; ++n)
        ASSERT_EQ(ModHost::status(send(std::string("add ") + brevolt::kLv2Uri + " " + std::to_string(n))), n);
    const auto port = [](int n, const char* symbol) { return "effect_" + std::to_string(n) + ":" + symbol; };
    expectDone("connect brevolt-rig:play_l " + port(kFirst, "in1"));
    expectDone("connect brevolt-rig:play_r " + port(kFirst, "in2"));
    for (int n = kFirst; n + 1 < kFirst + kCount; ++n) {
        expectDone("connect " + port(n, "out1") + " " + port(n + 1, "in1"));
        expectDone("connect " + port(n, "out2") + " " + port(n + 1, "in2"));
    }
    expectDone("connect " + port(kFirst + kCount - 1, "out1") + " brevolt-rig:record_l");
    expectDone("connect " + port(kFirst + kCount - 1, "out2") + " brevolt-rig:record_r");
    rig_->play(tone(220.0, 1.0, 0.1f), true);
    rig_->record(seconds(2.0));
    rig_->wait();
    const std::vector<float> out = rig_->left();
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return std::isfinite(x); }));
    EXPECT_GT(rms(out, seconds(1.0), seconds(2.0)), 0.01f);
    for (int n = kFirst; n < kFirst + kCount; ++n) expectDone("remove " + std::to_string(n));
    rig_->silence();
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const std::string why = whyNot();
    if (!why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 77;
    }
    return RUN_ALL_TESTS();
}
