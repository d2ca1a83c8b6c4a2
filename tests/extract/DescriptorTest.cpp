// The owner of POSIX descriptors, and the file layer that keeps its
// descriptors in such owners: whatever an extraction opened is closed once
// it ends, however deep the tree and however the run ended.
#include "ExtractFixture.h"
#include "FileDescriptor.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace olven::test {
namespace {

bool IsOpen(int Fd) {
    return ::fcntl(Fd, F_GETFD) != -1;
}

int OpenNull() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(FileDescriptor, IsClosedByItsLastOwner) {
    int Fd = -1;
    {
        TFileDescriptor First(OpenNull());
        ASSERT_TRUE(First.Valid());
        Fd = First.Get();
        TFileDescriptor Second(std::move(First));
        EXPECT_FALSE(First.Valid());
        EXPECT_EQ(Second.Get(), Fd);
        TFileDescriptor Third;
        Third = std::move(Second);
        EXPECT_TRUE(IsOpen(Fd));
    }
    EXPECT_FALSE(IsOpen(Fd));

    // A new descriptor in its place closes the one held before.
    TFileDescriptor Replaced(OpenNull());
    const int Old = Replaced.Get();
    Replaced = TFileDescriptor(OpenNull());
    EXPECT_FALSE(IsOpen(Old));
    EXPECT_TRUE(IsOpen(Replaced.Get()));

    // Released, it is the caller's.
    const int Released = Replaced.Release();
    EXPECT_FALSE(Replaced.Valid());
    EXPECT_TRUE(IsOpen(Released));
    ::close(Released);
}

TEST_F(ExtractTest, ExtractionLeavesNoDescriptorOpen) {
    // 40 levels, more than the target folder keeps open, each with a file
    // after the level below it: the folder climbs back through "..".
    Entry Level = Dir("d", {File("f", "40")});
    for (int I = 39; I >= 0; --I)
        Level = Dir("d", {std::move(Level), File("f", std::to_string(I))});
    Load(Vol().Add(std::move(Level)).Add(File("top", "top")));
    const int Before = OpenDescriptors();
    ASSERT_EQ(Extract(), "");
    EXPECT_EQ(OpenDescriptors(), Before);

    // A run that fails deep down closes what it had open as well.
    std::filesystem::remove_all(Out());
    std::string Blocked = Out();
    for (int I = 0; I < 36; ++I)
        Blocked += "/d";
    std::filesystem::create_directories(Blocked);
    std::ofstream(Blocked + "/d") << "a file where a directory goes";
    EXPECT_NE(Extract(), "");
    EXPECT_EQ(OpenDescriptors(), Before);
}

} // namespace
} // namespace olven::test
