#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelvane {

class IniFile;

// The international dialling code of the user's locale (49 for de_DE, 1 for en_US): the
// telephone data of the locale that the environment selects, else the territory named in
// LC_ALL, LC_MESSAGES or LANG; -1 when neither can be read.
int CountryCodeFromLocale();

// German is the language of Switzerland, Austria, Germany and Luxembourg, and the choice when
// the country is unknown (-1).
bool UsesGerman(int countryCode);

// The built-in text for the country, unescaped.
std::string DefaultText(std::string_view english, std::string_view german, int countryCode);

// The one-line form of a text in the language file: line feeds dropped, each carriage return
// written as the two characters "\n".
std::string EscapeLanguageText(std::string_view text);

// Back from the one-line form: "\n" and "~#~" become a carriage return; a doubled backslash
// before n keeps the sequence as it is.
std::string UnescapeLanguageText(std::string_view value);

// A language key with its built-in texts (UTF-8, line breaks as real CR / CR LF).
struct LanguageKey {
  std::string_view Key, English, German;
};

// Every language key, in the order in which they are looked up and appended to a language file.
const std::vector<LanguageKey>& LanguageKeys();

// An immutable set of the texts in use, one per language key.
class LanguageTexts {
 public:
  // The built-in texts of the country, no language file involved.
  static LanguageTexts BuiltIn(int countryCode);
  // The texts in the order of LanguageKeys(); missing entries are empty.
  static LanguageTexts FromOrdered(std::vector<std::string> texts);

  // The text of a key (letter case ignored); empty text for an unknown key.
  const std::string& Get(std::string_view key) const;

 private:
  std::vector<std::string> texts_;
};

// Holds the current set: request threads read it while the window's thread may replace it whole.
class LanguageStore {
 public:
  explicit LanguageStore(LanguageTexts initial = LanguageTexts::BuiltIn(-1));

  std::shared_ptr<const LanguageTexts> Current() const;
  void Replace(LanguageTexts texts);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const LanguageTexts> current_;
};

// The language file beside the program. It fills itself: every key looked up and missing from it
// is added with its built-in text. One object per run, since the header is checked only by the
// first lookup that opens the file. Without a file, every text is the built-in one and nothing is
// written.
class LanguageFile {
 public:
  // `path` is the program's path with the extension ".qvl_lng"; the texts lie in the section
  // named `programFileName`.
  LanguageFile(std::string path, std::string programFileName, int countryCode);

  // The text in use for one key, writing the key into the file when it is missing there.
  std::string LookupText(std::string_view english, std::string_view german, std::string_view key);

  // Looks every key up in the order of LanguageKeys(), writing the file at most once.
  LanguageTexts ApplyLanguage();

  const std::string& Path() const { return path_; }

 private:
  struct OpenFile;

  // The file read into memory, its header added on the first open of the run; nullopt when
  // there is no file or it cannot be read (then nothing may be written either).
  std::optional<OpenFile> Open();
  void AddHeader(IniFile& ini) const;
  std::string Lookup(OpenFile& file, std::string_view english, std::string_view german,
                     std::string_view key) const;
  // Writes the file when a lookup changed it; a failure leaves the texts in use as they are.
  void Store(const OpenFile& file) const;

  std::string path_;
  std::string programFileName_;
  int countryCode_;
  bool headerChecked_ = false;
};

// The language file of a program: its path with the extension replaced by ".qvl_lng".
std::string LanguageFilePathFor(std::string_view programPath);

}  // namespace quelvane
