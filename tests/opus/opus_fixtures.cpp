/*
 * Runs command-line encoders and decoders to produce Opus test files and the reference results
 * that the library is compared with. Everything lands in one temporary folder shared by the whole
 * process, so equal names mean the same file. Get encodes a fixture on first request and hands out
 * the stored entry afterwards; CopyOf gives a test its own copy to alter, leaving the shared one
 * as it was. References come from opusdec as raw samples or as a WAV file, and ExpectLikeOpusdec
 * compares samples with them.
 */
#include "opus_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>

#include "support/test_support.h"

namespace opus_test {
namespace {

using adec_test::Quote;

adec_test::TempDir& Dir() {
    static adec_test::TempDir dir;  // removed when the run ends
    return dir;
}

// Returns void because ASSERT_EQ needs that. A failure is recorded but leaves only this function,
// so callers carry on and may return the path of a file that was not made.
void Make(const std::string& command) { ASSERT_EQ(adec_test::Run(command), 0) << command; }

// The name alone decides: a WAV of that name already in the folder is returned as it is, and the
// other arguments count only when it is made. Each name must therefore keep one set of arguments,
// as "stereo" does with 7.3 s, 44100 Hz and 2 channels.
std::string SourceWav(const std::string& name, double seconds, int rate, int channels) {
    const std::string wav = Dir().File(name + ".wav");
    if (!adec_test::FileExists(wav)) adec_test::SynthWav(wav, seconds, rate, channels);
    return wav;
}

// A small PNG made by sox (a spectrogram of the source), so the picture is a real image.
std::string Picture() {
    const std::string png = Dir().File("cover.png");
    if (!adec_test::FileExists(png)) {
        Make("sox " + Quote(SourceWav("stereo", 7.3, 44100, 2)) + " -n spectrogram -x 300 -y 257 -o " + Quote(png));
    }
    return png;
}

// The channels and seconds returned repeat the arguments given to SourceWav and must change with
// them, since tests hold decoded lengths against them. Opus decodes at 48 kHz whatever the source
// rate, so 7.3 s should give 350400 samples per channel.
Fixture MakeFixture(const std::string& name) {
    const std::string out = Dir().File(name + ".opus");
    const std::string enc = "opusenc --quiet ";
    if (name == "stereo") {
        Make(enc + "--bitrate 96 --title Tones --artist adec --album Samples --genre Synthesized "
                   "--date 2005-03-01 --comment TRACKNUMBER=7/12 " +
             Quote(SourceWav("stereo", 7.3, 44100, 2)) + " " + Quote(out));
        return {out, 2, 7.3};
    }
    if (name == "mono") {
        Make(enc + "--bitrate 24 " + Quote(SourceWav("mono", 3.2, 16000, 1)) + " " + Quote(out));
        return {out, 1, 3.2};
    }
    if (name == "surround") {
        // (opusenc names the extensible WAV header's fact chunk that it skips)
        Make(enc + "--bitrate 256 " + Quote(SourceWav("surround", 2.1, 48000, 6)) + " " + Quote(out) + " 2>/dev/null");
        return {out, 6, 2.1};
    }
    if (name == "ffmpeg") {
        // There is no -y here, so ffmpeg would not simply overwrite an existing output; Get
        // calling this once per name keeps that from arising.
        Make("ffmpeg -v quiet -i " + Quote(SourceWav("stereo", 7.3, 44100, 2)) +
             " -c:a libopus -b:a 64k -metadata title=FF -metadata artist=Peg " + Quote(out));
        return {out, 2, 7.3};
    }
    if (name == "picture") {
        // The R128 gains are in 1/256 dB: -512 is -2 dB and -256 is -1 dB.
        Make(enc + "--bitrate 64 --title Tones --artist adec --comment R128_TRACK_GAIN=-512 "
                   "--comment R128_ALBUM_GAIN=-256 --comment COMMENT=kept --picture " +
             Quote(Picture()) + " " + Quote(SourceWav("stereo", 7.3, 44100, 2)) + " " + Quote(out));
        return {out, 2, 7.3};
    }
    // The empty fixture returned here is stored by Get like any other, so a second request for the
    // same name reports no failure of its own.
    ADD_FAILURE() << "no fixture " << name;
    return {};
}

}  // namespace

const Fixture& Get(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, Fixture> made;
    // Held while the fixture is encoded, so two threads cannot both make it. The mutex is not
    // recursive: MakeFixture must not call Get.
    std::lock_guard<std::mutex> lock(mutex);
    auto it = made.find(name);
    if (it == made.end()) it = made.emplace(name, MakeFixture(name)).first;
    // References into a std::map survive later insertions, so callers may keep this one while
    // other fixtures are made.
    return it->second;
}

std::string Scratch(const std::string& name) { return Dir().File(name); }

// The extension includes its dot, and an empty one means ".opus". An earlier copy under the same
// name is overwritten.
std::string CopyOf(const std::string& name, const std::string& as, const std::string& extension) {
    const std::string path = Scratch(as + (extension.empty() ? ".opus" : extension));
    std::filesystem::copy_file(Get(name).path, path, std::filesystem::copy_options::overwrite_existing);
    return path;
}

std::vector<int16_t> OpusdecPcm(const std::string& path) {
    const std::string raw = Scratch("opusdec.raw");
    // Removed first so that a failing opusdec cannot leave the previous call's samples to be read
    // as this one's.
    std::remove(raw.c_str());
    Make("opusdec --quiet --rate 48000 --no-dither " + Quote(path) + " " + Quote(raw));
    const auto bytes = adec_test::ReadFile(raw);
    return adec_test::ToSamples(bytes.data(), bytes.size());
}

// Walks the RIFF chunks up to "data", so "fmt " has to come before it to be seen. A file that is
// too short or not RIFF gives a default Wav.
Wav ReadWav(const std::string& path) {
    const auto b = adec_test::ReadFile(path);
    Wav w;
    auto le16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
    auto le32 = [&](size_t at) { return le16(at) | le16(at + 2) << 16; };
    if (b.size() < 12 || !std::equal(b.begin(), b.begin() + 4, "RIFF")) return w;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = le32(at + 4);
        const size_t body = at + 8;
        if (std::equal(b.begin() + long(at), b.begin() + long(at) + 4, "fmt ") && body + 16 <= b.size()) {
            w.channels = static_cast<int>(le16(body + 2));
            w.rate = static_cast<int>(le32(body + 4));
            // Only the extensible format, tag 0xFFFE, has a speaker mask; it follows the 16 basic
            // bytes and two 16-bit fields, hence offset 20.
            if (le16(body) == 0xFFFE && size >= 24 && body + 24 <= b.size()) w.mask = le32(body + 20);
        }
        if (std::equal(b.begin() + long(at), b.begin() + long(at) + 4, "data")) {
            // A stated size running past the end of the file is cut to the bytes that are there.
            w.samples = adec_test::ToSamples(&b[body], std::min<size_t>(size, b.size() - body));
            break;
        }
        // Chunks are padded to an even length that the size leaves out: a 5-byte chunk advances by
        // 8 + 5 + 1 = 14.
        at = body + size + (size & 1);
    }
    return w;
}

