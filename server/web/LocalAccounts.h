#pragma once

#include <string>

namespace quelvane {

// The check of a local account's name and password.
class LocalAccounts {
 public:
  virtual ~LocalAccounts() = default;
  virtual bool Check(const std::string& name, const std::string& password) = 0;
};

// Checks local accounts through PAM (authentication and account validity) with the given service.
// A failed check returns at once: the failure delay that PAM modules request is skipped. Checks
// from any number of threads and instances are safe.
class PamLocalAccounts : public LocalAccounts {
 public:
  explicit PamLocalAccounts(std::string service);
  bool Check(const std::string& name, const std::string& password) override;

 private:
  std::string service_;
};

}  // namespace quelvane
