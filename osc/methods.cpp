#include "methods.h"

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "cxplugin.h"
#include "cxplugin.hpp"

namespace cxosc {
namespace {

// Where the next input and output of a call are taken from.
struct Cursor {
  Frame& frame;
  std::size_t in = 0, d = 0, i = 0;
};

template <class T>
T Take(Cursor& c) {
  if constexpr (std::is_same_v<T, int32_t>) {
    return c.frame.in[c.in++].i;
  } else if constexpr (std::is_same_v<T, int16_t>) {
    return c.frame.in[c.in++].h;
  } else if constexpr (std::is_same_v<T, double>) {
    return c.frame.in[c.in++].d;
  } else if constexpr (std::is_same_v<T, float>) {
    return c.frame.in[c.in++].f;
  } else if constexpr (std::is_same_v<T, const CxChar*>) {
    return reinterpret_cast<const CxChar*>(c.frame.in[c.in++].s.c_str());
  } else if constexpr (std::is_same_v<T, double*>) {
    return &c.frame.d[c.d++];
  } else if constexpr (std::is_same_v<T, int32_t*>) {
    return &c.frame.i[c.i++];
  } else {
    static_assert(std::is_same_v<T, void*>, "a parameter type the bridge does not convert");
    return c.frame.record.data();
  }
}

template <class R, class... P>
int32_t Invoke(R(CXAPI* function)(P...), Frame& frame) {
  [[maybe_unused]] Cursor cursor{frame};
  // Braces take the arguments left to right.
  std::tuple<P...> arguments{Take<P>(cursor)...};
  if constexpr (std::is_void_v<R>) {
    std::apply(function, arguments);
    return CX_OK;
  } else if constexpr (std::is_same_v<R, const CxChar*>) {
    frame.text = cx::detail::to_utf8(std::apply(function, arguments));
    return CX_OK;
  } else {
    return std::apply(function, arguments);
  }
}

template <auto F>
int32_t Call(Frame& frame) {
  return Invoke(F, frame);
}

}  // namespace

const std::vector<Method>& Methods() {
  static const std::vector<Method> table = {
#define X(address, function, inputs, required, outputs, record, waits, description, ...) \
  Method{address, #function, &Call<&function>, inputs, required, outputs, record, waits, description, __VA_ARGS__},
#include "methods.inc"
#undef X
  };
  return table;
}

const Method* FindMethod(std::string_view address) {
  static const std::unordered_map<std::string_view, const Method*> index = [] {
    std::unordered_map<std::string_view, const Method*> m;
    for (const Method& method : Methods()) m.emplace(method.address, &method);
    return m;
  }();
  const auto it = index.find(address);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace cxosc
