// The page's files, embedded into cxsim at build time (embed.cmake): the
// only files the HTTP side ever serves.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace cxsim::web {

struct Asset {
  const char* path;  // URL path, "/index.html"
  const char* type;  // Content-Type
  const unsigned char* data;
  std::size_t size;
};

std::span<const Asset> Assets();

// The asset at an exact URL path, or null.
inline const Asset* FindAsset(std::string_view path) {
  for (const Asset& a : Assets())
    if (path == a.path) return &a;
  return nullptr;
}

}  // namespace cxsim::web
