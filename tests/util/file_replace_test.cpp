/*
 * Checks that replacing a file either succeeds completely or leaves the old contents in place. Two
 * ways of writing are exercised: a new file renamed over the old one, and same-length patches
 * written into the existing file where a rename is unsuitable or impossible. Tests that lower
 * limits or give up privileges do so in a forked child, whose exit status carries the result back.
 * Counting the folder's entries afterwards shows whether a temporary file was left behind.
 */
#include "util/file_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/test_support.h"

using namespace adec::util;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

size_t EntryCount(const std::string& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Runs body in a child process; returns its exit status (the body's bool as 0 / 1).
int InChild(const std::function<bool()>& body) {
    pid_t pid = ::fork();
    // _exit ends the child without running the exit handlers or flushing the output buffers it
    // inherited from the test program.
    if (pid == 0) ::_exit(body() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, so a crash is not mistaken for a refusal, which is 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(FileReplace, ReplacesWholeFileKeepingPermissions) {
    adec_test::TempDir dir;
    const std::string path = dir.File("song.mp3");
    adec_test::WriteText(path, "old contents");
    ::chmod(path.c_str(), 0640);
    struct stat before {};
    ::stat(path.c_str(), &before);
    const auto fresh = Bytes("brand new, longer contents");
    ASSERT_TRUE(ReplaceFileContents(path.c_str(), fresh));
    EXPECT_EQ(adec_test::ReadFile(path), fresh);
    struct stat after {};
    ::stat(path.c_str(), &after);
    // The mask removes the file type bits and keeps only the permission bits.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file was renamed over the old one
    EXPECT_EQ(EntryCount(dir.path()), 1u);  // no temporary file left
}

TEST(FileReplace, ASymbolicLinkReplacesItsTarget) {
    adec_test::TempDir dir;
    adec_test::WriteText(dir.File("target.ogg"), "old");
    fs::create_symlink(dir.File("target.ogg"), dir.File("link.ogg"));
    ASSERT_TRUE(ReplaceFileContents(dir.File("link.ogg").c_str(), Bytes("new")));
    // The link must survive: a rename onto the link's own path would have put a regular file there
    // and left the target old.
    EXPECT_TRUE(fs::is_symlink(dir.File("link.ogg")));
    EXPECT_EQ(adec_test::ReadFile(dir.File("target.ogg")), Bytes("new"));
}

TEST(FileReplace, HardLinkedFileOnlyTakesSameLengthPatches) {
    adec_test::TempDir dir;
    const std::string path = dir.File("a.mp3");
    adec_test::WriteText(path, "HEADaudioTAIL");
    fs::create_hard_link(path, dir.File("b.mp3"));
    // The patch overwrites the four bytes at offset 0, turning HEAD into head. Writing in place
    // keeps both names on one file, whereas a rename would leave b.mp3 with the old contents.
    const InPlacePatch patch{0, Bytes("head")};
    ASSERT_TRUE(ReplaceFileContents(path.c_str(), Bytes("headaudioTAIL"), {&patch, 1}));
    EXPECT_EQ(adec_test::ReadFile(dir.File("b.mp3")), Bytes("headaudioTAIL"));  // both names changed

    // The new contents have 20 bytes against 13 in the file, which patches of the same length
    // can't produce.
    EXPECT_FALSE(ReplaceFileContents(path.c_str(), Bytes("longer headaudioTAIL"), {&patch, 1}));
    EXPECT_FALSE(ReplaceFileContents(path.c_str(), Bytes("HEADaudioTAIL")));  // no patch given
    EXPECT_EQ(adec_test::ReadFile(path), Bytes("headaudioTAIL"));
}

TEST(FileReplace, AFileSizeLimitLeavesTheOriginal) {
    adec_test::TempDir dir;
    const std::string path = dir.File("big.ogg");
    adec_test::WriteText(path, "original");
    const std::vector<uint8_t> huge(1 << 20, 'x');
    // The limit applies to a whole process, so it is set in a child to spare the later tests. With
    // SIGXFSZ ignored, writing past 4096 bytes returns an error instead of killing the child, and
    // the function gets to handle it; the data is 1 MiB, well past the limit.
    int status = InChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        return ReplaceFileContents(path.c_str(), huge);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(adec_test::ReadFile(path), Bytes("original"));
    EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(FileReplace, AFolderThatTakesNoTemporaryFileFallsBackToPatches) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    adec_test::TempDir dir;
    const std::string path = dir.File("song.mp3");
    adec_test::WriteText(path, "TAGaudio");
    ::chmod(path.c_str(), 0666);
    ::chmod(dir.path().c_str(), 0755);  // others may not create files here
    const InPlacePatch patch{0, Bytes("tag")};
    auto asNobody = [](const std::function<bool()>& body) {
        return InChild([&] { return ::setgid(65534) == 0 && ::setuid(65534) == 0 && body(); });
    };
    EXPECT_EQ(asNobody([&] { return ReplaceFileContents(path.c_str(), Bytes("tagaudio"), {&patch, 1}); }), 0);
    EXPECT_EQ(adec_test::ReadFile(path), Bytes("tagaudio"));
    EXPECT_EQ(asNobody([&] { return ReplaceFileContents(path.c_str(), Bytes("tagaudio+"), {&patch, 1}); }), 1);
    EXPECT_EQ(adec_test::ReadFile(path), Bytes("tagaudio"));
}

TEST(FileReplace, AReadOnlyFileIsNotReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    adec_test::TempDir dir;
    const std::string path = dir.File("locked.ogg");
    adec_test::WriteText(path, "locked");
    ::chmod(path.c_str(), 0444);
    ::chmod(dir.path().c_str(), 0777);  // the folder would take a temporary file
    const int status = InChild([&] {
        return ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
               (ReplaceFileContents(path.c_str(), Bytes("new")) ||
                ReplaceFileViaCopy(path.c_str(), [](const char*) { return true; }));
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(adec_test::ReadFile(path), Bytes("locked"));
    EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(FileReplace, ViaCopyReplacesOnlyWhenTheEditSucceeds) {
    adec_test::TempDir dir;
    const std::string path = dir.File("x.m4a");
    adec_test::WriteText(path, "one");
    EXPECT_FALSE(ReplaceFileViaCopy(path.c_str(), [](const char* temp) {
        adec_test::WriteText(temp, "half-written");
        return false;
    }));
    EXPECT_EQ(adec_test::ReadFile(path), Bytes("one"));
    EXPECT_EQ(EntryCount(dir.path()), 1u);
    EXPECT_TRUE(ReplaceFileViaCopy(path.c_str(), [](const char* temp) {
        EXPECT_EQ(adec_test::ReadFile(temp), Bytes("one"));  // the edit starts from a copy
        adec_test::WriteText(temp, "two");
        return true;
    }));
    EXPECT_EQ(adec_test::ReadFile(path), Bytes("two"));
    EXPECT_FALSE(ReplaceFileViaCopy(dir.File("missing").c_str(), [](const char*) { return true; }));
}
