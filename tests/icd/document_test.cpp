// The interface definition document as the service classes hand it out.
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kupolix/Kupolix.hpp"

namespace {

using Lines = std::vector<std::string>;

// Binary mode keeps the bytes as they are, with no line end conversion on any platform. A file
// that cannot be opened yields an empty string, so the failure shows up in the caller's
// comparison.
std::string readFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each line is the text before a line feed, and the text must end with one: "a\nb\n" gives a and
// b, while "a\nb" gives only a and records a failure.
Lines splitLines(const std::string& text) {
  Lines lines;
  std::string::size_type start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(start, text.size()) << "text after the last line feed";
  return lines;
}

// Starting rfind at 0 allows a match only at the first character, so the rest of the text is not
// searched.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& text, const std::string& suffix) {
  // The size check comes first because the unsigned subtraction would wrap for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The lines that are not comments.
Lines tagLines(const Lines& lines) {
  Lines tags;
  bool inComment = false;
  for (const std::string& line : lines) {
    // There is no else between this test and the next, so a comment that opens and closes on one
    // line is handled in a single pass.
    if (!inComment && startsWith(line, "<!--")) inComment = true;
    if (inComment) {
      // The closing line still belongs to the comment and is skipped by the continue; tags resume
      // with the next line.
      inComment = !endsWith(line, "-->");
      continue;
    }
    tags.push_back(line);
  }
  return tags;
}

// The space before the name keeps the search from matching the end of a longer attribute name. A
// missing attribute gives an empty string, which the check of throws below relies on.
std::string attribute(const std::string& tag, const std::string& name) {
  std::smatch match;
  std::regex_search(tag, match, std::regex(" " + name + "=\"([^\"]*)\""));
  return match.empty() ? std::string() : match[1].str();
}

const std::string& document() {
  // Fetched once and kept until the program ends, so callers may hold the reference.
  static const std::string text = kupolix::WsCmds::serviceDescription();
  return text;
}

TEST(ServiceDescription, IsTheDefinitionDocumentByteForByte) {
  EXPECT_EQ(document(), readFile(KUPOLIX_DOCUMENT_PATH));
  const std::vector<std::string> all = {
      kupolix::AzrotCmds::serviceDescription(), kupolix::AsyncAzrotCmds::serviceDescription(),
      kupolix::CpCmds::serviceDescription(),    kupolix::AsyncCpCmds::serviceDescription(),
      kupolix::LmCmds::serviceDescription(),    kupolix::AsyncLmCmds::serviceDescription(),
      kupolix::DsdCmds::serviceDescription(),   kupolix::AsyncDsdCmds::serviceDescription(),
      kupolix::PsCmds::serviceDescription(),    kupolix::AsyncPsCmds::serviceDescription(),
      kupolix::ThCmds::serviceDescription(),    kupolix::AsyncThCmds::serviceDescription(),
      kupolix::WfCmds::serviceDescription(),    kupolix::AsyncWfCmds::serviceDescription(),
      kupolix::WsCmds::serviceDescription(),    kupolix::AsyncWsCmds::serviceDescription(),
  };
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole documents, as EXPECT_EQ
  // would.
  for (const std::string& description : all) EXPECT_TRUE(description == document());
}

TEST(DefinitionDocument, ByteLayout) {
  const Lines lines = splitLines(document());
  // Has to stop the test on failure, because front, back and begin() + 1 below need a line to
  // exist.
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines.front(), R"(<?xml version="1.0" encoding="UTF-8"?>)");
  EXPECT_EQ(lines.back(), "</types>");
  EXPECT_EQ(document().find('\r'), std::string::npos);
  for (const std::string& line : lines) EXPECT_FALSE(line.empty()) << "empty line";

