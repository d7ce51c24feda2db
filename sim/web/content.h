// What the HTTP side draws with: the view's renderer and projection where
// the view is built (content_view.cpp), nothing otherwise (content_none.cpp).
#pragma once

#include "web_server.h"

namespace cxsim::web {

WebContent DomeContent();

}  // namespace cxsim::web
