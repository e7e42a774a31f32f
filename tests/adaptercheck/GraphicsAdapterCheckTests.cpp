// The adapter check over fake device trees: which questions it asks, which pages it opens
// and which exit code it gives the installer.
#include <gtest/gtest.h>

#include <filesystem>

#include "FakeSysfs.h"
#include "GraphicsAdapterCheck.h"

using adaptercheck::AdapterCheckSetup;
using adaptercheck::Answer;
using adaptercheck::CheckGraphicsAdapter;
using adaptercheck_test::FakeDevice;
using adaptercheck_test::FakeSysfs;

namespace {

// String copies of the titles and pages the check itself uses, so the rows below compare against
// the same text rather than repeated literals.
const std::string kUnsupported = adaptercheck::kUnsupportedTitle;
const std::string kOutdated = adaptercheck::kOutdatedTitle;
const std::string kDefective = adaptercheck::kDefectiveTitle;
const std::string kAmd = adaptercheck::kAmdDriverPage;
const std::string kNvidia = adaptercheck::kNvidiaDriverPage;
const std::string kIntel = adaptercheck::kIntelDriverPage;
const std::string kNvidiaFixed = adaptercheck::kNvidiaFixedDriverPage;

// Builds a device of the default display class with the given ids and driver date. The slot
// decides the order in which the check meets several adapters.
FakeDevice Adapter(const char* vendor, const char* device, std::optional<std::string> date,
                   const char* slot = "0000:01:00.0") {
  FakeDevice d;
  d.slot = slot;
  d.vendor = vendor;
  d.device = device;
  d.date = std::move(date);
  return d;
}
FakeDevice Nvidia(std::optional<std::string> date, const char* slot = "0000:01:00.0") {
  return Adapter("0x10de", "0x06c0", std::move(date), slot);
}
FakeDevice Ati(std::optional<std::string> date) { return Adapter("0x1002", "0x6898", std::move(date)); }
// The vendor 8086 helper defaults to slot 0000:00:02.0 and the others to 0000:01:00.0. In a mixed
// tree the 8086 adapter is therefore checked first, whatever order the devices were added in.
FakeDevice Intel(std::optional<std::string> date, const char* slot = "0000:00:02.0") {
  return Adapter("0x8086", "0x0046", std::move(date), slot);
}
// Vendor 1234's pci.ids name is in lower case, so none of the vendor rules match it and only the
// date rules are left.
FakeDevice LowerCaseNvidia(std::optional<std::string> date) {
  return Adapter("0x1234", "0x1111", std::move(date));
}
// Ids that the fake pci.ids does not list.
FakeDevice Unlisted(std::optional<std::string> date) { return Adapter("0x1af4", "0x1050", std::move(date)); }

// Records the questions and answers them from a script; runs out as Unavailable.
struct Recorder {
  // The script of answers, consumed one per question in order. The members below record what the
  // check produced.
  std::vector<Answer> answers;
  std::vector<std::string> titles;
  std::vector<std::string> texts;
  std::vector<std::string> pages;
  std::string output;

