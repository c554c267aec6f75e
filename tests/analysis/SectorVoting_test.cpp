#include "analysis/SectorVoting.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

#include "core/Crc16.h"
#include "decoder/ByteFramer.h"
#include "decoder/CellBuilder.h"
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

// The data bit (0: the first byte's top bit) of the word.
bool bitOf(const std::vector<uint8_t>& word, std::size_t b) { return (word[b / 8] >> (7 - b % 8)) & 1; }

// A transition read one cell late where it leaves four 0 cells before it
// and no two 1 cells together after it, so that only the run of zeros
// shows the read was unsure there: the data 1 of the first bits 1 0 1 0
// after field cell `from`.
void lateAfterLongGap(std::vector<uint8_t>& cells, const std::vector<uint8_t>& word, std::size_t from)
{
    std::size_t b = from / 2 + 2;
    while (!(bitOf(word, b - 2) && !bitOf(word, b - 1) && bitOf(word, b) && !bitOf(word, b + 1))) ++b;
    const std::size_t at = 2 * b + 1 + kReadSlack;
    cells[at] = 0;
    cells[at + 1] = 1;
}

FieldRead read(uint8_t revolution, std::vector<uint8_t> cells)
{
    return FieldRead{DecodeSource{revolution, 0}, std::move(cells)};
}

using Damage = std::function<void(std::vector<FieldRead>&, const std::vector<uint8_t>&)>;

// The data bits first, first + step, ... (count of them) read wrong in the
// reads listed.
Damage wrongIn(std::initializer_list<std::size_t> which, std::size_t first, std::size_t step, std::size_t count)
{
    const std::vector<std::size_t> readIndices(which);
    return [=](std::vector<FieldRead>& reads, const std::vector<uint8_t>& word) {
        for (std::size_t k = 0; k < count; ++k)
            for (std::size_t r : readIndices) wrongBit(reads[r].cells, word, first + k * step);
    };
}

TEST(SectorVoting, ReadsThatEachErrElsewhereGiveTheFieldAsWritten)
{
    // tested: the CRC tests of the vote and the flips tried on it;
    // syndromeBits: the doubted bits a syndrome could name.
    struct Case {
        const char* name;
        unsigned reads;
        Damage damage;
        unsigned correctedBits;
        uint64_t tested;
        unsigned syndromeBits;
    };
    const Case cases[] = {
        {"each read one transition late, in another byte", 3,
         [](std::vector<FieldRead>& reads, const std::vector<uint8_t>&) {
             late(reads[0].cells, 100);
             late(reads[1].cells, 1700);
             late(reads[2].cells, 3900);
         },
         0, 1, 0},
        {"two reads, one of them with a late transition: its cells break the coding", 2,
         [](std::vector<FieldRead>& reads, const std::vector<uint8_t>&) { late(reads[1].cells, 2222); }, 0, 1, 0},
        {"two reads, one with a late transition that only leaves four 0 cells before it", 2,
         [](std::vector<FieldRead>& reads, const std::vector<uint8_t>& word) {
             lateAfterLongGap(reads[1].cells, word, 1000);
         },
         0, 1, 0},
        {"a read that slipped a cell halfway lines up again", 3,
         [](std::vector<FieldRead>& reads, const std::vector<uint8_t>&) {
             slipped(reads[1].cells, 2000);
             late(reads[0].cells, 3000);
             late(reads[2].cells, 500);
         },
         0, 1, 0},
        {"a read that slipped two cells (a whole bit)", 3,
         [](std::vector<FieldRead>& reads, const std::vector<uint8_t>&) {
             slipped(reads[0].cells, 900);
             slipped(reads[0].cells, 900);
             late(reads[2].cells, 1200);
         },
         0, 1, 0},
        {"two of three reads wrong in one bit: the syndrome names that contested bit", 3, wrongIn({0, 1}, 777, 0, 1),
         1, 1, 1},
        {"two bits wrong in most reads, both contested", 3, wrongIn({0, 1}, 300, 1200, 2), 2, 2, 2},
        // Twenty bits that one read of five gets wrong are surer than the
        // bit most reads get wrong, which is tried first, though it lies
        // after them in the field.
        {"the least sure bit is tried first, wherever it lies", 5,
         [](std::vector<FieldRead>& reads, const std::vector<uint8_t>& word) {
             for (std::size_t k = 0; k < 20; ++k) wrongBit(reads[3 + k % 2].cells, word, 100 + 40 * k);
             wrongIn({0, 1, 2}, 1900, 0, 1)(reads, word);
         },
         1, 1, 16},
        // A weak sector reads differently in many bits; a longer field is
        // allowed more of them (one bit in 64) before it counts as weak.
        {"28 bits split 2 to 3 in a field of 256 bytes: fewer than one in 64", 5, wrongIn({0, 1}, 40, 70, 28), 0, 1,
         0},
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
        EXPECT_EQ(risk.candidatesTested, c.tested);
        EXPECT_EQ(risk.syndromeShare * 65536, c.syndromeBits);
    }
}

