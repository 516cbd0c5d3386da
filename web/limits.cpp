// The limits the page keeps to, read from the programs themselves so that
// each stays defined once, in the layer that owns it.
#include "cmdline/options.hpp"
#include "customize/target_image.hpp"

extern "C" {
// The bytes of a command line's text that a command tail takes.
unsigned CommandTextRoom() { return CommandLineRoom; }
// The longest target path.
unsigned TargetPathRoom() { return TargetPathCapacity; }
// The target's one length, and how much of a file the load reads.
unsigned TargetLength() { return TargetImageSize; }
unsigned TargetReadLength() { return TargetLoadSize; }
}
