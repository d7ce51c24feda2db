// Compiles the C++ layer as C++17 in every build, the Windows ones included.
// Not linked.
#include "cxplugin.hpp"
#include "cxplugin.hpp"  // twice: the include guard must hold

#include <type_traits>

static_assert(__cplusplus == 201703L);
static_assert(!std::is_copy_constructible_v<cx::Dome> && std::is_nothrow_move_constructible_v<cx::Dome>);
static_assert(std::is_base_of_v<cx::Error, cx::ConnectError> && std::is_base_of_v<std::runtime_error, cx::Error>);
