/*
 * Looks up a raw data resource by name in the running executable and copies it into a string, or
 * returns nothing when it cannot be found or loaded.
 */
#include "platform/build_config.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace Keza::Platform {

std::optional<std::string> EmbeddedResource(const std::string& name) {
  const std::wstring wide = Win32::ToWide(name);
  HRSRC resource = ::FindResourceW(nullptr, wide.c_str(), RT_RCDATA);
  if (resource == nullptr) return std::nullopt;
  HGLOBAL loaded = ::LoadResource(nullptr, resource);
  const DWORD size = ::SizeofResource(nullptr, resource);
  const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (data == nullptr) return std::nullopt;
  // The explicit size keeps zero bytes in the data.
  return std::string(static_cast<const char*>(data), size);
}

}  // namespace Keza::Platform
