#pragma once
// Shared helpers for the tests: temporary folders, files, external tools.
#include <cstdint>
#include <string>
#include <vector>

namespace adec_test {

std::string DataPath(const std::string& name);
std::string SamplePath(const std::string& name);
std::string BuildPath(const std::string& name);

// A fresh folder removed with its contents at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

// Runs a shell command; returns its exit status (-1 when it could not run).
int Run(const std::string& command);
// Runs a shell command and returns what it printed on standard output.
std::string RunCapture(const std::string& command);
std::string Quote(const std::string& s);
// Debian's Python, which has python3-mutagen (a python3 earlier on PATH may not).
inline const char* kPython = "/usr/bin/python3";
// What Debian's Python prints running `script` with `args` (already quoted for the shell).
std::string PythonOutput(const std::string& script, const std::string& args);

// A synthesized WAV file (sox, repeatable: the same bytes on every run): a chord of tones with a slow tremolo.
void SynthWav(const std::string& path, double seconds, int rate, int channels);
// oggenc at the given quality; extra options are passed on (e.g. tags).
void EncodeOgg(const std::string& wav, const std::string& ogg, int quality = 2, const std::string& extra = "");
// 16-bit signed little-endian PCM as oggdec decodes it (all channels, interleaved).
std::vector<int16_t> OggdecPcm(const std::string& ogg);
std::vector<int16_t> ToSamples(const uint8_t* bytes, size_t n);

// Open file descriptors of this process.
int OpenFdCount();

}  // namespace adec_test
