#include "analysis/SectorVoting.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/Crc16.h"
#include "support/MfmEncoder.h"
#include "support/Random.h"

namespace {

constexpr std::size_t kBytes = 256;

// A data field's content and its CRC, as written.
std::vector<uint8_t> fieldWord(uint64_t seed)
{
    SplitMix64 random(seed);
    std::vector<uint8_t> word(kBytes);
    for (uint8_t& byte : word) byte = uint8_t(random.next());
    uint16_t crc = kDataMarkPreset;
    for (uint8_t byte : word) crc = crc16Step(crc, byte);
    word.push_back(uint8_t(crc >> 8));
    word.push_back(uint8_t(crc));
    return word;
}

// The cells a clean read keeps of the field: the mark's last cells, the
// field, and the first cells of the gap after it.
std::vector<uint8_t> cleanCells(const std::vector<uint8_t>& word)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(word.size() + 2);
    bytes.push_back(kDataMark);
    for (uint8_t byte : word) bytes.push_back(byte);
    bytes.push_back(0x4E);
    const std::vector<uint8_t> cells = mfmCells(bytes, true);
    return std::vector<uint8_t>(cells.begin() + 16 - kReadSlack, cells.begin() + 16 + word.size() * 16 + kReadSlack);
}

// A transition read one cell late, as jitter leaves it: the 1 cell at or
// after field cell `cell` moves to the next.
void late(std::vector<uint8_t>& cells, std::size_t cell)
{
    std::size_t at = cell + kReadSlack;
    while (cells[at] == 0) ++at;
    cells[at] = 0;
    cells[at + 1] = 1;
}

// The read lost a cell at field cell `cell`: everything after it comes one
// cell early.
void slipped(std::vector<uint8_t>& cells, std::size_t cell)
{
    cells.erase(cells.begin() + std::ptrdiff_t(cell + kReadSlack));
    cells.push_back(0);
}

// The data bit b of the field (0: the first byte's top bit) read as its
// opposite, with the clock cells around it as MFM writes them, so that the
// read breaks no coding rule.
void wrongBit(std::vector<uint8_t>& cells, const std::vector<uint8_t>& word, std::size_t b)
{
    std::vector<uint8_t> changed = word;
    changed[b / 8] ^= uint8_t(0x80 >> (b % 8));
    const std::vector<uint8_t> recoded = cleanCells(changed);
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (k + 6 >= 2 * b + kReadSlack && k <= 2 * b + kReadSlack + 6) cells[k] = recoded[k];
    }
}

FieldRead read(uint8_t revolution, std::vector<uint8_t> cells)
{
    return FieldRead{DecodeSource{revolution, 0}, std::move(cells)};
}

using Damage = std::function<void(std::vector<FieldRead>&, const std::vector<uint8_t>&)>;

TEST(SectorVoting, ReadsThatEachErrElsewhereGiveTheFieldAsWritten)
{
    struct Case {
        const char* name;
        unsigned reads;
        Damage damage;
        unsigned correctedBits;
    };
    const Case cases[] = {
        {"each read one transition late, in another byte", 3,
         [](std::vector<FieldRead>& reads, const std::vector<uint8_t>&) {
             late(reads[0].cells, 100);
             late(reads[1].cells, 1700);
             late(reads[2].cells, 3900);
         },
         0},
        {"two reads, one of them with a late transition: its cells break the coding", 2,
         [](std::vector<FieldRead>& reads, const std::vector<uint8_t>&) { late(reads[1].cells, 2222); }, 0},
        {"a read that slipped a cell halfway lines up again", 3,
         [](std::vector<FieldRead>& reads, const std::vector<uint8_t>&) {
             slipped(reads[1].cells, 2000);
             late(reads[0].cells, 3000);
             late(reads[2].cells, 500);
         },
         0},
        {"a read that slipped two cells (a whole bit)", 3,
         [](std::vector<FieldRead>& reads, const std::vector<uint8_t>&) {
             slipped(reads[0].cells, 900);
             slipped(reads[0].cells, 900);
             late(reads[2].cells, 1200);
         },
         0},
        {"two of three reads wrong in one bit: the syndrome names that contested bit", 3,
         [](std::vector<FieldRead>& reads, const std::vector<uint8_t>& word) {
             wrongBit(reads[0].cells, word, 777);
             wrongBit(reads[1].cells, word, 777);
         },
         1},
        {"two bits wrong in most reads, both contested", 3,
         [](std::vector<FieldRead>& reads, const std::vector<uint8_t>& word) {
             for (std::size_t r : {0, 1}) {
                 wrongBit(reads[r].cells, word, 300);
                 wrongBit(reads[r].cells, word, 1500);
             }
         },
         2},
    };
    const std::vector<uint8_t> word = fieldWord(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FieldRead> reads;
        for (unsigned r = 1; r <= c.reads; ++r) reads.push_back(read(uint8_t(r), cleanCells(word)));
        c.damage(reads, word);
        AcceptanceRisk risk;
        const VotedField voted = voteDataField(kDataMark, kBytes, reads, true, risk);
        ASSERT_TRUE(voted.good);
        EXPECT_EQ(voted.data, std::vector<uint8_t>(word.begin(), word.begin() + kBytes));
        EXPECT_EQ(voted.crc, uint16_t(word[kBytes] << 8 | word[kBytes + 1]));
        EXPECT_EQ(voted.correctedBits, c.correctedBits);
        EXPECT_EQ(voted.sources.size(), c.reads);
        EXPECT_GE(risk.candidatesTested, 1u);
    }
}

