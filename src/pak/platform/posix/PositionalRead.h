// Reading a POSIX file at an absolute offset, for readers that share one
// descriptor across threads and keep their positions themselves.
#pragma once

#include <cstdint>

namespace olven {

// Reads Count bytes at Offset into Buffer, going on after short reads and
// interruptions; Delivered is less than Count only at the end of the file.
// False, with errno set, when the system call fails.
bool ReadAt(int Fd, void* Buffer, std::uint32_t Count, std::int64_t Offset, std::uint32_t& Delivered);

} // namespace olven
