// The peer of `adec info` in bench/compare: TagLib reads each file's tags and audio
// properties (length, bit rate, rate, channels) and prints one line per file.
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>

int main(int argc, char** argv) {
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        TagLib::FileRef f(argv[i], true, TagLib::AudioProperties::Average);
        if (f.isNull() || f.tag() == nullptr || f.audioProperties() == nullptr) {
            ++failed;
            continue;
        }
        const TagLib::AudioProperties* p = f.audioProperties();
        std::printf("%s\t%s\t%s\t%u\t%u\t%d\t%d\t%d\t%d\n", argv[i], f.tag()->title().toCString(true),
                    f.tag()->artist().toCString(true), f.tag()->year(), f.tag()->track(), p->lengthInSeconds(),
                    p->bitrate(), p->sampleRate(), p->channels());
    }
    return failed == 0 ? 0 : 1;
}
