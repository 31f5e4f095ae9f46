/*
 * Tests the rule that picks German or English texts by country code, and how that code is found
 * from the locale environment. Also covered are the one-line escaping of texts, the built-in text
 * sets, LanguageStore while another thread replaces its set, and the path of the language file.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <thread>

#include "lang/LanguageTexts.h"

namespace quelvane {
namespace {

// The codes that the locale test gets from de_DE, de_AT, de_CH and de_LU choose German, as does -1
// for an unknown country. Every other code here, including 0, chooses English.
TEST(CountryRule, GermanForItsFourCountriesAndWhenUnknown) {
  struct Case {
    int code;
    bool german;
  } cases[] = {{49, true}, {43, true},  {41, true},  {352, true}, {-1, true},
               {1, false}, {44, false}, {33, false}, {0, false},  {4, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(UsesGerman(c.code), c.german) << c.code;
    EXPECT_EQ(DefaultText("Delete", "Löschen", c.code), c.german ? "Löschen" : "Delete") << c.code;
  }
  // DefaultText turns backslash-n into '\r' in whichever text it picks.
  EXPECT_EQ(DefaultText("a\\nb", "x", 1), "a\rb");
}

class LocaleEnvironment : public ::testing::Test {
 protected:
  // Unsets every variable a case may set, so one case's LC_ALL cannot mask the variable of the
  // next. The territory test also calls it before each of its cases.
  void TearDown() override {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_TELEPHONE", "LANG"}) unsetenv(name);
  }
};

TEST_F(LocaleEnvironment, CountryCodeFromInstalledLocales) {
  struct Case {
    const char* locale;
    int code;
  } cases[] = {{"de_DE.UTF-8", 49},  {"de_AT.UTF-8", 43}, {"de_CH.UTF-8", 41},
               {"de_LU.UTF-8", 352}, {"en_US.UTF-8", 1},  {"en_GB.UTF-8", 44}};
  for (const Case& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(CountryCodeFromLocale(), c.code) << c.locale;
    EXPECT_EQ(UsesGerman(CountryCodeFromLocale()), c.code != 1 && c.code != 44) << c.locale;
  }
}

// When the locale gives no telephone code, the territory letters of the locale name decide.
// LC_MESSAGES and LANG are read as well as LC_ALL.
TEST_F(LocaleEnvironment, CountryCodeFromTerritoryWhenLocaleHasNoTelephoneData) {
  struct Case {
    const char* variable;
    const char* value;
    int code;
  } cases[] = {
      {"LC_ALL", "fr_FR.UTF-8", 33},  // not installed here
      {"LC_ALL", "de_at@euro", 43},   // territory letters in any case, modifier
      {"LC_MESSAGES", "en_IE.UTF-8", 353},
      {"LANG", "xx_GB", 44},
      {"LC_ALL", "C.UTF-8", -1},      // no territory at all
      {"LC_ALL", "en_ZZ.UTF-8", -1},  // unknown territory
      {"LANG", "", -1},
  };
  for (const Case& c : cases) {
    TearDown();
    setenv(c.variable, c.value, 1);
    EXPECT_EQ(CountryCodeFromLocale(), c.code) << c.variable << "=" << c.value;
  }
}

TEST(LanguageEscaping, OneLineFormAndBack) {
  struct Case {
    const char* value;
    const char* text;
  } unescapes[] = {
      {"one\\ntwo", "one\rtwo"},
      {"one~#~two", "one\rtwo"},
      {"C:\\\\new", "C:\\\\new"},  // a doubled backslash before n stays as it is
      {"a\\\\n\\nb~#~", "a\\\\n\rb\r"},
      {"\\", "\\"},
      {"", ""},
      {"~#", "~#"},
  };
  // Only backslash-n and "~#~" are escapes. A doubled backslash, a lone backslash and a partial
  // "~#" stay as they are.
  for (const Case& c : unescapes) EXPECT_EQ(UnescapeLanguageText(c.value), c.text) << c.value;

  EXPECT_EQ(EscapeLanguageText("[LOL]\r\nValue1=x\r\nValue2=y"), "[LOL]\\nValue1=x\\nValue2=y");
  // Escaping maps CR LF to one backslash-n and drops a lone LF. The round trip below shows that a
  // lone CR survives.
  EXPECT_EQ(EscapeLanguageText("a\nb"), "ab");
  EXPECT_EQ(UnescapeLanguageText(EscapeLanguageText("The file:\r%1\ris locked")),
            "The file:\r%1\ris locked");
}

TEST(LanguageTexts, BuiltInTextsByCountryAndCaseInsensitiveKeys) {
  LanguageTexts german = LanguageTexts::BuiltIn(49);
  LanguageTexts english = LanguageTexts::BuiltIn(1);
  EXPECT_EQ(german.Get("Delete"), "Löschen");
  EXPECT_EQ(english.Get("Delete"), "Delete");
  EXPECT_EQ(english.Get("lb_http-port"), "HTTP-Port");
  EXPECT_EQ(german.Get("ReallyDelete"), "Wollen Sie \\\"%1\\\" wirklich löschen?");
  EXPECT_EQ(german.Get("FileNotFound"), "Die Datei:\r%1\rwurde nicht gefunden!");
  EXPECT_EQ(english.Get("ReadIni"), "[LOL]\r\nValue1=Did you really think you can read this file?");
  EXPECT_EQ(english.Get("Msg_AnonymousWarning").back(), ' ');
  // An unknown key gives an empty string, which lets the loop below prove that each of the 125
  // keys has an English text.
  EXPECT_EQ(english.Get("NoSuchKey"), "");
  EXPECT_EQ(LanguageKeys().size(), 125u);
  for (const LanguageKey& key : LanguageKeys()) {
    EXPECT_FALSE(english.Get(key.Key).empty()) << key.Key;
  }
}

TEST(LanguageStore, ReadersSeeAWholeSetWhileItIsReplaced) {
  LanguageStore store(LanguageTexts::BuiltIn(1));
  std::thread writer([&] {
    // Alternates between the German and English sets 2000 times while the main thread reads.
    for (int i = 0; i < 2000; ++i) store.Replace(LanguageTexts::BuiltIn(i % 2 ? 49 : 1));
  });
  for (int i = 0; i < 2000; ++i) {
    // The pointer from Current keeps one whole set alive. Delete and Read therefore always come
    // from the same language, even when Replace runs between the two reads.
    auto texts = store.Current();
    const std::string& text = texts->Get("Delete");
    EXPECT_TRUE(text == "Delete" || text == "Löschen") << text;
    EXPECT_EQ(texts->Get("Read") == "Lesen", text == "Löschen");
  }
  writer.join();
}

// The program's extension is replaced by .qvl_lng, and a name without one gets it appended. A
// leading dot of the name and a dot in a folder name are not taken as extensions.
TEST(LanguageFilePath, ExtensionOfTheProgramReplaced) {
  EXPECT_EQ(LanguageFilePathFor("/opt/quelvane/quelvane"), "/opt/quelvane/quelvane.qvl_lng");
  EXPECT_EQ(LanguageFilePathFor("/opt/q.d/Quelvane.exe"), "/opt/q.d/Quelvane.qvl_lng");
  EXPECT_EQ(LanguageFilePathFor("/opt/q.d/.quelvane"), "/opt/q.d/.quelvane.qvl_lng");
}

}  // namespace
}  // namespace quelvane
