/*
 * Has Windows make a GUID and turn it into text.
 */
#include <windows.h>
#include <objbase.h>
#include <rpc.h>

#include "service/guid_text.h"

namespace trelvis {

std::string NewGuidText() {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return {};
  RPC_CSTR text = nullptr;
  if (UuidToStringA(&guid, &text) != RPC_S_OK || text == nullptr) return {};
  // Copied first, because RpcStringFreeA releases the buffer text points to.
  std::string result(reinterpret_cast<const char*>(text));
  RpcStringFreeA(&text);
  return result;
}

}  // namespace trelvis
