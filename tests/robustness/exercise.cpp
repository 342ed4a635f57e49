/*
 * Puts one file through the decoder class, the exported functions and the tag update, gathering
 * what goes wrong as text instead of stopping at the first finding. ExerciseEveryExport hands a
 * single Checker to four stages, which run their calls inside Timed and add findings to it. The
 * stages depend on each other through the scratch folder: ThroughCAdec removes its WAV, because
 * ThroughUpdate later accepts nothing there but its own copy. Peak memory and open descriptors are
 * compared across the whole run, not per call.
 */
#include "exercise.h"

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "adec.h"
#include "child_run.h"
#include "facade/record_convert.h"
#include "platform/utf.h"
#include "support/test_support.h"

namespace adec_robust {
namespace {

// Collects findings over all stages; an empty string at the end means that every check held.
class Checker {
public:
    explicit Checker(const Limits& limits) : limits_(limits) {}

    // Runs one call and checks its duration.
    void Timed(const char* what, const std::function<void()>& call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Judged only after the call has returned, so a hang is not cut short here; a caller needs
        // a deadline of its own, such as RunInChild gives. With the default 2.0 and a TimeScale of
        // 3, a call of 5 s passes and one of 7 s is a finding.
        if (seconds > limits_.secondsPerCall * TimeScale()) Fail(what, "took " + std::to_string(seconds) + " s");
    }
    void Expect(bool ok, const char* what, const std::string& detail) {
        if (!ok) Fail(what, detail);
    }
    void Fail(const char* what, const std::string& detail) { findings_ += std::string(what) + ": " + detail + "; "; }
    const std::string& findings() const { return findings_; }

private:
    Limits limits_;
    std::string findings_;
};

// The search stops at the field's size, so a field without a zero byte is reported rather than
// read past its end.
bool Terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

void CheckRecord(Checker& c, const TMetaData& m) {
    c.Expect(Terminated(m.FilePath, sizeof m.FilePath) && Terminated(m.FileName, sizeof m.FileName) &&
                 Terminated(m.Title, sizeof m.Title) && Terminated(m.Artist, sizeof m.Artist) &&
                 Terminated(m.Album, sizeof m.Album) && Terminated(m.Genre, sizeof m.Genre) &&
                 Terminated(m.Composer, sizeof m.Composer) && Terminated(m.FormatName, sizeof m.FormatName),
             "FillMetaData", "a text field without terminator");
    c.Expect(m.Duration >= 0 && m.FileSize >= 0 && m.SampleRate >= 0 && m.BitsPerSample >= 0, "FillMetaData",
             "a negative duration, size or rate");
}

// Takes ownership of the block and frees it. Null is accepted as a valid answer, and so is an
// empty block without data.
void CheckBlock(Checker& c, const char* what, tDataBlock* block) {
    if (block == nullptr) return;
    c.Expect(block->Length >= 0 && (block->Length == 0 || block->Data != nullptr), what, "inconsistent block");
    if (block->Length > 0 && block->Data != nullptr) {
        // A Length of 10 reads index 9, the last byte claimed. Without volatile the unused read
        // could be optimised away.
        volatile uint8_t edge = block->Data[block->Length - 1];  // the sanitizers check the bounds
        (void)edge;
    }
    FreeDataBlock(block);
}

void ThroughCAdec(Checker& c, const std::string& path, const std::string& scratch) {
    CAdec dec;
    bool opened = false;
    c.Timed("Open", [&] { opened = dec.Open(path.c_str()); });
    // A refused file is no finding, since damaged input may be rejected; the other operations need
    // an open decoder.
    if (!opened) return;
    c.Timed("FillMetaData", [&] {
        TMetaData meta;
        dec.FillMetaData(&meta);
        CheckRecord(c, meta);
    });
    c.Timed("DecodeToMemory_partly", [&] { CheckBlock(c, "DecodeToMemory_partly", dec.DecodeToMemory_partly(1, 3)); });
    c.Timed("DecodeToMemory", [&] { CheckBlock(c, "DecodeToMemory", dec.DecodeToMemory()); });
    const std::string wav = scratch + "/out.wav";
    c.Timed("DecodeToFile", [&] { dec.DecodeToFile(wav.c_str()); });
    c.Timed("DecodeToFile_Mono", [&] { dec.DecodeToFile_Mono(wav.c_str()); });
    // Must go before ThroughUpdate runs, which counts any extra entry in the scratch folder as a
    // leftover.
    std::remove(wav.c_str());
}

TMetaData RecordFor(const std::string& path) {
    TMetaData meta{};
    // Copies at most one byte less than the field, so the zeroed record keeps its terminator; a
    // longer path is cut.
    std::strncpy(meta.FilePath, path.c_str(), sizeof meta.FilePath - 1);
    return meta;
}

void ThroughExports(Checker& c, const std::string& path) {
    c.Timed("ProcessFile", [&] {
        TMetaData meta = RecordFor(path);
        tDataBlock block{};
        const int r = ProcessFile(&meta, &block);
        c.Expect(r == 0 || r == 1, "ProcessFile", "result " + std::to_string(r));
        // The block itself lives on the stack here, so only its Data is released, unlike in
        // CheckBlock, where FreeDataBlock takes the whole block. Output is released only on result
        // 0.
        if (r == 0) FreeBuffer(block.Data);
    });
    c.Timed("ProcessFileWLF", [&] {
        TMetaData meta = RecordFor(path);
        TSampleBlock samples{};
        TWlfCounts counts{};
        counts.RateLimit = 22050;
        const int r = ProcessFileWLF(&meta, &samples, &counts);
        c.Expect(r == 0 || r == 1 || r == 111, "ProcessFileWLF", "result " + std::to_string(r));
        if (r == 0) {
            c.Expect(samples.Count >= 0 && counts.MaximaCount >= 0 && counts.MinimaCount >= 0, "ProcessFileWLF",
                     "negative counts");
            FreeBuffer(samples.Samples);
        }
    });
}

// The result codes accepted from both indexer entry points; ThroughIndexer narrows the set further
// for the wide one.
bool IndexResultDefined(int r) {
    for (int code : {0, 1, 2, 11, 12, 13, 121, 122}) {
        if (r == code) return true;
    }
    return false;
}

// Called only after result 0, when the four buffers belong to the caller.
void ReleaseIndex(TFrameValues& values, TCodeList& envelope, TCodeList& feature) {
    FreeBuffer(values.Band1Values);
    FreeBuffer(values.Band2Values);
    FreeBuffer(envelope.Items);
    FreeBuffer(feature.Items);
}

void ThroughIndexer(Checker& c, const std::string& path) {
    const TIndexParams params{45000, 3000, 100, 15000};
    c.Timed("ProcessFileA", [&] {
        TMetaData meta = RecordFor(path);
        TFrameValues values{};
        TCodeList envelope{}, feature{};
        const int r = ProcessFileA(&meta, &values, &envelope, &feature, &params);
        c.Expect(IndexResultDefined(r), "ProcessFileA", "result " + std::to_string(r));
        if (r == 0) ReleaseIndex(values, envelope, feature);
    });
    c.Timed("ProcessFileEx", [&] {
        TMetaDataW wide = WideRecord(RecordFor(path));
        TFrameValues values{};
        TCodeList envelope{}, feature{};
        const int r = ProcessFileEx(&wide, &values, &envelope, &feature, &params);
        // Result 2 is accepted from ProcessFileA but is a finding here, although the shared list
        // contains it.
        c.Expect(r != 2 && IndexResultDefined(r), "ProcessFileEx", "result " + std::to_string(r));
        if (r == 0) ReleaseIndex(values, envelope, feature);
    });
}

// A folder that cannot be opened gives an empty list, which ThroughUpdate then reports, as it
// expects exactly one entry.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        }
        ::closedir(d);
    }
    return names;
}

