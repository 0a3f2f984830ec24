/*
 * Checks how the preprocessor splits raw text into tokens, before macros or directives play a
 * part. Lex feeds a string through an in-memory stream and a PreprocReader and returns the pairs
 * of code and spelling it read. One table holds texts that must come out as a single token,
 * another holds texts with the whole sequence they must give. Two separate tests cover very long
 * words and the reader's count of joined lines.
 */
#include "El/PreprocC/preprocC.hpp"
#include "El/QStream/qstream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using Tokens = std::vector<std::pair<int, std::string>>;

Tokens Lex(const std::string& text)
{
  QIStrStream in(text.data(), text.size());
  PreprocReader reader(in);
  PreprocText token;
  Tokens tokens;
  // The bound makes a reader that never reports PTEnd fail a comparison instead of hanging the
  // test. It also cuts the result at 100 tokens, so a case must stay below that.
  for (int i = 0; i < 100; i++)
  {
    int code = PreprocReadToken(reader, token);
    if (code == PTEnd) break;
    tokens.emplace_back(code, std::string(token.CStr(), size_t(token.Length())));
  }
  return tokens;
}

struct TokenCase
{
  const char* text;
  int code;
};

class OneToken : public testing::TestWithParam<TokenCase>
{
};

TEST_P(OneToken, HasItsCode)
{
  const TokenCase& c = GetParam();
  Tokens tokens = Lex(c.text);
  // An assertion, since the lines below index the first token and an empty list would have none.
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].first, c.code);
  // The spelling must be the whole input, so a token that drops or adds a character fails even
  // with the right code.
  EXPECT_EQ(tokens[0].second, c.text);
}

// Every keyword is its own token, in any running text; other words are
// identifiers and other characters single-character tokens.
const TokenCase TokenCases[] = {
  {"include", PTInclude},
  {"define", PTDefine},
  {"ifdef", PTIfdef},
  {"ifndef", PTIfndef},
  {"else", PTElse},
  {"endif", PTEndif},
  {"undef", PTUndef},
  {"(", PTOpen},
  {")", PTClose},
  {",", PTComma},
  {"#", PTHash},
  {"##", PTPaste},
  {"\n", PTLineFeed},
  {"//", PTLineComment},
  {"/*", PTBlockComment},
  {"\"", PTQuote},
  {"<", PTLess},
  {">", PTGreater},
  {"name_1", PTIdentifier},
  {"_x", PTIdentifier},
  {"Include", PTIdentifier},
  {"includes", PTIdentifier},
  {"%", PTChar},
  {" ", PTChar},
  {"/", PTChar},
  {"\\", PTChar},
  {"1", PTChar},
  {"\xc3", PTChar},
};

INSTANTIATE_TEST_SUITE_P(Codes, OneToken, testing::ValuesIn(TokenCases));

struct SequenceCase
{
  const char* text;
  Tokens tokens;
};

class TokenSequence : public testing::TestWithParam<SequenceCase>
{
};

TEST_P(TokenSequence, IsRead)
{
  EXPECT_EQ(Lex(GetParam().text), GetParam().tokens);
}

const SequenceCase SequenceCases[] = {
  // A word ends at the first character that cannot continue it.
  {"ab1_c+d", {{PTIdentifier, "ab1_c"}, {PTChar, "+"}, {PTIdentifier, "d"}}},
  {"1a", {{PTChar, "1"}, {PTIdentifier, "a"}}},
  {"#define", {{PTHash, "#"}, {PTDefine, "define"}}},
  {"###", {{PTPaste, "##"}, {PTHash, "#"}}},
  // A slash or backslash before a word stays alone.
  {"/a", {{PTChar, "/"}, {PTIdentifier, "a"}}},
  {"\\n", {{PTChar, "\\"}, {PTIdentifier, "n"}}},
  {"/ ", {{PTChar, "/"}, {PTChar, " "}}},
  {"//x", {{PTLineComment, "//"}, {PTIdentifier, "x"}}},
  {"a\\b", {{PTIdentifier, "a"}, {PTChar, "\\"}, {PTIdentifier, "b"}}},
  // CRs are dropped; a backslash before a line feed joins the lines, even
  // inside a word.
  {"a\r\nb", {{PTIdentifier, "a"}, {PTLineFeed, "\n"}, {PTIdentifier, "b"}}},
  {"ab\\\ncd", {{PTIdentifier, "abcd"}}},
  {"ab\\\r\ncd", {{PTIdentifier, "abcd"}}},
  {"\\\n", {}},
  {"\"x\"", {{PTQuote, "\""}, {PTIdentifier, "x"}, {PTQuote, "\""}}},
  {"<a>", {{PTLess, "<"}, {PTIdentifier, "a"}, {PTGreater, ">"}}},
};

INSTANTIATE_TEST_SUITE_P(Texts, TokenSequence, testing::ValuesIn(SequenceCases));

TEST(TokenText, HasNoLengthLimit)
{
  // Two words of 5000 letters with a blank between give three tokens. The last one also shows that
  // the token text, reused for each read, is replaced and not appended to.
  std::string word(5000, 'w');
  Tokens tokens = Lex(word + " " + word);
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0], (std::pair<int, std::string>{PTIdentifier, word}));
  EXPECT_EQ(tokens[2], (std::pair<int, std::string>{PTIdentifier, word}));
}

TEST(Reader, CountsJoinedLinesUntilTaken)
{
  std::string text = "a\\\nb\\\r\nc";
  QIStrStream in(text.data(), text.size());
  PreprocReader reader(in);
  PreprocText token;
  EXPECT_EQ(PreprocReadToken(reader, token), PTIdentifier);
  EXPECT_STREQ(token.CStr(), "abc");
  // The text joins lines twice, once before a bare line feed and once before CR and line feed, so
  // one identifier spans three lines and the count is 2. Taking the count resets it, hence 0 on
  // the next call.
  EXPECT_EQ(reader.TakeContinuations(), 2);
  EXPECT_EQ(reader.TakeContinuations(), 0);
}
} // namespace
