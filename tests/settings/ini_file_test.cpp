/*
 * Tests IniFile's parser, typed reads, writer and file access: CR LF files written by the Windows
 * program, the integer and boolean rules, and exact round trips of arbitrary bytes through
 * Serialize and Parse. It also covers edits that keep order and comments, recovery from garbage,
 * and Save and Load with file modes and error texts. Section and key names are matched in any case
 * throughout.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "settings/IniFile.h"
#include "support/TestSupport.h"

namespace quelvane {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(IniFile, ReadsAFileOfTheWindowsProgram) {
  const IniFile ini = IniFile::Parse(
      "[Server]\r\n"
      "Port=8080\r\n"
      "  Online  =1\r\n"
      "[User_Ann]\r\n"
      "Root=C:\\Data; D:\\  \r\n"
      "Password=%ab\r\n"
      "\r\n"
      "[Anonymous]\r\n"
      "Active=0");
  // Key names are trimmed of surrounding blanks, while the value below keeps its trailing blanks.
  EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"Server", "User_Ann", "Anonymous"}));
  EXPECT_EQ(ini.KeyNames("user_ann"), (std::vector<std::string>{"Root", "Password"}));
  EXPECT_EQ(ini.ReadInteger("SERVER", "port", 80), 8080);
  EXPECT_TRUE(ini.ReadBool("Server", "Online", false));
  EXPECT_EQ(ini.Read("User_Ann", "Root"), "C:\\Data; D:\\  ");  // value as it stands
  EXPECT_EQ(ini.Read("User_Ann", "Password"), "%ab");
  EXPECT_FALSE(ini.ReadBool("Anonymous", "Active", true));  // no final line break
  EXPECT_EQ(ini.ReadString("Anonymous", "Root", "none"), "none");
  EXPECT_FALSE(ini.HasKey("Anonymous", "Root"));
  EXPECT_FALSE(ini.HasSection("Global"));
}

TEST(IniFile, ReadsIntegersAndBooleans) {
  struct Case {
    const char* value;
    long long integer;  // default 7
    bool boolean;       // default true
  };
  // ReadInteger takes decimal with an optional sign, or hex after 0x or 0X, with blanks around it.
  // Words, fractions, bad signs and a number too large for long long all give the default 7.
  // ReadBool follows the integer read: zero is false, any other number is true, and anything
  // unreadable gives the default.
  const Case cases[] = {
      {"0", 0, false},
      {"42", 42, true},
      {"-3", -3, true},
      {"+5", 5, true},
      {"0x1F", 31, true},
      {"0X10", 16, true},
      {"0x0", 0, false},
      {"0x", 7, true},
      {" 12 ", 12, true},
      {"True", 7, true},
      {"False", 7, true},
      {"", 7, true},
      {"12abc", 7, true},
      {"1.5", 7, true},
      {"0x-1", 7, true},
      {"--1", 7, true},
      {"99999999999999999999", 7, true},
  };
  for (const Case& c : cases) {
    IniFile ini;
    ini.WriteString("S", "k", c.value);
    EXPECT_EQ(ini.ReadInteger("S", "k", 7), c.integer) << c.value;
    EXPECT_EQ(ini.ReadBool("S", "k", true), c.boolean) << c.value;
  }
  IniFile ini;
  // "False" is not read as a word either; with a default of false the answer is simply that
  // default.
  ini.WriteString("S", "f", "False");
  EXPECT_FALSE(ini.ReadBool("S", "f", false));
}

// Each awkward string is stored both as a value and as a section and key name.
TEST(IniFile, AnyBytesReadBackExactlyAndOrdinaryValuesStayPlain) {
  const std::string awkward[] = {
      "",
      "plain value",
      " lead",
      "trail ",
      "a\r\nb",
      "\r",
      "\n",
      std::string(1, '\0'),
      std::string("a\0b", 3),
      "\t tab",
      "=x=",
      "[not a section]",
      "%%41",
      "%%",
      "50% off",
      ";comment",
      "#hash",
      "\x7f\x01\xff",
      "   ",
      "x]y",
  };
  IniFile ini;
  for (std::size_t i = 0; i < std::size(awkward); ++i) {
    ini.WriteString("Values", "k" + std::to_string(i), awkward[i]);
    ini.WriteString(awkward[i], awkward[i], "v" + std::to_string(i));
  }
  const std::string bytes = ini.Serialize();
  // Ordinary values, including a percent sign and a leading '=', are written as they stand.
  EXPECT_NE(bytes.find("\nk1=plain value\n"), std::string::npos);
  EXPECT_NE(bytes.find("\nk14=50% off\n"), std::string::npos);
  EXPECT_NE(bytes.find("\nk10==x=\n"), std::string::npos);
  const IniFile back = IniFile::Parse(bytes);
  for (std::size_t i = 0; i < std::size(awkward); ++i) {
    EXPECT_EQ(back.Read("Values", "k" + std::to_string(i)), awkward[i]) << i;
    EXPECT_EQ(back.Read(awkward[i], awkward[i]), "v" + std::to_string(i)) << i;
  }
  EXPECT_EQ(back.SectionNames(), ini.SectionNames());
  // Serializing the parsed copy gives the same bytes, so loading and saving again changes nothing.
  EXPECT_EQ(back.Serialize(), bytes);
}

TEST(IniFile, ValuesThatOnlyLookEscapedReadAsTheyStand) {
  // A value is decoded only when everything after its leading "%%" is a valid encoding, as d shows
  // with %20 for a blank. A raw blank, an incomplete escape or other text leaves the value as it
  // stands.
  const IniFile ini = IniFile::Parse("[S]\na=%%TEMP%%\nb=%%4%\nc=%%A%20 x\nd=%%A%20B\n");
  EXPECT_EQ(ini.Read("S", "a"), "%%TEMP%%");
  EXPECT_EQ(ini.Read("S", "b"), "%%4%");
  EXPECT_EQ(ini.Read("S", "c"), "%%A%20 x");
  EXPECT_EQ(ini.Read("S", "d"), "A B");
}

TEST(IniFile, EditsKeepOrderAndIgnoreCase) {
  // The second "[a]" merges into "A" under its first spelling, and the comment lines are kept.
  IniFile ini = IniFile::Parse("; top comment\n[A]\nx=1\n; note\ny=2\n[B]\nz=3\n[a]\nw=4\nx=9\n");
  EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ini.KeyNames("A"), (std::vector<std::string>{"x", "y", "w"}));
  EXPECT_EQ(ini.Read("A", "X"), "1");  // the first of two keys wins

  // Writing to an existing key replaces its value in place and keeps the stored name "y". New keys
  // and sections go to the end.
  ini.WriteString("a", "Y", "two");
  ini.WriteInteger("A", "new", -5);
  ini.WriteBool("C", "flag", true);
  // Removes both x entries, and the merged "[a]" header is not written again. Missing names are
  // ignored.
  ini.DeleteKey("A", "X");
  ini.EraseSection("b");
  ini.DeleteKey("Missing", "x");
  ini.EraseSection("Missing");
  // A blank line precedes each section header after the first line.
  EXPECT_EQ(ini.Serialize(), "; top comment\n\n[A]\n; note\ny=two\nw=4\nnew=-5\n\n[C]\nflag=1\n");
}

TEST(IniFile, GarbageLoadsWhatCanBeRead) {
  std::string garbage;
  // 4096 bytes of varied values, placed before and after the real lines.
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919) % 256));
  const std::string bytes = garbage + "\n[S]\nno equals here\n" + std::string(100000, 'k') +
                            "=long\n[\n]\n[unclosed\nkey=v\n=empty key\n" + garbage;
  const IniFile ini = IniFile::Parse(bytes);
  EXPECT_EQ(ini.Read("S", std::string(100000, 'k')), "long");
  EXPECT_EQ(ini.Read("unclosed", "key"), "v");
  // "[unclosed" without a ']' still opens a section named "unclosed", and a line starting with '='
  // gives an empty key name.
  EXPECT_EQ(ini.Read("unclosed", ""), "empty key");
  const IniFile again = IniFile::Parse(ini.Serialize());
  EXPECT_EQ(again.SectionNames(), ini.SectionNames());
  EXPECT_EQ(again.Read("unclosed", "key"), "v");
}

TEST(IniFile, SavesWholeFilesWithTheirMode) {
  TempDir dir;
  IniFile ini;
  ini.WriteString("S", "k", "v\n");
  std::string err;
  // true saves with mode 0600 and false with 0644, as checked below.
  ASSERT_TRUE(ini.Save(dir / "private.ini", true, &err)) << err;
  ASSERT_TRUE(ini.Save(dir / "public.ini", false, &err)) << err;
  struct stat info {};
  ASSERT_EQ(stat((dir / "private.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir / "public.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  const auto loaded = IniFile::Load(dir / "private.ini", &err);
  ASSERT_TRUE(loaded) << err;
  EXPECT_EQ(loaded->Read("S", "k"), "v\n");
  EXPECT_EQ(ReadFile(dir / "private.ini"), ini.Serialize());

  // A missing file loads as an empty IniFile, not as an error.
  const auto missing = IniFile::Load(dir / "missing.ini", &err);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->SectionNames().empty());
}

TEST(IniFile, ReportsFilesItCannotReadOrWrite) {
  TempDir dir;
  std::string err;
  // A folder fails to load, and the error text names its path.
  EXPECT_FALSE(IniFile::Load(dir.path(), &err));  // a folder
  EXPECT_NE(err.find(dir.path()), std::string::npos);

  err.clear();
  EXPECT_FALSE(IniFile().Save(dir / "no/such/folder.ini", true, &err));
  EXPECT_NE(err.find("folder.ini"), std::string::npos);

  // Root ignores the permission bits, so the unreadable-file case runs only for other users.
  if (geteuid() != 0) {
    WriteFile(dir / "locked.ini", "[S]\nk=v\n");
    chmod((dir / "locked.ini").c_str(), 0);
    EXPECT_FALSE(IniFile::Load(dir / "locked.ini", &err));
  }
}

}  // namespace
}  // namespace quelvane