// What the CRC alone would "mend" stays bad: a bit that every read gets
// wrong alike, a field whose reads disagree everywhere, a lone read.
TEST(SectorVoting, NoEvidenceNoAcceptance)
{
    const std::vector<uint8_t> word = fieldWord(11);
    // tested and syndromeBits as above: a vote whose reads split over
    // too many bits is no CRC test at all, and one that fails is tested
    // once and then with two to four of its four least sure bits flipped.
    struct Case {
        const char* name;
        unsigned reads;
        Damage damage;
        uint64_t tested;
        unsigned syndromeBits;
    };
    const Case cases[] = {
        {"every read wrong in the same bit: the syndrome names it, but no read doubted it", 3,
         wrongIn({0, 1, 2}, 1000, 0, 1), 1, 0},
        {"five bits wrong in most reads: more than the flips reach", 3, wrongIn({0, 1}, 100, 300, 5), 1 + 11, 5},
        {"40 bits split 2 to 3 in a field of 256 bytes: more than one in 64", 5, wrongIn({0, 1}, 40, 50, 40), 0, 0},
        {"a weak stretch that reads differently every time", 5,
         [&](std::vector<FieldRead>& reads, const std::vector<uint8_t>& w) {
             SplitMix64 random(3);
             for (FieldRead& r : reads) {
                 std::vector<uint8_t> garbled = w;
                 for (std::size_t k = 10; k < 50; ++k) garbled[k] = uint8_t(random.next());
                 r.cells = cleanCells(garbled);
             }
         },
         0, 0},
        {"a single read", 1, wrongIn({0}, 5, 0, 1), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FieldRead> reads;
        for (unsigned r = 1; r <= c.reads; ++r) reads.push_back(read(uint8_t(r), cleanCells(word)));
        c.damage(reads, word);
        AcceptanceRisk risk;
        EXPECT_FALSE(voteDataField(kDataMark, kBytes, reads, true, risk).good);
        EXPECT_EQ(risk.candidatesTested, c.tested);
        EXPECT_EQ(risk.syndromeShare * 65536, c.syndromeBits);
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

// How a revolution holds sector 2 of the track below.
enum class SecondSector { Absent, Right, OneBitWrong };

// One revolution of sectors 1 to 3 of 256 bytes. A wrong sector 2 has one
// data bit wrong behind the CRC of its right data, as a read that erred
// there gives it.
std::vector<uint8_t> threeSectors(SecondSector second)
{
    CellBuilder track;
    track.repeat(0x4E, 32);
    for (uint8_t r = 1; r <= 3; ++r) {
        if (r == 2 && second == SecondSector::Absent) continue;
        std::vector<uint8_t> content = {kDataMark};
        const std::vector<uint8_t> data = fieldWord(r);
        content.insert(content.end(), data.begin(), data.begin() + kBytes);
        const uint8_t syncs[3] = {kSyncByte, kSyncByte, kSyncByte};
        const uint16_t crc = referenceCrc16(content, referenceCrc16(syncs, 3));
        if (r == 2 && second == SecondSector::OneBitWrong) content[101] ^= 0x08;
        track.repeat(0x00, 12).idField(0, 0, r, 1).repeat(0x4E, 22).repeat(0x00, 12);
        track.syncs().mfm(content).mfm(uint8_t(crc >> 8)).mfm(uint8_t(crc)).repeat(0x4E, 40);
    }
    return track.cells();
}

// Revolutions 2 and 3 read sector 2 wrong alike, revolution 4 reads it
// right. Its good read is held against the reads kept of it: refused where
// the written revolution holds the sector bad, since they hold a bit
// against it, but only held against the full check where the written
// revolution lacks the sector, since then only failed reads of it are kept
// and they may err alike.
TEST(SectorVoting, ARightReadOfASectorTheWrittenRevolutionLacksIsLeftToItsCrc)
{
    struct Case {
        const char* name;
        SecondSector written;
        std::vector<std::size_t> contradicted;
        uint64_t tested;
    };
    const Case cases[] = {
        {"the written revolution holds it bad", SecondSector::OneBitWrong, {3}, 0},
        {"the written revolution lacks it", SecondSector::Absent, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> cells;
        std::vector<uint32_t> lengths;
        for (SecondSector second :
             {c.written, SecondSector::OneBitWrong, SecondSector::OneBitWrong, SecondSector::Right}) {
            const std::vector<uint8_t> revolution = threeSectors(second);
            cells.insert(cells.end(), revolution.begin(), revolution.end());
            lengths.push_back(uint32_t(revolution.size()));
        }
        const CellStream stream = streamOf(cells, lengths);
        std::vector<DecodeCandidate> decodes;
        for (uint8_t r = 1; r <= 4; ++r) decodes.push_back({DecodeSource{r, 0}, frameRevolution(stream, r).value()});
        const DecodedTrack& base = decodes[0].track;
        const DecodeCandidate& right = decodes[3];
        ASSERT_TRUE(right.track.fields.size() == 6 && right.track.fields[3].crcOk);

        FieldReads reads;
        for (const DecodeCandidate& decode : decodes) reads.collect(base, decode, stream);
        const ReadCheck check = reads.check(base, right, stream);
        EXPECT_EQ(check.contradicted, c.contradicted);
        EXPECT_EQ(check.tested, c.tested);
    }
}

}  // namespace
