// Tag updates that cannot complete: a file-size limit, a full filesystem, a folder the
// process may not write. Every time the original stays byte for byte as it was, no temporary
// file is left beside it, and the result says so (2); an update that could still be written
// in place keeps the file's length and holds the new tags.
#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "adec.h"
#include "child_run.h"
#include "exercise.h"
#include "support/test_support.h"

namespace {

using adec_test::TempDir;
namespace fs = std::filesystem;

constexpr char kSkip[] = "skip: ";
constexpr char kNewTitle[] = "A title long enough that no tag of the old size can hold it, whatever padding it has";

struct Source {
    const char* name;
    std::string path;
};

TMetaDataW NewTags(const std::string& path) {
    TMetaData narrow{};
    std::strncpy(narrow.FilePath, path.c_str(), sizeof narrow.FilePath - 1);
    std::strcpy(narrow.Title, kNewTitle);
    std::strcpy(narrow.Artist, "Someone Else Entirely");
    std::strcpy(narrow.Album, "An Album Name of Some Length As Well");
    narrow.Year = 2020;
    narrow.Track = 11;
    return adec_robust::WideRecord(narrow);
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool HasNewTitle(const std::string& path) {
    CAdec dec;
    TMetaData meta;
    if (!dec.Open(path.c_str())) return false;
    dec.FillMetaData(&meta);
    return std::strcmp(meta.Title, kNewTitle) == 0;
}

// Runs the update on `path` and judges it; `others` are the files that belong in the folder.
std::string UpdateAndJudge(const std::string& path, const std::vector<std::string>& expectedEntries) {
    const auto before = adec_test::ReadFile(path);
    const TMetaDataW wide = NewTags(path);
    const int r = UpdateFile(&wide);
    std::string findings;
    const auto after = adec_test::ReadFile(path);
    if (r == 0) {
        if (after.size() != before.size()) findings += "written although the file could not be replaced; ";
        if (!HasNewTitle(path)) findings += "result 0 without the new tags; ";
    } else {
        if (r != 2) findings += "result " + std::to_string(r) + " (2 expected); ";
        if (after != before) findings += "the original changed; ";
    }
    if (Entries(path.substr(0, path.rfind('/'))) != expectedEntries) findings += "a file left in the folder; ";
    return findings;
}

class TagWriteFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        fs::permissions(dir_->path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        adec_test::SynthWav(dir_->File("a.wav"), 1.0, 22050, 2);
        const std::string wav = adec_test::Quote(dir_->File("a.wav"));
        adec_test::EncodeOgg(dir_->File("a.wav"), dir_->File("s.ogg"), 1, "-t Title -a Artist");
        Make("lame --quiet -b 64 --tt Title --ta Artist --add-id3v2 " + wav + " " + Out("s.mp3"));
        Make("ffmpeg -v quiet -i " + wav + " -c:a aac -b:a 32k -f adts " + Out("s.aac"));
        Make("ffmpeg -v quiet -i " + wav + " -c:a aac -b:a 32k -metadata title=Title " + Out("s.m4a"));
        // no padding: the new tags cannot be written in place
        Make("flac -s --no-padding -T TITLE=Title -o " + Out("s.flac") + " " + wav);
        Make("flac -s --ogg -T TITLE=Title -o " + Out("s.oga") + " " + wav);
        Make("opusenc --quiet --bitrate 24 --title Title --artist Artist " + wav + " " + Out("s.opus"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Out(const std::string& n) { return adec_test::Quote(dir_->File(n)); }
    static void Make(const std::string& command) { ASSERT_EQ(adec_test::Run(command), 0) << command; }

    static std::vector<std::string> Sources() { return {"s.ogg", "s.mp3", "s.aac", "s.m4a", "s.flac", "s.oga", "s.opus"}; }

    // A fresh folder holding a copy of the source.
    static std::string CopyInto(const std::string& folder, const std::string& source) {
        fs::create_directories(folder);
        const std::string path = folder + "/" + source;
        fs::copy_file(dir_->File(source), path, fs::copy_options::overwrite_existing);
        return path;
    }

    // Runs the fault in a child for every format and checks the findings.
    static void ForEachFormat(const std::function<std::string(const std::string& source)>& fault) {
        for (const auto& source : Sources()) {
            const auto outcome = adec_robust::RunInChild([&] { return fault(source); }, 60);
            if (outcome.report.rfind(kSkip, 0) == 0) GTEST_SKIP() << outcome.report;
            EXPECT_TRUE(outcome.report.empty() && !outcome.crashed && !outcome.timedOut)
                << source << ": " << outcome.Describe();
        }
    }

    static inline TempDir* dir_ = nullptr;
};

// The update of an unhindered copy succeeds where the format's writer exists, so the fault
// cases below meet a writer that would otherwise have written.
TEST_F(TagWriteFaults, UnhinderedUpdateWritesTheTags) {
    const std::string path = CopyInto(dir_->File("plain"), "s.ogg");
    const TMetaDataW wide = NewTags(path);
    EXPECT_EQ(UpdateFile(&wide), 0);
    EXPECT_TRUE(HasNewTitle(path));
    EXPECT_EQ(Entries(dir_->File("plain")), std::vector<std::string>{"s.ogg"});
}

TEST_F(TagWriteFaults, FileSizeLimit) {
    ForEachFormat([](const std::string& source) {
        const std::string folder = dir_->File("limit-" + source);
        const std::string path = CopyInto(folder, source);
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        const rlim_t limit = fs::file_size(path) / 2;
        rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return std::string(kSkip) + "no file-size limit";
        return UpdateAndJudge(path, {source});
    });
}

// A tmpfs mounted in a mount namespace of the child's own, filled up but for a few bytes.
TEST_F(TagWriteFaults, FullFilesystem) {
    ForEachFormat([](const std::string& source) {
        const std::string folder = dir_->File("full-" + source);
        fs::create_directories(folder);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) {
            return std::string(kSkip) + "no tmpfs mount here (" + std::strerror(errno) + ")";
        }
        const std::string path = CopyInto(folder, source);
        FILE* filler = std::fopen((folder + "/filler").c_str(), "wb");
        if (filler == nullptr) return std::string("no filler file");
        std::vector<char> block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {}
        std::fclose(filler);
        return UpdateAndJudge(path, {"filler", source});
    });
}

// The folder is not writable for the user, who owns the file: no temporary file can be made.
TEST_F(TagWriteFaults, ReadOnlyFolder) {
    ForEachFormat([](const std::string& source) {
        const std::string folder = dir_->File("readonly-" + source);
        const std::string path = CopyInto(folder, source);
        constexpr uid_t kNobody = 65534;
        if (chown(path.c_str(), kNobody, kNobody) != 0) return std::string(kSkip) + "cannot hand the file over";
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                              setresuid(kNobody, kNobody, kNobody) != 0)) {
            return std::string(kSkip) + "cannot drop root's rights";
        }
        if (getuid() != kNobody) return std::string(kSkip) + "not root, cannot act as another user";
        return UpdateAndJudge(path, {source});
    });
}

}  // namespace
