/*
 * Builds the user-interface text sets and picks their language from the locale's international
 * dialling code. CountryCodeFromLocale tries the locale's telephone data first and the territory
 * in the environment's locale name second. BuiltIn then takes the English or German text for every
 * entry of LanguageKeys(), in that order. Get finds a key's position through an index built once
 * from LanguageKeys(), so a set holds only texts by position. LanguageStore hands readers a shared
 * pointer to the current set, which Replace swaps whole under a mutex.
 */
#include "lang/LanguageTexts.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <utility>

namespace quelvane {

namespace {

// Dialling codes by territory, for locales that are named in the environment but not installed
// or that carry no telephone data.
constexpr std::pair<std::string_view, int> kTerritoryCodes[] = {
    {"AD", 376}, {"AE", 971}, {"AF", 93},  {"AG", 1},   {"AL", 355}, {"AM", 374}, {"AR", 54},
    {"AT", 43},  {"AU", 61},  {"AW", 297}, {"AZ", 994}, {"BA", 387}, {"BD", 880}, {"BE", 32},
    {"BG", 359}, {"BH", 973}, {"BO", 591}, {"BR", 55},  {"BT", 975}, {"BW", 267}, {"BY", 375},
    {"CA", 1},   {"CD", 243}, {"CH", 41},  {"CL", 56},  {"CN", 86},  {"CO", 57},  {"CR", 506},
    {"CU", 53},  {"CW", 599}, {"CY", 357}, {"CZ", 420}, {"DE", 49},  {"DJ", 253}, {"DK", 45},
    {"DO", 1},   {"DZ", 213}, {"EC", 593}, {"EE", 372}, {"EG", 20},  {"ER", 291}, {"ES", 34},
    {"ET", 251}, {"FI", 358}, {"FJ", 679}, {"FO", 298}, {"FR", 33},  {"GB", 44},  {"GE", 995},
    {"GH", 233}, {"GL", 299}, {"GR", 30},  {"GT", 502}, {"HK", 852}, {"HN", 504}, {"HR", 385},
    {"HT", 509}, {"HU", 36},  {"ID", 62},  {"IE", 353}, {"IL", 972}, {"IN", 91},  {"IQ", 964},
    {"IR", 98},  {"IS", 354}, {"IT", 39},  {"JO", 962}, {"JP", 81},  {"KE", 254}, {"KG", 996},
    {"KH", 855}, {"KR", 82},  {"KW", 965}, {"KZ", 7},   {"LA", 856}, {"LB", 961}, {"LI", 423},
    {"LK", 94},  {"LT", 370}, {"LU", 352}, {"LV", 371}, {"LY", 218}, {"MA", 212}, {"ME", 382},
    {"MG", 261}, {"MK", 389}, {"MM", 95},  {"MN", 976}, {"MT", 356}, {"MU", 230}, {"MV", 960},
    {"MX", 52},  {"MY", 60},  {"NG", 234}, {"NI", 505}, {"NL", 31},  {"NO", 47},  {"NP", 977},
    {"NU", 683}, {"NZ", 64},  {"OM", 968}, {"PA", 507}, {"PE", 51},  {"PG", 675}, {"PH", 63},
    {"PK", 92},  {"PL", 48},  {"PR", 1},   {"PT", 351}, {"PY", 595}, {"QA", 974}, {"RO", 40},
    {"RS", 381}, {"RU", 7},   {"RW", 250}, {"SA", 966}, {"SC", 248}, {"SD", 249}, {"SE", 46},
    {"SG", 65},  {"SI", 386}, {"SK", 421}, {"SN", 221}, {"SO", 252}, {"SS", 211}, {"SV", 503},
    {"SY", 963}, {"TH", 66},  {"TJ", 992}, {"TM", 993}, {"TN", 216}, {"TO", 676}, {"TR", 90},
    {"TW", 886}, {"TZ", 255}, {"UA", 380}, {"UG", 256}, {"US", 1},   {"UY", 598}, {"UZ", 998},
    {"VE", 58},  {"VN", 84},  {"VU", 678}, {"WS", 685}, {"YE", 967}, {"ZA", 27},  {"ZM", 260},
    {"ZW", 263},
};

// Only one to four decimal digits are accepted: "49" gives 49, while "", "+49", "12345" and "0"
// all give -1.
int ParseDiallingCode(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return -1;
  int code = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    code = code * 10 + (c - '0');
  }
  return code > 0 ? code : -1;
}

// A locale object rather than setlocale, so that reading the code changes nothing process-wide
// (a German LC_NUMERIC would otherwise turn every decimal point of the program into a comma).
int DiallingCodeFromTelephoneData() {
  // The empty name takes the environment's telephone locale. When that locale is not installed,
  // newlocale fails, and the -1 lets the environment fallback run.
  locale_t locale = newlocale(LC_TELEPHONE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return -1;
  const char* prefix = nl_langinfo_l(_NL_TELEPHONE_INT_PREFIX, locale);
  int code = ParseDiallingCode(prefix != nullptr ? prefix : "");
  freelocale(locale);
  return code;
}

// "de_AT.UTF-8@euro" names the territory "AT".
int DiallingCodeFromLocaleName(std::string_view name) {
  size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return -1;
  std::string_view rest = name.substr(underscore + 1);
  // The territory ends at the codeset or modifier and is upper-cased, so "de_at" finds "AT". An
  // unknown or empty territory gives -1.
  std::string territory(rest.substr(0, rest.find_first_of(".@")));
  std::transform(territory.begin(), territory.end(), territory.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (const auto& [name2, code] : kTerritoryCodes) {
    if (name2 == territory) return code;
  }
  return -1;
}

int DiallingCodeFromEnvironment() {
  // The first variable set to a non-empty value decides alone: an LC_ALL of "C" gives -1 even when
  // LANG names a territory.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return DiallingCodeFromLocaleName(value);
  }
  return -1;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return AsciiLower(x) < AsciiLower(y);
    });
  }
};