  AdapterCheckSetup Setup(const FakeSysfs& tree) {
    AdapterCheckSetup setup;
    setup.query = tree.Query();
    // Each question is recorded before it is answered. The n-th question gets answers[n-1], and
    // past the end of the script it gets Unavailable, which the check treats as a question that
    // could not be shown.
    setup.ask = [this](const std::string& title, const std::string& text) {
      titles.push_back(title);
      texts.push_back(text);
      if (titles.size() > answers.size()) return Answer::Unavailable;
      return answers[titles.size() - 1];
    };
    setup.openPage = [this](const std::string& url) { pages.push_back(url); };
    // Collects printed text. The table test expects none, while the failure tests look for
    // messages here.
    setup.print = [this](std::string_view text) { output += text; };
    return setup;
  }
};

// One row: the devices in the tree and the scripted answers, then the exit code, the titles asked
// and the pages opened that must result.
struct CheckCase {
  const char* label;
  std::vector<FakeDevice> devices;
  std::vector<Answer> answers;
  int exitCode;
  std::vector<std::string> asked;
  std::vector<std::string> pages;
};

// Lets gtest show a failing row by its label instead of dumping the struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.label; }

// The same ids and an old date as the 8086 adapter, but with a non-display class. The check must
// skip this device and ask nothing.
FakeDevice NetworkCardOfIntel() {
  FakeDevice d = Intel("19990101");
  d.deviceClass = "0x020000";
  return d;
}

const Answer Yes = Answer::Yes;
const Answer No = Answer::No;

// Exit codes: 0 lets the installation go on; 2 stops it, either through a No to the unsupported
// question or a Yes to an outdated or defective question (even when no page is known to open); 1
// means the check could not run. A Yes to the unsupported question leads on to the date rules.
const CheckCase kCases[] = {
    {"IntelCurrentYesGoesOn", {Intel("20120301")}, {Yes}, 0, {kUnsupported}, {}},
    {"IntelCurrentNoStops", {Intel("20120301")}, {No}, 2, {kUnsupported}, {}},
    {"IntelOldYesOpensIntelPage", {Intel("20091231")}, {Yes, Yes}, 2, {kUnsupported, kOutdated}, {kIntel}},
    {"IntelOldNoGoesOn", {Intel("20091231")}, {Yes, No}, 0, {kUnsupported, kOutdated}, {}},
    {"AtiOldYesOpensAmdPage", {Ati("20081101")}, {Yes}, 2, {kOutdated}, {kAmd}},
    {"AtiOldNoGoesOn", {Ati("20081101")}, {No}, 0, {kOutdated}, {}},
    {"AtiCurrentNoQuestion", {Ati("20100625")}, {}, 0, {}, {}},
    {"NvidiaOldYesOpensNvidiaPage", {Nvidia("20091231")}, {Yes}, 2, {kOutdated}, {kNvidia}},
    {"NvidiaOldNoGoesOn", {Nvidia("20091231")}, {No}, 0, {kOutdated}, {}},
    {"Nvidia20100624Passes", {Nvidia("20100624")}, {}, 0, {}, {}},
    {"Nvidia20100625DefectiveYes", {Nvidia("20100625")}, {Yes}, 2, {kDefective}, {kNvidiaFixed}},
    {"Nvidia20100625DefectiveNo", {Nvidia("20100625")}, {No}, 0, {kDefective}, {}},
    {"Nvidia20101015Defective", {Nvidia("20101015")}, {Yes}, 2, {kDefective}, {kNvidiaFixed}},
    {"Nvidia20101016Passes", {Nvidia("20101016")}, {}, 0, {}, {}},
    {"NvidiaCimDateTimeText", {Nvidia("20100801000000.000000-000")}, {Yes}, 2, {kDefective}, {kNvidiaFixed}},
    {"LowerCaseNvidiaMatchesNoVendor", {LowerCaseNvidia("20100801")}, {}, 0, {}, {}},
    {"LowerCaseNvidiaOldOpensNoPage", {LowerCaseNvidia("20050101")}, {Yes}, 2, {kOutdated}, {}},
    {"UnlistedOldOpensNoPage", {Unlisted("19990101")}, {Yes}, 2, {kOutdated}, {}},
    // Unknown and short dates skip only the rules they are too short for.
    {"IntelNoDateOnlyUnsupported", {Intel(std::nullopt)}, {Yes}, 0, {kUnsupported}, {}},
    {"NvidiaNoDatePasses", {Nvidia(std::nullopt)}, {}, 0, {}, {}},
    {"NvidiaDateZeroPasses", {Nvidia("0")}, {}, 0, {}, {}},
    {"NvidiaYearOnlyOld", {Nvidia("2009")}, {Yes}, 2, {kOutdated}, {kNvidia}},
    {"NvidiaSevenDigitsNotDefective", {Nvidia("2010070")}, {}, 0, {}, {}},
    {"NvidiaThreeDigitsPasses", {Nvidia("200")}, {}, 0, {}, {}},
    {"NvidiaNonDigitDatePasses", {Nvidia("2010-07-01")}, {}, 0, {}, {}},
    {"NvidiaEmptyDatePasses", {Nvidia("")}, {}, 0, {}, {}},
    // Two adapters: checked in PCI address order; the first answer that ends decides.
    {"TwoAdaptersFirstNoDecides", {Nvidia("20100701"), Intel("20120101")}, {No}, 2, {kUnsupported}, {}},
    {"TwoAdaptersFirstYesDecides", {Intel("20120101"), Nvidia("20100701")}, {Yes, Yes}, 2,
     {kUnsupported, kDefective}, {kNvidiaFixed}},
    {"TwoAdaptersDefectiveYesEndsBeforeSecond",
     {Nvidia("20100701", "0000:01:00.0"), Intel("20120101", "0000:02:00.0")}, {Yes}, 2, {kDefective}, {kNvidiaFixed}},
    {"TwoAdaptersBothPassed", {Intel("20120101"), Nvidia("20101016")}, {Yes}, 0, {kUnsupported}, {}},
    {"ZeroAdapters", {}, {}, 0, {}, {}},
    {"ZeroAdaptersAmongOtherDevices", {NetworkCardOfIntel()}, {}, 0, {}, {}},
};

class CheckTable : public ::testing::TestWithParam<CheckCase> {};

// Every row gets a fresh tree, so links and driver folders from one row never reach another.
TEST_P(CheckTable, AsksOpensAndExits) {
  const CheckCase& c = GetParam();
  FakeSysfs tree;
  for (const FakeDevice& d : c.devices) tree.Add(d);
  Recorder recorder;
  recorder.answers = c.answers;
  // Setup's lambdas capture `recorder` through `this`, so it must outlive the call; here it is a
  // local that does.
  int exitCode = static_cast<int>(CheckGraphicsAdapter(recorder.Setup(tree)));
  EXPECT_EQ(exitCode, c.exitCode);
  EXPECT_EQ(recorder.titles, c.asked);
  EXPECT_EQ(recorder.pages, c.pages);
  // No row prints anything: each one either shows all its questions or asks none.
  EXPECT_EQ(recorder.output, "");
}

// Labels become the test names, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Adapters, CheckTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// An old date on vendor 8086 asks both questions. Yes and then No lets the installation go on, and
// both texts carry the name joined from the vendor and device lines of pci.ids.
TEST(AdapterCheck, QuestionsNameTheAdapter) {
  FakeSysfs tree;
  tree.Add(Intel("20000101"));
  Recorder recorder;
  recorder.answers = {Yes, No};
  EXPECT_EQ(static_cast<int>(CheckGraphicsAdapter(recorder.Setup(tree))), 0);
  ASSERT_EQ(recorder.texts.size(), 2u);
  const std::string name = "Intel Corporation Core Processor Integrated Graphics Controller";
  EXPECT_EQ(recorder.texts[0],
            "You have an " + name +
                " graphics adapter.\nGraphics adapters other than those manufactured by ATI and "
                "Nvidia are not officially supported by Vorlen, although some models will "
                "work.\n\nDo you wish to continue installation?");
  EXPECT_EQ(recorder.texts[1],
            "The drivers for your " + name +
                " graphics adapter are not up to date.\n\nOutdated drivers may contain bugs that "
                "may not allow Vorlen to load.\n\nDo you wish to go to your graphic adapter "
                "manufacturer's website to download the latest drivers before installation?");
}

// Answering No keeps the call to a single question, so only the defective text is checked.
TEST(AdapterCheck, DefectiveQuestionText) {
  FakeSysfs tree;
  tree.Add(Nvidia("20100901"));
  Recorder recorder;
  recorder.answers = {No};
  CheckGraphicsAdapter(recorder.Setup(tree));
  ASSERT_EQ(recorder.texts.size(), 1u);
  EXPECT_EQ(recorder.texts[0],
            "The Nvidia drivers you have installed have a known bug that Nvidia introduced in "
            "their June 25th 2010 drivers that will prevent Vorlen from working properly.  You "
            "must update to drivers dated October 16th 2010 or newer, which contain Nvidia's "
            "fix.\n\nDo you wish to Nvidia's website to download the latest drivers before "
            "installation?");
}

// Without a vendor file the ids are unknown, so no vendor question is asked and no page is opened.
// The date rule still asks, and the adapter is named by its slot.
TEST(AdapterCheck, UnreadableIdsSkipVendorRulesButNotTheDate) {
  FakeSysfs tree;
  FakeDevice d = Intel("20010101");
  d.vendor.reset();
  tree.Add(d);
  Recorder recorder;
  recorder.answers = {Yes};
  EXPECT_EQ(static_cast<int>(CheckGraphicsAdapter(recorder.Setup(tree))), 2);
  EXPECT_EQ(recorder.titles, std::vector<std::string>{kOutdated});
  ASSERT_EQ(recorder.texts.size(), 1u);
  EXPECT_NE(recorder.texts[0].find("PCI device 0000:00:02.0 graphics adapter"), std::string::npos);
  EXPECT_TRUE(recorder.pages.empty());
}

// With pci.ids missing, the 10de adapter in the defective range asks nothing. The second adapter
// gets only the outdated question, naming it by its raw vendor and device ids.
TEST(AdapterCheck, MissingPciIdsLeavesOnlyTheDateRules) {
  FakeSysfs tree;
  tree.Add(Nvidia("20100701"));
  tree.Add(Intel("20090101", "0000:02:00.0"));
  Recorder recorder;
  recorder.answers = {Yes};
  AdapterCheckSetup setup = recorder.Setup(tree);
  setup.query.pciIdsPath = tree.Root() + "/no-such-pci.ids";
  EXPECT_EQ(static_cast<int>(CheckGraphicsAdapter(setup)), 2);
  EXPECT_EQ(recorder.titles, std::vector<std::string>{kOutdated});
  EXPECT_NE(recorder.texts[0].find("PCI 8086:0046"), std::string::npos);
}

// Unavailable ends the check with exit 1 and opens no page. The title of the question that could
// not be shown goes to the printed output instead.
TEST(AdapterCheck, QuestionThatCannotBeShownMeansTheCheckDidNotRun) {
  FakeSysfs tree;
  tree.Add(Nvidia("20100701"));
  Recorder recorder;  // no answers: every question is Unavailable
  EXPECT_EQ(static_cast<int>(CheckGraphicsAdapter(recorder.Setup(tree))), 1);
  EXPECT_TRUE(recorder.pages.empty());
  EXPECT_NE(recorder.output.find(kDefective), std::string::npos);
}

// Three unreadable roots: a missing path, a plain file, and a tree whose bus/pci/devices is a
// file. Each must exit 1 before any question, printing the errno in hex.
TEST(AdapterCheck, UnreadableTreeCannotRun) {
  testing_support::TempDir dir;
  struct TreeCase {
    std::string root;
    unsigned error;
  };
  testing_support::WriteFile(dir / "file", "x");
  std::filesystem::create_directories(dir / "bus-is-file/bus/pci");
  testing_support::WriteFile(dir / "bus-is-file/bus/pci/devices", "");
  const TreeCase cases[] = {
      {dir / "missing", ENOENT},
      {dir / "file", ENOTDIR},
      {dir / "bus-is-file", ENOTDIR},
  };
  for (const TreeCase& c : cases) {
    Recorder recorder;
    AdapterCheckSetup setup;
    // Setup needs a tree for its query, but only sysfsRoot is then replaced; pciIdsPath still
    // points into this unused tree.
    FakeSysfs unused;
    setup = recorder.Setup(unused);
    setup.query.sysfsRoot = c.root;
    EXPECT_EQ(static_cast<int>(CheckGraphicsAdapter(setup)), 1) << c.root;
    // 96 bytes hold the fixed message plus up to eight hex digits and the line end.
    char expected[96];
    std::snprintf(expected, sizeof expected, "Query for processes failed. Error code = 0x%x\n", c.error);
    EXPECT_EQ(recorder.output, expected) << c.root;
    EXPECT_TRUE(recorder.titles.empty());
  }
}

}  // namespace
