// The installed program comes with its man page (made from its --help) and a bash completion
// that offers its verbs and each verb's options.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using adec_test::Quote;
using adec_test::RunCapture;

// Installs the build tree once into a temporary prefix, then checks the man page and the bash
// completion found there. The suite set-up only records whether the install worked; SetUp turns a
// failure into a failed test before a body reads the prefix. One test searches the page's text,
// the other hands command lines to Complete, which runs the installed completion function in a
// fresh bash.
class InstalledProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new adec_test::TempDir();
        prefix_ = dir_->File("prefix");
        installed_ = adec_test::Run("cmake --install " + Quote(ADEC_BUILD_DIR) + " --prefix " + Quote(prefix_) +
                                    " >/dev/null 2>&1") == 0;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installed_); }

    // What the completion offers for the words typed so far (the last one being completed).
    static std::string Complete(const std::string& line) {
        // The script fills the variables bash sets for a completion function. The line goes into
        // the array unquoted, so the shell splits it into words; a trailing space adds an empty
        // word. "adec in" and "adec " both give two words and a COMP_CWORD of 1.
        const std::string script = "source " + Quote(prefix_ + "/share/bash-completion/completions/adec") +
                                   "\nCOMP_WORDS=(" + line + ")\n[[ " + Quote(line) +
                                   " == *' ' ]] && COMP_WORDS+=('')\n"
                                   "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_adec\necho \"${COMPREPLY[*]}\"\n";
        // File names are completed against the temporary folder, and the installed adec comes
        // first on the PATH.
        return RunCapture("cd " + Quote(dir_->path()) + " && PATH=" + Quote(prefix_ + "/bin") + ":$PATH bash -c " +
                          Quote(script));
    }

    static adec_test::TempDir* dir_;
    static std::string prefix_;
    static bool installed_;
};

adec_test::TempDir* InstalledProgram::dir_ = nullptr;
std::string InstalledProgram::prefix_;
bool InstalledProgram::installed_ = false;

TEST_F(InstalledProgram, ManPageHoldsEveryVerbOptionAndTheExitStatus) {
    const auto bytes = adec_test::ReadFile(prefix_ + "/share/man/man1/adec.1");
    const std::string page(bytes.begin(), bytes.end());
    ASSERT_NE(page.find(".TH ADEC \"1\""), std::string::npos) << page.substr(0, 300);
    for (const char* verb : {"info", "index", "wave", "decode", "tag"}) {
        EXPECT_NE(page.find(std::string(".SS \"adec ") + verb + ":\""), std::string::npos) << verb;
    }
    // Every option the program's help names is in the page (help2man escapes the dashes).
    const std::string help =
        RunCapture(Quote(prefix_ + "/bin/adec") + " --help | grep -oE -- '--[a-z][a-z-]+' | sort -u");
    for (size_t at = 0, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string option = help.substr(at, end - at), escaped;
        // "--rate-limit" is searched for as "\-\-rate\-limit".
        for (const char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(escaped), std::string::npos) << option;
    }
    EXPECT_NE(page.find("Exit status:"), std::string::npos);
    // Rendering is checked only where man is available.
    if (adec_test::Run("command -v man >/dev/null") == 0) {
        const std::string shown = RunCapture("man -l " + Quote(prefix_ + "/share/man/man1/adec.1") + " 2>/dev/null");
        EXPECT_NE(shown.find("SYNOPSIS"), std::string::npos);
    }
}

TEST_F(InstalledProgram, CompletionOffersVerbsOptionsAndFiles) {
    adec_test::WriteText(dir_->File("song.ogg"), "");
    struct Case {
        const char* line;
        const char* offered;
    } cases[] = {
        {"adec ", "info index wave decode tag db --help --version"},
        {"adec in", "info index"},
        {"adec info --", "--help --jobs --unordered --pretty"},
        {"adec index --pa", "--params"},
        {"adec wave song.ogg --svg so", "song.ogg"},
        {"adec wave song.ogg -w ", ""},
        {"adec tag song.ogg --title ", ""},
        {"adec tag song.ogg --co", "--composer"},
        {"adec decode so", "song.ogg"},
    };
    for (const auto& c : cases) {
        // The script's echo ends its line even when nothing is offered, so an empty offer reads
        // back as a lone newline.
        EXPECT_EQ(Complete(c.line), std::string(c.offered) + "\n") << c.line;
    }
}

}  // namespace
