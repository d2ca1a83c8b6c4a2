// Sounds in the preview without any window or player: which bytes are a
// sound, their length, what a player is handed and the texts.
#include "PreviewSound.h"
#include "PreviewContent.h"

#include "Format.h"
#include "SoundBytes.h"
#include "Strings.h"
#include "VolumeBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace olven::viewer::logic {
namespace {

using olven::test::TWaveSpec;
using olven::test::VorbisBytes;
using olven::test::WaveBytes;

// The fixtures build their files as strings; this copies each char into the unsigned bytes the
// preview code takes, zero bytes included.
std::vector<unsigned char> Bytes(const std::string& Text) {
    return std::vector<unsigned char>(Text.begin(), Text.end());
}

// One input with the sound expected of it. Where Size is larger than Bytes, the row stands for an
// entry of which only the beginning was read.
struct TSoundCase {
    const char* What;
    std::string Bytes;
    std::int64_t Size; // of the entry; -1: all of Bytes
    TSoundInfo::TFormat Format;
    std::int64_t LengthMs;
    std::uint32_t Rate, Channels, Bits;
};

TEST(PreviewSound, TheHeaderSaysWhetherItIsASoundAndHowLong) {
    const std::string Wave = WaveBytes();
    // 154350 samples at 44100 a second make the 3500 ms its row expects.
    const std::string Vorbis = VorbisBytes(44100, 2, 44100 * 3 + 22050);
    std::string DataFirst = WaveBytes();
    // Offset 12 holds the id of the first chunk, after the RIFF id, its size and "WAVE". Renaming
    // "fmt " there leaves samples that nothing has described yet.
    DataFirst.replace(12, 4, "data");
    std::string NoChannels = WaveBytes();
    // Bytes 22 and 23 are the channel count, low byte first, so clearing byte 22 turns one channel
    // into none.
    NoChannels[22] = 0;
    std::string Opus = VorbisBytes();
    // An Ogg page header of 27 bytes, one segment length and the packet's type byte come before
    // offset 29, where the six letters "vorbis" stand. The replacement is six letters too, so
    // nothing else in the page moves.
    Opus.replace(29, 6, "OpusHd");
    const TSoundCase Cases[] = {
        {"mono WAV", Wave, -1, TSoundInfo::sfWave, 1000, 8000, 1, 16},
        {"stereo WAV", WaveBytes({44100, 2, 16, 110250}), -1, TSoundInfo::sfWave, 2500, 44100, 2, 16},
        {"a chunk before fmt", WaveBytes({.Extra = 33}), -1, TSoundInfo::sfWave, 1000, 8000, 1, 16},
        {"float samples", WaveBytes({.Bits = 32, .Tag = 3}), -1, TSoundInfo::sfWave, 1000, 8000, 1, 32},
        {"compressed samples have no bits", WaveBytes({.Tag = 2}), -1, TSoundInfo::sfWave, 1000, 8000, 1, 0},
        // The length is what the entry holds, whatever the header claims.
        {"data claimed past the entry", WaveBytes({.ClaimedData = 0xFFFFFFFF}), -1, TSoundInfo::sfWave, 1000,
         8000, 1, 16},
        {"a cut entry still has its length", Wave.substr(0, 4000), 16044, TSoundInfo::sfWave, 1000, 8000, 1,
         16},
        {"Vorbis", Vorbis, -1, TSoundInfo::sfVorbis, 3500, 44100, 2, 0},
        {"Vorbis cut before its last page", Vorbis.substr(0, 100), 900, TSoundInfo::sfVorbis, -1, 44100, 2,
         0},
        {"Vorbis without a sample position", VorbisBytes(22050, 1, ~std::uint64_t{0}), -1,
         TSoundInfo::sfVorbis, -1, 22050, 1, 0},
        {"another codec in Ogg", Opus, -1, TSoundInfo::sfNone, -1, 0, 0, 0},
        {"data before fmt", DataFirst, -1, TSoundInfo::sfNone, -1, 0, 0, 0},
        {"no channels", NoChannels, -1, TSoundInfo::sfNone, -1, 0, 0, 0},
        {"header cut short", Wave.substr(0, 30), 16044, TSoundInfo::sfNone, -1, 0, 0, 0},
        {"another RIFF", "RIFF\x04\0\0\0AVI ", -1, TSoundInfo::sfNone, -1, 0, 0, 0},
        {"text", "RIFF is a word", -1, TSoundInfo::sfNone, -1, 0, 0, 0},
        {"nothing", "", -1, TSoundInfo::sfNone, -1, 0, 0, 0},
    };
    for (const TSoundCase& C : Cases) {
        // For the cut WAV, 4000 bytes are passed with a size of 16044: 16000 bytes of samples at
        // 16000 a second give the expected 1000 ms, though a quarter of them is there.
        const std::uint32_t Size = static_cast<std::uint32_t>(C.Size < 0 ? C.Bytes.size() : C.Size);
        const TSoundInfo Sound = SoundOf(Bytes(C.Bytes), Size);
        EXPECT_EQ(Sound.Format, C.Format) << C.What;
        // For what is no sound only the format is compared; the -1 and the zeros in those rows
        // merely fill the fields.
        if (C.Format == TSoundInfo::sfNone)
            continue;
        EXPECT_EQ(Sound.LengthMs, C.LengthMs) << C.What;
        EXPECT_EQ(Sound.SampleRate, C.Rate) << C.What;
        EXPECT_EQ(Sound.Channels, C.Channels) << C.What;
        EXPECT_EQ(Sound.BitsPerSample, C.Bits) << C.What;
    }
}

TEST(PreviewSound, APlayerIsHandedAWaveAsLongAsWhatWasRead) {
    const std::string Whole = WaveBytes();
    // 1044 bytes are the 44 of the header and 1000 of samples, out of an entry of 16044.
    const std::vector<unsigned char> Cut = Bytes(Whole.substr(0, 1044));
    const std::vector<unsigned char> Playable = PlayableSound(Cut, SoundOf(Cut, 16044));
    // The RIFF size and the data size now count what is there.
    std::string Expected = Whole.substr(0, 1044);
    // 0x040C is 1036, the 1044 bytes less the 8 of the RIFF id and size. The length 4 is given
    // because a string made from the bare literal would end at its first zero.
    Expected.replace(4, 4, std::string("\x0C\x04\0\0", 4));
    // 0x03E8 is 1000, the 1044 bytes less the header's 44.
    Expected.replace(40, 4, std::string("\xE8\x03\0\0", 4));
    EXPECT_EQ(std::string(Playable.begin(), Playable.end()), Expected);
    // A wave read whole comes back byte for byte, as its sizes already match.
    EXPECT_EQ(PlayableSound(Bytes(Whole), SoundOf(Bytes(Whole), 16044)), Bytes(Whole));
    const std::vector<unsigned char> Vorbis = Bytes(VorbisBytes().substr(0, 200));
    // Vorbis is handed on unchanged even when only 200 of its 900 bytes were read.
    EXPECT_EQ(PlayableSound(Vorbis, SoundOf(Vorbis, 900)), Vorbis);
}

TEST(PreviewSound, LengthAndLineTexts) {
    // Tenths are cut, not rounded: 2599 ms gives 2.5. Hours appear only once there is one, so
    // 3723000 ms is 1:02:03.0 while ten minutes stay 10:00.0.
    const std::pair<std::int64_t, const char*> Lengths[] = {
        {0, "0:00.0"},       {2599, "0:02.5"},       {62500, "1:02.5"},
        {600000, "10:00.0"}, {3723000, "1:02:03.0"}, {-1, str::PreviewSoundLengthUnknown}};
    for (const auto& [Ms, Text] : Lengths)
        EXPECT_EQ(SoundLengthText(Ms), Text) << Ms;
    // The bits are a text of their own added after the line; the Vorbis line below, whose sound
    // has 0 bits, must come without it.
    EXPECT_EQ(SoundLine(SoundOf(Bytes(WaveBytes()), 16044)),
              Format(str::PreviewSoundLine, {str::PreviewSoundWave, "0:01.0", "8000", "1"}) +
                  Format(str::PreviewSoundBits, {"16"}));
    const std::string Vorbis = VorbisBytes();
    EXPECT_EQ(SoundLine(SoundOf(Bytes(Vorbis), static_cast<std::uint32_t>(Vorbis.size()))),
              Format(str::PreviewSoundLine, {str::PreviewSoundVorbis, "0:03.0", "44100", "2"}));
}

TEST(PreviewSound, APreviewPlaysASoundButNeverADamagedOne) {
    const TCodePage Latin;
    // The decoder would accept anything as a picture, so a count still at 0 shows that it was not
    // even asked.
    int Decodes = 0;
    const TImageDecoder Decoder = [&](const std::vector<unsigned char>&, const std::string&) {
        ++Decodes;
        return true;
    };
    const std::vector<unsigned char> Wave = Bytes(WaveBytes());
    TPreviewContent P = DecidePreviewContent(Wave, 16044, "a.wav", Latin, false, Decoder, {"wav"});
    EXPECT_EQ(P.Kind, TPreviewContent::pkSound);
    // The content carries the wave's bytes themselves, ready for a player.
    EXPECT_EQ(P.SoundBytes, Wave);
    EXPECT_EQ(P.Sound.LengthMs, 1000);
    EXPECT_EQ(P.Note, "");
    EXPECT_EQ(Decodes, 0);
    // Damaged: the bytes as they are, no sound and no picture.
    P = DecidePreviewContent(Wave, 16044, "a.wav", Latin, true, Decoder, {"wav"});
    // The bytes and the name are the same as above; the damage flag alone turns the sound into a
    // hex view.
    EXPECT_EQ(P.Kind, TPreviewContent::pkHex);
    EXPECT_TRUE(P.SoundBytes.empty());
    EXPECT_EQ(Decodes, 0);
    // The name alone makes no sound.
    P = DecidePreviewContent(Bytes("not a sound"), 11, "a.wav", Latin, false, nullptr, {});
    EXPECT_EQ(P.Kind, TPreviewContent::pkText);
}

TEST(PreviewSound, ACompressedWaveEntryPlaysFromTheEnginesBytes) {
    // 20000 frames at 8000 a second give the 2500 ms expected below.
    const std::string Wave = WaveBytes({.Frames = 20000});
    olven::test::TempDir Temp;
    const std::string Volume =
        Temp.Write("s.pak", olven::test::Vol().Add(olven::test::File("s.wav", Wave).Compressed()).Bytes());
    TOlvenPakVolume Reader;
    Reader.Open(Volume);
    // An assertion that ends the test, since the next line takes item 0.
    ASSERT_EQ(Reader.Root().Count(), 1);
    const TOlvenPakEntry& Entry = *Reader.Root().Items(0);
    const TPreviewContent P =
        BuildPreviewContent(NativeFileSystem(), Volume, Entry.Data, Reader.CodePage, nullptr, {});
    EXPECT_EQ(P.Kind, TPreviewContent::pkSound);
    // Equal to the wave before packing, so the preview holds the unpacked bytes and not those
    // stored in the volume.
    EXPECT_EQ(P.SoundBytes, Bytes(Wave));
    EXPECT_EQ(P.Sound.LengthMs, 2500);
}

} // namespace
} // namespace olven::viewer::logic
