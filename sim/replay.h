// cxsim replay FILE --to HOST:PORT [--speed X] [--check]: sends the frames
// each client sent in a recording (or a capture of the link) to a server
// again, one connection per recorded client, at the recorded pace.
//
// A frame goes out at its recorded time (divided by the speed) and, when
// the recording shows replies before it on its connection, not before
// those replies have come (up to 5 s each, as long as the library waits),
// so a client's frames follow the answers they followed when recorded.
// Sequence numbers count from 0 on each connection, as a newly loaded
// library's do; once the connect reply gives the plug-in number, it
// replaces the recorded one in the frame head and the sender word, and
// frames that name another recorded client's number (plug-in is, plug-in
// command, plug-in information query) name its new one. With --check each
// reply is compared with the recorded one; every difference is printed with
// the frame it answered, decoded.
#pragma once

namespace cxsim {

// argv[0] is "replay". The exit status: 0 when every frame was sent (and,
// with --check, every reply was equal), 1 otherwise, 2 for bad arguments.
int ReplayMain(int argc, char** argv);

}  // namespace cxsim
