// The sample reader opened for the stream facts alone (sample table entries left unread) tells
// the same counts, sizes and configuration as when it reads every table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "aac/mp4_reader.h"
#include "aac_fixtures.h"

namespace {

// Each fixture is opened twice through separate FILE handles, so seeking in one reader cannot move
// the read position of the other.
TEST(Mp4ReaderFacts, FactsAloneMatchTheWholeRead) {
    for (const char* name : {"stereo48.m4a", "mono44.m4a", "surround48.m4a", "stereo22.m4a", "tagged.m4a", "long48.m4a"}) {
        const std::string& path = aac_test::Fixture(name);
        FILE* a = std::fopen(path.c_str(), "rb");
        FILE* b = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(a != nullptr && b != nullptr) << name;
        adec::aac::Mp4Reader whole, facts;
        ASSERT_TRUE(whole.Open(a)) << name;
        // Passing false asks for the facts alone, while the call above leaves the argument at its
        // default and reads the tables.
        ASSERT_TRUE(facts.Open(b, false)) << name;
        // This has to be an ASSERT, because the loop below indexes both readers with the track
        // count of the first.
        ASSERT_EQ(whole.TotalTracks(), facts.TotalTracks()) << name;
        for (int t = 0; t < whole.TotalTracks(); ++t) {
            EXPECT_EQ(whole.NumSamples(t), facts.NumSamples(t)) << name;
            // A total above zero keeps the equality on the next line from passing on two zeros.
            EXPECT_GT(whole.TotalSampleBytes(t), 0u) << name;
            EXPECT_EQ(whole.TotalSampleBytes(t), facts.TotalSampleBytes(t)) << name;
            EXPECT_EQ(whole.Track(t).decoderConfig, facts.Track(t).decoderConfig) << name;
            EXPECT_EQ(whole.Track(t).avgBitrate, facts.Track(t).avgBitrate) << name;
            EXPECT_EQ(whole.Track(t).maxBitrate, facts.Track(t).maxBitrate) << name;
            EXPECT_EQ(whole.Track(t).entryChannels, facts.Track(t).entryChannels) << name;
        }
        // The test opened the handles and closes them itself, after the last question to either
        // reader.
        std::fclose(a);
        std::fclose(b);
    }
}

}  // namespace
