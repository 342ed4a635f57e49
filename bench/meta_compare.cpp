// The metadata record beside TagLib, in one process, on the same files:
//   adec_meta_compare per FILE...     microseconds and bytes read per file, each side
//   adec_meta_compare taglib FILE...  one line per file from TagLib
//   adec_meta_compare taglib-list LIST  the same for the paths listed in LIST (the folder row's peer loop)
//   adec_meta_compare loop N FILE...  N records of each file, quietly (a loop for a profiler)
// Each side reads what a library scan asks for: the tags and the average-accuracy audio
// properties (TagLib's FileRef), or CAdec::Open and FillMetaData. Bytes read are the process's
// rchar (/proc/self/io): every byte a read call returned, whichever file it came from.
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "adec.h"

namespace {

using Clock = std::chrono::steady_clock;

long long ReadChars() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

int AdecRecord(const char* path) {
    CAdec dec;
    TMetaData meta;
    if (!dec.Open(path)) return -1;
    dec.FillMetaData(&meta);
    return meta.Duration + meta.Bitrate + meta.Title[0];
}

int TaglibRecord(const char* path) {
    TagLib::FileRef ref(path, true, TagLib::AudioProperties::Average);
    if (ref.isNull()) return -1;
    int sum = 0;
    if (TagLib::Tag* tag = ref.tag()) {
        sum += static_cast<int>(tag->title().size() + tag->artist().size() + tag->album().size() + tag->genre().size());
        sum += static_cast<int>(tag->year() + tag->track());
    }
    if (TagLib::AudioProperties* p = ref.audioProperties()) {
        sum += p->lengthInSeconds() + p->bitrate() + p->sampleRate() + p->channels();
    }
    return sum;
}

struct Figure {
    double micros = 0;   // median time per file
    long long bytes = 0;  // bytes read per file
    bool ok = false;
};

// The median of `runs` timed reads after one untimed one (files are in the page cache).
Figure Measure(int (*record)(const char*), const char* path, int runs) {
    Figure f;
    f.ok = record(path) >= 0;
    const long long before = ReadChars();
    record(path);
    f.bytes = ReadChars() - before;
    std::vector<double> times;
    volatile int sink = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        sink = sink + record(path);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    f.micros = times[static_cast<size_t>(runs / 2)];
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s per|taglib FILE...\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "loop" && argc > 3) {
        const int n = std::atoi(argv[2]);
        long long sum = 0;
        for (int k = 0; k < n; ++k) {
            for (int i = 3; i < argc; ++i) sum += AdecRecord(argv[i]);
        }
        return sum == 42 ? 1 : 0;
    }
    if (mode == "taglib-list") {
        std::ifstream list(argv[2]);
        for (std::string path; std::getline(list, path);) std::printf("%s %d\n", path.c_str(), TaglibRecord(path.c_str()));
        return 0;
    }
    if (mode == "taglib") {
        for (int i = 2; i < argc; ++i) std::printf("%s %d\n", argv[i], TaglibRecord(argv[i]));
        return 0;
    }
    std::printf("%-14s %10s %10s %7s %10s %10s %7s\n", "file", "adec us", "taglib us", "ratio", "adec B", "taglib B",
                "ratio");
    for (int i = 2; i < argc; ++i) {
        const char* path = argv[i];
        const char* slash = std::strrchr(path, '/');
        const Figure a = Measure(AdecRecord, path, 201);
        const Figure t = Measure(TaglibRecord, path, 201);
        std::printf("%-14s %10.1f", slash ? slash + 1 : path, a.micros);
        if (t.ok) {
            std::printf(" %10.1f %7.2f %10lld %10lld %7.2f\n", t.micros, a.micros / t.micros, a.bytes, t.bytes,
                        static_cast<double>(a.bytes) / static_cast<double>(t.bytes));
        } else {
            std::printf(" %10s %7s %10lld %10s %7s\n", "-", "-", a.bytes, "-", "-");
        }
    }
    return 0;
}
