/*
 * Reads the language file and fills in what it lacks. Each key's text comes from the program's
 * section of an INI file, and a missing key is written back with the built-in English or German
 * text, chosen by country code. The file is read as UTF-8 when it is valid UTF-8 after any byte
 * order mark is dropped; otherwise it is read as Windows-1252 and converted. Every lookup opens
 * the file, goes through Lookup, and Store saves the file only when something was added. The first
 * Open of a LanguageFile also adds a header section when the file has none.
 */
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "lang/LanguageTexts.h"
#include "settings/IniFile.h"

namespace quelvane {

namespace {

constexpr std::string_view kHeaderSection = "Language";

// Unicode code points of the bytes 0x80 to 0x9F in Windows-1252; the five unassigned bytes keep
// their C1 code points.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes at most three bytes, which is enough because callers pass only byte values and 16-bit
// table entries, all below 0x10000; for example, 0xE9 gives C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  // Bytes from 0x80 upward grow to two or three bytes each, so some extra room is reserved up
  // front.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    // Only the bytes 0x80 to 0x9F go through the table; every other byte is taken as its own code
    // point.
    AppendUtf8(out, byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte);
  }
  return out;
}

// 0xC0, 0xC1, 0xF5 and above are refused as lead bytes, and so are stray continuation bytes from
// 0x80 to 0xBF.
size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    size_t length = Utf8SequenceLength(lead);
    if (length == 0 || i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    // The lead byte alone cannot rule out every overlong, surrogate or too-large form; these
    // checks on the second byte do. For example, E0 80 80 is an overlong NUL and ED A0 80 is a
    // surrogate.
    auto second = static_cast<unsigned char>(length > 1 ? bytes[i + 1] : 0);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
      return false;
    }
    i += length;
  }
  return true;
}

// Unlike TrimControls in TextRules.h, this also counts DEL (0x7F).
bool IsBlankOrControl(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F;
}

std::string_view TrimBlanksAndControls(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file's contents as UTF-8 text, or nullopt when it cannot be read.
std::optional<std::string> ReadLanguageFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A stream that fails while reading makes the file count as unreadable; simply reaching the end
  // does not.
  if (in.bad()) return std::nullopt;
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (bytes.starts_with(kBom)) bytes.erase(0, kBom.size());
  // The choice is made for the whole file, so a single byte that is not strict UTF-8 makes the
  // entire file be read as Windows-1252.
  return IsValidUtf8(bytes) ? bytes : Windows1252ToUtf8(bytes);
}

}  // namespace

// Everything a lookup needs while the file is open in memory; `changed` says it must be written.
struct LanguageFile::OpenFile {
  IniFile ini;
  bool changed = false;
};

LanguageFile::LanguageFile(std::string path, std::string programFileName, int countryCode)
    : path_(std::move(path)),
      programFileName_(std::move(programFileName)),
      countryCode_(countryCode) {}

std::optional<LanguageFile::OpenFile> LanguageFile::Open() {
  // A missing file, or a folder at the path, means the built-in texts are used; Open never creates
  // the file.
  if (!IsRegularFile(path_)) return std::nullopt;
  std::optional<std::string> text = ReadLanguageFileText(path_);
  if (!text) return std::nullopt;
  OpenFile file{IniFile::Parse(*text)};
  // headerChecked_ is set on the first successful open of this object, whether or not a header is
  // added, so later opens skip the check.
  if (!headerChecked_) {
    headerChecked_ = true;
    if (!file.ini.HasSection(kHeaderSection)) {
      AddHeader(file.ini);
      file.changed = true;
    }
  }
  return file;
}

void LanguageFile::AddHeader(IniFile& ini) const {
  auto text = [this](std::string_view english, std::string_view german) {
    return DefaultText(english, german, countryCode_);
  };
  ini.WriteString(kHeaderSection, "Title",
                  text("Languagefile for", "Sprachdatei für") + " " + programFileName_);
  ini.WriteString(kHeaderSection, "BtTake", text("&Take over", "Ü&bernehmen"));
  ini.WriteString(kHeaderSection, "BtAbort", text("A&bort", "A&bbrechen"));
  ini.WriteString(kHeaderSection, "BtOK", "&OK");
  ini.WriteString(kHeaderSection, "Info1",
                  text("This file contains the complete english language package for",
                       "Diese Datei enthällt das komplette deutsche Sprachpaket für") +
                      " " + programFileName_ + ".");
}

std::string LanguageFile::Lookup(OpenFile& file, std::string_view english, std::string_view german,
                                 std::string_view key) const {
  std::string builtIn = DefaultText(english, german, countryCode_);
  // A value that trims and unescapes to nothing falls back to the built-in text, and the empty
  // entry stays in the file.
  if (std::optional<std::string> value = file.ini.Read(programFileName_, key)) {
    std::string text = UnescapeLanguageText(TrimBlanksAndControls(*value));
    return text.empty() ? builtIn : text;
  }
  // Blanks at the ends would be trimmed on reading anyway; leaving them out keeps the line plain.
  file.ini.WriteString(programFileName_, key, TrimBlanksAndControls(EscapeLanguageText(builtIn)));
  file.changed = true;
  return builtIn;
}

void LanguageFile::Store(const OpenFile& file) const {
  std::string ignored;
  // Save errors are dropped, so a file that cannot be written still leaves the looked-up texts in
  // use.
  if (file.changed) file.ini.Save(path_, false, &ignored);
}

std::string LanguageFile::LookupText(std::string_view english, std::string_view german,
                                     std::string_view key) {
  std::optional<OpenFile> file = Open();
  if (!file) return DefaultText(english, german, countryCode_);
  std::string text = Lookup(*file, english, german, key);
  Store(*file);
  return text;
}

LanguageTexts LanguageFile::ApplyLanguage() {
  std::optional<OpenFile> file = Open();
  // Without a readable file, every text is the built-in one for the country code.
  if (!file) return LanguageTexts::BuiltIn(countryCode_);
  std::vector<std::string> texts;
  texts.reserve(LanguageKeys().size());
  for (const LanguageKey& key : LanguageKeys()) {
    // The texts go in the order of LanguageKeys; every missing key is added to the one open file,
    // which is saved once at the end.
    texts.push_back(Lookup(*file, key.English, key.German, key.Key));
  }
  Store(*file);
  return LanguageTexts::FromOrdered(std::move(texts));
}

}  // namespace quelvane
