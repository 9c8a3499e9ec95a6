#pragma once

namespace console {

// The two conversion runs. Each asks for an input and an output file name, converts the one into
// the other and says how it went. Both return false when standard input ended at a prompt, which
// ends the program.

// 8-bit text to Quoted-Printable.
bool N_to_QP();

// Quoted-Printable to 8-bit text.
bool QP_to_N();

}  // namespace console
