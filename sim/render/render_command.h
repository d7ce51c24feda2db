// `cxsim render FILE -o OUTPUT ...`: a recording rendered as a dome-master
// video or PNG sequence.
#pragma once

namespace cxsim::render {

// The arguments after "render"; the process exit status.
int RenderCommand(int argc, char** argv);

}  // namespace cxsim::render
