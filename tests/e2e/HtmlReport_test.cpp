// The HTML report: a page that needs nothing beside it, whose disk map
// colours each sector by what the conversion made of it, checked in the
// page's text and, where a browser runs here, in the DOM a browser renders.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "conversion/HtmlReport.h"
#include "support/Sanitizers.h"
#include "support/CellImageWriter.h"
#include "support/DiskSynth.h"
#include "support/FluxSynth.h"
#include "support/KvtWriter.h"
#include "support/MfmEncoder.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"
#include "support/TrackLayout.h"

namespace {

using Json = nlohmann::json;

std::string readText(const std::string& path)
{
    const std::vector<uint8_t> bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The part of the page from the first occurrence of start to the next end.
std::string between(const std::string& page, const std::string& start, const std::string& end)
{
    const std::size_t from = page.find(start);
    if (from == std::string::npos) return {};
    return page.substr(from, page.find(end, from + start.size()) - from);
}

// The angles, in degrees, of the arcs drawn on a track side's ring, in the
// order they are drawn.
std::vector<double> ringAngles(const std::string& page, int track, int side)
{
    const std::string ring = between(page,
                                     "<figure class=\"ring\" data-track=\"" + std::to_string(track) +
                                         "\" data-side=\"" + std::to_string(side) + "\"",
                                     "</figure>");
    std::vector<double> angles;
    for (std::size_t arc = ring.find("class=\"arc\""); arc != std::string::npos;
         arc = ring.find("class=\"arc\"", arc + 1)) {
        const std::size_t angle = ring.find("data-angle=\"", arc);
        if (angle == std::string::npos) break;
        angles.push_back(std::stod(ring.substr(angle + 12)));
    }
    return angles;
}

std::string cellAttributes(const char* outcome, int track, int side, int sector)
{
    return std::string("data-outcome=\"") + outcome + "\" data-track=\"" + std::to_string(track) +
           "\" data-side=\"" + std::to_string(side) + "\" data-sector=\"" + std::to_string(sector) + "\"";
}

// Three tracks of three revolutions with one defect of each kind the map
// tells apart.
struct DamagedReport {
    TempDir dir;
    RunResult run;
    std::string html;

    DamagedReport()
    {
        DiskRecipe disk;
        disk.tracks = 3;
        disk.flux.revolutions = 3;
        disk.defects = {
            {SectorDefect::BadData, 0, 0, 5},
            {SectorDefect::Weak, 2, 1, 4},
            {SectorDefect::Deleted, 0, 1, 9},
            {SectorDefect::Missing, 1, 0, 7},
            {SectorDefect::WrongCylinder, 2, 0, 3, 21},
        };
        writeDiskFile(dir.file("disk.kvt"), disk);
        run = runSpinripBinary({"-O", dir.file("disk.udi"), "--report", dir.file("disk.html"), dir.file("disk.kvt")});
        html = readText(dir.file("disk.html"));
    }

    // The same conversion's JSON report.
    Json json() const
    {
        runSpinripBinary({"-O", dir.file("disk.udi"), "--report", dir.file("disk.json"), dir.file("disk.kvt")});
        return Json::parse(readText(dir.file("disk.json")));
    }
};

// What a reader of the map must see for the damaged disk, in the page's
// source and in a browser's DOM alike.
void expectDefectCells(const std::string& page)
{
    EXPECT_NE(page.find(cellAttributes("bad-crc", 0, 0, 5)), std::string::npos);
    EXPECT_NE(page.find(cellAttributes("weak", 2, 1, 4)), std::string::npos);
    EXPECT_NE(page.find(cellAttributes("deleted", 0, 1, 9)), std::string::npos);
    EXPECT_NE(page.find(cellAttributes("missing", 1, 0, 7)), std::string::npos);
    EXPECT_NE(page.find(cellAttributes("good", 2, 0, 3) + " data-misnumbered=\"1\""), std::string::npos);
    EXPECT_NE(page.find(cellAttributes("good", 1, 1, 7)), std::string::npos);
    EXPECT_EQ(page.find(cellAttributes("bad-crc", 1, 1, 5)), std::string::npos);
}

TEST(HtmlReport, MapColoursEachDefectAndPageStandsAlone)
{
    const DamagedReport report;
    ASSERT_EQ(report.run.status, 0) << report.run.err;
    expectDefectCells(report.html);
    // The cell's pointer text names the sector and where its fields lie.
    EXPECT_NE(report.html.find("title=\"C 0, H 0, R 5, N 1\nID at byte "), std::string::npos);
    EXPECT_NE(report.html.find(", 3 different reads\">4</span>"), std::string::npos);
    EXPECT_NE(report.html.find("<table id=\"totals\">"), std::string::npos);
    EXPECT_NE(report.html.find("<tr data-key=\"badSectors\"><th>bad sectors</th><td>2</td>"), std::string::npos);
    EXPECT_NE(report.html.find("<table id=\"settings\">"), std::string::npos);
    // The histograms: the window's 2, 3 and 4 cell marks for each of the six sides.
    std::size_t marks = 0;
    for (std::size_t at = report.html.find("<line "); at != std::string::npos; at = report.html.find("<line ", at + 1))
        ++marks;
    EXPECT_EQ(marks, 6u * 3u);
    for (const char* external : {"src=", "href=", "@import", "url("}) {
        EXPECT_EQ(report.html.find(external), std::string::npos) << external;
    }
}

// Each side's ring draws an arc for every ID read, in track order, at the
// share of the revolution where the ID lies, coloured as its map cell.
TEST(HtmlReport, EachSideIsARingOfItsSectorsWhereTheirIdsWereRead)
{
    const DamagedReport report;
    ASSERT_EQ(report.run.status, 0) << report.run.err;
    const Json json = report.json();
    ASSERT_EQ(json["trackSides"].size(), 6u);
    for (const Json& side : json["trackSides"]) {
        const int track = side["track"], head = side["side"];
        SCOPED_TRACE("track " + std::to_string(track) + " side " + std::to_string(head));
        const std::vector<double> angles = ringAngles(report.html, track, head);
        ASSERT_EQ(angles.size(), side["sectors"].size());
        const double bytes = side["bytes"];
        for (std::size_t i = 0; i < angles.size(); ++i) {
            const double offset = side["sectors"][i]["id"]["offset"];
            EXPECT_NEAR(angles[i], offset / bytes * 360, 0.051) << i;
        }
    }
    EXPECT_EQ(ringAngles(report.html, 1, 0).size(), 15u);
    const std::string ring = between(report.html, "<figure class=\"ring\" data-track=\"0\" data-side=\"0\"", "</figure>");
    EXPECT_NE(ring.find("data-sector=\"5\" data-outcome=\"bad-crc\""), std::string::npos);
    EXPECT_NE(ring.find("data-sector=\"6\" data-outcome=\"good\""), std::string::npos);
}

// A disk of 5 cylinders whose track 0 side 1 and cylinders 2 and 3 are
// absent from the capture and whose track 1 side 1 is blank (formatted, no
// sector), merged.
struct ShapedReport {
    TempDir dir;
    RunResult run;
    std::string html;

    ShapedReport()
    {
        DiskRecipe disk;
        disk.tracks = 5;
        disk.format = DiskFormat::Sectors9x512;
        disk.flux.revolutions = 2;
        disk.singleSideTrack0 = true;
        std::vector<KvtRecord> records = diskRecords(disk);
        TrackLayout blank = diskTrackLayout(disk, 1, 1);
        blank.sectors.clear();
        std::erase_if(records, [](const KvtRecord& record) { return record.track == 2 || record.track == 3; });
        for (KvtRecord& record : records) {
            if (record.track == 1 && record.side == 1) record = kvtRecordFromFlux(synthesizeFlux(blank, disk.flux), 1, 1);
        }
        writeKvtFile(dir.file("disk.kvt"), records);
        run = runSpinripBinary(
            {"--merge", "-O", dir.file("disk.udi"), "--report", dir.file("disk.html"), dir.file("disk.kvt")});
        html = readText(dir.file("disk.html"));
    }
};

TEST(HtmlReport, PageSaysWhatTheDiskIsInWords)
{
    const ShapedReport report;
    ASSERT_EQ(report.run.status, 0) << report.run.err;
    const RunResult json = runSpinripBinary(
        {"--merge", "-O", report.dir.file("disk.udi"), "--report", report.dir.file("disk.json"), report.dir.file("disk.kvt")});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json document = Json::parse(readText(report.dir.file("disk.json")));
    const std::string& html = report.html;

    // The heading is the format the disk was identified as, the summary the scan's.
    const std::string description = document["format"]["description"];
    EXPECT_NE(html.find("<h1 id=\"format\">" + description + "</h1>"), std::string::npos) << description;
    const std::string summary = between(html, "<p class=\"summary\"", "</p>");
    EXPECT_NE(summary.find("5 track(s), 2 side(s), MFM at 250 kbit/s"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Sectors: 36 good, 0 bad, "), std::string::npos) << summary;

    // The settings as used, the merge's risk as a sentence: no raw JSON.
    const std::string settings = between(html, "<table id=\"settings\">", "</table>");
    EXPECT_NE(settings.find("<th>revolution</th><td>the best of each side</td>"), std::string::npos) << settings;
    EXPECT_NE(settings.find("<th>adaptive clock</th><td>off: a fixed window</td>"), std::string::npos) << settings;
    EXPECT_EQ(html.find("null"), std::string::npos);
    EXPECT_EQ(html.find("{\""), std::string::npos);
    const std::string risk = between(html, "<p id=\"false-acceptance\">", "</p>");
    EXPECT_NE(risk.find("The merge tested "), std::string::npos) << risk;
    EXPECT_NE(risk.find(" wrong sector(s) for good"), std::string::npos) << risk;

    // Both sides of a cylinder in its row; the absent and the blank side say so.
    const std::string row0 = between(html, "<div class=\"row\"><span class=\"cylinder\">0</span>", "<div class=\"row\">");
    EXPECT_NE(row0.find("data-outcome=\"good\" data-track=\"0\" data-side=\"0\" data-sector=\"9\""), std::string::npos);
    EXPECT_NE(row0.find("<div class=\"side absent\" data-track=\"0\" data-side=\"1\"><span class=\"note\">absent: "
                        "not in the capture</span>"),
              std::string::npos)
        << row0;
    const std::string row1 = between(html, "<div class=\"row\"><span class=\"cylinder\">1</span>", "<div class=\"row\">");
    EXPECT_NE(row1.find("data-track=\"1\" data-side=\"0\" data-sector=\"9\""), std::string::npos);
    EXPECT_NE(row1.find("<div class=\"side blank\" data-track=\"1\" data-side=\"1\""), std::string::npos) << row1;
    EXPECT_NE(row1.find("blank: no sector found"), std::string::npos);
    // Cylinders the capture lacks share a row; only the sides read are rings.
    EXPECT_NE(html.find("<div class=\"row\"><span class=\"cylinder\">2\u20133</span>\n<div class=\"side absent whole\""),
              std::string::npos);
    EXPECT_EQ(html.find("<span class=\"cylinder\">3</span>"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"cylinder\">4</span>"), std::string::npos);
    EXPECT_EQ(html.find("<figure class=\"ring\" data-track=\"0\" data-side=\"1\""), std::string::npos);
    EXPECT_EQ(html.find("<figure class=\"ring\" data-track=\"2\""), std::string::npos);
    EXPECT_NE(html.find("<figure class=\"ring\" data-track=\"4\" data-side=\"1\""), std::string::npos);
    EXPECT_NE(between(html, "<figure class=\"ring\" data-track=\"1\" data-side=\"1\"", "</figure>").find(">blank</text>"),
              std::string::npos);
}

// A report holds a few bytes a sector, not a document, and is written as it
// is made: a capture of nothing but ID fields (50,000 in 1 MB) is reported
// in little more memory than the conversion alone takes.
TEST(HtmlReport, ReportsOfACaptureFullOfIdsStayInBoundedMemory)
{
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's own memory hides the report's";
    TempDir dir;
    std::vector<CellTrack> tracks;
    for (uint8_t track = 0; track < 40; ++track) {
        for (uint8_t side = 0; side < 2; ++side)
            tracks.push_back({track, side, mfmCells(trackBytes(idFieldsLayout(track, side)))});
    }
    const std::vector<uint8_t> image = mfmImageBytes(tracks, 250);
    writeFileBytes(dir.file("ids.mfm"), image);
    // A child's peak counts what this process held when it started it, so
    // the conversion without a report is the measure of what a report adds.
    const RunResult plain = runSpinripBinary({"-O", dir.file("disk.udi"), dir.file("ids.mfm")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    constexpr long kAllowedKiB = 24 * 1024;
    for (const char* name : {"report.json", "report.html"}) {
        SCOPED_TRACE(name);
        const RunResult run = runSpinripBinary({"-O", dir.file("disk.udi"), "--report", dir.file(name), dir.file("ids.mfm")});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_GT(std::filesystem::file_size(dir.file(name)), 10u << 20);
        EXPECT_LT(run.peakKiB, long(image.size() / 1024) + kAllowedKiB);
        // What the report adds to the conversion is a few bytes a sector.
        EXPECT_LT(run.peakKiB - plain.peakKiB, 6 * 1024) << plain.peakKiB << " KiB without a report";
    }
}

// One track side of three revolutions: revolution 1 reads sector 3's ID
// bad, revolutions 2 and 3 read sector 8's data bad, so all tie and a
// merge writes revolution 1 with sector 3's ID taken from revolution 2 and
// its data as revolution 1 read it.
std::string writeMendedIdDump(const TempDir& dir, const std::string& name)
{
    DiskRecipe disk;
    disk.tracks = 1;
    disk.sides = 1;
    disk.flux.revolutions = 3;
    TrackLayout layout = diskTrackLayout(disk, 0, 0);
    findSector(layout, 3)->badIdCrcRevolutions = 0b001;
    findSector(layout, 8)->badDataCrcRevolutions = 0b110;
    writeKvtFile(dir.file(name), {kvtRecordFromFlux(synthesizeFlux(layout, disk.flux), 0, 0)});
    return dir.file(name);
}

TEST(HtmlReport, ASectorWhoseIdAloneCameFromAnotherReadIsMended)
{
    TempDir dir;
    const std::string dump = writeMendedIdDump(dir, "disk.kvt");
    const RunResult run = runSpinripBinary({"--merge", "-O", dir.file("disk.udi"), "--report", dir.file("disk.html"), dump});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> bytes = readFileBytes(dir.file("disk.html"));
    const std::string html(bytes.begin(), bytes.end());
    EXPECT_NE(html.find(cellAttributes("mended", 0, 0, 3)), std::string::npos);
    EXPECT_NE(html.find(cellAttributes("good", 0, 0, 8)), std::string::npos);
    const std::size_t title = html.find("title=\"C 0, H 0, R 3, N 1\nID at byte ");
    ASSERT_NE(title, std::string::npos);
    const std::string text = html.substr(title, html.find("\">", title) - title);
    EXPECT_NE(text.find(", CRC good, from revolution 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find(", CRC good, from revolution 1"), std::string::npos) << text;
}

// File names go into the page as text, whatever characters they hold.
TEST(HtmlReport, NamesAreEscaped)
{
    TempDir dir;
    const std::string dump = writeMendedIdDump(dir, "a<b>&c.kvt");
    const RunResult run = runSpinripBinary({"-O", dir.file("x&y.udi"), "--report", dir.file("disk.html"), dump});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> bytes = readFileBytes(dir.file("disk.html"));
    const std::string html(bytes.begin(), bytes.end());
    EXPECT_NE(html.find("<p class=\"files\">Image <strong>" + dir.path() + "/x&amp;y.udi</strong> from " + dir.path() +
                        "/a&lt;b&gt;&amp;c.kvt</p>"),
              std::string::npos);
    EXPECT_NE(html.find("<title>spinrip: unknown layout \u2013 " + dir.path() + "/x&amp;y.udi</title>"),
              std::string::npos);
    EXPECT_EQ(html.find("a<b>"), std::string::npos);
    EXPECT_EQ(html.find("x&y"), std::string::npos);
}

TEST(HtmlReport, OnlyHtmlNamesAskForThePage)
{
    const struct {
        const char* name;
        bool html;
    } cases[] = {{"disk.html", true}, {"DISK.HTM", true}, {"a.b/disk.Html", true}, {"disk.json", false},
                 {"-", false},        {".html", false},   {"disk.html.json", false}};
    for (const auto& c : cases) EXPECT_EQ(isHtmlReportName(c.name), c.html) << c.name;
}

const char* browserPath()
{
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (fileExists(path)) return path;
    }
    return nullptr;
}

RunResult runBrowser(const char* browser, const TempDir& profile, const std::vector<std::string>& extra)
{
    std::vector<std::string> args = {"--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    return runProgram(browser, args);
}

// CI installs a browser and sets SPINRIP_REQUIRE_BROWSER, so there a
// browser that cannot run fails the test rather than skipping it unseen.
bool browserRequired() { return std::getenv("SPINRIP_REQUIRE_BROWSER") != nullptr; }

TEST(HtmlReport, BrowserRendersTheMap)
{
    const char* browser = browserPath();
    if (browser == nullptr) {
        ASSERT_FALSE(browserRequired()) << "no browser installed";
        GTEST_SKIP() << "no browser installed";
    }
    const DamagedReport report;
    ASSERT_EQ(report.run.status, 0) << report.run.err;
    TempDir profile;
    const std::string page = "file://" + report.dir.file("disk.html");
    const RunResult dom = runBrowser(browser, profile, {"--dump-dom", page});
    if (dom.status != 0 || dom.out.empty()) {
        ASSERT_FALSE(browserRequired()) << "the browser cannot run here: " << dom.err;
        GTEST_SKIP() << "the browser cannot run here: " << dom.err;
    }
    EXPECT_NE(dom.out.find("<svg"), std::string::npos);
    expectDefectCells(dom.out);
    // Every side a ring of one arc per ID read, round the revolution in order.
    for (int track = 0; track < 3; ++track) {
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE("track " + std::to_string(track) + " side " + std::to_string(side));
            const std::vector<double> angles = ringAngles(dom.out, track, side);
            EXPECT_EQ(angles.size(), track == 1 && side == 0 ? 15u : 16u);
            for (std::size_t i = 1; i < angles.size(); ++i) EXPECT_GT(angles[i], angles[i - 1]) << i;
            if (!angles.empty()) {
                EXPECT_LT(angles.back(), 360.0);
            }
        }
    }

    // A map drawn holds far more detail than an empty page of the same size.
    writeFileBytes(report.dir.file("blank.html"), {'<', 'p', '>'});
    for (const char* name : {"disk", "blank"}) {
        const RunResult shot = runBrowser(browser, profile,
                                          {"--window-size=1200,900", "--screenshot=" + report.dir.file(std::string(name) + ".png"),
                                           "file://" + report.dir.file(std::string(name) + ".html")});
        ASSERT_EQ(shot.status, 0) << shot.err;
    }
    const std::size_t drawn = readFileBytes(report.dir.file("disk.png")).size();
    const std::size_t blank = readFileBytes(report.dir.file("blank.png")).size();
    EXPECT_GT(drawn, blank * 5) << drawn << " against " << blank;
}

}  // namespace
