#include "web/LocalAccounts.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace quelvane {

namespace {

struct Credentials {
  const std::string* Name;
  const std::string* Password;
};

// Answers PAM's prompts: the password for hidden prompts, the name for visible ones.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
  if (count <= 0) return PAM_CONV_ERR;
  const auto* credentials = static_cast<const Credentials*>(data);
  auto* answers = static_cast<pam_response*>(std::calloc(count, sizeof(pam_response)));
  if (answers == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const std::string* text = nullptr;
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) text = credentials->Password;
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON) text = credentials->Name;
    if (text != nullptr) answers[i].resp = ::strdup(text->c_str());
  }
  *responses = answers;
  return PAM_SUCCESS;
}

void NoFailDelay(int, unsigned, void*) {}

// PAM modules are not promised to be thread-safe, so checks run one at a time in the process.
std::mutex& PamMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

PamLocalAccounts::PamLocalAccounts(std::string service) : service_(std::move(service)) {}

bool PamLocalAccounts::Check(const std::string& name, const std::string& password) {
  // PAM takes C strings: a name or password with a zero byte would be checked cut short.
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (password.find('\0') != std::string::npos) return false;
  std::lock_guard lock(PamMutex());
  Credentials credentials{&name, &password};
  const pam_conv conversation{&Converse, &credentials};
  pam_handle_t* handle = nullptr;
  int status = ::pam_start(service_.c_str(), name.c_str(), &conversation, &handle);
  if (status != PAM_SUCCESS) {
    if (handle != nullptr) ::pam_end(handle, status);
    return false;
  }
  void (*delay)(int, unsigned, void*) = &NoFailDelay;
  status = ::pam_set_item(handle, PAM_FAIL_DELAY, reinterpret_cast<const void*>(delay));
  if (status == PAM_SUCCESS) status = ::pam_authenticate(handle, PAM_SILENT);
  if (status == PAM_SUCCESS) status = ::pam_acct_mgmt(handle, PAM_SILENT);
  ::pam_end(handle, status);
  return status == PAM_SUCCESS;
}

}  // namespace quelvane
