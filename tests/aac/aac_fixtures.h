#pragma once
// AAC test files made once per test run with sox and ffmpeg, and the independent
// decodes (faad, ffmpeg) they are compared with.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace aac_test {

// Path of a fixture, made on first use: "stereo48.aac", "stereo48.m4a", "mono44.aac",
// "mono44.m4a", "surround48.aac", "surround48.m4a", "stereo22.aac", "stereo22.m4a",
// "stereo24.m4a", "tagged.m4a", "long48.m4a", "long48.aac".
const std::string& Fixture(const std::string& name);
// The frames of a 48 kHz stereo ADTS stream behind an ADIF header (variable rate,
// 128000 bit/s, one program configuration element with one channel pair).
std::vector<uint8_t> AdifFromAdts(const std::vector<uint8_t>& adts);
// An MP4 file with an MPEG-4 video track first and the AAC track second.
const std::string& VideoFirstMp4();
// A fresh file in the run's folder (not made).
std::string Scratch(const std::string& name);

struct Wav {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples;  // interleaved
    size_t headerBytes = 0;
};
// Parses a 16-bit PCM WAV file (plain or extensible).
Wav ReadWav(const std::string& path);
// faad's decode of a file.
Wav FaadDecode(const std::string& path);
// ffmpeg's decode of a file as interleaved 16-bit PCM at the stream's own rate.
std::vector<int16_t> FfmpegPcm(const std::string& path);
// ffprobe's number of audio frames and its duration in seconds.
int FfprobeFrames(const std::string& path);
double FfprobeDuration(const std::string& path);
// Runs python3 with mutagen on a script; returns what it printed.
std::string Mutagen(const std::string& script);

// Runs fn with standard error sent to a file; returns what was written there.
std::string CaptureStderr(const std::function<void()>& fn);
int CountLines(const std::string& text, const std::string& prefix);

}  // namespace aac_test
