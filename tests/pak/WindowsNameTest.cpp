// The names Windows gives a meaning of its own, judged the same on every
// platform, and what each platform refuses of them.
#include "EntryPath.h"
#include "Strings.h"

#include <gtest/gtest.h>

#include <string>

namespace olven {
namespace {

TEST(WindowsNameKind, DevicesAndDroppedEndsWhateverFollowsThem) {
    const struct {
        std::string Name;
        TWindowsName Kind;
    } Cases[] = {
        // Devices, in any letter case, with extensions, dots and spaces.
        {"AUX", TWindowsName::Device},
        {"aux.", TWindowsName::Device},
        {"CON", TWindowsName::Device},
        {"CON.txt", TWindowsName::Device},
        {"con .txt", TWindowsName::Device},
        {"CONIN$", TWindowsName::Device},
        {"conout$.log", TWindowsName::Device},
        {"NUL", TWindowsName::Device},
        {"nul.txt", TWindowsName::Device},
        {"nul ", TWindowsName::Device},
        {"nul.tar.gz", TWindowsName::Device},
        {"Prn", TWindowsName::Device},
        {"COM0", TWindowsName::Device},
        {"COM1", TWindowsName::Device},
        {"com1.log", TWindowsName::Device},
        {"LPT9", TWindowsName::Device},
        {"COM\xC2\xB9", TWindowsName::Device}, // superscript one
        {"lpt\xC2\xB2.txt", TWindowsName::Device},
        {"LPT\xC2\xB3", TWindowsName::Device},
        // Near misses are names like any other.
        {"COM", TWindowsName::Plain},
        {"COM10", TWindowsName::Plain},
        {"COM\xC2\xBC", TWindowsName::Plain},     // one quarter
        {"LPT\xE2\x81\xB4", TWindowsName::Plain}, // superscript four
        {"CONIN", TWindowsName::Plain},
        {"AUXILIARY", TWindowsName::Plain},
        {"xnul", TWindowsName::Plain},
        {" nul", TWindowsName::Plain},
        {"nul_", TWindowsName::Plain},
        {".nul", TWindowsName::Plain},
        {"a.b", TWindowsName::Plain},
        {"", TWindowsName::Plain},
        // A dot or a space at the end is dropped: the name is another's.
        {"a.", TWindowsName::TrailingDotOrSpace},
        {"b ", TWindowsName::TrailingDotOrSpace},
        {"dir. . ", TWindowsName::TrailingDotOrSpace},
        {"...", TWindowsName::TrailingDotOrSpace},
        {" ", TWindowsName::TrailingDotOrSpace},
        {"COM10.", TWindowsName::TrailingDotOrSpace},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(WindowsNameKind(Case.Name), Case.Kind) << '"' << Case.Name << '"';
}

TEST(NameWithoutTarget, WindowsRefusesItsOwnNamesElsewhereTheyAreFiles) {
    EXPECT_EQ(NameWithoutTarget("a.txt"), nullptr);
    EXPECT_STREQ(NameWithoutTarget(".."), str::EntryNameOutsideRoot);
    // The rule that keeps a name inside the root comes first.
    EXPECT_STREQ(NameWithoutTarget("nul:"), str::EntryNameOutsideRoot);
#ifdef _WIN32
    EXPECT_STREQ(NameWithoutTarget("com1.log"), str::EntryNameDevice);
    EXPECT_STREQ(NameWithoutTarget("aux."), str::EntryNameDevice);
    EXPECT_STREQ(NameWithoutTarget("a."), str::EntryNameTrailingDot);
#else
    for (const char* Name : {"com1.log", "aux.", "a.", "b ", "CONIN$"})
        EXPECT_EQ(NameWithoutTarget(Name), nullptr) << Name;
#endif
}

} // namespace
} // namespace olven