  // One unindented tag per line, attributes in their fixed order; a leaf is its start tag with its
  // end tag on the next line.
  const std::map<std::string, std::regex> startTags = {
      {"types", std::regex(R"(<types>)")},
      {"include", std::regex(R"(<include href="[a-z]+\.xml">)")},
      {"package", std::regex(R"(<package name="\w+">)")},
      {"exception", std::regex(R"(<exception name="\w+">)")},
      {"struct", std::regex(R"(<struct name="\w+" trace="false">)")},
      {"member", std::regex(R"re(<member name="\w+" type="\w+"( nonBasicTypeName="[:\w]+")?)re"
                            R"re(( arrayDimensions="\(\d+\)")? key="false">)re")},
      {"enum", std::regex(R"(<enum name="\w+">)")},
      {"enumerator", std::regex(R"(<enumerator name="\w+">)")},
      {"interface", std::regex(R"(<interface name="\w+">)")},
      {"method", std::regex(R"(<method name="\w+" returnType="\w+"( throws="[:\w]+")?>)")},
      {"argument", std::regex(R"(<argument name="\w+" type="\w+"( nonBasicTypeName="[:\w]+")?>)")},
  };
  // The XML declaration is left out because its question mark does not fit the tag pattern below.
  const Lines tags = tagLines(Lines(lines.begin() + 1, lines.end()));
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const std::string& tag = tags[i];
    std::smatch name;
    // Captures the element name from start and end tags alike. No angle bracket may occur inside,
    // so two tags on one line fail.
    ASSERT_TRUE(std::regex_match(tag, name, std::regex(R"(</?(\w+)[^<>]*>)"))) << tag;
    if (tag[1] == '/') continue;
    // Guards the at() below, which would throw for an unknown element name.
    ASSERT_EQ(startTags.count(name[1]), 1u) << tag;
    // regex_match has to cover the whole tag, so an extra attribute, a swapped order or a doubled
    // space fails as well.
    EXPECT_TRUE(std::regex_match(tag, startTags.at(name[1]))) << tag;
    if (name[1] == "member" || name[1] == "enumerator" || name[1] == "argument") {
      ASSERT_LT(i + 1, tags.size());
      EXPECT_EQ(tags[i + 1], "</" + name[1].str() + ">") << "after " << tag;
    }
  }
  // Comments start their line: every line is a tag, a comment or inside one.
  for (const std::string& line : lines) EXPECT_NE(line.front(), ' ') << line;
}

TEST(DefinitionDocument, IncludesTheKravifDefinitionFirst) {
  const Lines tags = tagLines(splitLines(document()));
  // The included document appears in full inside its include element, with its own types element
  // nested in the outer one. The last entry opens the kupolix package, so no other tag may stand
  // between the two.
  const Lines kravif = {
      R"(<?xml version="1.0" encoding="UTF-8"?>)",
      R"(<types>)",
      R"(<include href="kravif.xml">)",
      R"(<types>)",
      R"(<package name="kravif">)",
      R"(<exception name="KravException">)",
      R"(<member name="desc" type="string" key="false">)",
      R"(</member>)",
      R"(</exception>)",
      R"(<struct name="CommonSvParameters" trace="false">)",
      R"(<member name="timestamp" type="double" key="false">)",
      R"(</member>)",
      R"(<member name="quality" type="boolean" key="false">)",
      R"(</member>)",
      R"(<member name="display_value" type="string" key="false">)",
      R"(</member>)",
      R"(</struct>)",
      R"(<struct name="KravBasicSv" trace="false">)",
      R"(<member name="common" type="nonBasic" nonBasicTypeName="CommonSvParameters" key="false">)",
      R"(</member>)",
      R"(<member name="val" type="uint32_t" key="false">)",
      R"(</member>)",
      R"(</struct>)",
      R"(<interface name="KravFdir">)",
      R"(<method name="SetGoal" returnType="void" throws="KravException">)",
      R"(<argument name="goal_id" type="string">)",
      R"(</argument>)",
      R"(<argument name="enable" type="boolean">)",
      R"(</argument>)",
      R"(<argument name="start_time" type="string">)",
      R"(</argument>)",
      R"(<argument name="end_time" type="string">)",
      R"(</argument>)",
      R"(</method>)",
      R"(</interface>)",
      R"(</package>)",
      R"(</types>)",
      R"(</include>)",
      R"(<package name="kupolix">)",
  };
  ASSERT_GT(tags.size(), kravif.size());
  EXPECT_EQ(Lines(tags.begin(), tags.begin() + kravif.size()), kravif);
}

