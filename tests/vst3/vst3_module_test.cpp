// The VST3 module as a host first meets it: the bundle's layout, the entry
// points, the factory and what it says of its one class (the same name,
// vendor and version as the VST 2.4 library), the instance's interfaces and
// moduleinfo.json agreeing with the factory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/hosted_plugin.h"
#include "tests/support/vst3_host.h"

#ifndef BREVOLT_VST3_ARCH_FOLDERS
#error "BREVOLT_VST3_ARCH_FOLDERS names the bundle's architecture folders"
#endif

using namespace testvst3;

namespace {

// A file that cannot be opened gives an empty string, not an error. Callers assert that the text
// is not empty before they compare it, or two missing files would count as equal.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> archFolders() {
    std::vector<std::string> folders;
    std::stringstream list(BREVOLT_VST3_ARCH_FOLDERS);
    // Splits at commas, so "a,b" gives two folders. An empty list gives none, which the bundle
    // test refuses before it reads folders[0].
    for (std::string folder; std::getline(list, folder, ',');) folders.push_back(folder);
    return folders;
}

std::string hex(const char* id) {
    char text[33];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands in text[32]. Without the cast to unsigned char, a byte such as 0xBB could
    // be sign-extended to FFFFFFBB, and the limit of 3 would cut that to "FF".
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02X", static_cast<unsigned char>(id[i]));
    return text;
}

}  // namespace

TEST(Vst3Module, BundleHoldsTheLibraryInEveryArchitectureFolder) {
    const std::string bundle = bundlePath();
    ASSERT_FALSE(bundle.empty()) << libraryPath() << " is not inside a bundle";
    // 13 is the length of "/brevolt.vst3". A shorter bundle path would make the subtraction wrap
    // and substr throw.
    EXPECT_EQ(bundle.substr(bundle.size() - 13), "/brevolt.vst3");
    const std::vector<std::string> folders = archFolders();
    ASSERT_FALSE(folders.empty());
    // The order of the folder list matters: its first entry must be the folder that the library
    // under test was loaded from.
    EXPECT_EQ(std::string(libraryPath()), bundle + "/Contents/" + folders[0] + "/brevolt.so");
    const std::string library = readFile(libraryPath());
    ASSERT_FALSE(library.empty());
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        // The whole contents are compared. A folder without its copy reads as an empty string,
        // which differs from the library already known not to be empty.
        EXPECT_EQ(readFile(bundle + "/Contents/" + folder + "/brevolt.so"), library);
    }
}

TEST(Vst3Module, EntryPointsAndTheFactory) {
    const Module& m = module();
    EXPECT_TRUE(m.entry(m.handle)) << "entering again is harmless";
    Factory factory;
    ASSERT_NE(factory.second(), nullptr) << "IPluginFactory2";
    // getFactory gives its caller a reference, so this one is released once the pointers have been
    // compared. Both calls must yield the same object.
    IPluginFactory* again = m.getFactory();
    EXPECT_EQ(again, static_cast<IPluginFactory*>(factory.operator->()));
    again->release();

    // The VST 2.4 library supplies the expected name, vendor and version, so the two formats
    // cannot drift apart unnoticed.
    testhost::Instance vst2;
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_EQ(std::string(info.vendor), vst2.text(vorn::vst::effGetVendorString));
    EXPECT_NE(info.flags & kFactoryUnicode, 0);
    ASSERT_EQ(factory->countClasses(), 1);

    PClassInfo2 c{};
    ASSERT_EQ(factory.second()->getClassInfo2(0, &c), kResultOk);
    EXPECT_STREQ(c.category, "Audio Module Class");
    EXPECT_STREQ(c.subCategories, "Fx|Delay");
    EXPECT_EQ(std::string(c.name), vst2.text(vorn::vst::effGetEffectName));
    EXPECT_EQ(std::string(c.vendor), vst2.text(vorn::vst::effGetVendorString));
    EXPECT_EQ(c.cardinality, kManyInstances);
    EXPECT_EQ(c.classFlags, 0u) << "not distributable: processor and controller are one object";
    // The VST 2.4 version number 1100 reads 1.1.0.
    const auto v = static_cast<int>(vst2.dispatch(vorn::vst::effGetVendorVersion));
    char version[32];
    // The thousands, the hundreds and the last two digits become the three parts: 1100 gives 1, 11
    // % 10 = 1 and 0, while 1112 would give 1.1.12.
    std::snprintf(version, sizeof version, "%d.%d.%d", v / 1000, v / 100 % 10, v % 100);
    EXPECT_STREQ(c.version, version);
    EXPECT_EQ(std::strncmp(c.sdkVersion, "VST 3.", 6), 0);

    // The class ID never changes: sessions and presets name the class by it.
    EXPECT_EQ(hex(c.cid), "68BB0D8C33874D30A3C887817C91ED3B");
    PClassInfo first{};
    ASSERT_EQ(factory->getClassInfo(0, &first), kResultOk);
    // A class ID is 16 raw bytes that may include zeros, so it is compared by length and not as a
    // string.
    EXPECT_EQ(std::memcmp(first.cid, c.cid, 16), 0);
    EXPECT_STREQ(first.name, c.name);
    // With one class, index 0 is the only valid one. Index 1 checks the upper bound and -1 the
    // lower.
    EXPECT_NE(factory->getClassInfo(1, &first), kResultOk);
    EXPECT_NE(factory.second()->getClassInfo2(-1, &c), kResultOk);
}

