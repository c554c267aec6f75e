// The HTML report: a page that needs nothing beside it, whose disk map
// colours each sector by what the conversion made of it, checked in the
// page's text and, where a browser runs here, in the DOM a browser renders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "conversion/HtmlReport.h"
#include "support/DiskSynth.h"
#include "support/FluxSynth.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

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
        const std::vector<uint8_t> bytes = readFileBytes(dir.file("disk.html"));
        html.assign(bytes.begin(), bytes.end());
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
    EXPECT_NE(report.html.find("<title>C 0, H 0, R 5, N 1\nID at byte "), std::string::npos);
    EXPECT_NE(report.html.find(", 3 different reads</title>"), std::string::npos);
    EXPECT_NE(report.html.find("<table id=\"totals\">"), std::string::npos);
    EXPECT_NE(report.html.find("<th>badSectors</th><td>2</td>"), std::string::npos);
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
    const std::size_t title = html.find("<title>C 0, H 0, R 3, N 1\nID at byte ");
    ASSERT_NE(title, std::string::npos);
    const std::string text = html.substr(title, html.find("</title>", title) - title);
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
    EXPECT_NE(html.find("<p>From " + dir.path() + "/a&lt;b&gt;&amp;c.kvt</p>"), std::string::npos);
    EXPECT_NE(html.find("<h1>" + dir.path() + "/x&amp;y.udi</h1>"), std::string::npos);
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
