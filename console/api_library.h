// ConsoleLibrary over the function pointers bound from the library at
// start-up.
#pragma once

#include "binding.h"
#include "console_logic.h"

namespace cxconsole {

class ApiLibrary final : public ConsoleLibrary {
 public:
  // api must stay alive, and complete, for as long as this object is used.
  explicit ApiLibrary(const CxApi& api) : api_(api) {}

  int32_t Connect(const std::u16string& host, int32_t port, const std::u16string& name) override;
  int32_t Disconnect() override;
  int32_t NotifyOnDisconnect(CxWindow window, uint32_t message) override;
  int32_t NotifyOnMessage(CxWindow window, uint32_t message) override;
  int32_t NotifyOnError(CxWindow window, uint32_t message) override;
  int32_t NotifyOnCommand(CxWindow window, uint32_t message) override;
  int32_t NotifyOnProcess(CxWindow window, uint32_t message, int32_t processValue) override;
  std::optional<std::u16string> GetMessage() override;
  std::optional<std::u16string> GetCommand() override;
  int32_t SendCommand(const std::u16string& text) override;
  int32_t SystemMessage(const std::u16string& text) override;

 private:
  const CxApi& api_;
};

}  // namespace cxconsole