const std::map<std::string_view, size_t, CaseInsensitiveLess>& KeyIndex() {
  // The index is built on first use, and the static initialisation runs once even when threads
  // race for it. emplace keeps the first position when two keys differ only in letter case.
  static const auto* index = [] {
    auto* map = new std::map<std::string_view, size_t, CaseInsensitiveLess>;
    const auto& keys = LanguageKeys();
    for (size_t i = 0; i < keys.size(); ++i) map->emplace(keys[i].Key, i);
    return map;
  }();
  return *index;
}

}  // namespace

int CountryCodeFromLocale() {
  int code = DiallingCodeFromTelephoneData();
  return code != -1 ? code : DiallingCodeFromEnvironment();
}

bool UsesGerman(int countryCode) {
  return countryCode == 41 || countryCode == 43 || countryCode == 49 || countryCode == 352 ||
         countryCode == -1;
}

std::string DefaultText(std::string_view english, std::string_view german, int countryCode) {
  return UnescapeLanguageText(UsesGerman(countryCode) ? german : english);
}

std::string EscapeLanguageText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // A CR LF pair thus becomes one "\n", so unescaping gives back a single carriage return.
    if (c == '\n') continue;
    if (c == '\r') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeLanguageText(std::string_view value) {
  std::string text(value);
  // The order of these steps matters. A doubled backslash before n is hidden as "\~n" so that the
  // next step cannot read its last backslash and the n as a line break; it is then restored.
  // "a\nb" becomes a, CR, b, while "a\\nb" stays as it is.
  ReplaceAll(text, "~#~", "\r");
  ReplaceAll(text, "\\\\n", "\\~n");
  ReplaceAll(text, "\\n", "\r");
  ReplaceAll(text, "\\~n", "\\\\n");
  return text;
}

LanguageTexts LanguageTexts::BuiltIn(int countryCode) {
  std::vector<std::string> texts;
  texts.reserve(LanguageKeys().size());
  for (const LanguageKey& key : LanguageKeys()) {
    texts.push_back(DefaultText(key.English, key.German, countryCode));
  }
  return FromOrdered(std::move(texts));
}

LanguageTexts LanguageTexts::FromOrdered(std::vector<std::string> texts) {
  // Short lists are padded with empty strings and long ones are cut, so every position in the key
  // index lies inside texts_.
  texts.resize(LanguageKeys().size());
  LanguageTexts set;
  set.texts_ = std::move(texts);
  return set;
}

const std::string& LanguageTexts::Get(std::string_view key) const {
  static const std::string kEmpty;
  const auto& index = KeyIndex();
  auto found = index.find(key);
  // An index beyond texts_, as in a default-constructed set, yields the static empty string, so
  // the caller still gets a reference that outlives the call.
  if (found == index.end() || found->second >= texts_.size()) return kEmpty;
  return texts_[found->second];
}

LanguageStore::LanguageStore(LanguageTexts initial)
    : current_(std::make_shared<const LanguageTexts>(std::move(initial))) {}

std::shared_ptr<const LanguageTexts> LanguageStore::Current() const {
  // The pointer is copied under the lock, so a reader keeps its set alive even after a later
  // Replace.
  std::lock_guard lock(mutex_);
  return current_;
}

void LanguageStore::Replace(LanguageTexts texts) {
  // The new set is built before locking, so the lock covers only the pointer swap.
  auto next = std::make_shared<const LanguageTexts>(std::move(texts));
  std::lock_guard lock(mutex_);
  current_ = std::move(next);
}

std::string LanguageFilePathFor(std::string_view programPath) {
  size_t slash = programPath.rfind('/');
  size_t dot = programPath.rfind('.');
  // A dot counts only when it comes after the last slash and is not the name's first character.
  // "/opt/q/quelvane.bin" gives "/opt/q/quelvane.qvl_lng", while "/opt/q.d/quelvane" and
  // "/home/.quelvane" keep their whole name.
  bool hasExtension =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1);
  std::string path(hasExtension ? programPath.substr(0, dot) : programPath);
  return path + ".qvl_lng";
}

}  // namespace quelvane
