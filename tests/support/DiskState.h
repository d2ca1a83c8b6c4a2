// What an entry of the file system looks like, as one comparable text, for
// checks that an extraction left everything outside its root alone.
// Header-only so that the fuzz targets can use it without the test library.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace olven::test {

// Kind, mode, size, write time, and the bytes of a file or where a link
// points; "missing" where nothing stands. A file's access time is part of
// it and is read without being changed; a directory's and a link's are
// not, since listing or reading them sets it.
inline std::string DescribeOnDisk(const std::string& Path) {
    struct stat St;
    if (::lstat(Path.c_str(), &St) != 0)
        return "missing";
    std::string D = std::to_string(St.st_mode) + " " + std::to_string(St.st_size) + " " +
                    std::to_string(St.st_mtim.tv_sec) + "." + std::to_string(St.st_mtim.tv_nsec) + " ";
    if (S_ISLNK(St.st_mode)) {
        char Target[4096];
        const ssize_t N = ::readlink(Path.c_str(), Target, sizeof Target);
        D += "-> " + std::string(Target, N > 0 ? static_cast<std::size_t>(N) : 0);
    } else if (S_ISREG(St.st_mode)) {
        D += std::to_string(St.st_atim.tv_sec) + "." + std::to_string(St.st_atim.tv_nsec) + " ";
        const int Fd = ::open(Path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
        std::string Bytes(static_cast<std::size_t>(St.st_size), '\0');
        if (Fd >= 0 && ::read(Fd, Bytes.data(), Bytes.size()) == St.st_size)
            D += Bytes;
        if (Fd >= 0)
            ::close(Fd);
    }
    return D;
}

} // namespace olven::test
