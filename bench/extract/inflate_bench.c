/* olven-bench-inflate: zlib's streaming inflate alone over the deflated
 * entries of a corpus volume, the floor of what extraction can reach.
 *
 *   olven-bench-inflate VOLUME INDEX           inflate only, output dropped
 *   olven-bench-inflate VOLUME INDEX OUTDIR    inflate (or copy stored data)
 *                                              and write every file below
 *                                              OUTDIR: open, write, close,
 *                                              nothing else
 *
 * INDEX is corpus.idx of olven-bench-corpus. The volume is mapped into
 * memory; inflate takes 65,536-byte input pieces and gives 61,440-byte output
 * pieces, as the extraction engine does. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

/* One output piece, overwritten by the next; with OUTDIR it is written out before that happens. */
static unsigned char Out[61440];

/* write may take fewer bytes than offered, so the rest is offered again from where it stopped. A
   result of 0 counts as failure, or the loop might never end. */
static int WriteAll(int Fd, const unsigned char* Data, size_t Size) {
    while (Size > 0) {
        ssize_t Put = write(Fd, Data, Size);
        if (Put <= 0)
            return -1;
        Data += Put;
        Size -= (size_t)Put;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: olven-bench-inflate VOLUME INDEX [OUTDIR]\n");
        return 2;
    }
    int VolumeFd = open(argv[1], O_RDONLY);
    struct stat St;
    if (VolumeFd < 0 || fstat(VolumeFd, &St) != 0) {
        perror(argv[1]);
        return 1;
    }
    const long Size = (long)St.st_size;
    /* Stays mapped until the program ends; both inflate and the copying of stored files read
       straight from it. */
    const unsigned char* Volume = mmap(NULL, (size_t)Size, PROT_READ, MAP_PRIVATE, VolumeFd, 0);
    if (Volume == MAP_FAILED) {
        perror(argv[1]);
        return 1;
    }
    FILE* Index = fopen(argv[2], "r");
    if (Index == NULL) {
        perror(argv[2]);
        return 1;
    }
    const char* OutDir = argc == 4 ? argv[3] : NULL;
    /* The directory made last. The index lists the files of a directory one after another, so
       mkdir is called once for each group and not for each file. */
    char Made[8192] = "";

    z_stream Z;
    memset(&Z, 0, sizeof Z);
    /* 15 is the largest window, 32 KiB, and means a zlib header and check value around the data.
       The state is set up once and reset for each entry. */
    if (inflateInit2(&Z, 15) != Z_OK)
        return 1;
    long long Offset;
    unsigned long Packed, Length;
    int Deflated;
    char Path[4096];
    unsigned long long Total = 0;
    /* Ends at the end of the index or at a line that doesn't give five fields. The width of 4095
       leaves room for the terminating zero in Path, and %s stops at a space, so paths must not
       have one. */
    while (fscanf(Index, "%lld %lu %lu %d %4095s", &Offset, &Packed, &Length, &Deflated, Path) == 5) {
        int Fd = -1;
        if (OutDir != NULL) {
            char Full[8192];
            snprintf(Full, sizeof Full, "%s/%s", OutDir, Path);
            /* Always found, since the format above puts one in. The path is cut here for the
               directory and put together again before the open. */
            char* Slash = strrchr(Full, '/');
            *Slash = '\0';
            if (strcmp(Full, Made) != 0) {
                /* Makes one level only, which is enough for the corpus. An existing directory is
                   no error, and any other failure shows at the open below. */
                mkdir(Full, 0777);
                snprintf(Made, sizeof Made, "%s", Full);
            }
            *Slash = '/';
            Fd = open(Full, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (Fd < 0) {
                perror(Full);
                return 1;
            }
        }
        /* Stored data goes from the mapping to the file in one call; without OUTDIR there is
           nothing to do for it. */
        if (!Deflated) {
            if (Fd >= 0 && WriteAll(Fd, Volume + Offset, Length) != 0)
                return 1;
        } else {
            /* Starts a new stream but keeps the memory of the last one, so allocation isn't
               measured for each entry. */
            inflateReset(&Z);
            const unsigned char* In = Volume + Offset;
            /* The end of the volume, not of the entry: an input piece may reach into the entries
               behind it. Inflate stops at the end of its stream or when the output is full. */
            const unsigned char* End = Volume + Size;
            unsigned long Left = Length;
            /* Drops input left over from the entry before, which would otherwise be taken for the
               start of this one. */
            Z.avail_in = 0;
            while (Left > 0) {
                /* An entry of 100,000 bytes comes out as 61,440 and then 38,560. */
                unsigned Piece = Left < sizeof Out ? (unsigned)Left : (unsigned)sizeof Out;
                Z.next_out = Out;
                Z.avail_out = Piece;
                while (Z.avail_out > 0) {
                    /* Input and output pieces are independent: input left when the output is full
                       is used for the next output piece, and a new one is taken only when it runs
                       out. */
                    if (Z.avail_in == 0) {
                        size_t Take = (size_t)(End - In) < 65536 ? (size_t)(End - In) : 65536;
                        /* The volume ends while output is still owed. */
                        if (Take == 0)
                            return 1;
                        Z.next_in = (unsigned char*)In;
                        Z.avail_in = (uInt)Take;
                        In += Take;
                    }
                    int R = inflate(&Z, Z_NO_FLUSH);
                    if (R == Z_STREAM_END)
                        break;
                    if (R != Z_OK) {
                        fprintf(stderr, "%s: zlib %d\n", Path, R);
                        return 1;
                    }
                }
                if (Fd >= 0 && WriteAll(Fd, Out, Piece) != 0)
                    return 1;
                Left -= Piece;
            }
        }
        if (Fd >= 0)
            close(Fd);
        /* Counts the unpacked size of each entry, stored ones included. */
        Total += Length;
    }
    inflateEnd(&Z);
    printf("%llu bytes\n", Total);
    return 0;
}
