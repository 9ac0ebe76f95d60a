/*
 * Builds the JSON text that describes a plug-in module by querying its factory, so the text
 * repeats what the factory itself reports. The factory record is read first, then one object is
 * appended per class, and the header, flags and class list are joined at the end. The helpers turn
 * C strings, raw class IDs and category lists into JSON values.
 */
#include "framework/vst3/vst3_moduleinfo.h"

#include <cstdio>
#include <cstring>

namespace vorn {

namespace {

using namespace vst3;

// Control characters below 0x20 are dropped, not escaped; the cast keeps UTF-8 bytes above 0x7F
// from counting as negative and being dropped too.
std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') out += '\\';
        if (static_cast<unsigned char>(*c) < 0x20) continue;
        out += *c;
    }
    return out + "\"";
}

// Each write puts two digits and a terminator that the next one overwrites; the last ends at
// text[32]. Without the cast a byte such as 0xAB could sign-extend and print as "FF".
std::string hexId(const char* id) {
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02X", static_cast<unsigned char>(id[i]));
    return text;
}

// "Fx|Delay" as ["Fx", "Delay"].
std::string categoryList(const char* text) {
    std::string out = "[";
    std::string item;
    for (const char* c = text;; ++c) {
        if (*c == '|' || *c == '\0') {
            // The terminator also flushes the last item. Empty items vanish: "Fx||Delay" gives two
            // entries, "" gives [].
            if (!item.empty()) out += (out.size() > 1 ? ", " : "") + quoted(item.c_str());
            item.clear();
            if (*c == '\0') break;
        } else {
            item += *c;
        }
    }
    return out + "]";
}

const char* truth(bool value) { return value ? "true" : "false"; }

}  // namespace

// Returns an empty string if any factory query fails, never a partial document.
std::string vst3ModuleInfo(IPluginFactory2& factory, const char* moduleName) {
    PFactoryInfo info;
    if (factory.getFactoryInfo(&info) != kResultOk) return {};
    std::string classes;
    std::string version;
    for (int32 i = 0; i < factory.countClasses(); ++i) {
        PClassInfo2 c;
        if (factory.getClassInfo2(i, &c) != kResultOk) return {};
        // The module takes the first non-empty class version.
        if (version.empty()) version = c.version;
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, "      \"Class Flags\": %u,\n      \"Cardinality\": %d,\n", c.classFlags,
                      c.cardinality);
        classes += std::string(classes.empty() ? "" : ",\n") + "    {\n" +
                   "      \"CID\": " + quoted(hexId(c.cid).c_str()) + ",\n" +
                   "      \"Category\": " + quoted(c.category) + ",\n" + "      \"Name\": " + quoted(c.name) + ",\n" +
                   "      \"Vendor\": " + quoted(c.vendor) + ",\n" + "      \"Version\": " + quoted(c.version) + ",\n" +
                   "      \"SDKVersion\": " + quoted(c.sdkVersion) + ",\n" +
                   "      \"Sub Categories\": " + categoryList(c.subCategories) + ",\n" + numbers +
                   "      \"Snapshots\": []\n    }";
    }
    return std::string("{\n") + "  \"Name\": " + quoted(moduleName) + ",\n" +
           "  \"Version\": " + quoted(version.c_str()) + ",\n" + "  \"Factory Info\": {\n" +
           "    \"Vendor\": " + quoted(info.vendor) + ",\n" + "    \"URL\": " + quoted(info.url) + ",\n" +
           "    \"E-Mail\": " + quoted(info.email) + ",\n" + "    \"Flags\": {\n" +
           "      \"Unicode\": " + truth(info.flags & kFactoryUnicode) + ",\n" +
           "      \"Classes Discardable\": " + truth(info.flags & kFactoryClassesDiscardable) + ",\n" +
           "      \"Component Non Discardable\": " + truth(info.flags & kFactoryComponentNonDiscardable) + "\n" +
           "    }\n  },\n" + "  \"Compatibility\": [],\n" + "  \"Classes\": [\n" + classes + "\n  ]\n}\n";
}

}  // namespace vorn
