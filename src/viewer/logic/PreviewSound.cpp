/*
 * Recognises WAV and Ogg Vorbis data by their headers and derives format, length and display text
 * without decoding a sample. SoundOf tries WaveOf first and VorbisOf second, and an sfNone format
 * means neither matched. ReadWave walks the RIFF chunks for both WaveOf and PlayableSound, so the
 * reported length and the repaired sizes rest on the same data offset. Bytes may be only the
 * beginning of an entry, which is why the entry's full Size is passed beside them.
 */
#include "PreviewSound.h"

#include "Format.h"
#include "Strings.h"

#include <algorithm>
#include <cstring>

namespace olven::viewer::logic {

namespace {

std::uint32_t Le32(const unsigned char* P) {
    // Each byte is widened before its shift: a byte of 0x80 or more moved up by 24 would not fit a
    // signed int.
    return static_cast<std::uint32_t>(P[0]) | static_cast<std::uint32_t>(P[1]) << 8 |
           static_cast<std::uint32_t>(P[2]) << 16 | static_cast<std::uint32_t>(P[3]) << 24;
}

std::uint16_t Le16(const unsigned char* P) {
    return static_cast<std::uint16_t>(P[0] | P[1] << 8);
}

std::uint64_t Le64(const unsigned char* P) {
    return static_cast<std::uint64_t>(Le32(P)) | static_cast<std::uint64_t>(Le32(P + 4)) << 32;
}

bool Holds(const std::vector<unsigned char>& Bytes, std::size_t At, const char* Tag) {
    const std::size_t Length = std::strlen(Tag);
    // The length test comes first, so a tag that would run past the end counts as absent and is
    // not read.
    return At + Length <= Bytes.size() && std::memcmp(Bytes.data() + At, Tag, Length) == 0;
}

// Where the "data" chunk's bytes start and how many the header claims, with
// the "fmt " chunk read on the way; false when the chunks before it do not
// make a sound.
struct TWaveLayout {
    std::size_t DataAt = 0;
    // As claimed by the header; it may exceed what Bytes or even the entry holds, so users must
    // bound it.
    std::uint32_t DataSize = 0;
    // Above zero whenever ReadWave succeeds, which lets WaveOf divide by it.
    std::uint32_t ByteRate = 0;
};

// On false, Sound and Layout may be partly filled, so callers must discard them.
bool ReadWave(const std::vector<unsigned char>& Bytes, TSoundInfo& Sound, TWaveLayout& Layout) {
    if (!Holds(Bytes, 0, "RIFF") || !Holds(Bytes, 8, "WAVE"))
        return false;
    bool HaveFormat = false;
    // The chunks start after "RIFF", a 4-byte size and "WAVE".
    std::size_t At = 12;
    // Each step moves past a chunk's header at least: the walk ends.
    while (At + 8 <= Bytes.size()) {
        const std::uint32_t ChunkSize = Le32(Bytes.data() + At + 4);
        if (Holds(Bytes, At, "fmt ")) {
            if (ChunkSize < 16 || At + 8 + 16 > Bytes.size())
                return false;
            const unsigned char* F = Bytes.data() + At + 8;
            Sound.Channels = Le16(F + 2);
            Sound.SampleRate = Le32(F + 4);
            Layout.ByteRate = Le32(F + 8);
            const std::uint16_t Tag = Le16(F);
            // PCM, IEEE float and the extensible form name real sample bits.
            const bool Samples = Tag == 1 || Tag == 3 || Tag == 0xFFFE;
            Sound.BitsPerSample = Samples ? Le16(F + 14) : 0;
            HaveFormat = Sound.Channels > 0 && Sound.SampleRate > 0 && Layout.ByteRate > 0;
            if (!HaveFormat)
                return false;
        } else if (Holds(Bytes, At, "data")) {
            if (!HaveFormat)
                return false;
            Layout.DataAt = At + 8;
            Layout.DataSize = ChunkSize;
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes at offset 12 takes 8 + 5 + 1 bytes,
        // so the next starts at 26. The sum is made in 64 bits so that a huge claimed size cannot
        // wrap and send the walk backwards.
        const std::uint64_t Next = static_cast<std::uint64_t>(At) + 8 + ChunkSize + (ChunkSize & 1u);
        if (Next > Bytes.size())
            return false;
        At = static_cast<std::size_t>(Next);
    }
    return false;
}

TSoundInfo WaveOf(const std::vector<unsigned char>& Bytes, std::uint32_t Size) {
    TSoundInfo Sound;
    TWaveLayout Layout;
    if (!ReadWave(Bytes, Sound, Layout))
        return {};
    Sound.Format = TSoundInfo::sfWave;
    // Measured against the entry's Size, not Bytes, so a long sound read only in part still gets
    // its full length.
    const std::uint64_t Held = Size > Layout.DataAt ? Size - Layout.DataAt : 0;
    const std::uint64_t Data = std::min<std::uint64_t>(Layout.DataSize, Held);
    // 88200 bytes at 176400 bytes a second give 500 ms.
    Sound.LengthMs = static_cast<std::int64_t>(Data * 1000 / Layout.ByteRate);
    return Sound;
}

// An Ogg page: "OggS", version 0, flags, the granule position at 6, the
// segment count at 26 and the segment table after it.
constexpr std::size_t OggHeader = 27;

TSoundInfo VorbisOf(const std::vector<unsigned char>& Bytes, std::uint32_t Size) {
    if (!Holds(Bytes, 0, "OggS") || Bytes.size() < OggHeader || Bytes[4] != 0)
        return {};
    const std::size_t Segments = Bytes[26];
    // The first packet follows the segment table, whose entries take one byte each: with one
    // segment it starts at 28.
    const std::size_t Packet = OggHeader + Segments;
    // The identification header: type 1, "vorbis", version, channels, rate.
    if (Segments == 0 || Packet + 30 > Bytes.size() || Bytes[Packet] != 1 ||
        !Holds(Bytes, Packet + 1, "vorbis"))
        return {};
    TSoundInfo Sound;
    Sound.Format = TSoundInfo::sfVorbis;
    Sound.Channels = Bytes[Packet + 11];
    Sound.SampleRate = Le32(Bytes.data() + Packet + 12);
    if (Le32(Bytes.data() + Packet + 7) != 0 || Sound.Channels == 0 || Sound.SampleRate == 0)
        return {};
    // With only part of the entry read, the last page found would not be the stream's last, so the
    // length stays -1.
    if (Bytes.size() == Size) {
        // The last page's granule position counts the stream's samples.
        for (std::size_t At = Bytes.size() >= OggHeader ? Bytes.size() - OggHeader : 0; At > 0; --At) {
            // The search runs backwards from the last offset where a whole page header fits, so
            // the reads up to At + 13 stay inside Bytes. It stops before offset 0, so a stream of
            // a single page gets no length.
            if (Holds(Bytes, At, "OggS") && Bytes[At + 4] == 0) {
                // Negative (-1: none yet) or past a thousand hours: not told.
                const std::uint64_t Samples = Le64(Bytes.data() + At + 6);
                const std::uint64_t Seconds = Samples / Sound.SampleRate;
                // Whole seconds and the remainder are converted apart, so a large sample count is
                // not multiplied by 1000 before the division. 66150 samples at 44100 make 1 second
                // and 22050 left over, which is 500 ms, so 1500 in all.
                if (Samples < (std::uint64_t{1} << 63) && Seconds < 3600000)
                    Sound.LengthMs = static_cast<std::int64_t>(Seconds * 1000 + Samples % Sound.SampleRate *
                                                                                    1000 / Sound.SampleRate);
                break;
            }
        }
    }
    return Sound;
}

} // namespace

TSoundInfo SoundOf(const std::vector<unsigned char>& Bytes, std::uint32_t Size) {
    if (TSoundInfo Wave = WaveOf(Bytes, Size); Wave.Format != TSoundInfo::sfNone)
        return Wave;
    return VorbisOf(Bytes, Size);
}

std::vector<unsigned char> PlayableSound(const std::vector<unsigned char>& Bytes, const TSoundInfo& Sound) {
    TSoundInfo Read;
    TWaveLayout Layout;
    if (Sound.Format != TSoundInfo::sfWave || !ReadWave(Bytes, Read, Layout) ||
        Layout.DataAt + Layout.DataSize <= Bytes.size())
        return Bytes;
    std::vector<unsigned char> Playable(Bytes);
    // Cannot wrap: ReadWave has seen the whole chunk header, so DataAt is at most the size of
    // Bytes.
    const std::uint32_t Held = static_cast<std::uint32_t>(Bytes.size() - Layout.DataAt);
    const auto Put32 = [&](std::size_t At, std::uint32_t Value) {
        for (int I = 0; I < 4; ++I)
            Playable[At + I] = static_cast<unsigned char>(Value >> (8 * I));
    };
    // The data chunk's size field is the 4 bytes right before its data. For 1044 bytes read with
    // data at 44, it becomes 1000, and the RIFF size below, which leaves out the first 8 bytes,
    // becomes 1036.
    Put32(Layout.DataAt - 4, Held);
    Put32(4, static_cast<std::uint32_t>(Playable.size() - 8));
    return Playable;
}

std::string SoundLengthText(std::int64_t LengthMs) {
    if (LengthMs < 0)
        return str::PreviewSoundLengthUnknown;
    // Cut, not rounded: 62599 ms are 625 tenths and show as "1:02.5".
    const std::int64_t Tenths = LengthMs / 100;
    const std::int64_t Seconds = Tenths / 10;
    // Appended rather than prefixed: gcc 12 takes the prefix's insert for an
    // overlapping copy (-Wrestrict) once it is inlined.
    const auto Two = [](std::int64_t Value) {
        std::string Text(Value < 10 ? 1 : 0, '0');
        return Text += std::to_string(Value);
    };
    // Minutes get a leading zero only behind hours, so 65 seconds read "1:05.0".
    std::string Text = Seconds >= 3600 ? std::to_string(Seconds / 3600) + ":" + Two(Seconds / 60 % 60)
                                       : std::to_string(Seconds / 60);
    return Text + ":" + Two(Seconds % 60) + "." + std::to_string(Tenths % 10);
}

std::string SoundLine(const TSoundInfo& Sound) {
    // Any format but WAV is named Vorbis, so call this only for a sound that SoundOf recognised.
    const char* Kind = Sound.Format == TSoundInfo::sfWave ? str::PreviewSoundWave : str::PreviewSoundVorbis;
    std::string Line =
        Format(str::PreviewSoundLine, {Kind, SoundLengthText(Sound.LengthMs),
                                       std::to_string(Sound.SampleRate), std::to_string(Sound.Channels)});
    if (Sound.BitsPerSample > 0)
        Line += Format(str::PreviewSoundBits, {std::to_string(Sound.BitsPerSample)});
    return Line;
}

} // namespace olven::viewer::logic
