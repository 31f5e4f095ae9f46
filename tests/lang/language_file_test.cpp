/*
 * Tests LanguageFile against a real file in a temporary folder. An empty or partial file gets the
 * header section and every missing program key written back in a fixed order, file values override
 * the built-in texts of the chosen country code, and damaged or oddly encoded files still load.
 * Each test writes the file with WriteFile and then runs ApplyLanguage or LookupText. It checks
 * the returned texts and the rewritten bytes, which KeyLines splits into section, key and value.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lang/LanguageTexts.h"
#include "support/TestSupport.h"

namespace quelvane {
namespace {

using namespace std::string_literals;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// One key line of a written file, with the name of the section it stood under.
struct IniLine {
  std::string section, key, value;
};

// The key lines of a written file with their section, in file order.
std::vector<IniLine> KeyLines(const std::string& text) {
  std::vector<IniLine> lines;
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.starts_with("[")) {
      // The name runs from after the bracket to the first ']'. Without one, find gives npos, and
      // npos - 1 makes substr take the rest of the line.
      section = line.substr(1, line.find(']') - 1);
    } else if (size_t eq = line.find('='); eq != std::string::npos) {
      // Splits at the first '=' only, so a value may itself hold '='. Lines with neither a leading
      // bracket nor '=' are skipped, and a trailing '\r' would stay in the value.
      lines.push_back({section, line.substr(0, eq), line.substr(eq + 1)});
    }
  }
  return lines;
}

// The order the written program keys must follow, 125 entries. lines[5 + i] indexes it past the
// five header keys; for example, index 17 is FileNotFound, 31 is ReadIni and 60 is
// Msg_AnonymousWarning.
const char* const kKeyOrder[] = {"Caption",
                                 "Offline",
                                 "Online",
                                 "ReallyDelete",
                                 "ReadingLog",
                                 "Unknown",
                                 "For",
                                 "UnknownUser",
                                 "NotLoggedIn",
                                 "LocalUser",
                                 "QuelvaneUser",
                                 "IdentifiedByIP",
                                 "IdentifiedBuddy",
                                 "NotAllowed",
                                 "FileLockedForThisAction",
                                 "FolderNotRenamed",
                                 "FileNotRenamed",
                                 "FileNotFound",
                                 "FolderNotDeleted",
                                 "FileNotDeleted",
                                 "NewFolder",
                                 "Read",
                                 "Rename",
                                 "Delete",
                                 "Error",
                                 "Mode",
                                 "InsertFile",
                                 "AnonymousAccess",
                                 "FullAccess",
                                 "ReadOnly",
                                 "Login",
                                 "ReadIni",
                                 "BuddyCheck",
                                 "SystemImageList",
                                 "Info",
                                 "CheckingBuddys",
                                 "CurrentIP",
                                 "SaveSettings",
                                 "SaveLog",
                                 "Version",
                                 "NotFound",
                                 "SystemImages",
                                 "PleaseSelectFiles",
                                 "PleaseWait",
                                 "DoNotClose",
                                 "Save",
                                 "Abort",
                                 "UseToYourRisk",
                                 "Greetings",
                                 "IdRunner",
                                 "OK",
                                 "Navigation",
                                 "Upward",
                                 "Access",
                                 "Information",
                                 "FileSize",
                                 "ReadBytes",
                                 "FileSaved",
                                 "FileNotSaved",
                                 "LangFile",
                                 "Msg_AnonymousWarning",
                                 "Close",
                                 "TS_Settings",
                                 "TS_Users",
                                 "TS_Hosts",
                                 "TS_Buddys",
                                 "TS_Log",
                                 "GB_Server",
                                 "GB_Log",
                                 "GB_AnonymouyAccess",
                                 "GB_NTLogon",
                                 "GB_CGI",
                                 "GB_EditUser",
                                 "GB_UserList",
                                 "GB_EditHost",
                                 "GB_HostList",
                                 "GB_EditBuddy",
                                 "GB_BuddyChkInterval",
                                 "GB_BuddyList",
                                 "LB_HTTP-Port",
                                 "LB_MaxLog",
                                 "LB_RootPath",
                                 "LB_Name",
                                 "LB_Password",
                                 "LB_Title",
                                 "LB_HostnameIP",
                                 "LB_Seconds",
                                 "MI_Show",
                                 "MI_Exit",
                                 "MI_Start",
                                 "TNA_Caption",
                                 "CB_AllowAnonymous",
                                 "CB_AllowNTUsers",
                                 "CB_FullAccess",
                                 "CB_AuthWithIP",
                                 "CB_CheckAll",
                                 "CL_FileType",
                                 "CL_ProcessWith",
                                 "CL_PeerIP",
                                 "CL_User",
                                 "CL_Request",
                                 "CL_Action",
                                 "CGI_Caption",
                                 "CGI_Extension",
                                 "CGI_ProcessWith",
                                 "CGI_CGIApp",
                                 "CGI_ISAPIAppp",
                                 "CGI_Save",
                                 "CGI_Abort",
                                 "TH_Exit",
                                 "TH_Start",
                                 "TH_Info",
                                 "TH_Add",
                                 "TH_Change",
                                 "TH_Remove",
                                 "TH_CheckBuddys",
                                 "TH_CallSite",
                                 "SH_SelectFolders",
                                 "BT_FoldersCaption",
                                 "BT_FoldersSelect",
                                 "BT_FoldersSelected",
                                 "BT_FoldersInsert",
                                 "BT_FoldersRemove",
                                 "BT_FoldersAbort",
                                 "BT_FoldersOK"};

// Each test gets its own temporary folder, and Path names the language file in it. File builds a
// LanguageFile for that path with the name "quelvane", which the written key lines use as their
// section, and the given country code.
class LanguageFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_ / "quelvane.qvl_lng"; }
  LanguageFile File(int countryCode) const { return LanguageFile(Path(), "quelvane", countryCode); }

  TempDir dir_;
};

// Country code 49 with an empty file: the German built-in texts are returned and the whole
// template is written.
TEST_F(LanguageFileTest, EmptyFileBecomesACompleteTemplate) {
  WriteFile(Path(), "");
  LanguageTexts texts = File(49).ApplyLanguage();
  EXPECT_EQ(texts.Get("Delete"), "Löschen");

  std::string written = ReadFile(Path());
  // The template is written with bare LF line ends, so no '\r' may appear anywhere.
  EXPECT_EQ(written.find('\r'), std::string::npos);
  std::vector<IniLine> lines = KeyLines(written);
  // Five header keys under [Language], then one line for each kKeyOrder entry.
  ASSERT_EQ(lines.size(), 5u + std::size(kKeyOrder));
  std::vector<std::string> header;
  for (size_t i = 0; i < 5; ++i)
    header.push_back(lines[i].section + "/" + lines[i].key + "=" + lines[i].value);
  EXPECT_EQ(header, (std::vector<std::string>{
                        "Language/Title=Sprachdatei für quelvane", "Language/BtTake=Ü&bernehmen",
                        "Language/BtAbort=A&bbrechen", "Language/BtOK=&OK",
                        "Language/Info1=Diese Datei enthällt das komplette deutsche Sprachpaket "
                        "für quelvane."}));
  for (size_t i = 0; i < std::size(kKeyOrder); ++i) {
    EXPECT_EQ(lines[5 + i].section, "quelvane");
    EXPECT_EQ(lines[5 + i].key, kKeyOrder[i]);
  }
  // A line break inside a text is written as the two characters backslash and n, which keeps each
  // text on a single line.
  EXPECT_EQ(lines[5 + 17].value, "Die Datei:\\n%1\\nwurde nicht gefunden!");
  // The ReadIni text holds its own bracket and '=' characters. Because the line starts with the
  // key, KeyLines still reads it as one key line split at the first '='.
  EXPECT_EQ(lines[5 + 31].value,
            "[LOL]\\nValue1=Meinen Sie im Ernst, diese Datei würde zugänglich sein?\\n"
            "Value2=Selbstverständlich ist diese Datei gesperrt!");

  // The template must be written with mode 0644.
  struct stat info {};
  ASSERT_EQ(stat(Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  // A complete file is left as it is by the next run.
  File(49).ApplyLanguage();
  EXPECT_EQ(ReadFile(Path()), written);
}

// Country code 1 gives the English template instead.
TEST_F(LanguageFileTest, EnglishTemplateAndTextsReadBack) {
  WriteFile(Path(), "");
  File(1).ApplyLanguage();
  std::vector<IniLine> lines = KeyLines(ReadFile(Path()));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].value, "Languagefile for quelvane");
  // The blank that ends the English warning is not written; reading trims it anyway.
  EXPECT_EQ(lines[5 + 60].value,
            "This attitude represents a substantial safety risk! Are you sure that you would like "
            "to permit the anonymous access?");

  // The built-in English ReadIni holds "\r\n", which is written as one backslash-n. Read back,
  // that becomes a lone '\r', so a round trip through the file turns CR LF into CR.
  LanguageTexts texts = File(1).ApplyLanguage();
  EXPECT_EQ(texts.Get("ReadIni"), "[LOL]\rValue1=Did you really think you can read this file?");
  EXPECT_EQ(texts.Get("FileNotFound"), "The file:\r%1\rcould not be found!");
  // A backslash before a quote is no escape and stays in the text.
  EXPECT_EQ(texts.Get("ReallyDelete"), "Do you really want to delete \\\"%1\\\"?");
}

// A file with its own one-key header and a few program keys, read with the English defaults.
TEST_F(LanguageFileTest, FileValuesOverrideBuiltInTexts) {
  WriteFile(Path(),
            "[Language]\nTitle=Mine\n[quelvane]\n"
            "Delete=Entfernen\\nJetzt\n"
            "Read=eins~#~zwei\n"
            "Rename=C:\\\\new\n"
            "Mode=   \t \n"
            "login= \t Anmelden \t\n"
            "Error=\n");
  LanguageFile file = File(1);
  LanguageTexts texts = file.ApplyLanguage();
  EXPECT_EQ(texts.Get("Delete"), "Entfernen\rJetzt");
  EXPECT_EQ(texts.Get("Read"), "eins\rzwei");
  EXPECT_EQ(texts.Get("Rename"), "C:\\\\new");
  EXPECT_EQ(texts.Get("Mode"), "Mode");  // blank values cannot blank a text out
  // An empty value also falls back to the built-in text, here the English "Error!".
  EXPECT_EQ(texts.Get("Error"), "Error!");
  // The key written as "login" matches Login in any case, and the blanks and tabs around its value
  // are trimmed.
  EXPECT_EQ(texts.Get("Login"), "Anmelden");
  // When the file holds the key, LookupText returns the file's value whatever the two defaults
  // are. The key is matched in any case.
  EXPECT_EQ(file.LookupText("x", "y", "DELETE"), "Entfernen\rJetzt");

  std::vector<IniLine> lines = KeyLines(ReadFile(Path()));
  EXPECT_EQ(lines[0].value, "Mine");  // an existing header is kept as it is
  // The header keeps its single Title key and gets no others. The missing program keys are
  // appended, and Login is not repeated beside "login", so each key appears once.
  EXPECT_EQ(lines.size(), 1u + std::size(kKeyOrder));
}

// A single LanguageFile object is used twice on a file that has no [Language] section.
TEST_F(LanguageFileTest, HeaderIsCheckedOnlyByTheFirstOpenOfARun) {
  WriteFile(Path(), "[quelvane]\nDelete=Weg\n");
  LanguageFile file = File(49);
  // On the first lookup the missing header is written. The missing key is filled with the German
  // default because the country code is 49.
  EXPECT_EQ(file.LookupText("Read", "Lesen", "Read"), "Lesen");
  EXPECT_NE(ReadFile(Path()).find("[Language]"), std::string::npos);
  EXPECT_NE(ReadFile(Path()).find("Read=Lesen"), std::string::npos);

  // The bare file is restored here, so the unchanged bytes below show that the second lookup
  // writes nothing.
  WriteFile(Path(), "[quelvane]\nDelete=Weg\n");
  EXPECT_EQ(file.LookupText("Delete", "Löschen", "Delete"), "Weg");
  EXPECT_EQ(ReadFile(Path()), "[quelvane]\nDelete=Weg\n");
}

// With no file present, country code 43 gets the German built-ins, and the file is not created.
TEST_F(LanguageFileTest, WithoutAFileTheBuiltInTextsAreUsedAndNothingIsWritten) {
  LanguageFile file = File(43);
  EXPECT_EQ(file.ApplyLanguage().Get("Delete"), "Löschen");
  EXPECT_EQ(file.LookupText("Read", "Lesen", "Read"), "Lesen");
  EXPECT_FALSE(std::filesystem::exists(Path()));

  // A folder stands where the file belongs and cannot be read as one. The English built-ins are
  // still returned, and nothing is created inside the folder.
  std::filesystem::create_directory(Path());
  EXPECT_EQ(File(1).ApplyLanguage().Get("Delete"), "Delete");
  EXPECT_TRUE(std::filesystem::is_empty(Path()));
}

// One file mixes garbage bytes, a line without '=', a 200000-character value, a CR LF line end,
// Windows-1252 bytes and a last line without a break.
TEST_F(LanguageFileTest, DamagedFilesLoadWhatCanBeRead) {
  std::string longText(200000, 'x');
  WriteFile(Path(), "\x00\x01\xff\xfe garbage\n[quelvane]\nno equals sign here\n"s +
                        "Delete=" + longText + "\n\x7f\x80\x81\n" + "Read=Gr\xfc\xdf" + "e\r\n" +
                        "Mode=\x80 5");  // Windows-1252, no final line break
  LanguageTexts texts = File(1).ApplyLanguage();
  // EXPECT_TRUE keeps a failure from printing the 200000-character text twice.
  EXPECT_TRUE(texts.Get("Delete") == longText);
  // The Windows-1252 values come back as the UTF-8 texts expected here, with the CR of the CR LF
  // end removed.
  EXPECT_EQ(texts.Get("Read"), "Grüße");
  EXPECT_EQ(texts.Get("Mode"), "€ 5");
  // A key the damaged file lacks falls back to its built-in text.
  EXPECT_EQ(texts.Get("Rename"), "Rename");

  std::string written = ReadFile(Path());
  // The rewritten file stores the converted values in UTF-8 and appends the missing keys, each
  // line ending in LF.
  EXPECT_NE(written.find("Read=Grüße\n"), std::string::npos);
  EXPECT_NE(written.find("Mode=€ 5\n"), std::string::npos);
  EXPECT_NE(written.find("Rename=Rename\n"), std::string::npos);
  // A second run still reads the long value whole from the rewritten file.
  EXPECT_TRUE(File(1).ApplyLanguage().Get("Delete") == longText);
}

// With a byte order mark, the bytes are taken as UTF-8 and are not converted again as if they were
// Windows-1252.
TEST_F(LanguageFileTest, Utf8WithByteOrderMarkIsReadAsUtf8) {
  WriteFile(Path(), "\xEF\xBB\xBF[quelvane]\nRead=Grüße\n");
  EXPECT_EQ(File(1).ApplyLanguage().Get("Read"), "Grüße");
}

}  // namespace
}  // namespace quelvane
