#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quelvane {

// A profile file ("INI"): sections of key=value lines, kept in memory in file order.
//
// Format read: lines end with LF or CR LF. A line whose first non-blank byte is "[" starts a
// section; its name is the text between that "[" and the last "]" of the line (the rest of the
// line when there is none). Other lines with an "=" are key lines: the key is the text before the
// first "=" with spaces and tabs around it trimmed, the value is the text after it as it stands.
// Keys before the first section are ignored. Empty lines are dropped; any other line (comments,
// unreadable text) is kept and written back where it stood. A section named twice is one section;
// a key named twice in a section keeps its first value. Section and key names compare without
// regard to ASCII letter case.
//
// Format written: lines end with LF, an empty line separates sections, every name and value is
// written as it is unless it could not be read back exactly. Such a text, and only such a text, is
// written in the escaped form: "%%" followed by the text with every byte below 0x21, 0x7F and each
// of % = [ ] ; # written as "%" and two upper-case hexadecimal digits. A text is escaped when it
// holds a byte below 0x20 or 0x7F (CR, LF, NUL, tab ...), starts or ends with a space, starts with
// "%%", or (for a key) holds "=" or starts with "[", ";" or "#". On reading, a name or value that
// starts with "%%" and is a well-formed escaped text reads as the text it stands for; anything
// else reads as it stands, so ordinary values of files written by other programs are unchanged.
class IniFile {
 public:
  // Parses profile-file bytes; never fails: what cannot be read is skipped.
  static IniFile Parse(std::string_view bytes);
  // Reads a file; a missing file gives an empty IniFile. nullopt + err only when it exists but
  // cannot be read.
  static std::optional<IniFile> Load(const std::string& path, std::string* err);
  std::string Serialize() const;
  // Writes the whole file to a temporary file in the same folder and renames it into place;
  // the file gets mode 0600 when privateFile (settings, log), 0644 otherwise.
  bool Save(const std::string& path, bool privateFile, std::string* err) const;
  std::vector<std::string> SectionNames() const;                      // in file order
  std::vector<std::string> KeyNames(std::string_view section) const;  // in file order
  bool HasSection(std::string_view section) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // Decimal with an optional sign, or hexadecimal after "0x"/"0X"; spaces and tabs around the
  // number are ignored; any other value, or a number beyond the range of long long, gives def.
  long long ReadInteger(std::string_view section, std::string_view key, long long def) const;
  // True for an integer other than 0, false for 0, def for anything else ("True" included).
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // Replaces the value in place, or appends the key to its section (the section to the file).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, long long value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);

 private:
  struct Line {
    bool isKey = false;
    std::string key;    // as read or written, unescaped
    std::string value;  // the value of a key line, or the whole text of any other line
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
    std::unordered_map<std::string, std::size_t> keyIndex;  // lower-case key -> line
  };

  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;
  Section& SectionFor(std::string_view name);
  static const Line* FindKey(const Section& section, std::string_view key);
  static void Reindex(Section& section);
  void ReindexSections();

  std::vector<std::string> preamble_;  // lines before the first section
  std::vector<Section> sections_;
  std::unordered_map<std::string, std::size_t> sectionIndex_;  // lower-case name -> section
};

// The text as a profile file stores it: itself, or its escaped form when it needs one.
std::string EscapeIniText(std::string_view text, bool isKey);
// The text a stored name or value stands for.
std::string UnescapeIniText(std::string_view stored);

}  // namespace quelvane
