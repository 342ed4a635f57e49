// Resource check: every export on crafted worst-case inputs of about 1 MB, each call in a
// child process under a 256 MB address-space limit; prints the time and peak memory of each
// and flags any call over 2 s or 256 MB, or one that did not end normally.
//   adec_limits WORKDIR BASE.mp3 BASE.m4a BASE.aac BASE.ogg BASE.opus
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "adec.h"
#include "limits_inputs.h"

namespace {

// The shift is done in rlim_t and gives 268435456 bytes.
constexpr rlim_t kAddressSpace = rlim_t{256} << 20;
constexpr double kSecondsLimit = 2.0;
// Far above kSecondsLimit, so that a slow call is still measured and a hanging one is ended.
constexpr int kKillAfterSeconds = 30;

using Call = std::function<void(const std::string& path)>;

// Zero-filled, with the copy stopping one short of the field, so the path stays terminated. The
// title, artist, year and track give the tag-writing exports something to store.
TMetaData Narrow(const std::string& path) {
    TMetaData m{};
    std::strncpy(m.FilePath, path.c_str(), sizeof m.FilePath - 1);
    std::strcpy(m.Title, "A new title that is longer than most");
    std::strcpy(m.Artist, "Artist");
    m.Year = 2024;
    m.Track = 9;
    return m;
}

TMetaDataW Wide(const std::string& path) {
    TMetaDataW w{};
    for (size_t i = 0; i < path.size() && i + 1 < sizeof w.FilePath / sizeof w.FilePath[0]; ++i) {
        // Goes through unsigned char so that a byte such as 0xE9 widens to 233 and not to a
        // negative value.
        w.FilePath[i] = static_cast<unsigned char>(path[i]);
    }
    const char title[] = "A new title";
    for (size_t i = 0; title[i] != '\0'; ++i) w.Title[i] = static_cast<unsigned char>(title[i]);
    w.Year = 2024;
    return w;
}

void FreeIndex(TFrameValues& v, TCodeList& a, TCodeList& b) {
    FreeBuffer(v.Band1Values);
    FreeBuffer(v.Band2Values);
    FreeBuffer(a.Items);
    FreeBuffer(b.Items);
}

struct Export {
    const char* name;
    bool writes;  // runs on a fresh copy
    Call call;
};

std::vector<Export> Exports(const std::string& scratch) {
    // Captured by value below, as the calls outlive this function. All decodes to a file share
    // this one output path.
    const std::string wav = scratch + "/out.wav";
    const TIndexParams params{45000, 3000, 100, 15000};
    // The calls drop the export's own result: a refused input counts as a normal end, since time,
    // memory and a clean exit are what is checked. Buffers are released after a successful call,
    // so that path is exercised too.
    return {
        {"FillMetaData", false, [](const std::string& p) { CAdec d; if (d.Open(p.c_str())) { TMetaData m{}; d.FillMetaData(&m); } }},
        {"DecodeToMemory", false, [](const std::string& p) { CAdec d; if (d.Open(p.c_str())) FreeDataBlock(d.DecodeToMemory()); }},
        {"DecodeToMemory_partly", false, [](const std::string& p) { CAdec d; if (d.Open(p.c_str())) FreeDataBlock(d.DecodeToMemory_partly(1, 10)); }},
        {"DecodeToFile", false, [wav](const std::string& p) { CAdec d; if (d.Open(p.c_str())) d.DecodeToFile(wav.c_str()); }},
        {"DecodeToFile_Mono", false, [wav](const std::string& p) { CAdec d; if (d.Open(p.c_str())) d.DecodeToFile_Mono(wav.c_str()); }},
        {"UpdateTag", true, [](const std::string& p) { CAdec d; TMetaData m = Narrow(p); if (d.Open(p.c_str())) d.UpdateTag(&m); }},
        {"ProcessFile", false, [](const std::string& p) { TMetaData m = Narrow(p); tDataBlock b{}; if (ProcessFile(&m, &b) == 0) FreeBuffer(b.Data); }},
        {"ProcessFileWLF", false, [](const std::string& p) {
             TMetaData m = Narrow(p); TSampleBlock s{}; TWlfCounts c{}; c.RateLimit = 22050;
             if (ProcessFileWLF(&m, &s, &c) == 0) FreeBuffer(s.Samples); }},
        {"ProcessFileA", false, [params](const std::string& p) {
             TMetaData m = Narrow(p); TFrameValues v{}; TCodeList a{}, b{};
             if (ProcessFileA(&m, &v, &a, &b, &params) == 0) FreeIndex(v, a, b); }},
        {"ProcessFileEx", false, [params](const std::string& p) {
             TMetaDataW m = Wide(p); TFrameValues v{}; TCodeList a{}, b{};
             if (ProcessFileEx(&m, &v, &a, &b, &params) == 0) FreeIndex(v, a, b); }},
        {"UpdateFile", true, [](const std::string& p) { TMetaDataW w = Wide(p); UpdateFile(&w); }},
        {"UpdateFileEx", true, [](const std::string& p) { TMetaDataW w = Wide(p); UpdateFileEx(&w, ADEC_FIELD_TITLE); }},
    };
}

adec_limits::Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return adec_limits::Bytes(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const adec_limits::Bytes& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // child opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

struct Outcome {
    double seconds = 0;
    long peakKb = 0;
    std::string status = "ok";
};

// Runs the call in a child under the address-space limit; the child times the call itself.
Outcome RunLimited(const Call& call, const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) return {0, 0, "no pipe"};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        // Keeps whatever the call prints out of the result table; the timing goes back through the
        // pipe.
        dup2(devnull, 1);
        dup2(devnull, 2);
        // Set in the child, so the parent stays unlimited, and for both the soft and the hard
        // limit. It counts address space, including what the child inherited from the parent at
        // the fork.
        const rlimit limit{kAddressSpace, kAddressSpace};
        setrlimit(RLIMIT_AS, &limit);
        const auto start = std::chrono::steady_clock::now();
        call(path);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        (void)!write(fds[1], &seconds, sizeof seconds);
        // Leaves without running exit handlers or flushing the stdio buffers copied from the
        // parent.
        _exit(0);
    }
    // The parent must give up its write end: otherwise a child that dies would not close the pipe,
    // and the wait below would last the full 30 seconds.
    close(fds[1]);
    Outcome out;
    pollfd p{fds[0], POLLIN, 0};
    // Zero means the time ran out. A child that crashes closes the pipe, which also wakes poll;
    // the read then returns no bytes and the status becomes "did not finish". A killed call keeps
    // 0 seconds, so its status is what flags it.
    if (poll(&p, 1, kKillAfterSeconds * 1000) == 0) {
        kill(pid, SIGKILL);
        out.status = "killed after " + std::to_string(kKillAfterSeconds) + " s";
    } else if (read(fds[0], &out.seconds, sizeof out.seconds) != sizeof out.seconds) {
        out.status = "did not finish";
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // Reaps this child, also after a kill, and returns its own usage. ru_maxrss is peak resident
    // memory, in kilobytes on Linux, and so a different measure from the address-space limit.
    wait4(pid, &status, 0, &usage);
    out.peakKb = usage.ru_maxrss;
    // A signal replaces "ok" or "did not finish" with its name. "killed after 30 s" is kept, since
    // the SIGKILL was sent from here.
    if (WIFSIGNALED(status) && out.status == "ok") out.status = std::string("signal ") + strsignal(WTERMSIG(status));
    if (WIFSIGNALED(status) && out.status == "did not finish") out.status = std::string("signal ") + strsignal(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) out.status = "exit " + std::to_string(WEXITSTATUS(status));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s WORKDIR BASE.mp3 BASE.m4a BASE.aac BASE.ogg BASE.opus\n", argv[0]);
        return 2;
    }
    const std::string work = argv[1];
    // The arguments follow the field order of BaseFiles: mp3, m4a, aac, ogg, opus.
    const adec_limits::BaseFiles base{Read(argv[2]), Read(argv[3]), Read(argv[4]), Read(argv[5]), Read(argv[6])};
    const auto exports = Exports(work);
    int flagged = 0;
    double worstSeconds = 0;
    long worstKb = 0;
    std::printf("%-28s %8s  %-22s %8s %8s  %s\n", "input", "bytes", "export", "seconds", "peak MB", "status");
    for (const auto& input : adec_limits::CraftInputs(base)) {
        const std::string path = work + "/" + input.name;
        const std::string copy = work + "/copy-" + input.name;
        Write(path, input.bytes);
        for (const Export& e : exports) {
            // Rewritten before each export that writes, so none of them starts from a file changed
            // by the one before, and the reading exports keep the original.
            if (e.writes) Write(copy, input.bytes);
            const Outcome o = RunLimited(e.call, e.writes ? copy : path);
            // Each condition flags a call by itself; 256 * 1024 is 256 MB in the kilobytes of
            // peakKb. Exactly 2 seconds still passes.
            const bool over = o.seconds > kSecondsLimit || o.peakKb > 256 * 1024 || o.status != "ok";
            flagged += over ? 1 : 0;
            worstSeconds = std::max(worstSeconds, o.seconds);
            worstKb = std::max(worstKb, o.peakKb);
            std::printf("%-28s %8zu  %-22s %8.3f %8.1f  %s%s\n", input.name.c_str(), input.bytes.size(), e.name,
                        o.seconds, o.peakKb / 1024.0, o.status.c_str(), over ? "  <-- over the limits" : "");
        }
        std::remove(copy.c_str());
        std::remove(path.c_str());
    }
    std::printf("\nworst call: %.3f s, %.1f MB peak resident; %d call(s) over the limits (2 s, 256 MB)\n",
                worstSeconds, worstKb / 1024.0, flagged);
    // Exit code 0 means nothing was flagged, 1 at least one call, and 2 above wrong usage, so a
    // script can tell them apart.
    return flagged == 0 ? 0 : 1;
}
