/* olven-bench-engines: one thread inflating every deflated entry of a corpus
 * volume with each decompressor in turn, output dropped, so that the fastest
 * single stream can be chosen:
 *   zlib        streaming, 65,536-byte input and 61,440-byte output pieces
 *               (what the engine did before);
 *   isa-l       isal_inflate with the zlib wrapper (ISAL_ZLIB), streaming,
 *               65,536-byte input and 1 MiB output pieces (a block of the
 *               pipeline);
 *   libdeflate  libdeflate_zlib_decompress_ex, the whole entry in one call
 *               into one buffer of its size;
 *   strict      the library's strict inflater (zlib's verdict in the same
 *               pass), input in 65,536-byte pieces, output checked and
 *               dropped, as the test command runs it.
 *
 *   olven-bench-engines VOLUME INDEX [ROUNDS]
 *
 * Prints MB/s of output for each, best of ROUNDS (default 3), and the
 * strict inflater's time as a share of libdeflate's and ISA-L's. */
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

struct TEntry {
    long long Offset;
    unsigned long Packed, Size;
};

static double Now(void) {
    struct timespec T;
    clock_gettime(CLOCK_MONOTONIC, &T);
    return (double)T.tv_sec + (double)T.tv_nsec / 1e9;
}

static unsigned char* Out;
static const size_t OutSize = 1 << 20;

static int Zlib(const unsigned char* In, const unsigned char* End, unsigned long Size) {
    static z_stream Z;
    static int Ready;
    if (!Ready) {
        inflateInit2(&Z, 15);
        Ready = 1;
    } else {
        inflateReset(&Z);
    }
    Z.avail_in = 0;
    unsigned long Left = Size;
    while (Left > 0) {
        unsigned Piece = Left < 61440 ? (unsigned)Left : 61440;
        Z.next_out = Out;
        Z.avail_out = Piece;
        while (Z.avail_out > 0) {
            if (Z.avail_in == 0) {
                size_t Take = (size_t)(End - In) < 65536 ? (size_t)(End - In) : 65536;
                if (Take == 0)
                    return 1;
                Z.next_in = (unsigned char*)In;
                Z.avail_in = (uInt)Take;
                In += Take;
            }
            int R = inflate(&Z, Z_NO_FLUSH);
            if (R == Z_STREAM_END)
                break;
            if (R != Z_OK)
                return 1;
        }
        Left -= Piece;
    }
    return 0;
}

static int Isal(const unsigned char* In, const unsigned char* End, unsigned long Size) {
    static struct inflate_state S;
    isal_inflate_init(&S);
    S.crc_flag = ISAL_ZLIB;
    S.avail_in = 0;
    unsigned long Left = Size;
    while (Left > 0) {
        size_t Piece = Left < OutSize ? Left : OutSize;
        S.next_out = Out;
        S.avail_out = (uint32_t)Piece;
        while (S.avail_out > 0) {
            if (S.avail_in == 0) {
                size_t Take = (size_t)(End - In) < 65536 ? (size_t)(End - In) : 65536;
                if (Take == 0)
                    return 1;
                S.next_in = (uint8_t*)In;
                S.avail_in = (uint32_t)Take;
                In += Take;
            }
            int R = isal_inflate(&S);
            if (R != ISAL_DECOMP_OK)
                return 1;
            if (S.block_state == ISAL_BLOCK_FINISH)
                break;
        }
        Left -= Piece;
    }
    return 0;
}

static int Deflate(const unsigned char* In, const unsigned char* End, unsigned long Size,
                   unsigned char* Whole) {
    static struct libdeflate_decompressor* D;
    if (D == NULL)
        D = libdeflate_alloc_decompressor();
    size_t Used = 0, Produced = 0;
    return libdeflate_zlib_decompress_ex(D, In, (size_t)(End - In), Whole, Size, &Used, &Produced) !=
               LIBDEFLATE_SUCCESS ||
           Produced != Size;
}

int OlvenStrictInflate(const unsigned char* Data, size_t Available, unsigned long Size);

static int Check(const unsigned char* In, const unsigned char* End, unsigned long Size) {
    return !OlvenStrictInflate(In, (size_t)(End - In), Size);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: olven-bench-engines VOLUME INDEX [ROUNDS]\n");
        return 2;
    }
    const int Rounds = argc > 3 ? atoi(argv[3]) : 3;
    int Fd = open(argv[1], O_RDONLY);
    struct stat St;
    if (Fd < 0 || fstat(Fd, &St) != 0)
        return 1;
    const unsigned char* Volume = mmap(NULL, (size_t)St.st_size, PROT_READ, MAP_PRIVATE, Fd, 0);
    if (Volume == MAP_FAILED)
        return 1;
    FILE* Index = fopen(argv[2], "r");
    if (Index == NULL)
        return 1;
    struct TEntry* Entries = NULL;
    size_t Count = 0, Capacity = 0;
    unsigned long Largest = 0;
    unsigned long long Total = 0;
    long long Offset;
    unsigned long Packed, Size;
    int Deflated;
    char Path[4096];
    while (fscanf(Index, "%lld %lu %lu %d %4095s", &Offset, &Packed, &Size, &Deflated, Path) == 5) {
        if (!Deflated)
            continue;
        if (Count == Capacity) {
            Capacity = Capacity ? 2 * Capacity : 1024;
            Entries = realloc(Entries, Capacity * sizeof *Entries);
        }
        Entries[Count++] = (struct TEntry){Offset, Packed, Size};
        Largest = Size > Largest ? Size : Largest;
        Total += Size;
    }
    Out = malloc(OutSize);
    unsigned char* Whole = malloc(Largest);
    /* Touch the volume and the buffers once. */
    for (size_t I = 0; I < Count; ++I)
        Deflate(Volume + Entries[I].Offset, Volume + St.st_size, Entries[I].Size, Whole);
    const char* Names[] = {"zlib", "isa-l", "libdeflate", "strict"};
    double Seconds[4];
    for (int E = 0; E < 4; ++E) {
        double Best = 1e30;
        for (int R = 0; R < Rounds; ++R) {
            const double Start = Now();
            for (size_t I = 0; I < Count; ++I) {
                const unsigned char* In = Volume + Entries[I].Offset;
                const unsigned char* End = Volume + St.st_size;
                int Failed = E == 0   ? Zlib(In, End, Entries[I].Size)
                             : E == 1 ? Isal(In, End, Entries[I].Size)
                             : E == 2 ? Deflate(In, End, Entries[I].Size, Whole)
                                      : Check(In, End, Entries[I].Size);
                if (Failed) {
                    fprintf(stderr, "%s failed on entry %zu\n", Names[E], I);
                    return 1;
                }
            }
            const double Took = Now() - Start;
            Best = Took < Best ? Took : Best;
        }
        Seconds[E] = Best;
        printf("%-10s %8.1f MB/s  (%.3f s for %zu entries, %.1f MB)\n", Names[E], (double)Total / Best / 1e6,
               Best, Count, (double)Total / 1e6);
    }
    printf("strict: %.2f x libdeflate's time, %.2f x ISA-L's\n", Seconds[3] / Seconds[2],
           Seconds[3] / Seconds[1]);
    return 0;
}
