// Identifier keywords: camel-case parts, underscore pieces, the token rule
// and the cap of 10.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/common/regex.h"
#include "quorvel/scanweave/relations/relations.h"

namespace quorvel::scanweave {
namespace {

using Words = std::vector<std::string>;

struct NameCase {
  const char* name;
  Words camel;
  Words keywords;
};

TEST(NameKeywordsTest, SplitsAndTokenisesIdentifiers) {
  const NameCase cases[] = {
      {"", {}, {}},
      {"ID", {}, {}},
      {"XMLParser", {"xml", "parser"}, {"xmlparser", "xml", "parser"}},
      {"parseURL2Json", {"parse", "url2", "json"}, {"parseurl2json", "parse", "url2", "json"}},
      {"page2Title", {"page2", "title"}, {"page2title", "page2", "title"}},
      {"getUserById", {"get", "user"}, {"getuserbyid", "get", "user"}},
      {"IOError", {"error"}, {"ioerror", "error"}},
      {"OAuth2Client", {"auth2", "client"}, {"oauth2client", "auth2", "client"}},
      {"URLs", {}, {"urls"}},
      {"__init__", {"__init__"}, {"init"}},
      {"___", {"___"}, {}},
      {"API_BASE_URL", {"api_base_url"}, {"api_base_url", "api", "base", "url"}},
      {"get_XMLResponse_code",
       {"get_xml", "response_code"},
       {"get_xmlresponse_code", "get_xml", "response_code", "get", "xmlresponse", "code"}},
      {"my_var_name", {"my_var_name"}, {"my_var_name", "var", "name"}},
      {"fooFoo", {"foo", "foo"}, {"foofoo", "foo"}},
      {"parseXMLDocument", {"parse", "xml", "document"}, {"parsexmldocument", "parse", "xml", "document"}},
      // NameCase boundaries are ASCII only; lower-casing covers every letter.
      {"straßeÄrger", {"straßeärger"}, {"straßeärger"}},
      {"ÄpfelBaum", {"äpfel", "baum"}, {"äpfelbaum", "äpfel", "baum"}},
      // Full lower-casing can lengthen a token: İ becomes i + U+0307.
      {"_İd", {"_i\xCC\x87" "d"}, {"i\xCC\x87" "d"}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_camel(c.name), c.camel);
    EXPECT_EQ(name_keywords(c.name), c.keywords);
  }
}

TEST(NameKeywordsTest, CapsAtTenAfterAllStepsRan) {
  EXPECT_EQ(name_keywords("loadUserProfileSettingsFromRemoteServerWithRetryPolicyAndTimeout"),
            (Words{"loaduserprofilesettingsfromremoteserverwithretrypolicyandtimeout", "load",
                   "user", "profile", "settings", "from", "remote", "server", "with", "retry"}));
  // Underscore pieces are added after the camel parts, each only once.
  EXPECT_EQ(name_keywords("user_User_userName"),
            (Words{"user_user_username", "user_user_user", "name", "user", "username"}));
}

// The byte scanner must agree with the two substitutions it stands for.
TEST(NameKeywordsTest, CaseBreaksMatchTheSubstitutions) {
  static const regex::Regex lower_upper("([a-z0-9])([A-Z])");
  static const regex::Regex caps_word("([A-Z]+)([A-Z][a-z])");
  static const regex::Regex blanks("\\s+");
  const std::string alphabet[] = {"a", "b", "z", "A", "B", "Z", "0", "9", "_", " ", "ß", "Ä", "\t"};
  std::mt19937 rng(5);
  for (int n = 0; n < 3000; ++n) {
    std::string name;
    const int len = static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i) name += alphabet[rng() % std::size(alphabet)];
    const std::string spaced = caps_word.sub("\\1 \\2", lower_upper.sub("\\1 \\2", name));
    Words expected;
    for (const std::string& piece : blanks.split(spaced)) {
      if (piece.empty()) continue;
      // Only ASCII letters reach the length test with more than one byte per
      // code point here for ß and Ä: count code points.
      std::size_t cps = 0;
      for (unsigned char ch : piece) cps += (ch & 0xC0) != 0x80;
      if (cps < 3) continue;
      std::string lower;
      for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece.compare(i, 2, "Ä") == 0) { lower += "ä"; ++i; continue; }
        char ch = piece[i];
        lower += (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
      }
      expected.push_back(lower);
    }
    ASSERT_EQ(split_camel(name), expected) << name;
  }
}

}  // namespace
}  // namespace quorvel::scanweave