TEST(Vst3Module, CreateInstanceRefusesWhatItDoesNotMake) {
    Factory factory;
    char otherClass[16] = {1, 2, 3};
    const struct {
        const char* name;
        const char* cid;
        const char* iid;
        tresult expected;
    } cases[] = {
        {"unknown class", otherClass, kComponentIid.data(), kNoInterface},
        {"interface the instance lacks", factory.classId(), kHostApplicationIid.data(), kNoInterface},
        {"no class ID", nullptr, kComponentIid.data(), kInvalidArgument},
        {"no interface ID", factory.classId(), nullptr, kInvalidArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a non-null value so that the null check below proves createInstance cleared it
        // when refusing.
        void* made = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(factory->createInstance(c.cid, c.iid, &made), c.expected);
        EXPECT_EQ(made, nullptr);
    }
    // The table always passes the address of a variable, so a missing place for the result needs a
    // call of its own.
    EXPECT_EQ(factory->createInstance(factory.classId(), kComponentIid.data(), nullptr), kInvalidArgument);
}

TEST(Vst3Module, OneInstanceAnswersEveryRoleAndCountsReferences) {
    Instance instance;
    // The expected pointers are kept as void* and compared by address. An object with several
    // interfaces has several addresses, so each entry is first converted to the interface asked
    // for. FUnknown must give one address whichever interface is asked, as hosts use it to tell
    // objects apart.
    const struct {
        const char* name;
        const Uid& iid;
        void* expected;
    } roles[] = {
        {"FUnknown", kFUnknownIid, static_cast<FUnknown*>(instance.component)},
        {"IPluginBase", kPluginBaseIid, static_cast<IPluginBase*>(instance.component)},
        {"IComponent", kComponentIid, instance.component},
        {"IAudioProcessor", kAudioProcessorIid, instance.processor},
        {"IEditController", kEditControllerIid, instance.controller},
        {"IUnitInfo", kUnitInfoIid, instance.units},
    };
    for (const auto& role : roles) {
        SCOPED_TRACE(role.name);
        void* found = nullptr;
        ASSERT_EQ(instance.component->queryInterface(role.iid.data(), &found), kResultOk);
        EXPECT_EQ(found, role.expected);
        // Asked from the controller's side, the same object answers.
        void* fromController = nullptr;
        ASSERT_EQ(instance.controller->queryInterface(role.iid.data(), &fromController), kResultOk);
        EXPECT_EQ(fromController, role.expected);
        // Each successful queryInterface adds a reference, so both are given back here. The cast
        // suits every role because all these interfaces begin with the methods of FUnknown.
        static_cast<FUnknown*>(found)->release();
        static_cast<FUnknown*>(fromController)->release();
    }
    void* none = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(instance.component->queryInterface(kBStreamIid.data(), &none), kNoInterface);
    EXPECT_EQ(none, nullptr);

    // With n references at the start, the four calls return n + 1, n + 2, n + 1 and n. Separate
    // counts for each interface would break this sequence.
    const uint32 before = instance.component->addRef();
    EXPECT_EQ(instance.controller->addRef(), before + 1) << "one count for every interface";
    EXPECT_EQ(instance.processor->release(), before);
    EXPECT_EQ(instance.component->release(), before - 1);

    // It is its own controller: no separate controller class.
    TUID controllerClass;
    EXPECT_NE(instance.component->getControllerClassId(controllerClass), kResultOk);
}

TEST(Vst3Module, HostInterfacesAreHeldUntilTheLastTerminate) {
    // Declared outside the block so that it outlives the instance and its count can still be read
    // after the instance is gone.
    ComponentHandler handler;
    {
        Instance instance(false);
        ASSERT_EQ(instance.controller->setComponentHandler(&handler), kResultOk);
        EXPECT_EQ(handler.references, 2u);
        // Initialised as component and as controller: the first terminate
        // keeps the handler.
        instance.component->terminate();
        EXPECT_EQ(handler.references, 2u);
        // The second terminate balances the second initialisation, and only then does the instance
        // let go of the handler, leaving the test's own reference.
        instance.controller->terminate();
        EXPECT_EQ(handler.references, 1u);
        instance.component->initialize(nullptr);
        instance.controller->initialize(nullptr);
    }
    // Still 1 after the instance has been initialised again and destroyed: a lower count would
    // mean that the handler was released twice.
    EXPECT_EQ(handler.references, 1u);
}

TEST(Vst3Module, ModuleInfoAgreesWithTheFactory) {
    const std::string json = readFile(bundlePath() + "/Contents/Resources/moduleinfo.json");
    ASSERT_FALSE(json.empty());
    Factory factory;
    PClassInfo2 c{};
    ASSERT_EQ(factory.second()->getClassInfo2(0, &c), kResultOk);
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    // These are searched for as plain text, without parsing the JSON, so the spacing in
    // moduleinfo.json must match too, such as the single space after each colon. The factory's
    // "Fx|Delay" appears there as an array of two strings.
    const std::string expected[] = {
        "\"CID\": \"" + hex(c.cid) + "\"",
        "\"Category\": \"Audio Module Class\"",
        "\"Name\": \"" + std::string(c.name) + "\"",
        "\"Vendor\": \"" + std::string(info.vendor) + "\"",
        "\"Version\": \"" + std::string(c.version) + "\"",
        "\"Sub Categories\": [\"Fx\", \"Delay\"]",
        "\"Unicode\": true",
    };
    for (const std::string& field : expected)
        EXPECT_NE(json.find(field), std::string::npos) << field << " in\n" << json;
}