// For "/tmp/a.mp3" the slash is at 4 and the name starts at 5. Without a slash, npos + 1 wraps to
// 0 and the whole path is returned.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The tag update runs on a copy in a folder of its own, so leftovers show.
void ThroughUpdate(Checker& c, const std::string& path, const std::string& scratch) {
    const std::string copy = scratch + "/" + BaseName(path);
    const auto before = adec_test::ReadFile(path);
    adec_test::WriteFile(copy, before);
    // The record names the copy, so the input file itself is never handed to UpdateFile.
    TMetaData narrow = RecordFor(copy);
    std::strcpy(narrow.Title, "A new title that is longer than most");
    std::strcpy(narrow.Artist, "Artist");
    std::strcpy(narrow.Genre, "Rock");
    narrow.Year = 2024;
    narrow.Track = 9;
    const TMetaDataW wide = WideRecord(narrow);
    int r = -1;
    c.Timed("UpdateFile", [&] { r = UpdateFile(&wide); });
    c.Expect(r == 0 || r == 1 || r == 2, "UpdateFile", "result " + std::to_string(r));
    // Any nonzero result promises an untouched file, so the copy is compared byte for byte with
    // what was read before.
    if (r != 0) c.Expect(adec_test::ReadFile(copy) == before, "UpdateFile", "failed, yet the file changed");
    const auto entries = FolderEntries(scratch);
    // The size is tested first, so entries[0] is not touched when the list is empty. A vanished
    // copy is a finding too.
    c.Expect(entries.size() == 1 && entries[0] == BaseName(copy), "UpdateFile", "a file left beside the original");
    std::remove(copy.c_str());
}

long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label has 6 characters; stol skips the blanks after it and stops before the unit, so
        // "VmHWM:   20480 kB" gives 20480. Without such a line the result is 0.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Writing 5 makes Linux lower the peak to the current resident size, so that earlier work in the
// process does not hide growth. The temporary stream is flushed and closed at the end of the
// statement.
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

TMetaDataW WideRecord(const TMetaData& narrow) {
    TMetaDataW wide{};
    adec::facade::NarrowToWide(narrow, &wide);
    // The path is converted separately, after the other fields, with the capacity given in UTF-16
    // units rather than bytes.
    adec::platform::Utf8ToUtf16(narrow.FilePath, wide.FilePath, sizeof wide.FilePath / sizeof wide.FilePath[0]);
    return wide;
}

std::string ExerciseEveryExport(const std::string& path, const std::string& scratch, const Limits& limits) {
    Checker c(limits);
    ResetPeakResident();
    // Read after the reset and before the first stage, so it is the base from which growth is
    // counted.
    const long baseKb = PeakResidentKb();
    const int fds = adec_test::OpenFdCount();
    ThroughCAdec(c, path, scratch);
    ThroughExports(c, path);
    ThroughIndexer(c, path);
    ThroughUpdate(c, path, scratch);
    c.Expect(adec_test::OpenFdCount() == fds, "descriptors", "left open");
    // A base of 20480 kB and a peak of 286720 kB give 260 MB, over the default 256. The division
    // drops fractions, so 256.9 MB still passes.
    const long grownMb = (PeakResidentKb() - baseKb) / 1024;
    if (!UnderSanitizer()) c.Expect(grownMb <= limits.peakMegabytes, "memory", std::to_string(grownMb) + " MB");
    return c.findings();
}

}  // namespace adec_robust
