/*
 * Makes the audio files the AAC tests run on and gives them reference results from outside tools.
 * Fixtures are synthesized and encoded with ffmpeg on first use, then cached by name for the rest
 * of the run, so tests must treat them as read-only and write to scratch paths instead. Both live
 * in one temporary folder. The reference helpers run faad, ffmpeg, ffprobe or a Python script
 * through the shell and turn the output into samples, numbers or text, so these tools must be
 * installed.
 */
#include "aac_fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>

#include "support/test_support.h"

namespace aac_test {
namespace {

using adec_test::Quote;
using adec_test::Run;
using adec_test::RunCapture;

adec_test::TempDir& Folder() {
    static adec_test::TempDir dir;  // removed with its files when the run ends
    return dir;
}

// What to synthesize and how to wrap it; extra is put into the ffmpeg command as it stands, so its
// values must carry their own shell quotes.
struct Recipe {
    double seconds;
    int rate;
    int channels;
    std::string container;  // "adts" or "m4a"
    std::string extra;
};

const std::map<std::string, Recipe>& Recipes() {
    static const std::map<std::string, Recipe> recipes = {
        {"stereo48.aac", {4, 48000, 2, "adts", ""}},
        {"stereo48.m4a", {4, 48000, 2, "m4a", ""}},
        {"mono44.aac", {3, 44100, 1, "adts", ""}},
        {"mono44.m4a", {3, 44100, 1, "m4a", ""}},
        {"surround48.aac", {3, 48000, 6, "adts", ""}},
        {"surround48.m4a", {3, 48000, 6, "m4a", ""}},
        {"stereo22.aac", {3, 22050, 2, "adts", ""}},
        {"stereo22.m4a", {3, 22050, 2, "m4a", ""}},
        {"stereo24.m4a", {3, 24000, 2, "m4a", ""}},
        {"tagged.m4a",
         {2, 44100, 2, "m4a",
          "-metadata title='Títle ☃' -metadata artist='Ärtist' -metadata album=Album -metadata genre=Jazz "
          "-metadata date=1999 -metadata track=12/14 -metadata composer='Cömposer'"}},
        {"long48.m4a", {50, 48000, 2, "m4a", ""}},
        {"long48.aac", {50, 48000, 2, "adts", ""}},
    };
    return recipes;
}

// Returns nothing because ASSERT_EQ may only be used in void functions. The bit rate grows with
// the channels, 48k for each: 96k for stereo and 288k for six.
void Make(const std::string& name, const std::string& out) {
    const Recipe& r = Recipes().at(name);
    const std::string wav = Folder().File(name + ".wav");
    adec_test::SynthWav(wav, r.seconds, r.rate, r.channels);
    const std::string format = r.container == "adts" ? "-f adts" : "";
    const std::string cmd = "ffmpeg -v error -y -i " + Quote(wav) + " " + r.extra + " -c:a aac -b:a " +
                            std::to_string(48 * r.channels) + "k " + format + " " + Quote(out);
    ASSERT_EQ(Run(cmd), 0) << cmd;
    std::remove(wav.c_str());
}

// The top byte is widened to unsigned first, since shifting an int by 24 could run into its sign
// bit.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

}  // namespace

// The returned reference stays valid while more fixtures are added, because a std::map does not
// move its entries. A name without a recipe makes the lookup in Make throw.
const std::string& Fixture(const std::string& name) {
    static std::map<std::string, std::string> made;
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    const std::string out = Folder().File(name);
    Make(name, out);
    return made[name] = out;
}

// Builds one ADIF header bit by bit and appends the frames without their ADTS headers. The
// header's fields are fixed to 48 kHz stereo LC, so the input has to be such a stream.
std::vector<uint8_t> AdifFromAdts(const std::vector<uint8_t>& adts) {
    std::vector<int> bits;
    // Appends the lowest n bits of v, highest first: put(3, 4) adds 0, 0, 1, 1.
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
    };
    for (char c : std::string("ADIF")) put(static_cast<uint8_t>(c), 8);
    put(0, 3);  // no copyright id, original_copy, home
    put(1, 1);  // variable rate
    put(128000, 23);
    // The field holds the number of program config elements less one, so 0 stands for one.
    put(0, 4);                                    // one PCE
    put(0, 4), put(1, 2), put(3, 4);              // tag, LC, 48000 Hz
    put(1, 4), put(0, 4), put(0, 4), put(0, 2);   // one front element
    put(0, 3), put(0, 4), put(0, 3);              // no assoc, cc, mixdowns
    put(1, 1), put(0, 4);                         // the front element is a pair
    while (bits.size() % 8 != 0) bits.push_back(0);
    // The comment length has to start on a byte boundary, so it comes after the padding.
    put(0, 8);  // no comment
    std::vector<uint8_t> out(bits.size() / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) out[i / 8] |= static_cast<uint8_t>(bits[i] << (7 - i % 8));
    for (size_t at = 0; at + 7 <= adts.size();) {
        // The 13-bit frame length is spread over three bytes and includes the header: low bits 0,
        // then 0x20 and 0x40, give 256 + 2 = 258, of which 251 bytes are copied. Skipping 7 bytes
        // assumes headers without a checksum.
        const size_t len = ((adts[at + 3] & 3u) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5);
        // A length below 7 could not even cover the header, and 0 would keep the loop in place
        // forever.
        if (len < 7 || at + len > adts.size()) break;
        out.insert(out.end(), adts.begin() + static_cast<long>(at + 7), adts.begin() + static_cast<long>(at + len));
        at += len;
    }
    return out;
}

