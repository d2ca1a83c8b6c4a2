// <windows.h> as every unit of ours includes it: without the rarely used
// parts and without the min and max macros. The file layer's members carry
// the plain names that <windows.h> maps onto their A/W forms; those macros
// are dropped, the code calls the A functions by their full names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CreateDirectory
#undef DeleteFile
#undef GetFileAttributes
#undef SetFileAttributes
