/*
 * Wraps files, temporary folders and command-line audio tools for the tests. Commands are built as
 * shell strings, with paths passed through Quote, and run either for their exit status or for
 * their standard output. Decoded audio takes the second way: the tool's raw output is captured as
 * bytes and then turned into samples.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace adec_test {

std::string DataPath(const std::string& name) { return std::string(ADEC_TEST_DATA_DIR) + "/" + name; }
std::string SamplePath(const std::string& name) { return std::string(ADEC_SAMPLES_DIR) + "/" + name; }
std::string BuildPath(const std::string& name) { return std::string(ADEC_BUILD_DIR) + "/" + name; }

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in this buffer, so the template has to be a writable
    // string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "adec-test-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    // With an error code, remove_all reports a failure without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened gives an empty vector, just like an empty file.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

int Run(const std::string& command) {
    int status = std::system(command.c_str());
    // A shell ended by a signal also gives -1, since it has no exit status.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string RunCapture(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
    // The exit status is dropped, so a failing command shows only in what it printed.
    return out;
}

std::string PythonOutput(const std::string& script, const std::string& args) {
    return RunCapture(std::string(kPython) + " -c " + Quote(script) + " " + args);
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') {
            // Inside single quotes the shell has no escape, so the quote is closed, an escaped one
            // added and a new one opened: it's becomes 'it'\''s'.
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

void SynthWav(const std::string& path, double seconds, int rate, int channels) {
    std::string cmd = "sox -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
                      Quote(path) + " synth " + std::to_string(seconds) +
                      " sine 220 sine 330 sine 440 tremolo 3 60 gain -6 2>/dev/null";
    // A failed assertion returns from this helper only; the calling test is marked as failed but
    // goes on.
    ASSERT_EQ(Run(cmd), 0) << cmd;
}

void EncodeOgg(const std::string& wav, const std::string& ogg, int quality, const std::string& extra) {
    std::string cmd = "oggenc -Q -q " + std::to_string(quality) + " " + extra + " -o " + Quote(ogg) + " " + Quote(wav);
    ASSERT_EQ(Run(cmd), 0) << cmd;
}

std::vector<int16_t> OggdecPcm(const std::string& ogg) {
    // The options ask for headerless, signed, little-endian samples, the layout ToSamples expects.
    std::string raw = RunCapture("oggdec -Q -R -b 16 -e 0 -s 1 -o - " + Quote(ogg));
    return ToSamples(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
}

std::vector<int16_t> ToSamples(const uint8_t* bytes, size_t n) {
    std::vector<int16_t> out(n / 2);
    // The low byte comes first: FE FF gives -2. An odd last byte is left out by the halved length.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

int OpenFdCount() {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) ++count;
        ::closedir(d);
    }
    // The count includes the two dot entries and the descriptor opendir itself holds, so compare
    // two results instead of reading one as an absolute number.
    return count;
}

}  // namespace adec_test