const std::string& VideoFirstMp4() {
    static const std::string path = [] {
        const std::string out = Folder().File("videofirst.mp4");
        // The video is mapped first so that the audio becomes the second track. It is copied, not
        // encoded again, so it can be compared with the source fixture.
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -i " +
                                Quote(Fixture("stereo48.m4a")) +
                                " -map 0:v -map 1:a -c:v mpeg4 -c:a copy -shortest " + Quote(out);
        EXPECT_EQ(Run(cmd), 0) << cmd;
        return out;
    }();
    return path;
}

std::string Scratch(const std::string& name) {
    // The running number keeps repeated names apart: two calls for "out.wav" in one run give
    // different files.
    static int serial = 0;
    return Folder().File(std::to_string(++serial) + "_" + name);
}

Wav ReadWav(const std::string& path) {
    Wav wav;
    const std::vector<uint8_t> bytes = adec_test::ReadFile(path);
    // Chunks start after the 12 bytes of RIFF mark, size and WAVE mark.
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = Le32(&bytes[at + 4]);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 24 <= bytes.size()) {
            wav.channels = bytes[at + 10] | (bytes[at + 11] << 8);
            wav.rate = static_cast<int>(Le32(&bytes[at + 12]));
        }
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            wav.headerBytes = at + 8;
            // Takes everything up to the end of the file and ignores the size in the data chunk,
            // so surplus bytes written after the audio show up in comparisons.
            wav.samples = adec_test::ToSamples(bytes.data() + at + 8, bytes.size() - at - 8);
            break;
        }
        at += 8 + size;
    }
    return wav;
}

Wav FaadDecode(const std::string& path) {
    const std::string out = Scratch("faad.wav");
    // A failing faad is recorded but does not stop the test here; the caller goes on with whatever
    // was read.
    EXPECT_EQ(Run("faad -q -o " + Quote(out) + " " + Quote(path) + " >/dev/null 2>&1"), 0);
    Wav wav = ReadWav(out);
    std::remove(out.c_str());
    return wav;
}

std::vector<int16_t> FfmpegPcm(const std::string& path) {
    // No rate or channel count is asked for, so the samples come out interleaved as the stream has
    // them.
    const std::string raw = RunCapture("ffmpeg -v error -i " + Quote(path) + " -f s16le -");
    return adec_test::ToSamples(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
}

int FfprobeFrames(const std::string& path) {
    // Counts the packets of the first audio stream without decoding them. Empty output turns into
    // 0.
    return std::atoi(RunCapture("ffprobe -v error -select_streams a:0 -count_packets -show_entries "
                                "stream=nb_read_packets -of csv=p=0 " +
                                Quote(path))
                         .c_str());
}

double FfprobeDuration(const std::string& path) {
    return std::atof(
        RunCapture("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(path)).c_str());
}

std::string Mutagen(const std::string& script) {
    const std::string file = Scratch("mutagen.py");
    adec_test::WriteText(file, script);
    // Error output is merged into the result, so a Python traceback appears in the text that the
    // test compares.
    return RunCapture("/usr/bin/python3 " + Quote(file) + " 2>&1");
}

std::string CaptureStderr(const std::function<void()>& fn) {
    const std::string file = Scratch("stderr.txt");
    // Text still buffered from before must go to the old target, and the flush after the call
    // sends what fn left buffered to the file.
    std::fflush(stderr);
    // The swap is done on descriptor 2 and not on the stream, so direct writes and those of child
    // processes are caught too.
    const int saved = ::dup(2);
    const int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    fn();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    const std::vector<uint8_t> bytes = adec_test::ReadFile(file);
    return std::string(bytes.begin(), bytes.end());
}

int CountLines(const std::string& text, const std::string& prefix) {
    int n = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line counts even without a line end.
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0) ++n;
        at = end + 1;
    }
    return n;
}

}  // namespace aac_test
