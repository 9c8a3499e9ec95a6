#pragma once

namespace console {

// How a conversion run ended.
enum class RunEnd {
  converted,    // the output holds the whole conversion
  failed,       // a file could not be opened, read or written
  input_ended,  // standard input ended at a prompt, which ends the program
};

// The two conversion runs. Each asks for an input and an output file name, converts the one into
// the other and says how it went.

// 8-bit text to Quoted-Printable.
RunEnd N_to_QP();

// Quoted-Printable to 8-bit text.
RunEnd QP_to_N();

}  // namespace console
