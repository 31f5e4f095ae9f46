#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MultipartReader.h"
#include "PendingFile.h"

namespace upload {

// The texts and the target folder the form has delivered so far.
struct FormState {
  std::string iconText;
  std::string computerName;
  std::string dialogTitle;
  std::string sizeLabel;
  std::string readLabel;
  std::string savedTemplate;
  std::string notSavedTemplate;
  std::string closeLabel;
  // Ends with "/"; usable for writing only when `hasTargetFolder`.
  std::string targetFolder;
  std::string folderName;
  bool hasTargetFolder = false;
};

// The two files an upload must never replace.
struct GuardedPaths {
  std::string program;
  std::string settings;
};

// Takes the form's parts as they stream in: stores the text fields, writes each file part to a
// pending file in the target folder, and notes the result line each part will get. Nothing takes
// effect before Finish, so a body that turns out cut off or malformed changes nothing on disk.
class UploadParts : public PartSink {
 public:
  explicit UploadParts(GuardedPaths guarded) : guarded_(std::move(guarded)) {}

  void PartBegin(const std::string& headers) override;
  void PartData(const char* data, std::size_t size) override;
  void PartEnd() override;

  // Puts the written files in place when the body was `intact` and returns the result lines;
  // otherwise drops them, forgets every field and returns "".
  std::string Finish(bool intact);
  // False when a field was too long to be one the form sends.
  bool WellFormed() const { return wellFormed_; }
  const FormState& State() const { return state_; }

 private:
  enum class PartKind { Field, File, Skipped };
  struct Outcome {
    std::string line;
    // Present for a file whose line is the success line.
    std::unique_ptr<PendingFile> file;
    std::string fullName;
    FormState stateBefore;
  };

  void StartFile();
  void StopWithError(const std::string& fullName, int errnum);
  void ApplyField(const std::string& name, const std::string& value);
  std::string NotSavedLine(const std::string& fileName) const;

  GuardedPaths guarded_;
  FormState state_;
  std::vector<Outcome> outcomes_;
  bool stopped_ = false;
  bool wellFormed_ = true;

  PartKind kind_ = PartKind::Skipped;
  bool declaredFile_ = false;
  bool keepValue_ = false;
  std::string name_;
  std::string fileName_;
  std::string value_;
  std::unique_ptr<PendingFile> file_;
};

// The text after the last "\", ":" or "/" of a file name as a browser sends it.
std::string LastComponent(const std::string& fileName);

// The folder the PATH field names: decoded, ending with "/"; "" gives "/".
std::string TargetFolderOf(const std::string& pathField);

// The last component of a folder path: "/srv/Docs/" gives "Docs", "/" gives "".
std::string FolderNameOf(const std::string& folder);

// Whether `fullName` is one of the guarded files, compared in ASCII lower case both as written and
// with the folders' symbolic links resolved.
bool IsGuarded(const std::string& fullName, const GuardedPaths& guarded);

}  // namespace upload
