#pragma once
// What a file looks like by its first bytes, to tell a user whose file's extension names
// another format than its content (the library picks the format by extension alone).
#include <string>

namespace adec_cli {

// The format the file's first bytes show ("MP3", "raw AAC", "MP4", "Ogg", "FLAC", "WAV"), or ""
// when they show none of them or the file cannot be read.
std::string FormatByContent(const std::string& path);

// The format the library reads a file with this name as: "MP3", "raw AAC", "MP4" or "Ogg".
std::string FormatByExtension(const std::string& path);

}  // namespace adec_cli