// The kupolix package: definitions in order with their member, enumerator and method counts.
TEST(DefinitionDocument, KupolixDefinitionsInOrder) {
  const Lines tags = tagLines(splitLines(document()));
  std::vector<std::pair<std::string, int>> definitions;  // name and number of children
  std::map<std::string, Lines> methods;                  // interface -> method start tags
  bool inKupolix = false;
  std::string interface;
  for (const std::string& tag : tags) {
    // Skips the kravif definitions, which include structs and an interface and would otherwise be
    // counted. The flag then stays set to the end of the document.
    if (tag == R"(<package name="kupolix">)") inKupolix = true;
    if (!inKupolix) continue;
    // The space in each prefix matters: without it the enum prefix would also match enumerator
    // tags, and each enumerator would start a definition of its own.
    if (startsWith(tag, "<struct ") || startsWith(tag, "<enum ") || startsWith(tag, "<interface ")) {
      definitions.emplace_back(attribute(tag, "name"), 0);
      // Cleared for structs and enums so that their children are not filed as methods of the
      // interface before them.
      interface = startsWith(tag, "<interface ") ? attribute(tag, "name") : "";
    } else if (startsWith(tag, "<member ") || startsWith(tag, "<enumerator ") || startsWith(tag, "<method ")) {
      // A child belongs to the definition opened last, so four member tags after TrajPointsParam
      // make its count 4. Argument tags match none of the prefixes and are not counted.
      ++definitions.back().second;
      if (!interface.empty()) methods[interface].push_back(tag);
    }
  }
  // Compared as a sequence, so a definition that moves fails the test just like one that gains or
  // loses a child.
  const std::vector<std::pair<std::string, int>> expected = {
      {"GuideStarStruct", 11},
      {"PresetDataStruct", 13},
      {"StateTransitionEnum", 6},
      {"OpModeEnum", 2},
      {"MovModeEnum", 2},
      {"TrajectoryPoints", 1},
      {"TrajPointsParam", 4},
      {"TrajPoliParam", 9},
      {"AddPresetParam", 2},
      {"PanelDeviceParam", 2},
      {"TorquesStruct", 1},
      {"AzrotSv", 21},
      {"AzrotForwardCommandId", 22},
      {"AzrotForwardMaskParamId", 5},
      {"AzrotForwardCommandParamId", 2},
      {"AzrotForwardCommandParam", 2},
      {"AzrotForwardMaskParam", 2},
      {"AzrotCmds", 40},
      {"CpSv", 2},
      {"CpCmds", 2},
      {"DmSv", 1},
      {"LmSv", 2},
      {"LmCmds", 1},
      {"RaSv", 4},
      {"DoorOpMode", 2},
      {"DoorSelection", 3},
      {"DsdSv", 15},
      {"DsdCmds", 10},
      {"PsSv", 2},
      {"PsCmds", 2},
      {"ThSv", 2},
      {"ThCmds", 1},
      {"WfSv", 2},
      {"WfCmds", 2},
      {"WsSv", 5},
      {"WsCmds", 31},
  };
  EXPECT_EQ(definitions, expected);

  // Every method returns a string and declares the kravif exception, but two of WsCmds.
  for (const auto& [name, methodTags] : methods) {
    for (std::size_t i = 0; i < methodTags.size(); ++i) {
      SCOPED_TRACE(methodTags[i]);
      EXPECT_EQ(attribute(methodTags[i], "returnType"), "string");
      // Indexes follow document order from 0, so 1 and 2 are the second and third methods of
      // WsCmds, whose names are checked below.
      const bool throws = !(name == "WsCmds" && (i == 1 || i == 2));
      EXPECT_EQ(attribute(methodTags[i], "throws"), throws ? "::kravif::KravException" : "");
    }
  }
  EXPECT_EQ(attribute(methods["WsCmds"][1], "name"), "SetPresetPosition");
  EXPECT_EQ(attribute(methods["WsCmds"][2], "name"), "RemovePresetPosition");
  EXPECT_EQ(attribute(methods["CpCmds"][0], "name"), "PowerOff");
  EXPECT_EQ(attribute(methods["PsCmds"][0], "name"), "PowerOn");
  // Index 39 is the last of the 40 methods expected above, so this pins the end of the interface
  // as well as its length.
  EXPECT_EQ(attribute(methods["AzrotCmds"][39], "name"), "ElePanelDeviceSwitchOff");
}

}  // namespace
