// Failures say why: the system's reason for an input, what a misnamed file looks like, why a tag
// update was refused, and a warning when a text is cut to fit the record.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli_support.h"
#include "support/test_support.h"

namespace {

using adec_cli_test::RunAdec;
using adec_cli_test::RunAdecAfter;
using adec_test::Quote;

class Messages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir();
        for (const auto& f : {"ogg", "mp3"}) adec_cli_test::MakeMusic(f, Music(f), 2.0);
        // Readable by nobody, but for the one locked file.
        ASSERT_EQ(adec_test::Run("chmod 755 " + Quote(dir_->path())), 0);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Music(const std::string& format) { return dir_->File("music." + format); }
    static std::string File(const std::string& name) { return dir_->File(name); }
    static std::string Copy(const std::string& format, const std::string& name) {
        const std::string path = File(name);
        std::filesystem::copy_file(Music(format), path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }

    static adec_test::TempDir* dir_;
};

adec_test::TempDir* Messages::dir_ = nullptr;

// Every verb names the input and the system's reason it cannot be opened.
TEST_F(Messages, InputsThatCannotBeOpenedSayWhy) {
    if (!adec_cli_test::NobodyCanRunAdec()) GTEST_SKIP() << "the user nobody cannot run the built program";
    const std::string locked = Copy("ogg", "locked.ogg");
    ASSERT_EQ(adec_test::Run("chmod 000 " + Quote(locked)), 0);
    std::filesystem::create_symlink("nowhere.ogg", File("dangling.ogg"));
    std::filesystem::create_directories(File("folder.ogg"));
    struct Case {
        std::string path, reason;
    } cases[] = {{File("missing.ogg"), "No such file or directory"},
                 {locked, "Permission denied"},
                 {File("dangling.ogg"), "No such file or directory (a dangling link)"}};
    for (const auto& c : cases) {
        const std::string p = Quote(c.path);
        for (const std::string& args : {"info " + p, "index " + p, "wave " + p, "decode " + p + " " +
                                        Quote(File("out.wav")), "tag " + p + " --title T"}) {
            SCOPED_TRACE(args);
            const auto run = RunAdecAfter(adec_cli_test::kAsNobody, args);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(c.path + ": cannot open the file: " + c.reason), std::string::npos) << run.err;
        }
    }
    const auto folder = RunAdec("decode " + Quote(File("folder.ogg")) + " " + Quote(File("out.wav")));
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("folder.ogg: cannot open the file: Is a directory"), std::string::npos) << folder.err;
    EXPECT_FALSE(adec_test::FileExists(File("out.wav")));
}

// A pipe as input is refused at once by every verb (reading it would wait for a writer).
TEST_F(Messages, APipeIsRefusedWithoutWaiting) {
    const std::string fifo = File("pipe.ogg"), p = Quote(fifo);
    ASSERT_EQ(adec_test::Run("mkfifo " + p), 0);
    for (const std::string& args : {"info " + p, "index " + p, "wave " + p, "decode " + p + " " +
                                    Quote(File("pipe.wav")), "tag " + p + " --title T"}) {
        SCOPED_TRACE(args);
        const auto run = RunAdecAfter("timeout 20", args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(fifo + ": cannot open the file: a pipe or device"), std::string::npos) << run.err;
    }
}

// A file whose extension names another format than its content says what it looks like: in
// the failure when the format it is read as refuses it, in a warning when that format takes it.
TEST_F(Messages, AMisnamedFileSaysWhatItLooksLike) {
    struct Case {
        std::string from, name, text;
        int status;
    } cases[] = {
        {"mp3", "song.ogg", "not a readable audio file (it looks like an MP3 file, but its extension names Ogg)", 1},
        {"ogg", "song.m4a", "not a readable audio file (it looks like an Ogg file, but its extension names MP4)", 1},
        // The MP3 reader finds a frame sync in the sample's Ogg pages and reads it as MP3.
        {"sample", "song.mp3", "it looks like an Ogg file, but its extension names MP3 (read as MP3)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.from == "sample" ? File(c.name) : Copy(c.from, c.name);
        if (c.from == "sample") std::filesystem::copy_file(adec_test::SamplePath("tones.ogg"), path);
        const auto run = RunAdec("info " + Quote(path));
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(path + ": " + c.text), std::string::npos) << run.err;
    }
    // A file named rightly says nothing of the kind.
    const auto right = RunAdec("info " + Quote(Music("mp3")) + " " + Quote(Music("ogg")));
    EXPECT_EQ(right.status, 0);
    EXPECT_EQ(right.err, "");
}

// A refused tag update says why, and the file keeps every byte.
TEST_F(Messages, TagSaysWhyItRefused) {
    const std::string linked = Copy("ogg", "linked.ogg");
    std::filesystem::create_hard_link(linked, File("other-name.ogg"));
    const std::string folder = File("read-only");
    std::filesystem::create_directories(folder);
    const std::string inside = folder + "/song.ogg";
    std::filesystem::copy_file(Music("ogg"), inside);
    ASSERT_EQ(adec_test::Run("chown 65534 " + Quote(inside) + " && chmod 555 " + Quote(folder)), 0);
    const std::string big = Copy("ogg", "limited.ogg");
    const int blocks = static_cast<int>(std::filesystem::file_size(big) / 512);  // room for the old file only
    const std::string longer = " --title 'A title a good deal longer than the one before'";
    struct Case {
        std::string prefix, path, reason;
    } cases[] = {
        {"", linked, "the file has other hard links, so it can only be changed in place"},
        {adec_cli_test::kAsNobody, inside, "the folder " + folder + " is read-only, so the file can only be changed"},
        {adec_cli_test::SizeLimit(blocks), big, "the new file would pass the file-size limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.prefix == adec_cli_test::kAsNobody && !adec_cli_test::NobodyCanRunAdec()) continue;
        const auto before = adec_test::ReadFile(c.path);
        const auto run = RunAdecAfter(c.prefix, "tag " + Quote(c.path) + longer);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.path + ": not written: " + c.reason), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the file is unchanged"), std::string::npos);
        EXPECT_EQ(adec_test::ReadFile(c.path), before);
    }
    ASSERT_EQ(adec_test::Run("chmod 755 " + Quote(folder)), 0);
}

// A text longer than the record's field is cut between characters, with a warning; mutagen
// reads back exactly the bytes the warning promises.
TEST_F(Messages, TextCutToTheRecordIsWarnedOf) {
    std::string title;
    for (int i = 0; i < 70; ++i) title += "\xC3\xA9";  // 140 bytes of U+00E9
    const std::string genre(80, 'g');
    for (const std::string format : {"mp3", "ogg"}) {
        SCOPED_TRACE(format);
        const std::string path = Copy(format, "long." + format);
        const auto run = RunAdec("tag " + Quote(path) + " --title " + Quote(title) + " --genre " + genre +
                                 " --artist Short");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("--title is 140 bytes; the record holds 127, so its first 126 bytes are written"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("--genre is 80 bytes; the record holds 63, so its first 63 bytes are written"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("--artist"), std::string::npos);
        const std::string read = "import sys, mutagen\nf = mutagen.File(sys.argv[1])\n"
                                 "t = f.tags\nprint(t['TIT2'].text[0] if 'TIT2' in t else t['title'][0])\n";
        EXPECT_EQ(adec_test::RunCapture(std::string(adec_test::kPython) + " -c " + Quote(read) + " " + Quote(path)),
                  title.substr(0, 126) + "\n");
    }
}

}  // namespace
