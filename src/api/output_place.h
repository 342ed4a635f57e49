#pragma once
// Where an export writes an output file. The output is checked against the input first; a
// regular (or new) file is written under a temporary name beside it and renamed into place
// by Commit, so a failure leaves no partial file and an existing file as it was; anything
// else (a pipe, a terminal, /dev/stdout) is written directly and never removed.
#include <string>

namespace adec::api {

// True when both paths name the same file (device and inode); false when either does not exist.
bool SameFile(const char* a, const char* b);

class OutputPlace {
public:
    OutputPlace() = default;
    OutputPlace(const OutputPlace&) = delete;
    OutputPlace& operator=(const OutputPlace&) = delete;
    // Removes the temporary file when Commit was not reached.
    ~OutputPlace();

    // ADEC_OK, ADEC_E_SAME_FILE, or ADEC_E_WRITE with the system's reason in `sysError`.
    int Open(const char* inPath, const char* outPath, int& sysError);
    // The path the writer opens (the temporary file, or the output itself).
    const char* WritePath() const { return write_.c_str(); }
    // Renames the temporary file into place: ADEC_OK or ADEC_E_WRITE with the reason.
    int Commit(int& sysError);

private:
    std::string target_, write_;
    bool temporary_ = false;
};

}  // namespace adec::api