// What the CRC alone would "mend" stays bad: a bit that every read gets
// wrong alike, a field whose reads disagree everywhere, a lone read.
TEST(SectorVoting, NoEvidenceNoAcceptance)
{
    const std::vector<uint8_t> word = fieldWord(11);
    struct Case {
        const char* name;
        unsigned reads;
        Damage damage;
        bool syndromeTried;
    };
    const Case cases[] = {
        {"every read wrong in the same bit: the syndrome names it, but no read doubted it", 3,
         [&](std::vector<FieldRead>& reads, const std::vector<uint8_t>& w) {
             for (FieldRead& r : reads) wrongBit(r.cells, w, 1000);
         },
         false},
        {"a weak stretch that reads differently every time", 5,
         [&](std::vector<FieldRead>& reads, const std::vector<uint8_t>& w) {
             SplitMix64 random(3);
             for (FieldRead& r : reads) {
                 std::vector<uint8_t> garbled = w;
                 for (std::size_t k = 10; k < 50; ++k) garbled[k] = uint8_t(random.next());
                 r.cells = cleanCells(garbled);
             }
         },
         false},
        {"a single read", 1, [](std::vector<FieldRead>& reads, const std::vector<uint8_t>& w) { wrongBit(reads[0].cells, w, 5); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FieldRead> reads;
        for (unsigned r = 1; r <= c.reads; ++r) reads.push_back(read(uint8_t(r), cleanCells(word)));
        c.damage(reads, word);
        AcceptanceRisk risk;
        EXPECT_FALSE(voteDataField(kDataMark, kBytes, reads, true, risk).good);
        EXPECT_EQ(risk.syndromeShare > 0, c.syndromeTried);
    }
}

// Without leave to correct, a vote that fails its CRC is all that is tested.
TEST(SectorVoting, PlainVoteTriesNoFlips)
{
    const std::vector<uint8_t> word = fieldWord(5);
    std::vector<FieldRead> reads;
    for (uint8_t r = 1; r <= 3; ++r) reads.push_back(read(r, cleanCells(word)));
    wrongBit(reads[0].cells, word, 40);
    wrongBit(reads[1].cells, word, 40);
    AcceptanceRisk risk;
    EXPECT_FALSE(voteDataField(kDataMark, kBytes, reads, false, risk).good);
    EXPECT_EQ(risk.candidatesTested, 1u);
    EXPECT_EQ(risk.syndromeShare, 0.0);
    EXPECT_TRUE(voteDataField(kDataMark, kBytes, reads, true, risk).good);
    EXPECT_LE(risk.expectedFalse(), 28.0 / 65536);
}

// A read that passed its CRC is taken only if the other reads do not
// contradict it.
TEST(SectorVoting, GoodCrcReadAtOddsWithEveryOtherReadIsRefused)
{
    const std::vector<uint8_t> word = fieldWord(21);
    std::vector<FieldRead> others;
    for (uint8_t r = 1; r <= 3; ++r) others.push_back(read(r, cleanCells(word)));
    late(others[0].cells, 300);
    late(others[1].cells, 2500);
    wrongBit(others[2].cells, word, 900);

    EXPECT_FALSE(contradictsReads(read(4, cleanCells(word)), others, kBytes)) << "the right read";
    FieldRead wrongOne = read(4, cleanCells(fieldWord(22)));  // other data, its own good CRC
    EXPECT_TRUE(contradictsReads(wrongOne, others, kBytes));
    std::vector<uint8_t> fewBits = word;
    for (std::size_t b : {10, 400, 1200, 2000}) fewBits[b / 8] ^= uint8_t(0x80 >> (b % 8));
    EXPECT_TRUE(contradictsReads(read(4, cleanCells(fewBits)), others, kBytes)) << "four bits no other read holds";
    EXPECT_FALSE(contradictsReads(wrongOne, {others[0]}, kBytes)) << "one other read is no evidence";
    EXPECT_FALSE(contradictsReads(wrongOne, {others[0], read(4, cleanCells(word))}, kBytes))
        << "its own source's read does not count";

    // Reads of another clock setting that misreads alike every time are no
    // evidence against a read of this one; with a second setting they are.
    FieldRead right{DecodeSource{1, 2}, cleanCells(word)};
    std::vector<FieldRead> alike;
    for (uint8_t r = 1; r <= 3; ++r) alike.push_back(read(r, cleanCells(fewBits)));
    EXPECT_FALSE(contradictsReads(right, alike, kBytes));
    alike.push_back(FieldRead{DecodeSource{2, 1}, cleanCells(word)});
    EXPECT_FALSE(contradictsReads(right, alike, kBytes)) << "the other setting agrees with it";
    alike.back().cells = cleanCells(fewBits);
    EXPECT_TRUE(contradictsReads(right, alike, kBytes)) << "two settings against it";
}

// Before its CRC counts, a read is held against what most of the other
// reads of its clock setting hold: one bit against them refuses it.
TEST(SectorVoting, ReadAgainstTheMajorityOfItsSettingIsRefused)
{
    const std::vector<uint8_t> word = fieldWord(31);
    const auto at = [](uint8_t revolution, uint8_t setting, std::vector<uint8_t> cells) {
        return FieldRead{DecodeSource{revolution, setting}, std::move(cells)};
    };
    std::vector<FieldRead> others;
    for (uint8_t r = 1; r <= 3; ++r) others.push_back(at(r, 1, cleanCells(word)));
    wrongBit(others[0].cells, word, 100);
    wrongBit(others[1].cells, word, 1500);
    late(others[2].cells, 2000);

    EXPECT_FALSE(differsFromMajority(at(4, 1, cleanCells(word)), others, kBytes)) << "the right read";
    std::vector<uint8_t> oneBit = cleanCells(word);
    wrongBit(oneBit, word, 700);
    EXPECT_TRUE(differsFromMajority(at(4, 1, oneBit), others, kBytes)) << "one bit the others hold otherwise";
    EXPECT_FALSE(differsFromMajority(at(4, 1, oneBit), {others[0]}, kBytes)) << "one other read is no evidence";
    EXPECT_FALSE(differsFromMajority(at(4, 1, oneBit), {others[0], at(4, 1, cleanCells(word))}, kBytes))
        << "its own source's read does not count";

    // Where the others split evenly they say nothing.
    std::vector<FieldRead> split = {others[0], at(2, 1, cleanCells(word))};
    std::vector<uint8_t> atSplit = cleanCells(word);
    wrongBit(atSplit, word, 100);
    EXPECT_FALSE(differsFromMajority(at(4, 1, atSplit), split, kBytes));

    // Another setting's reads, misreading alike every time, are no evidence.
    std::vector<FieldRead> alike;
    for (uint8_t r = 1; r <= 3; ++r) alike.push_back(at(r, 0, oneBit));
    EXPECT_FALSE(differsFromMajority(at(4, 1, cleanCells(word)), alike, kBytes));
}

}  // namespace
