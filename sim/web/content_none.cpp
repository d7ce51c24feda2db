#include "content.h"

namespace cxsim::web {

WebContent DomeContent() { return {}; }

}  // namespace cxsim::web