Wav OpusdecWav(const std::string& path) {
    const std::string wav = Scratch("opusdec.wav");
    std::remove(wav.c_str());
    Make("opusdec --quiet --rate 48000 --no-dither " + Quote(path) + " " + Quote(wav));
    return ReadWav(wav);
}

void ExpectLikeOpusdec(const std::vector<int16_t>& got, const std::vector<int16_t>& want, const std::string& what) {
    // Must stop here on a mismatch, because the loop indexes both vectors by the length of the
    // first.
    ASSERT_EQ(got.size(), want.size()) << what;
    int worst = 0;
    size_t off = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const int d = std::abs(got[i] - want[i]);
        worst = std::max(worst, d);
        if (d != 0) ++off;
    }
    EXPECT_LE(worst, kOpusdecTolerance) << what << ": " << off << " of " << got.size() << " samples differ";
}

std::string Opusinfo(const std::string& path, const std::string& label) {
    std::istringstream lines(adec_test::RunCapture("opusinfo " + Quote(path) + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        // Matches the label anywhere in the line and takes the first hit, so a label that ends a
        // longer one can match that line instead. With label "Title", a line "Title: Tones" gives
        // "Tones"; no match gives an empty string.
        const size_t at = line.find(label + ":");
        if (at == std::string::npos) continue;
        std::string value = line.substr(at + label.size() + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        return value;
    }
    return {};
}

// The script goes through a file, so its own quotes and newlines need no shell escaping. Each call
// overwrites the one before.
std::string Mutagen(const std::string& script) {
    const std::string file = Scratch("tag_script.py");
    adec_test::WriteText(file, script);
    return adec_test::RunCapture(std::string(adec_test::kPython) + " " + Quote(file));
}

}  // namespace opus_test
