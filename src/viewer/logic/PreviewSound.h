// Sounds in the preview: which entries are sounds the faces play (a RIFF
// WAVE, an Ogg Vorbis stream), their length from their headers, the bytes a
// player is handed and the texts the pane shows. The faces only play.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace olven::viewer::logic {

struct TSoundInfo {
    enum TFormat { sfNone, sfWave, sfVorbis };
    TFormat Format = sfNone;
    std::uint32_t SampleRate = 0;
    std::uint32_t Channels = 0;
    // Of WAV samples; 0 where the format has none (Vorbis, compressed WAV).
    std::uint32_t BitsPerSample = 0;
    // In milliseconds; -1 when the bytes read do not tell it.
    std::int64_t LengthMs = -1;
};

// What the first bytes of an entry of Size bytes say of it as a sound. A WAV
// needs its "fmt " chunk with a sample rate, channels and byte rate before
// its "data" chunk, within Bytes; its length is the data's, as far as the
// entry holds it. An Ogg stream needs a Vorbis identification header in its
// first page; its length is the last page's sample position, known when
// Bytes hold the whole entry.
TSoundInfo SoundOf(const std::vector<unsigned char>& Bytes, std::uint32_t Size);

// The bytes a player is handed for a sound of Bytes: a WAV whose data chunk
// claims more than Bytes hold is cut to what they hold, its sizes mended to
// match, so that a player plays what was read instead of refusing it; any
// other sound as it is.
std::vector<unsigned char> PlayableSound(const std::vector<unsigned char>& Bytes, const TSoundInfo& Sound);

// "1:02.5" (minutes, seconds and tenths), "1:02:03.0" from an hour on,
// "length unknown" for -1.
std::string SoundLengthText(std::int64_t LengthMs);
// The line above the player: format, length, rate, channels and bits.
std::string SoundLine(const TSoundInfo& Sound);

} // namespace olven::viewer::logic
